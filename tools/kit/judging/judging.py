"""Judging one run of a solution, as a judge does: here, and only here, a verdict is decided.

A run gets the test on standard input, writes standard output and standard error to files, and
works in a fresh folder of its own (kit.sandbox runs it in the sandbox under the limits). Its time
is processor time (user + system) over every process of the run, waited for or not; a wall-clock
limit well above the time limit ends a program that sleeps or blocks, and leaves room for a
machine whose cores other work shares (as judges set a hard wall-clock limit: a few time limits).
Its output is compared with the answer token by token, both read as streams (kit.judging.tokens).
"""

import dataclasses
import os
import shutil
import signal
from typing import Iterable

from kit import sandbox
from kit.common.runner import wall_limit
from kit.common.failure import Failure
from kit.common.output import last_line, status_text
from kit.common.packageformat import MIB
from kit.common.verdicts import Verdict
from kit.judging.bounds import Time
from kit.judging.tokens import Digested, first_difference

WAITING_SHARE = 0.25  # a run the wall clock ended with less processor time than this share of it waits
SLACK_FACTOR = 1.5  # runs go on to this many time limits, to tell a near miss from a hopeless one
OUTPUT_MARGIN = 16 * MIB  # the output limit above the largest answer
PEAK_SHARE = 0.9  # a failed run whose peak resident memory reached this share of the limit is MLE
# How a sandboxed run's time and memory are all counted where no cgroup is delegated.
PROCESS_RULE = (
    "one process per run, threads allowed (a seccomp filter; no delegated cgroup), "
    "so the kernel counts all of its processor time and memory"
)
ALLOCATION_FAILURES = (
    b"std::bad_alloc",
    b"Cannot allocate memory",
    b"out of memory",
    b"MemoryError",
    b"java.lang.OutOfMemoryError",
)


@dataclasses.dataclass
class Limits:
    seconds: float
    memory_mib: int
    output_bytes: int
    cap_seconds: float | None = None  # where runs are stopped; None: SLACK_FACTOR limits

    @property
    def memory_bytes(self) -> int:
        return self.memory_mib * MIB

    @property
    def wall_seconds(self) -> float:
        return wall_limit(self.seconds)

    def for_runner(self) -> sandbox.SandboxLimits:
        cap = self.cap_seconds if self.cap_seconds is not None else self.seconds * SLACK_FACTOR
        return sandbox.SandboxLimits(cap, self.wall_seconds, self.memory_bytes, self.output_bytes)


def sandbox_notes(run_limits: sandbox.SandboxLimits) -> list[str]:
    """The report's lines on how runs under run_limits are made here: unsandboxed, and why;
    limits lowered."""
    reason = sandbox.run_mode()
    notes = [f"not sandboxed: {reason}"] if reason else [f"sandboxed: {PROCESS_RULE}"]
    return notes + [f"note: {lowered}" for lowered in sandbox.clamped(run_limits)]


def settle_sandbox(without: bool) -> None:
    """Judging without the sandbox only when asked (without): where bwrap cannot make one, a
    usage failure that says why."""
    if without:
        sandbox.judge_without_sandbox()
    elif (reason := sandbox.why_not_sandboxed()) is not None:
        without_it = "--no-sandbox judges without it, as a user of its own per run when root"
        raise Failure(f"cannot judge in the sandbox: {reason}; {without_it}")


def mebibytes(count: int) -> str:
    return f"{count / MIB:.0f} MiB" if count >= MIB else f"{count} bytes"


def memory_text(count: int, is_floor: bool) -> str:
    """A peak of resident memory; at or under what the run started with, the true peak is
    unknown but no larger."""
    return ("at most " if is_floor else "") + f"{count / MIB:.0f} MiB"


@dataclasses.dataclass(frozen=True)
class Run:
    """One run of a solution on a test, judged: the record that goes from here to the rules, the
    matrix and the report. Its facts (the sandbox's result and the output's comparison) judge it
    again under any time limit at or under the one it ran with (under())."""

    verdict: Verdict
    # What the run puts on the limit's bounds and shows: its processor time; the wall-clock time
    # where that limit ended it (it waited rather than computed); the cap, or more, where the
    # processor time cap stopped it (how far past it the poll saw it depends on the load).
    time: Time
    detail: str = ""  # why it failed, for the report; the judge's message the rules read
    peak_bytes: int = 0
    peak_is_floor: bool = True
    wall: bool = False  # time is the wall-clock time: that limit ended the run
    alone: bool = True  # measured with no other run at once
    times: tuple[float, ...] = ()  # its processor times alone, where measured alone more than once
    facts: sandbox.SolutionRun | None = None  # None: the program could not be started
    cap: float = 0.0  # the processor time it could take
    output_size: int = 0
    difference: str | None = None  # "" for the right answer, where it differs, or None: none compared
    cannot_start: str = ""
    answer_digest: str = ""  # the sha-256 of the answer file it was compared with, if any

    def peak(self) -> str:
        return memory_text(self.peak_bytes, self.peak_is_floor)

    @property
    def seconds(self) -> float:
        """Its processor time."""
        return self.facts.cpu_seconds if self.facts is not None else self.time.seconds

    def under(self, limits: Limits) -> "Run":
        """The verdict under limits of a run made under limits at least as generous."""
        facts = self.facts
        if facts is None:
            return self
        if facts.stopped_by is None and facts.wall_seconds > limits.wall_seconds:
            # Under these limits the clock that ran out first would have stopped it: the wall clock only
            # when the run, at its pace, would not have used up its processor time before.
            pace = facts.cpu_seconds / facts.wall_seconds
            if pace * limits.wall_seconds < limits.seconds * SLACK_FACTOR:
                facts = dataclasses.replace(facts, stopped_by=sandbox.Stop.WALL)
        judged = decide(facts, self.output_size, self.difference, limits, self.cap)
        return dataclasses.replace(judged, alone=self.alone, times=self.times, answer_digest=self.answer_digest)


