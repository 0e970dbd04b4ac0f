"""The run's init report is taken only where it fits what the tool saw of bwrap itself."""

import resource
import signal

import pytest

from kit.sandbox.initreport import InitReport, agrees as report_agrees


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
