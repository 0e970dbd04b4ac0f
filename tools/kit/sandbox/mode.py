"""Whether runs and compiles are sandboxed: as the tool was asked, and as bwrap can here."""

from __future__ import annotations

import functools

from kit.common import runner
from kit.common.packageformat import MIB
from kit.sandbox.limits import CannotStart, SandboxLimits
from kit.sandbox.plan import Program, prepare

_without_sandbox = False  # the tool was asked to judge without one (--no-sandbox)


def judge_without_sandbox() -> None:
    """From now on runs and compiles are made without the sandbox, as asked."""
    global _without_sandbox
    _without_sandbox = True


def run_mode() -> str | None:
    """None when runs are sandboxed, else why not: as asked, or why_not_sandboxed()."""
    return "--no-sandbox was given" if _without_sandbox else why_not_sandboxed()


@functools.lru_cache(maxsize=None)
def why_not_sandboxed() -> str | None:
    """None when bwrap makes its namespaces here (tried once) and a run can be held to one
    process, else why not."""
    try:
        plan = prepare(["/bin/true"], SandboxLimits(10.0, 30.0, 64 * MIB, MIB), "", None)
    except CannotStart as problem:
        return str(problem)
    try:
        done = runner.run_program(plan.args, timeout=30, env=plan.environment, pass_fds=plan.passed)
        plan.release()
        report = plan.init_report()
    except OSError as problem:
        return f"bwrap does not run: {problem}"
    finally:
        plan.close()
    if done.returncode is None:
        return "bwrap does not run: it passed 30 s"
    if done.returncode != 0 or report is None or report.status != 0:
        message = done.err.decode("utf-8", "replace").strip().splitlines()
        return "bwrap cannot make its namespaces here" + (f": {message[-1]}" if message else "")
    return None


def clamped(run_limits: SandboxLimits) -> tuple[str, ...]:
    """The limits that the caller's own hard limits lower, in words."""
    return tuple(Program("").settings(run_limits)[1])
