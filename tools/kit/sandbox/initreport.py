"""What a run's first process reports of the solution: run-init's line in a sandboxed run, the
reaper's (runreaper.py) without the sandbox, "status cpu_seconds peak_bytes floor_bytes"."""

from __future__ import annotations

import dataclasses
import os
import resource

REPORT_BYTES = 4096  # more than a report's line holds


@dataclasses.dataclass(frozen=True)
class InitReport:
    status: int  # the solution's own wait status
    cpu: float  # the kernel's account of its processor time, with the init's
    peak: int  # its peak resident memory, the kernel's
    floor: int  # the init's own peak, which the solution's figure holds until its exec


def read_report(fd: int) -> InitReport | None:
    """The report on fd once the run has ended; None if it told nothing."""
    told = b""
    while len(told) < REPORT_BYTES and (chunk := os.read(fd, REPORT_BYTES)):
        told += chunk
    try:
        status, cpu, peak, floor = told.split()
        return InitReport(int(status), float(cpu), int(peak), int(floor))
    except ValueError:
        return None


def agrees(report: InitReport, status: int, usage: resource.struct_rusage) -> bool:
    """Whether the init's report fits what the tool saw itself: bwrap exits as the init did, which
    exits as the solution did, and bwrap's account holds the init's and the solution's."""
    told = report.status
    expected = 128 + os.WTERMSIG(told) if os.WIFSIGNALED(told) else os.WEXITSTATUS(told)
    return (
        os.WIFEXITED(status)
        and os.WEXITSTATUS(status) == expected
        and report.cpu <= usage.ru_utime + usage.ru_stime + 0.01
        and report.peak <= usage.ru_maxrss * 1024
    )
