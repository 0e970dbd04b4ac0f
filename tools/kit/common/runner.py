"""Every program the tools start: here, and only here, a process is started, limited and ended.

Each program runs in a process group of its own (made by `subprocess`, no `preexec_fn`, which
may deadlock a child while other threads run), registered in one set under one lock, so that a
signal to the tool or a time-out ends the program with everything it started. Once `stopping`
is set no program starts; the lock makes "started" and "stopping" one decision.

`run_program` runs a step of the tools (the generator, a compiler); `run_solution` runs a
solution under judgement: in the bubblewrap sandbox and under the limits that kit.common.sandbox
describes, polled here until it ends or a limit ends it, with everything it started.
"""

import contextlib
import dataclasses
import hashlib
import os
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from typing import IO, Any, Iterator, Mapping, Sequence

from kit.common import sandbox
from kit.common.sandbox import CannotStart, SandboxLimits, SolutionRun

__all__ = ["CannotStart", "SandboxLimits", "SolutionRun", "Stopped", "run_program", "run_solution", "wall_limit"]

stopping = threading.Event()
WALL_FACTOR = 4  # the wall-clock limit, in time limits ...
WALL_FLOOR = 5.0  # ... and at least this many seconds, for short limits on a busy machine
_running_groups: dict[int, bool] = {}  # by group: whether its first process is a run's reaper
_groups_lock = threading.RLock()  # re-entrant: the signal handler may run inside a start

# A new process group without a preexec function: Python 3.11 makes it in the child's C code,
# older ones through a new session, which is a new group too.
_OWN_GROUP: dict[str, Any] = {"process_group": 0} if sys.version_info >= (3, 11) else {"start_new_session": True}


def wall_limit(seconds: float) -> float:
    """The wall-clock limit of runs under a processor-time limit of seconds."""
    return max(WALL_FACTOR * seconds, WALL_FLOOR)


class Stopped(Exception):
    """A program was not started, or was ended, because the tool is stopping."""


def _signal(pid: int, number: int) -> bool:
    try:
        os.kill(pid, number)
        return True
    except OSError:
        return False


def _kill_group(group: int) -> None:
    try:
        os.killpg(group, signal.SIGKILL)
    except OSError:
        pass  # gone already


def stop_running_programs() -> None:
    """No program starts from now on, and every running one is ended."""
    stopping.set()
    with _groups_lock:
        for group, reaper in list(_running_groups.items()):
            _stop(group, reaper)


def _stop(group: int, reaper: bool) -> None:
    """Ends a program: an unsandboxed run through its reaper, which then ends all of the run
    (killed at once, it could not), anything else by its group."""
    if not (reaper and _signal(group, signal.SIGTERM)):
        _kill_group(group)


@contextlib.contextmanager
def _registered(process: subprocess.Popen[bytes], reaper: bool = False) -> Iterator[None]:
    """The program's group in the registry while it runs; whatever it leaves in it ended after.
    reaper: its first process is an unsandboxed run's reaper."""
    with _groups_lock:
        _running_groups[process.pid] = reaper
        if stopping.is_set():
            _stop(process.pid, reaper)
    try:
        yield
    finally:
        with _groups_lock:
            del _running_groups[process.pid]
        _kill_group(process.pid)


@dataclasses.dataclass(frozen=True)
class Finished:
    """How a step ended: returncode None when its time-out ended it."""

    returncode: int | None
    out: bytes | None
    err: bytes
    seconds: float


def run_program(
    command: Sequence[str],
    stdin: IO[bytes] | None = None,
    stdout: IO[bytes] | int | None = None,
    timeout: float | None = None,
    env: Mapping[str, str] | None = None,
    stderr: IO[bytes] | None = None,
) -> Finished:
    """Runs command with the given file objects (None: the null device for stdin, a pipe for
    stdout and for standard error, which is captured), in env (None: the tool's). Raises Stopped
    instead once the tool is stopping, and OSError when the program cannot be started."""
    if stopping.is_set():
        raise Stopped()
    null_in = open(os.devnull, "rb") if stdin is None else None
    started = time.monotonic()
    try:
        # Popen returns once the program runs, so its process group exists from here on.
        process = subprocess.Popen(
            command,
            stdin=stdin or null_in,
            stdout=stdout if stdout is not None else subprocess.PIPE,
            stderr=stderr if stderr is not None else subprocess.PIPE,
            env=env,
            **_OWN_GROUP,
        )
    finally:
        if null_in:
            null_in.close()
    returncode: int | None
    try:
        with _registered(process):
            try:
                out, err = process.communicate(timeout=timeout)
                returncode = process.returncode
            except subprocess.TimeoutExpired:
                _kill_group(process.pid)
                out, err = process.communicate()
                returncode = None
    finally:
        process.wait()
    if stopping.is_set() and (returncode is None or returncode < 0):
        raise Stopped()
    return Finished(returncode, out, err or b"", time.monotonic() - started)


