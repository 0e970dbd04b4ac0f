"""The run's init report is taken only where it fits what the tool saw of bwrap itself, and its
kernel's peak holds the run to its memory limit."""

import os
import resource
import signal

import pytest

from kit.sandbox.initreport import InitReport, agrees as report_agrees
from kit.sandbox.limits import SandboxLimits
from kit.sandbox.outcome import Ended, Stop, outcome
from kit.sandbox.plan import Plan
from kit.sandbox.watch import ProcWatch


def usage(cpu: float, maxrss_kib: int) -> tuple[float, int]:
    return cpu, maxrss_kib


def exited(code: int) -> int:
    return code << 8


REPORT = {"status": exited(3), "cpu": 0.5, "peak": 4096 * 1024, "floor": 2048 * 1024}


@pytest.mark.parametrize(
    "change, bwrap_status, seen, agrees",
    [
        ({}, exited(3), usage(0.6, 8192), True),
        ({"status": signal.SIGKILL}, exited(128 + signal.SIGKILL), usage(0.6, 8192), True),
        ({}, exited(0), usage(0.6, 8192), False),  # forged: the solution exited with 3
        ({"status": exited(0)}, exited(3), usage(0.6, 8192), False),
        ({}, signal.SIGKILL, usage(0.6, 8192), False),  # bwrap itself killed: no init's exit
        ({"cpu": 0.01}, exited(3), usage(6.0, 8192), True),  # bwrap's account holds more than the run
        ({"cpu": 7.0}, exited(3), usage(6.0, 8192), False),  # more time than bwrap's account holds
        ({"peak": 9000 * 1024}, exited(3), usage(0.6, 8192), False),
    ],
)
def test_a_report_agrees_with_bwraps_own_account(change, bwrap_status, seen, agrees) -> None:
    cpu, maxrss_kib = seen
    account = resource.struct_rusage((cpu, 0.0, maxrss_kib, *[0] * 13))
    assert report_agrees(InitReport(**{**REPORT, **change}), bwrap_status, account) is agrees


@pytest.mark.parametrize(
    "peak_mib, file_mib, stopped",
    [(300, 20, Stop.MEMORY), (270, 20, None), (250, 0, None)],
)
def test_an_exit_0_run_whose_kernel_peak_passed_the_limit_is_over_memory(tmp_path, peak_mib, file_mib, stopped) -> None:
    """The kernel's peak less the file pages the poll last saw: what a run that takes memory and
    frees it between two polls held."""
    (tmp_path / "stderr").write_bytes(b"")
    report_read, report_write = os.pipe()
    os.write(report_write, f"0 0.5 {peak_mib << 20} {2 << 20}\n".encode())
    os.close(report_write)
    plan = Plan([], {}, (), None, True, (), None, report_read)
    watch = ProcWatch(0, None)
    watch.file_pages = file_mib << 20
    account = resource.struct_rusage((0.6, 0.0, (peak_mib + 8) << 10, *[0] * 13))
    limits = SandboxLimits(1.0, 5.0, 256 << 20, 1 << 20)
    run = outcome(plan, Ended(exited(0), account, None, 0.7), watch, limits, 1 << 20, str(tmp_path), "")
    plan.close()
    assert (run.exit_code, run.stopped_by, run.peak_bytes) == (0, stopped, peak_mib << 20)
