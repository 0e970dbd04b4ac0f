"""One test made from a test line, as every tool makes it, and drawn."""

from __future__ import annotations

import concurrent.futures
import dataclasses
import heapq
import itertools
import os
import sys
import threading
import time
from typing import IO, Callable, Mapping, Sequence

from kit.common import runner
from kit.common.output import first_line, status_text
from kit.testset.reachline import REACH_OPTION
from kit.testset.settergenerators import Programs


class StepFailed(Exception):
    """Making a test failed; the message says why, after the program's name ("generator exited
    with status 3: ...", "fill.py does not compile: ..."). of_kit: the program is one of the kit's."""

    def __init__(self, message: str, of_kit: bool = True) -> None:
        super().__init__(message)
        self.of_kit = of_kit


# A generator done by then leaves a whole file to its readers; a longer one is read as it writes.
FOLLOW_AFTER = 0.05
BLOCK = 1 << 20
_helpers: concurrent.futures.ThreadPoolExecutor | None = None
_helpers_lock = threading.Lock()


def _helper_threads() -> concurrent.futures.ThreadPoolExecutor:
    """Threads for the programs, made at the first test and reused: starting one costs a quarter of
    a millisecond, as much as a tiny test. Never short of threads (a thread is added whenever none
    is idle), since the programs of one test wait for each other."""
    global _helpers
    with _helpers_lock:
        if _helpers is None:
            _helpers = concurrent.futures.ThreadPoolExecutor(max_workers=1 << 20, thread_name_prefix="make-test")
            # Those threads hand the interpreter's lock to each other at every step of a test: at the
            # default switch interval of 5 ms a tiny test waits longer for the lock than its programs run.
            sys.setswitchinterval(0.001)
        return _helpers


class _Deadlines:
    """One thread that calls each callback once its time has come: a test waits for its
    generator's FOLLOW_AFTER here, not on a thread of its own."""

    def __init__(self) -> None:
        self.due: list[tuple[float, int, Callable[[], None]]] = []  # a heap
        self.changed = threading.Condition()
        self.count = itertools.count()
        self.thread: threading.Thread | None = None

    def after(self, seconds: float, callback: Callable[[], None]) -> None:
        with self.changed:
            heapq.heappush(self.due, (time.monotonic() + seconds, next(self.count), callback))
            if self.thread is None:
                self.thread = threading.Thread(target=self.run, name="make-test deadlines", daemon=True)
                self.thread.start()
            self.changed.notify()

    def run(self) -> None:
        while True:
            with self.changed:
                while not self.due or self.due[0][0] > time.monotonic():
                    self.changed.wait(self.due[0][0] - time.monotonic() if self.due else None)
                callback = heapq.heappop(self.due)[2]
            callback()


_deadlines = _Deadlines()


class Watch:
    """What making one test has reached, for progress: the programs running and the stream's path."""

    def __init__(self, stream_path: str) -> None:
        self.stream_path = stream_path
        self.running: list[str] = []

    def stream_bytes(self) -> int:
        try:
            return os.stat(self.stream_path).st_size
        except OSError:
            return 0


def _run_step(
    what: str,
    command: list[str],
    stdin: IO[bytes] | None,
    stdout: IO[bytes] | None,
    timeout: float | None,
    watch: Watch | None = None,
    shown_timeout: float | None = None,
) -> bytes:
    """Runs one program of a test; its standard output when stdout is None (a pipe), else b""."""
    if watch:
        watch.running.append(what)
    try:
        ended = runner.run_program(command, stdin=stdin, stdout=stdout, timeout=timeout)
    except OSError as problem:
        raise StepFailed(f"{what} cannot be started: {problem.strerror}")
    finally:
        if watch:
            watch.running.remove(what)
    if ended.returncode is None:
        raise StepFailed(f"{what} ran longer than {shown_timeout or timeout:g} s (--timeout)")
    if ended.returncode != 0:
        message = first_line(ended.err)
        raise StepFailed(f"{what} {status_text(ended.returncode)}" + (f": {message}" if message else ""))
    return ended.out or b""


def _feed(stream_path: str, pipe: int, generated: threading.Event, failures: list[OSError]) -> None:
    """Copies the stream into a reader's pipe as the generator writes it, and to its end once
    the generator has ended. A reader that stops reading (it rejected the stream, or ended)
    only ends its own copy."""
    try:
        with open(stream_path, "rb", buffering=0) as source:
            while True:
                ended = generated.is_set()  # before the read, so that the read sees every byte
                block = source.read(BLOCK)
                if block:
                    runner.write_all(pipe, block)
                elif ended:
                    return
                else:
                    generated.wait(0.01)
    except BrokenPipeError:
        pass
    except OSError as problem:
        failures.append(problem)
    finally:
        os.close(pipe)


