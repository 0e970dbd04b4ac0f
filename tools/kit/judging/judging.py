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
class RunResult:
    """How one run ended: its verdict, a detail for the report, processor time and peak memory."""

    verdict: Verdict
    detail: str
    seconds: float
    peak_bytes: int
    peak_is_floor: bool
    wall: float | None = None  # the wall-clock time when that limit ended the run
    passes_with_slack: bool = False  # TLE, yet right within SLACK_FACTOR limits

    def peak(self) -> str:
        return memory_text(self.peak_bytes, self.peak_is_floor)


def decide(run: sandbox.SolutionRun, err: bytes, output_size: int, difference: str | None, limits: Limits) -> RunResult:
    """The verdict from a run's facts. difference: "" for the right answer, where it differs, or
    None when the run gave none to compare."""
    message = last_line(err)
    also = f"; standard error: {message}" if message else ""
    seconds, peak = run.cpu_seconds, (run.peak_bytes, run.peak_is_floor)
    if run.stopped_by == "wall":
        share = seconds / run.wall_seconds if run.wall_seconds > 0 else 0.0
        why = "it waits rather than computes" if share < WAITING_SHARE else f"it computed {share:.0%} of that time"
        return RunResult(
            Verdict.TLE,
            f"the wall-clock limit of {limits.wall_seconds:g} s ended it after "
            f"{seconds:.2f} s of processor time: {why}",
            *peak_args(run),
            wall=run.wall_seconds,
        )
    if run.stopped_by == "cpu" or seconds > limits.seconds:
        near = run.stopped_by != "cpu" and seconds <= limits.seconds * SLACK_FACTOR
        return RunResult(
            Verdict.TLE,
            f"{seconds:.2f} s of processor time" + (" when stopped" if run.stopped_by == "cpu" else ""),
            *peak_args(run),
            passes_with_slack=near and difference == "",
        )
    if run.stopped_by == "output" or output_size >= limits.output_bytes or run.returncode == -signal.SIGXFSZ:
        return RunResult(Verdict.OLE, f"more than {mebibytes(limits.output_bytes)} of output", *peak_args(run))
    if run.stopped_by == "memory":
        return RunResult(
            Verdict.MLE,
            f"its processes together held more than {limits.memory_bytes // MIB} MiB of memory",
            *peak_args(run),
        )
    if run.stopped_by == "processes":
        return RunResult(Verdict.MLE, "it started more processes and threads than the run may hold", *peak_args(run))
    if run.returncode != 0:
        if any(sign in err for sign in ALLOCATION_FAILURES) or peak[0] >= PEAK_SHARE * limits.memory_bytes:
            return RunResult(
                Verdict.MLE, f"{status_text(run.returncode)} at a peak of {memory_text(*peak)}{also}", *peak_args(run)
            )
        return RunResult(Verdict.RTE, status_text(run.returncode) + refused(run) + also, *peak_args(run))
    if difference:
        return RunResult(Verdict.WA, difference, *peak_args(run))
    return RunResult(Verdict.AC, "", *peak_args(run))


def refused(run: sandbox.SolutionRun) -> str:
    """What a run the seccomp filter killed tried to make."""
    if run.signal != signal.SIGSYS or run.not_sandboxed is not None:
        return ""
    return f": a call a run may not make ({sandbox.REFUSED_TEXT})"


def peak_args(run: sandbox.SolutionRun) -> tuple[float, int, bool]:
    return run.cpu_seconds, run.peak_bytes, run.peak_is_floor


@dataclasses.dataclass(frozen=True)
class Measured:
    """The facts of one run, from which decide() gives the verdict under any time limit at or
    under the one it ran with. difference: as decide() takes it."""

    run: sandbox.SolutionRun | None  # None: the program could not be started
    err: bytes
    output_size: int
    difference: str | None
    cannot_start: str = ""
    answer_digest: str = ""  # the sha-256 of the answer file it was compared with, if any


def measure(
    command: sandbox.Program,
    test_path: str,
    expected: bytes | str,
    run_limits: sandbox.SandboxLimits,
    scratch: str,
    keep: str | None = None,
) -> Measured:
    """One run of command on the test whose answer is expected (its bytes, or the path of its
    file), under run_limits; its standard output is moved to keep when that names a file."""
    try:
        run = sandbox.run_solution(command, test_path, run_limits, scratch)
    except sandbox.CannotStart as problem:
        return Measured(None, b"", 0, None, str(problem))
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
            shutil.move(out_path, keep)
        return Measured(run, run.stderr, size, difference, answer_digest=digest)
    finally:
        shutil.rmtree(os.path.dirname(out_path), ignore_errors=True)


def verdict_of(measured: Measured, limits: Limits) -> RunResult:
    """The verdict under limits of a run made under limits at least as generous."""
    run = measured.run
    if run is None:
        return RunResult(Verdict.RTE, f"cannot start: {measured.cannot_start}", 0.0, 0, True)
    if run.stopped_by is None and run.wall_seconds > limits.wall_seconds:
        # Under these limits the clock that ran out first would have stopped it: the wall clock only
        # when the run, at its pace, would not have used up its processor time before.
        pace = run.cpu_seconds / run.wall_seconds
        if pace * limits.wall_seconds < limits.seconds * SLACK_FACTOR:
            run = dataclasses.replace(run, stopped_by="wall")
    return decide(run, measured.err, measured.output_size, measured.difference, limits)


def judge(
    command: sandbox.Program, test_path: str, expected: bytes, limits: Limits, scratch: str, keep: str | None = None
) -> RunResult:
    """The verdict of one run of command on the test whose answer is expected; its standard
    output is moved to keep when that names a file."""
    return verdict_of(measure(command, test_path, expected, limits.for_runner(), scratch, keep), limits)


def output_limit(answer_sizes: Iterable[int]) -> int:
    return max(answer_sizes, default=0) + OUTPUT_MARGIN