def run_solution(
    command: list[str] | sandbox.Program, test_path: str, limits: SandboxLimits, scratch: str, sandboxed: bool = True
) -> SolutionRun:
    """Runs command (a Program, or a program, then its arguments) on the test under the limits, in the sandbox
    unless sandboxed is false or bwrap cannot make one here; its output lies in a folder of its
    own under scratch, which the caller removes. Raises CannotStart when it cannot run, and
    Stopped, with the run ended, when the tool is stopping."""
    if stopping.is_set():
        raise Stopped()
    # As root an unsandboxed run is its own user's, whose folder must be one it can reach: in /tmp.
    for_run_user = os.geteuid() == 0 and (not sandboxed or sandbox.run_mode() is not None)
    folder = tempfile.mkdtemp(prefix="kit-run.", dir="/tmp" if for_run_user else scratch)
    try:
        plan = sandbox.prepare(command, limits, folder, sandboxed)
        try:
            return _watched(plan, test_path, limits, folder)
        finally:
            plan.close()
    except BaseException:
        shutil.rmtree(folder, ignore_errors=True)
        raise


def write_all(fd: int, data: bytes) -> None:
    """Writes all of data to a pipe or file, however little each write takes."""
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view) :]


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


def _end(process: subprocess.Popen[bytes], watch: sandbox.Watch, sandboxed: bool) -> tuple[int, resource.struct_rusage]:
    """Kills the run and waits for it: the namespace first, so that bwrap reaps all of it, or
    without one its reaper's SIGTERM, so that it ends all of the run; its group when neither
    ends it."""
    if watch.kill_namespace() or (not sandboxed and _signal(process.pid, signal.SIGTERM)):
        deadline = time.monotonic() + sandbox.KILL_GRACE
        while time.monotonic() < deadline:
            done, status, usage = os.wait4(process.pid, os.WNOHANG)
            if done:
                return status, usage
            time.sleep(0.005)
    _kill_group(process.pid)
    _, status, usage = os.wait4(process.pid, 0)
    return status, usage


def _start(plan: sandbox.Plan, test_path: str, folder: str) -> tuple[subprocess.Popen[bytes], str, str, float]:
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


def _passed_limit(watch: sandbox.Watch, limits: SandboxLimits, started: float, sandboxed: bool) -> str | None:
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
    process: subprocess.Popen[bytes], watch: sandbox.Watch, limits: SandboxLimits, started: float, sandboxed: bool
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
            if stopping.is_set():
                raise Stopped()
            stopped = _passed_limit(watch, limits, started, sandboxed)
            if stopped:
                return _end(process, watch, sandboxed), stopped
            select.select([ended], [], [], pause)  # back at once when it ends
            pause = min(pause * 2, 0.02)
    finally:
        os.close(ended)


def _watched(plan: sandbox.Plan, test_path: str, limits: SandboxLimits, folder: str) -> SolutionRun:
    floor = sandbox.own_peak()
    process, input_path, input_digest, started = _start(plan, test_path, folder)
    plan.release()  # the run holds them now, so bwrap's account ends in an end of file if it fails
    watch = sandbox.Watch(process.pid, plan.info_read)
    reaped: tuple[int, resource.struct_rusage] | None = None
    try:
        with _registered(process, reaper=not plan.sandboxed):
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
    if stopping.is_set():  # the tool's stop ended it, not the solution or a limit
        raise Stopped()
    return sandbox.outcome(plan, *reaped, watch, stopped, floor, wall, folder, input_digest)
