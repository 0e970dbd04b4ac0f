"""The verdict of a run from its facts, and the first differing token."""

import dataclasses
import signal

import pytest

from kit.common.packageformat import MIB
from kit.judging.bounds import Time
from kit.judging.judging import Limits, Run, decide
from kit.sandbox import SolutionRun, Stop
from kit.common.verdicts import Verdict

LIMITS = Limits(seconds=1.0, memory_mib=64, output_bytes=1000)


def ran(
    returncode: int = 0,
    stopped_by: Stop | None = None,
    seconds: float = 0.1,
    peak: int = MIB,
    wall: float = 0.2,
    err: bytes = b"",
) -> SolutionRun:
    code, signal_number = (returncode, None) if returncode >= 0 else (None, -returncode)
    return SolutionRun(code, signal_number, stopped_by, seconds, peak, False, wall, "stdout", err, (), None)


@pytest.mark.parametrize(
    "run, err, size, difference, verdict",
    [
        (ran(), b"", 10, "", Verdict.AC),
        (ran(), b"", 10, "token 1: ...", Verdict.WA),
        # A limit ends the run before its output is compared.
        (ran(-signal.SIGKILL, Stop.WALL, 0.01), b"", 0, None, Verdict.TLE),
        (ran(-signal.SIGKILL, Stop.CPU, 1.5), b"", 0, None, Verdict.TLE),
        # Over the limit, right or not: too slow.
        (ran(seconds=1.2), b"", 10, "", Verdict.TLE),
        (ran(seconds=1.2), b"", 10, "token 1: ...", Verdict.TLE),
        (ran(seconds=1.6), b"", 10, "", Verdict.TLE),
        (ran(), b"", 1000, None, Verdict.OLE),
        (ran(-signal.SIGXFSZ), b"", 10, None, Verdict.OLE),
        (ran(-signal.SIGSEGV), b"", 10, None, Verdict.RTE),
        (ran(3), b"", 10, None, Verdict.RTE),
        (
            ran(-signal.SIGABRT),
            b"terminate called after throwing an instance of 'std::bad_alloc'",
            0,
            None,
            Verdict.MLE,
        ),
        (ran(-signal.SIGSEGV, peak=60 * MIB), b"", 0, None, Verdict.MLE),
        (ran(-signal.SIGSEGV, peak=50 * MIB), b"", 0, None, Verdict.RTE),
        # The sandbox's own stops: the run's total memory, its processes, its tmpfs folders.
        (ran(-signal.SIGKILL, Stop.MEMORY), b"", 0, None, Verdict.MLE),
        (ran(-signal.SIGKILL, Stop.PROCESSES), b"", 0, None, Verdict.MLE),
        (ran(-signal.SIGKILL, Stop.OUTPUT), b"", 10, None, Verdict.OLE),
    ],
)
def test_verdict_from_the_facts(
    run: SolutionRun, err: bytes, size: int, difference: str | None, verdict: Verdict
) -> None:
    result = decide(dataclasses.replace(run, stderr=err), size, difference, LIMITS)
    assert result.verdict is verdict, result.detail


@pytest.mark.parametrize(
    "seconds, why",
    [
        (0.01, "it waits rather than computes"),
        (1.2, "it waits rather than computes"),
        # a run that computed for much of the wall time was slowed by a busy machine, not waiting
        (1.3, "it computed 26% of that time"),
        (4.5, "it computed 90% of that time"),
    ],
)
def test_a_run_ended_by_the_wall_clock_waits_only_when_it_computed_little(seconds: float, why: str) -> None:
    stopped = decide(ran(-signal.SIGKILL, Stop.WALL, seconds, wall=5.0), 0, None, LIMITS)
    assert stopped.verdict is Verdict.TLE
    assert stopped.detail == f"the wall-clock limit of 5 s ended it after {seconds:.2f} s of processor time: {why}"


