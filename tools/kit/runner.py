"""Every program the tools start: here, and only here, a process is started, limited and ended.

Each program runs in a process group of its own (made by `subprocess`, no `preexec_fn`, which
may deadlock a child while other threads run), registered in one set under one lock, so that a
signal to the tool or a time-out ends the program with everything it started. Once `stopping`
is set no program starts; the lock makes "started" and "stopping" one decision.

`run_program` runs a step of the tools (the generator, a compiler); `run_limited` runs a
solution under a judge's limits, which the exec wrapper `limitexec.py` sets. A later wrapper
(a sandbox) goes in front of the command through `wrapper`.
"""

import dataclasses
import os
import resource
import signal
import subprocess
import sys
import threading
import time
from typing import IO, Any, Iterator, Sequence
import contextlib

stopping = threading.Event()
_running_groups: set[int] = set()
_groups_lock = threading.RLock()  # re-entrant: the signal handler may run inside a start

LIMIT_EXEC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "limitexec.py")
# A new process group without a preexec function: Python 3.11 makes it in the child's C code,
# older ones through a new session, which is a new group too.
_OWN_GROUP: dict[str, Any] = {"process_group": 0} if sys.version_info >= (3, 11) else {"start_new_session": True}


class Stopped(Exception):
    """A program was not started, or was ended, because the tool is stopping."""


class CannotStart(Exception):
    """The program could not be executed; the message is the system's reason."""


def _kill_group(group: int) -> None:
    try:
        os.killpg(group, signal.SIGKILL)
    except OSError:
        pass  # gone already


def stop_running_programs() -> None:
    """No program starts from now on, and every running one is ended."""
    stopping.set()
    with _groups_lock:
        for group in list(_running_groups):
            _kill_group(group)


@contextlib.contextmanager
def _registered(process: subprocess.Popen[bytes]) -> Iterator[None]:
    """The program's group in the registry while it runs; whatever it leaves in it ended after."""
    with _groups_lock:
        _running_groups.add(process.pid)
        if stopping.is_set():
            _kill_group(process.pid)
    try:
        yield
    finally:
        with _groups_lock:
            _running_groups.discard(process.pid)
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
) -> Finished:
    """Runs command with the given file objects (None: the null device for stdin, a pipe for
    stdout) and standard error captured. Raises Stopped instead once the tool is stopping, and
    OSError when the program cannot be started."""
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
            stderr=subprocess.PIPE,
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
    return Finished(returncode, out, err, time.monotonic() - started)


@dataclasses.dataclass(frozen=True)
class RunLimits:
    """A judge's limits: processor and wall-clock seconds after which the run is ended, and the
    bytes of address space and of output."""

    cpu_seconds: float
    wall_seconds: float
    memory_bytes: int
    output_bytes: int


@dataclasses.dataclass(frozen=True)
class LimitedRun:
    """The facts of a run under limits. stopped_by is "cpu" or "wall" when that limit ended it,
    else None and returncode says how it ended."""

    returncode: int
    stopped_by: str | None
    seconds: float  # processor time, user and system, its waited-for children included
    peak_bytes: int  # peak resident memory
    peak_is_floor: bool  # the peak is at or under what the run started with: the true one is no larger
    wall: float


def _limit_arguments(limits: RunLimits, report_fd: int) -> list[str]:
    soft_cpu = int(limits.cpu_seconds) + 1  # the kernel's backstop; the watch below stops it sooner
    # Judges give the stack the whole memory limit, so deep recursion is not a crash here.
    hard_stack = resource.getrlimit(resource.RLIMIT_STACK)[1]
    stack = limits.memory_bytes if hard_stack == resource.RLIM_INFINITY else min(hard_stack, limits.memory_bytes)
    values = (report_fd, soft_cpu, soft_cpu + 1, limits.memory_bytes, limits.output_bytes, stack, hard_stack)
    return [sys.executable, "-I", "-S", LIMIT_EXEC, *(str(value) for value in values), "--"]


def processor_seconds(pid: int) -> float:
    """User and system time of a running process and its waited-for children, from /proc."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            fields = stat.read().rsplit(b")", 1)[1].split()
    except (OSError, IndexError):
        return 0.0
    return sum(int(value) for value in fields[11:15]) / os.sysconf("SC_CLK_TCK")


def run_limited(
    command: Sequence[str],
    stdin_path: str,
    stdout_path: str,
    stderr_path: str,
    cwd: str,
    limits: RunLimits,
    wrapper: Sequence[str] = (),
) -> LimitedRun:
    """Runs command under the limits, from stdin_path into the two files, in cwd; raises
    CannotStart when it cannot be executed and Stopped when the tool is stopping."""
    # A run starts as a copy of the tool, so the kernel's peak cannot be below the tool's own.
    floor = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    if stopping.is_set():
        raise Stopped()
    report_read, report_write = os.pipe()
    try:
        with open(stdin_path, "rb") as stdin, open(stdout_path, "wb") as stdout, open(stderr_path, "wb") as stderr:
            started = time.monotonic()
            try:
                process = subprocess.Popen(
                    [*_limit_arguments(limits, report_write), *wrapper, *command],
                    stdin=stdin,
                    stdout=stdout,
                    stderr=stderr,
                    cwd=cwd,
                    pass_fds=(report_write,),
                    **_OWN_GROUP,
                )
            except OSError as problem:
                raise CannotStart(problem.strerror)
        os.close(report_write)
        report_write = -1
        stopped_by, status, usage = None, None, None
        try:
            with _registered(process):
                pause = 0.002
                while True:
                    done, status, usage = os.wait4(process.pid, os.WNOHANG)
                    if done:
                        break
                    status = None
                    if processor_seconds(process.pid) > limits.cpu_seconds:
                        stopped_by = "cpu"
                    elif time.monotonic() - started > limits.wall_seconds:
                        stopped_by = "wall"
                    if stopped_by:
                        _kill_group(process.pid)
                        _, status, usage = os.wait4(process.pid, 0)
                        break
                    time.sleep(pause)
                    pause = min(pause * 2, 0.02)
                wall = time.monotonic() - started
        finally:
            if status is None:  # interrupted: reap it before leaving
                _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
        reason = os.read(report_read, 4096)
    finally:
        os.close(report_read)
        if report_write >= 0:
            os.close(report_write)
    if reason:
        raise CannotStart(reason.decode("utf-8", "replace"))
    peak = usage.ru_maxrss * 1024
    return LimitedRun(process.returncode, stopped_by, usage.ru_utime + usage.ru_stime, peak, peak <= floor, wall)
