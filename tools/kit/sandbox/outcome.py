"""How a run ended, as the sandbox tells it: the limit that stopped it, or the solution's own end,
with the kernel's account and the poll's."""

from __future__ import annotations

import dataclasses
import enum
import os
import resource
import signal

from kit.sandbox.initreport import agrees
from kit.sandbox.limits import SandboxLimits
from kit.sandbox.plan import Plan
from kit.sandbox.watch import ProcWatch

STDERR_KEPT = 64 * 1024


class Stop(enum.Enum):
    """The limit that stopped a run."""

    CPU = "cpu"
    WALL = "wall"
    MEMORY = "memory"
    OUTPUT = "output"
    PROCESSES = "processes"


@dataclasses.dataclass(frozen=True)
class SolutionRun:
    """How one run ended. stopped_by names the limit that ended it, else exit_code or signal says
    how the solution ended."""

    exit_code: int | None
    signal: int | None
    stopped_by: Stop | None
    cpu_seconds: float
    peak_bytes: int  # the larger of the largest process's peak and the poll's peak of the run's total
    peak_is_floor: bool  # the peak is at or under what the run started with: the true one is no larger
    wall_seconds: float
    stdout_path: str  # in a folder of its own under scratch, which the caller removes
    stderr: bytes  # its first STDERR_KEPT bytes
    clamped: tuple[str, ...]  # the limits lowered to the caller's own hard limits
    not_sandboxed: str | None  # why the run was not sandboxed, or None
    input_digest: str = ""  # the sha-256 of the standard input it was given

    @property
    def returncode(self) -> int:
        """As subprocess gives it: the exit status, or minus the signal that ended it."""
        return -self.signal if self.signal is not None else self.exit_code or 0


@dataclasses.dataclass(frozen=True)
class Ended:
    """What the tool saw of a run's end: bwrap's (or the reaper's) wait status and account, the
    limit the poll stopped it at, and its wall-clock time."""

    status: int
    usage: resource.struct_rusage
    stopped: Stop | None
    wall: float


def outcome(
    plan: Plan, ended: Ended, watch: ProcWatch, limits: SandboxLimits, floor: int, folder: str, input_digest: str
) -> SolutionRun:
    """The run's facts from the init's report (the solution's own wait status and the kernel's
    account of it), else the wait status and account of what the tool started; and the poll's.
    Its standard output and error lie in folder."""
    err_path = os.path.join(folder, "stderr")
    with open(err_path, "rb") as err:
        kept = err.read(STDERR_KEPT)
    os.unlink(err_path)
    status, usage, stopped = ended.status, ended.usage, ended.stopped
    report = plan.init_report()
    if report is not None and plan.sandboxed and not agrees(report, status, usage):
        report = None
    if report is not None:
        status, cpu, maxrss, floor = report.status, report.cpu, report.peak, report.floor
    else:
        cpu, maxrss = usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024
    returned = os.waitstatus_to_exitcode(status)
    code: int | None = returned
    ended_by: int | None = None
    if returned < 0:
        code, ended_by = None, -returned
    elif report is None and plan.sandboxed and 128 < returned < 128 + signal.NSIG:  # bwrap's, as a shell gives it
        code, ended_by = None, returned - 128
    if stopped is None and ended_by == signal.SIGXFSZ:
        stopped = Stop.OUTPUT
    # The kernel's peak holds file pages (the program, its libraries), which the memory rule leaves
    # out: less those the poll last saw, it is what the poll would have seen at the peak, which a
    # run that takes memory and frees it between two polls passes unseen.
    if stopped is None and maxrss > floor and watch.own_memory(maxrss) > limits.memory_bytes:
        stopped = Stop.MEMORY
    # The solution started as a copy of the init (or, told by no init, of the tool), whose size the
    # kernel's peak keeps: at or under it, only the poll's figure tells, and when that is below it
    # too, the true peak is no larger.
    known = max(maxrss if maxrss > floor else 0, watch.peak)
    return SolutionRun(
        exit_code=code,
        signal=ended_by,
        stopped_by=stopped,
        cpu_seconds=max(cpu, watch.cpu),
        peak_bytes=known if known > floor else floor,
        peak_is_floor=known <= floor,
        wall_seconds=ended.wall,
        stdout_path=os.path.join(folder, "stdout"),
        stderr=kept,
        clamped=plan.clamped,
        not_sandboxed=plan.not_sandboxed,
        input_digest=input_digest,
    )