def decide(
    run: sandbox.SolutionRun, output_size: int, difference: str | None, limits: Limits, cap: float | None = None
) -> Run:
    """The verdict from a run's facts, made under a processor time cap (by default, as judge()
    makes it). difference: "" for the right answer, where it differs, or None when the run gave
    none to compare."""
    ran_under = limits.seconds * SLACK_FACTOR if cap is None else cap
    message = last_line(run.stderr)
    also = f"; standard error: {message}" if message else ""
    seconds, peak = run.cpu_seconds, (run.peak_bytes, run.peak_is_floor)

    def judged(verdict: Verdict, detail: str) -> Run:
        if run.stopped_by is sandbox.Stop.WALL:
            time, wall = Time(run.wall_seconds), True
        else:
            time, wall = (
                Time(ran_under, at_least=True) if run.stopped_by is sandbox.Stop.CPU else Time(seconds)
            ), False
        return Run(
            verdict, time, detail, *peak, wall, facts=run, cap=ran_under, output_size=output_size, difference=difference
        )

    if run.stopped_by is sandbox.Stop.WALL:
        share = seconds / run.wall_seconds if run.wall_seconds > 0 else 0.0
        why = "it waits rather than computes" if share < WAITING_SHARE else f"it computed {share:.0%} of that time"
        return judged(
            Verdict.TLE,
            f"the wall-clock limit of {limits.wall_seconds:g} s ended it after "
            f"{seconds:.2f} s of processor time: {why}",
        )
    if run.stopped_by is sandbox.Stop.CPU or seconds > limits.seconds:
        return judged(
            Verdict.TLE,
            f"{seconds:.2f} s of processor time" + (" when stopped" if run.stopped_by is sandbox.Stop.CPU else ""),
        )
    if run.stopped_by is sandbox.Stop.OUTPUT or output_size >= limits.output_bytes or run.returncode == -signal.SIGXFSZ:
        return judged(Verdict.OLE, f"more than {mebibytes(limits.output_bytes)} of output")
    if run.stopped_by is sandbox.Stop.MEMORY:
        return judged(Verdict.MLE, f"its processes together held more than {limits.memory_bytes // MIB} MiB of memory")
    if run.stopped_by is sandbox.Stop.PROCESSES:
        return judged(Verdict.MLE, "it started more processes and threads than the run may hold")
    if run.returncode != 0:
        if any(sign in run.stderr for sign in ALLOCATION_FAILURES) or peak[0] >= PEAK_SHARE * limits.memory_bytes:
            return judged(Verdict.MLE, f"{status_text(run.returncode)} at a peak of {memory_text(*peak)}{also}")
        return judged(Verdict.RTE, status_text(run.returncode) + refused(run) + also)
    if difference:
        return judged(Verdict.WA, difference)
    return judged(Verdict.AC, "")


def refused(run: sandbox.SolutionRun) -> str:
    """What a run the seccomp filter killed tried to make."""
    if run.signal != signal.SIGSYS or run.not_sandboxed is not None:
        return ""
    return f": a call a run may not make ({sandbox.REFUSED_TEXT})"


def measure(
    command: sandbox.Program,
    test_path: str,
    expected: bytes | str,
    run_limits: sandbox.SandboxLimits,
    scratch: str,
    keep: str | None = None,
) -> Run:
    """One run of command on the test whose answer is expected (its bytes, or the path of its
    file), under run_limits, judged under them; its standard output's bytes are copied to keep
    when that names a file."""
    cap = run_limits.cpu_seconds
    try:
        run = sandbox.run_solution(command, test_path, run_limits, scratch)
    except sandbox.CannotStart as problem:
        return Run(Verdict.RTE, Time(0.0), f"cannot start: {problem}", cap=cap, cannot_start=str(problem))
    out_path = run.stdout_path
    try:
        size = os.path.getsize(out_path)
        difference, digest = None, ""
        if run.returncode == 0 and run.stopped_by is None and size < run_limits.output_bytes:
            with open(out_path, "rb") as out:
                if isinstance(expected, bytes):
                    difference = first_difference(expected, out) or ""
                else:
                    with open(expected, "rb") as file:
                        answer = Digested(file)
                        difference = first_difference(answer, out) or ""
                        digest = answer.hexdigest()
        if keep:
            sandbox.keep_output(run, keep)
        limits = Limits(cap, run_limits.memory_bytes // MIB, run_limits.output_bytes)
        return dataclasses.replace(decide(run, size, difference, limits, cap), answer_digest=digest)
    finally:
        shutil.rmtree(os.path.dirname(out_path), ignore_errors=True)


def judge(
    command: sandbox.Program, test_path: str, expected: bytes, limits: Limits, scratch: str, keep: str | None = None
) -> Run:
    """The verdict of one run of command on the test whose answer is expected; its standard
    output's bytes are copied to keep when that names a file."""
    return measure(command, test_path, expected, limits.for_runner(), scratch, keep).under(limits)


def output_limit(answer_sizes: Iterable[int]) -> int:
    return max(answer_sizes, default=0) + OUTPUT_MARGIN
