"""A solution run under judgement: started from its plan (plan.py), polled until it ends or passes
a limit, then ended with everything it started. Its process group is in runner's registry while
it runs, so the tool's stop ends it."""

from __future__ import annotations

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
from kit.sandbox import mode
from kit.sandbox.limits import CannotStart, SandboxLimits
from kit.sandbox.outcome import Ended, SolutionRun, Stop, outcome
from kit.sandbox.plan import Plan, Program, prepare
from kit.sandbox.watch import ProcWatch, own_peak

KILL_GRACE = 10.0  # seconds for a killed namespace to end before its bwrap is killed too
COPY_BLOCK = 1 << 20


def run_solution(
    command: list[str] | Program, test_path: str, limits: SandboxLimits, folder: str, sandboxed: bool = True
) -> SolutionRun:
    """Runs command (a Program, or a program, then its arguments) on the test under the limits, in
    the sandbox unless sandboxed is false or bwrap cannot make one here; its output lies in a
    folder of its own under folder, which the caller removes. Raises CannotStart when it cannot
    run, and Stopped, with the run ended, when the tool is stopping."""
    if runner.stopping.is_set():
        raise runner.Stopped()
    not_sandboxed = mode.run_mode() if sandboxed else "not asked for"
    own = tempfile.mkdtemp(prefix="kit-run.", dir=folder)
    try:
        plan = prepare(command, limits, own, not_sandboxed)
        try:
            return _watched(plan, test_path, limits, own)
        finally:
            plan.close()
    except BaseException:
        shutil.rmtree(own, ignore_errors=True)
        raise


def _private_copy(test_path: str, folder: str, uid: int | None) -> tuple[str, str]:
    """The test copied into folder, read-only and the run's alone (0400, its user's), and the
    sha-256 of what was copied: the run reads this copy as its standard input, a file it may map
    or open again as /dev/stdin, and nothing of the test set beside it."""
    copy = os.path.join(folder, "input")
    digest = hashlib.sha256()
    fd = os.open(copy, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    with open(test_path, "rb") as test, os.fdopen(fd, "wb") as out:
        while chunk := test.read(COPY_BLOCK):
            digest.update(chunk)
            out.write(chunk)
        os.fchmod(fd, 0o400)
        if uid is not None:
            os.fchown(fd, uid, uid)
    return copy, digest.hexdigest()


def _output_file(folder: str, name: str, uid: int | None) -> int:
    """A file the run writes, its standard output or error: the run's alone (0600, its user's, so
    that it may open /dev/stdout again), in the tool's folder, whose entries no run may change."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC
    fd = os.open(os.path.join(folder, name), flags, 0o600)
    if uid is not None:
        os.fchown(fd, uid, uid)
    return fd


def _end(process: subprocess.Popen[bytes], watch: ProcWatch, sandboxed: bool) -> tuple[int, resource.struct_rusage]:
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
    if plan.work is not None:
        os.mkdir(plan.work, 0o700)
        if plan.uid is not None:
            os.chown(plan.work, plan.uid, plan.uid)
    input_path, input_digest = _private_copy(test_path, folder, plan.uid)
    stdout = _output_file(folder, "stdout", plan.uid)
    stderr = _output_file(folder, "stderr", plan.uid)
    try:
        with open(input_path, "rb") as stdin:
            started = time.monotonic()
            process = runner.start_session(
                plan.args,
                stdin=stdin,
                stdout=stdout,
                stderr=stderr,
                cwd=plan.work,
                env=plan.environment,
                pass_fds=plan.passed,
            )
    except OSError as problem:
        os.unlink(input_path)
        raise CannotStart(f"{plan.args[0]}: {problem.strerror}")
    finally:
        os.close(stdout)
        os.close(stderr)
    return process, input_path, input_digest, started


def _passed_limit(watch: ProcWatch, limits: SandboxLimits, started: float, sandboxed: bool) -> Stop | None:
    """The limit the run has passed, or None."""
    if watch.cpu > limits.cpu_seconds:
        return Stop.CPU
    if time.monotonic() - started > limits.wall_seconds:
        return Stop.WALL
    if watch.resident > limits.memory_bytes:
        return Stop.MEMORY
    if watch.count > limits.processes + 2:  # + bwrap and the namespace's init
        return Stop.PROCESSES
    if sandboxed and watch.space_full():
        return Stop.OUTPUT
    return None


def _poll(
    process: subprocess.Popen[bytes], watch: ProcWatch, limits: SandboxLimits, started: float, sandboxed: bool
) -> tuple[tuple[int, resource.struct_rusage], Stop | None]:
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
    watch = ProcWatch(process.pid, plan.info_read)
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
    ended = Ended(*reaped, stopped, wall)
    return outcome(plan, ended, watch, limits, floor, folder, input_digest)


def keep_output(run: SolutionRun, target: str) -> None:
    """The run's standard output copied to target, its bytes alone: a file the run grew on the disk
    beyond its size (fallocate's KEEP_SIZE) is not kept as it is, nor does a link or a file placed
    at target receive it."""
    with open(run.stdout_path, "rb") as out:
        left = os.fstat(out.fileno()).st_size
        fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
        with os.fdopen(fd, "wb") as kept:
            while left > 0 and (block := out.read(min(COPY_BLOCK, left))):
                kept.write(block)
                left -= len(block)