def _read_stream(
    what: str,
    command: list[str],
    stream_path: str,
    out: IO[bytes] | None,
    timeout: float | None,
    generated: threading.Event,
    watch: Watch | None,
) -> bytes:
    """A reader of the stream: the finished file, or the file as it grows through a pipe. A
    reader that follows the generator may wait for it, so it gets the generator's time too.
    Returns its standard output when out is None."""
    if generated.is_set():
        with open(stream_path, "rb") as stream:
            return _run_step(what, command, stream, out, timeout, watch)
    failures: list[OSError] = []
    read_end, write_end = os.pipe()
    feeder = threading.Thread(target=_feed, args=(stream_path, write_end, generated, failures), daemon=True)
    try:
        feeder.start()
    except BaseException:
        os.close(write_end)
        os.close(read_end)
        raise
    try:
        with open(read_end, "rb") as stream:
            printed = _run_step(what, command, stream, out, timeout and 2 * timeout, watch, timeout)
    finally:
        feeder.join()  # its pipe's reader has ended: it ends at its next write, or with the stream
    if failures:
        raise failures[0]
    return printed


@dataclasses.dataclass(frozen=True)
class Context:
    """What making one test needs beside its line: the kit's programs, the test's two files, the
    validator's arguments (the bounds the test is made with, kit.testset.testline), the seconds
    each program may run, the progress watch, and the setter's folders: a `file` line's and a
    `gen` line's programs (kit.testset.streams)."""

    programs: Mapping[str, str]
    stream_path: str = ""
    answer_path: str = ""
    bounds: Sequence[str] = ()
    timeout: float | None = None
    watch: Watch | None = None
    hand_folder: str = "."
    setter: Programs | None = None


def make_test(context: Context, maker: str, args: Sequence[str]) -> str:
    """The stream the kit's program maker writes with args into the context's stream_path,
    checked by the validator with the context's bounds, the solver's answer into its answer_path;
    returns the validator's reach line. The validator and the solver read the stream as the
    program writes it, side by side (or, for a short one, once it is complete, one after the
    other). Raises StepFailed naming the program that failed: the stream's maker before the
    validator before the solver, so that a reader's complaint about a stream cut short never
    hides its cause."""
    programs, timeout, watch, stream_path = context.programs, context.timeout, context.watch, context.stream_path
    generated = threading.Event()
    reach: list[bytes] = []
    with open(stream_path, "wb") as stream, open(context.answer_path, "wb") as answer:
        steps = {
            maker: lambda: _run_step(maker, [programs[maker], *args], None, stream, timeout, watch),
            "validator": lambda: reach.append(
                _read_stream(
                    "validator",
                    [programs["validator"], REACH_OPTION, *context.bounds],
                    stream_path,
                    None,
                    timeout,
                    generated,
                    watch,
                )
            ),
            "solver": lambda: _read_stream(
                "solver", [programs["solver"]], stream_path, answer, timeout, generated, watch
            ),
        }
        outcomes = _side_by_side(maker, steps, generated)
    for what in (maker, "validator", "solver"):
        problem = outcomes.get(what)
        if problem is not None:
            raise problem
    return reach[0].decode("ascii", "replace")


def _side_by_side(
    maker: str, steps: Mapping[str, Callable[[], object]], generated: threading.Event
) -> dict[str, BaseException | None]:
    """Runs the stream's maker in this thread and the readers (validator, solver) beside it once
    it has run for FOLLOW_AFTER, or here after it for a short test, which then never waits for
    another thread; what each step raised (None: it succeeded), by step. generated is set when
    the maker has ended."""
    outcomes: dict[str, BaseException | None] = {}

    def outcome(what: str) -> Callable[[], None]:
        def run() -> None:
            try:
                steps[what]()
                outcomes[what] = None
            except BaseException as problem:  # handed to the caller's thread
                outcomes[what] = problem
            finally:
                if what == maker:
                    generated.set()

        return run

    decided = threading.Lock()
    followers: list[concurrent.futures.Future[None]] = []
    done = False

    def follow() -> None:
        with decided:
            if not done:
                followers.extend(_helper_threads().submit(outcome(what)) for what in ("validator", "solver"))

    _deadlines.after(FOLLOW_AFTER, follow)
    try:
        outcome(maker)()
        with decided:
            done = True
        if not followers and outcomes[maker] is None:
            outcome("validator")()
            outcome("solver")()
    finally:
        with decided:
            done = True
        concurrent.futures.wait(followers)
    return outcomes


def check_and_answer(context: Context) -> str:
    """The finished stream of the context checked by the validator with its bounds, the solver's
    answer into its answer_path; the validator's reach line. Raises StepFailed as make_test does."""
    programs, timeout, watch = context.programs, context.timeout, context.watch
    validator = [programs["validator"], REACH_OPTION, *context.bounds]
    with open(context.answer_path, "wb") as answer:
        with open(context.stream_path, "rb") as stream:
            reach = _run_step("validator", validator, stream, None, timeout, watch)
        with open(context.stream_path, "rb") as stream:
            _run_step("solver", [programs["solver"]], stream, answer, timeout, watch)
    return reach.decode("ascii", "replace")


def draw_test(
    visualizer: str,
    options: Sequence[str],
    stream_path: str,
    answer_path: str,
    picture_path: str,
    timeout: float | None = None,
) -> None:
    """A test's picture into picture_path (written whole or not at all by the visualizer), drawn
    with options (TestLine.picture_options)."""
    # Whole paths: a folder named "-x" must not read as an option.
    files = [os.path.abspath(path) for path in (picture_path, stream_path, answer_path)]
    with open(os.devnull, "wb") as null:
        _run_step("visualizer", [visualizer, *options, "--out", *files], None, null, timeout)
