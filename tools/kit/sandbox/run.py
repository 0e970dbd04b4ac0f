"""A solution run under judgement: started from its plan (kit.sandbox.plan), polled until it ends
or passes a limit, then ended with everything it started. Its process group is in runner's
registry while it runs, so the tool's stop ends it."""

import hashlib
import os
import resource
import select
import shutil
import signal
import subprocess
import tempfile
import time

from kit.common import runner
from kit.sandbox.plan import KILL_GRACE, CannotStart, Plan, Program, SandboxLimits, SolutionRun, Watch
from kit.sandbox.plan import outcome, own_peak, prepare, run_mode


def run_solution(
    command: list[str] | Program, test_path: str, limits: SandboxLimits, scratch: str, sandboxed: bool = True
) -> SolutionRun:
    """Runs command (a Program, or a program, then its arguments) on the test under the limits, in the sandbox
    unless sandboxed is false or bwrap cannot make one here; its output lies in a folder of its
    own under scratch, which the caller removes. Raises CannotStart when it cannot run, and
    Stopped, with the run ended, when the tool is stopping."""
    if runner.stopping.is_set():
        raise runner.Stopped()
    # As root an unsandboxed run is its own user's, whose folder must be one it can reach: in /tmp.
    for_run_user = os.geteuid() == 0 and (not sandboxed or run_mode() is not None)
    folder = tempfile.mkdtemp(prefix="kit-run.", dir="/tmp" if for_run_user else scratch)
    try:
        plan = prepare(command, limits, folder, sandboxed)
        try:
            return _watched(plan, test_path, limits, folder)
        finally:
            plan.close()
    except BaseException:
        shutil.rmtree(folder, ignore_errors=True)
        raise


def _private_copy(test_path: str, folder: str) -> tuple[str, str]:
    """The test copied into folder, read-only, and the sha-256 of what was copied: the run reads
    this copy as its standard input, a file it may map, and nothing of the test set beside it."""
    copy = os.path.join(folder, "input")
    digest = hashlib.sha256()
    with open(test_path, "rb") as test, open(copy, "wb") as out:
        while chunk := test.read(1 << 20):
            digest.update(chunk)
            out.write(chunk)
    os.chmod(copy, 0o444)
    return copy, digest.hexdigest()


def _end(process: subprocess.Popen[bytes], watch: Watch, sandboxed: bool) -> tuple[int, resource.struct_rusage]:
    """Kills the run and waits for it: the namespace first, so that bwrap reaps all of it, or
    without one its reaper's SIGTERM, so that it ends all of the run; its group when neither
    ends it."""
    if watch.kill_namespace() or (not sandboxed and runner.send_signal(process.pid, signal.SIGTERM)):
        deadline = time.monotonic() + KILL_GRACE
        while time.monotonic() < deadline:
            done, status, usage = os.wait4(process.pid, os.WNOHANG)
            if done:
                return status, usage
            time.sleep(0.005)
    runner.kill_group(process.pid)
    _, status, usage = os.wait4(process.pid, 0)
    return status, usage


def _start(plan: Plan, test_path: str, folder: str) -> tuple[subprocess.Popen[bytes], str, str, float]:
    """The run started on a private copy of the test, its output into folder's files: the
    process, the copy and its digest, and when it started."""
    if not plan.sandboxed:
        os.mkdir(os.path.join(folder, "work"))
        if plan.uid is not None:
            os.chown(os.path.join(folder, "work"), plan.uid, plan.uid)
    input_path, input_digest = _private_copy(test_path, folder)
    with (
        open(input_path, "rb") as stdin,
        open(os.path.join(folder, "stdout"), "wb") as stdout,
        open(os.path.join(folder, "stderr"), "wb") as stderr,
    ):
        started = time.monotonic()
        try:
            # A session of its own: a group to kill and no terminal; made in the C child, no preexec_fn.
            process = subprocess.Popen(
                plan.args,
                stdin=stdin,
                stdout=stdout,
                stderr=stderr,
                cwd=None if plan.sandboxed else os.path.join(folder, "work"),
                env=plan.environment,
                pass_fds=plan.passed,
                start_new_session=True,
            )
        except OSError as problem:
            os.unlink(input_path)
            raise CannotStart(f"{plan.args[0]}: {problem.strerror}")
    return process, input_path, input_digest, started


def _passed_limit(watch: Watch, limits: SandboxLimits, started: float, sandboxed: bool) -> str | None:
    """The limit the run has passed, by its name ("cpu", "wall", ...), or None."""
    if watch.cpu > limits.cpu_seconds:
        return "cpu"
    if time.monotonic() - started > limits.wall_seconds:
        return "wall"
    if watch.resident > limits.memory_bytes:
        return "memory"
    if watch.count > limits.processes + 2:  # + bwrap and the namespace's init
        return "processes"
    if sandboxed and watch.space_full():
        return "output"
    return None


def _poll(
    process: subprocess.Popen[bytes], watch: Watch, limits: SandboxLimits, started: float, sandboxed: bool
) -> tuple[tuple[int, resource.struct_rusage], str | None]:
    """Watches the run until it ends or passes a limit (then ended with all it started): its
    wait status and usage, and the limit that stopped it, if one did."""
    ended = os.pidfd_open(process.pid)  # readable once the run's first process has ended
    try:
        pause = 0.002
        while True:
            done, status, usage = os.wait4(process.pid, os.WNOHANG)
            if done:
                return (status, usage), None
            watch.poll()
            if runner.stopping.is_set():
                raise runner.Stopped()
            stopped = _passed_limit(watch, limits, started, sandboxed)
            if stopped:
                return _end(process, watch, sandboxed), stopped
            select.select([ended], [], [], pause)  # back at once when it ends
            pause = min(pause * 2, 0.02)
    finally:
        os.close(ended)


def _watched(plan: Plan, test_path: str, limits: SandboxLimits, folder: str) -> SolutionRun:
    floor = own_peak()
    process, input_path, input_digest, started = _start(plan, test_path, folder)
    plan.release()  # the run holds them now, so bwrap's account ends in an end of file if it fails
    watch = Watch(process.pid, plan.info_read)
    reaped: tuple[int, resource.struct_rusage] | None = None
    try:
        with runner.registered(process, reaper=not plan.sandboxed):
            try:
                watch.learn_init()
                reaped, stopped = _poll(process, watch, limits, started, plan.sandboxed)
                wall = time.monotonic() - started
            finally:
                if reaped is None:  # stopping, or an error of the poll: ended before its group is
                    reaped = _end(process, watch, plan.sandboxed)
    finally:
        if reaped is not None:  # None only where ending it failed too
            process.returncode = os.waitstatus_to_exitcode(reaped[0])
        watch.close()
        os.unlink(input_path)
    if runner.stopping.is_set():  # the tool's stop ended it, not the solution or a limit
        raise runner.Stopped()
    return outcome(plan, *reaped, watch, stopped, floor, wall, folder, input_digest)
