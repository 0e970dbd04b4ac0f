"""Runs made: several at once, each on a core of its own, or one at a time (alone), with the
progress line while they go on."""

import concurrent.futures
import dataclasses
import hashlib
import time
from typing import NoReturn, Optional

from kit import sandbox
from kit.common import parallel, signals
from kit.common.failure import Failure
from kit.common.output import shown
from kit.common.ticker import Ticker
from kit.judging import judging, solutions
from kit.judging.judging import Run
from kit.sandbox import Program
from kit.testset.testfolder import Test

Commands = dict[str, Optional[Program]]  # what runs each solution, by path; None: it does not compile
Pair = tuple[str, str]  # a solution's path and a test's name


class RunProgress:
    """The progress line while runs go on: runs done, and the run that has gone on longest (its
    solution, test and elapsed seconds)."""

    def __init__(self, total: int, what: str = "") -> None:
        self.total, self.done, self.what = total, 0, what
        self.running: dict[int, tuple[str, str, float]] = {}  # by run: solution, test, when it started
        self.ticker = Ticker(self.text)

    def text(self) -> str:
        text = f"[{self.done}/{self.total}]" + (f" {self.what}" if self.what else "")
        if self.running:
            path, test, started = min(self.running.values(), key=lambda entry: entry[2])
            text += f" {solutions.label(path)} on {test}, {time.monotonic() - started:.1f} s"
        return shown(text)

    def started(self, index: int, path: str, test: str) -> None:
        with self.ticker.lock:
            self.running[index] = (path, test, time.monotonic())
        self.ticker.show()

    def ended(self, index: int) -> None:
        with self.ticker.lock:
            del self.running[index]
            self.done += 1
        self.ticker.show()

    def stop(self) -> None:
        self.ticker.stop()


def changed(path: str) -> NoReturn:
    raise Failure(f"{shown(path)} changed while the solutions were judged (its sha-256 differs); judge them again")


def run_pairs(
    commands: Commands,
    pairs: list[tuple[str, Test]],
    run_limits: sandbox.SandboxLimits,
    jobs: int,
    scratch: str,
    repeat: int = 1,
    what: str = "",
) -> list[Run]:
    """Each (solution path, test) run in the order given, one at a time or jobs at once each on a
    core of its own; each made repeat times, keeping the one of least processor time (another
    program's load only ever adds to it). A run is marked alone when made one at a time."""
    shown_progress = RunProgress(len(pairs), what)

    def one(index: int) -> Run:
        path, test = pairs[index]
        with open(test.answer, "rb") as answer:
            if hashlib.file_digest(answer, "sha256").hexdigest() != test.digests[1]:
                changed(test.answer)
        shown_progress.started(index, path, test.rule_name)
        try:
            best = None
            for _ in range(repeat):
                command = commands[path]
                assert command is not None
                measured = judging.measure(command, test.path, test.answer, run_limits, scratch)
                if measured.facts is not None and measured.facts.input_digest != test.digests[0]:
                    changed(test.path)
                if measured.answer_digest and measured.answer_digest != test.digests[1]:
                    changed(test.answer)
                if measured.facts is None:
                    return measured
                if best is None or measured.seconds < best.seconds:
                    best = measured
            assert best is not None
            return dataclasses.replace(best, alone=jobs == 1)
        finally:
            shown_progress.ended(index)

    results: list[Optional[Run]] = [None] * len(pairs)
    try:
        if jobs == 1:
            for index in range(len(pairs)):
                results[index] = one(index)
        else:
            with concurrent.futures.ThreadPoolExecutor(max_workers=jobs, initializer=parallel.own_cores()) as pool:
                futures = {pool.submit(one, index): index for index in range(len(pairs))}
                try:
                    for future in concurrent.futures.as_completed(futures):
                        results[futures[future]] = future.result()
                except signals.Interrupted:
                    # The handler has ended the running programs and stopped new ones.
                    pool.shutdown(wait=False, cancel_futures=True)
                    raise
    finally:
        shown_progress.stop()
    return [run for run in results if run is not None]
