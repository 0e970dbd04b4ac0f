"""Every program the tools start: here, and only here, a process is started, limited and ended.

Each program runs in a process group of its own (made by `subprocess`, no `preexec_fn`, which
may deadlock a child while other threads run), registered in one set under one lock, so that a
signal to the tool or a time-out ends the program with everything it started. Once `stopping`
is set no program starts; the lock makes "started" and "stopping" one decision.

`run_program` runs a step of the tools (the generator, a compiler); kit.sandbox runs a solution
under judgement through `registered`, which holds its group here while it runs.
"""

import contextlib
import dataclasses
import os
import signal
import subprocess
import sys
import threading
import time
from typing import IO, Any, Iterator, Mapping, Sequence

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


def send_signal(pid: int, number: int) -> bool:
    try:
        os.kill(pid, number)
        return True
    except OSError:
        return False


def kill_group(group: int) -> None:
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
    """Ends a program: one that ends what it started on SIGTERM (an unsandboxed run's reaper, which
    killed at once could not; a helper of start_registered) by that signal, anything else by its
    group."""
    if not (reaper and send_signal(group, signal.SIGTERM)):
        kill_group(group)


@contextlib.contextmanager
def registered(process: subprocess.Popen[bytes], reaper: bool = False) -> Iterator[None]:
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
        kill_group(process.pid)


def start_registered(command: Sequence[str], pass_fds: Sequence[int] = ()) -> subprocess.Popen[bytes]:
    """Starts a long-lived helper of the tool (its standard input the null device) in a group of
    its own, in the registry until release(): a stop sends it SIGTERM, on which it ends what it
    started, then itself. Raises Stopped once the tool is stopping, OSError when it cannot start."""
    with _groups_lock:
        if stopping.is_set():
            raise Stopped()
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, pass_fds=tuple(pass_fds), **_OWN_GROUP)
        _running_groups[process.pid] = True
    return process


def release(process: subprocess.Popen[bytes]) -> None:
    """Waits for a helper of start_registered to end, then ends whatever it left in its group."""
    try:
        process.wait()
    finally:
        with _groups_lock:
            _running_groups.pop(process.pid, None)
        kill_group(process.pid)


def start_session(command: Sequence[str], **options: Any) -> subprocess.Popen[bytes]:
    """Starts command in a session of its own (a group to kill and no terminal; made in the C
    child, no preexec_fn), with subprocess's options; the caller holds it in `registered` while it
    runs. Raises Stopped instead once the tool is stopping, and OSError when it cannot start."""
    if stopping.is_set():
        raise Stopped()
    return subprocess.Popen(command, start_new_session=True, **options)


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
    pass_fds: Sequence[int] = (),
) -> Finished:
    """Runs command with the given file objects (None: the null device for stdin, a pipe for
    stdout and for standard error, which is captured), in env (None: the tool's), given the
    descriptors pass_fds besides. Raises Stopped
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
            pass_fds=pass_fds,
            **_OWN_GROUP,
        )
    finally:
        if null_in:
            null_in.close()
    returncode: int | None
    try:
        with registered(process):
            try:
                out, err = process.communicate(timeout=timeout)
                returncode = process.returncode
            except subprocess.TimeoutExpired:
                kill_group(process.pid)
                out, err = process.communicate()
                returncode = None
    finally:
        process.wait()
    if stopping.is_set() and (returncode is None or returncode < 0):
        raise Stopped()
    return Finished(returncode, out, err or b"", time.monotonic() - started)


def write_all(fd: int, data: bytes) -> None:
    """Writes all of data to a pipe or file, however little each write takes."""
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view) :]