@pytest.mark.parametrize("seconds, wall", [(0.1, 5.0), (1.0, 5.0), (1.25, 5.0), (2.0, 8.0), (10.0, 40.0)])
def test_the_wall_clock_limit_is_a_few_time_limits_and_never_short(seconds: float, wall: float) -> None:
    assert Limits(seconds, 64, 1000).wall_seconds == wall


@pytest.mark.parametrize(
    "not_sandboxed, detail",
    [
        (None, "killed by SIGSYS: a call a run may not make (a new process, SysV IPC, a memfd, a socket or ptrace)"),
        ("--no-sandbox was given", "killed by SIGSYS"),  # no filter there: a SIGSYS of its own
    ],
)
def test_a_refused_call_is_named_only_where_the_filter_holds(not_sandboxed: str | None, detail: str) -> None:
    run = dataclasses.replace(ran(-signal.SIGSYS), not_sandboxed=not_sandboxed)
    result = decide(run, 0, None, LIMITS)
    assert (result.verdict, result.detail) == (Verdict.RTE, detail)


def test_the_time_limit_wins_over_a_failure_and_the_wall_clock_is_shown() -> None:
    stopped = decide(ran(-signal.SIGKILL, Stop.WALL, 0.01), 0, None, LIMITS)
    assert (stopped.wall, stopped.time, stopped.verdict) == (True, Time(0.2), Verdict.TLE)
    assert decide(ran(-signal.SIGSEGV, seconds=1.2), 0, None, LIMITS).verdict is Verdict.TLE


CAP = 10.0


def measured(run: SolutionRun | None, difference: str | None = "") -> Run:
    """A run made under a cap of CAP s, as run-solutions makes it before the limit is chosen."""
    if run is None:
        return Run(Verdict.RTE, Time(0.0), "cannot start: Exec format error", cannot_start="Exec format error")
    return decide(run, 10, difference, Limits(CAP, 64, 1000), CAP)


@pytest.mark.parametrize(
    "facts, limit, verdict, detail",
    [
        # measured under a generous cap, judged under the limit chosen afterwards
        (measured(ran(seconds=2.5)), 3.0, Verdict.AC, ""),
        (measured(ran(seconds=2.5)), 2.0, Verdict.TLE, "2.50 s of processor time"),
        (measured(ran(seconds=2.5), "token 1: ..."), 2.0, Verdict.TLE, "2.50 s of processor time"),
        (measured(ran(-signal.SIGKILL, Stop.CPU, 10.01)), 3.0, Verdict.TLE, "10.01 s of processor time when stopped"),
        # waited longer than this limit's wall clock allows: too slow, though it finished under the cap
        (measured(ran(seconds=0.01, wall=9.0)), 2.0, Verdict.TLE, "the wall-clock limit of 8 s"),
        (measured(ran(seconds=0.01, wall=9.0)), 3.0, Verdict.AC, ""),
        # computing all along: its processor time would have run out long before that wall clock
        (measured(ran(seconds=9.57, wall=9.8)), 1.0, Verdict.TLE, "9.57 s of processor time"),
        (measured(None), 1.0, Verdict.RTE, "cannot start: Exec format error"),
    ],
)
def test_a_measured_run_judged_under_a_limit(facts: Run, limit: float, verdict: Verdict, detail: str) -> None:
    result = facts.under(Limits(limit, 64, 1000))
    assert result.verdict is verdict
    assert result.detail.startswith(detail)


def test_details_say_how_the_run_ended() -> None:
    # A run far over the limit that ended by itself was not stopped.
    assert measured(ran(seconds=4.0)).under(Limits(2.0, 64, 1000)).detail == "4.00 s of processor time"
    # A crash quotes standard error's last line, where a traceback says what happened.
    err = b'Traceback (most recent call last):\n  File "s.py", line 1, in <module>\nMemoryError\n'
    result = decide(ran(1, err=err), 0, None, LIMITS)
    assert result.verdict is Verdict.MLE and result.detail.endswith("; standard error: MemoryError")
