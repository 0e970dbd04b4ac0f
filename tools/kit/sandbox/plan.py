"""A run's plan: what starts it (bwrap over run-init, or its reaper without the sandbox), under
which limits, as whom, with which descriptors; made by `prepare`, started by run.py."""

from __future__ import annotations

import dataclasses
import errno
import os
import shutil
import sys

from kit.common import cli
from kit.common.packageformat import MIB
from kit.sandbox import bwrap, initreport, limits, runuser
from kit.sandbox.bwrap import PAGE, SOLUTION_FOLDER, WORK
from kit.sandbox.limits import RUNTIME_RESERVE, CannotStart, SandboxLimits, Settings
from kit.sandbox.watch import SPACE_FILES
from kit.common.scratch import new_folder

MEMORY_MIB = "{memory_mib}"  # in a runtime's words: the run's memory limit in MiB
QUIET_SOCKETS = "--quiet-sockets"  # run-init's option: a socket fails with EACCES, not SIGSYS
# malloc's arenas for such a runtime: each reserves 64 MiB, and glibc makes up to eight per core.
RUNTIME_ENVIRONMENT = {"MALLOC_ARENA_MAX": "2"}
REFUSED_TEXT = "a new process, SysV IPC, a memfd, a socket or ptrace"  # what run-init's filter kills a run for
_REAPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "runreaper.py")


@dataclasses.dataclass(frozen=True)
class Program:
    """What a run starts: file, read-only in /solution, as a program of its own or through runtime,
    a program of the system (a JVM, an interpreter) whose words may hold MEMORY_MIB. With
    resident_memory, memory is the run's resident memory alone, polled while it runs and bounded
    by the limit, and its address space by the limit + RUNTIME_RESERVE: a runtime that reserves
    far more than it uses.
    With quiet_sockets a socket fails with EACCES rather than ending the run: a JVM looks its user
    up through one at start-up, and goes on without."""

    file: str
    runtime: tuple[str, ...] = ()
    arguments: tuple[str, ...] = ()
    resident_memory: bool = False
    quiet_sockets: bool = False

    def argv(self, file: str, memory_bytes: int) -> list[str]:
        words = [word.replace(MEMORY_MIB, str(memory_bytes // MIB)) for word in self.runtime]
        return [*words, file, *self.arguments]

    def settings(self, run_limits: SandboxLimits) -> tuple[Settings, list[str]]:
        """Its rlimits within the caller's hard limits, and what those lowered, in words."""
        reserve = RUNTIME_RESERVE if self.resident_memory else 0
        return limits.clamp(limits.run_settings(run_limits, reserve))

    def environment(self) -> dict[str, str]:
        return dict(RUNTIME_ENVIRONMENT) if self.resident_memory else {}


@dataclasses.dataclass
class Plan:
    """What starts one run: its command line, environment and the descriptors it is given."""

    args: list[str]
    environment: dict[str, str]
    passed: tuple[int, ...]  # kept open into the run
    info_read: int | None  # where bwrap tells the namespace's init, when sandboxed
    sandboxed: bool
    clamped: tuple[str, ...]
    not_sandboxed: str | None
    report_read: int | None = None  # where the run's first process tells how the solution ended
    run_user: runuser.RunUser | None = None  # the run's own user, when the tool is root
    work: str | None = None  # an unsandboxed run's working folder, removed with the run
    own: str | None = None  # the folder of an unsandboxed run's own user: its program and work

    @property
    def uid(self) -> int | None:
        return self.run_user.uid if self.run_user is not None else None

    def release(self) -> None:
        """Closes the tool's copies of what the run was given, once it holds them."""
        for fd in self.passed:
            os.close(fd)
        self.passed = ()

    def close(self) -> None:
        """Once the run has ended: its working folder removed, its user free for another run."""
        self.release()
        for fd in (self.info_read, self.report_read):
            if fd is not None:
                os.close(fd)
        self.info_read = self.report_read = None
        for folder in (self.work, self.own):
            if folder is not None:
                shutil.rmtree(folder, ignore_errors=True)
        self.work = self.own = None
        if self.run_user is not None:
            self.run_user.release(leftovers=not self.sandboxed)
            self.run_user = None

    def init_report(self) -> initreport.InitReport | None:
        """What the run's first process told of the solution, once the run has ended."""
        return None if self.report_read is None else initreport.read_report(self.report_read)


def _interpreter(head: bytes) -> str | None:
    if not head.startswith(b"#!"):
        return None
    words = head[2:].split(b"\n", 1)[0].split()
    return os.fsdecode(words[0]) if words else None


def _init_fd() -> int:
    """The built run-init, open for bwrap to copy into the sandbox (the run's user may not reach
    the build folder)."""
    path = cli.find_run_init()
    if path is None:
        raise CannotStart(f"no {cli.RUN_INIT} in {cli.DEFAULT_BIN} (build first: it needs libseccomp-dev)")
    try:
        return os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError as problem:
        raise CannotStart(f"{path}: {problem.strerror}")


def _own_folder(program_fd: int, program: str, uid: int) -> tuple[str, str]:
    """A folder of the run's user alone (0700) in /tmp, which it can reach, with a copy of the
    program (0500): no other run may list it or read what it holds. The folder and the copy."""
    own = new_folder("kit-user.", "/tmp")
    copy = os.path.join(own, os.path.basename(program))
    out = os.open(copy, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o500)
    with os.fdopen(os.dup(program_fd), "rb") as source, os.fdopen(out, "wb") as copied:
        shutil.copyfileobj(source, copied)
        os.fchown(out, uid, uid)
    os.chown(own, uid, uid)
    return own, copy


def _can_exec(head: bytes) -> bool:
    return head.startswith((b"#!", b"\x7fELF"))


def _take_user() -> runuser.RunUser | None:
    try:
        return runuser.take()
    except (OSError, runuser.NoRunUser) as problem:
        raise CannotStart(f"no user of its own for the run: {problem}")


def prepare(command: list[str] | Program, run_limits: SandboxLimits, folder: str, not_sandboxed: str | None) -> Plan:
    """The run of command (a Program, or a program, then its arguments) under the limits, in the
    sandbox unless not_sandboxed says why not; folder is the run's own. Raises CannotStart when
    it cannot run."""
    started = command if isinstance(command, Program) else Program(command[0], arguments=tuple(command[1:]))
    settings, lowered = started.settings(run_limits)
    program = shutil.which(started.file) or started.file
    try:
        program_fd = os.open(program, os.O_RDONLY | os.O_CLOEXEC)
        head = os.pread(program_fd, 256, 0)  # the offset stays at 0 for bwrap, which copies from it
    except OSError as problem:
        raise CannotStart(f"{started.file}: {problem.strerror}")
    if not started.runtime and not _can_exec(head):  # the exec's own error, which the sandbox hides
        os.close(program_fd)
        raise CannotStart(os.strerror(errno.ENOEXEC))
    interpreter = started.runtime[0] if started.runtime else _interpreter(head)
    if not_sandboxed is not None:
        return _unsandboxed(started, program, program_fd, run_limits, settings, lowered, not_sandboxed, folder)
    return _sandboxed(started, program, program_fd, interpreter, run_limits, settings, lowered)


def _unsandboxed(
    started: Program,
    program: str,
    program_fd: int,
    run_limits: SandboxLimits,
    settings: Settings,
    lowered: list[str],
    reason: str,
    folder: str,
) -> Plan:
    """The plan of a run without the sandbox: its reaper, its user where one is free, prlimit's limits."""
    run_user, own = None, None
    try:
        run_user = _take_user()
        if run_user is not None:  # its user runs a copy in a folder it can reach
            own, program = _own_folder(program_fd, program, run_user.uid)
        # Outside a user namespace RLIMIT_NPROC counts every process of the user: only a run's own
        # user is the run alone; else the poll caps them.
        chosen = {limit: pair for limit, pair in settings.items() if run_user is not None or limit != limits.NPROC}
        prefix = [*bwrap.as_user(run_user.uid if run_user else None), *limits.prlimit_command(chosen), "--"]
    except BaseException:
        if own is not None:
            shutil.rmtree(own, ignore_errors=True)
        if run_user is not None:
            run_user.release()
        raise
    finally:
        os.close(program_fd)
    # The run's reaper starts it and ends all it leaves (runreaper.py).
    report_read, report_write = os.pipe()
    reaper = [sys.executable, "-I", "-S", _REAPER, str(report_write), str(os.getpid())]
    return Plan(
        [*reaper, *prefix, *started.argv(program, run_limits.memory_bytes)],
        {**os.environ, **started.environment()},
        (report_write,),
        None,
        False,
        tuple(lowered),
        reason,
        report_read,
        run_user,
        os.path.join(own or folder, "work"),
        own,
    )


def _sandboxed(
    started: Program,
    program: str,
    program_fd: int,
    interpreter: str | None,
    run_limits: SandboxLimits,
    settings: Settings,
    lowered: list[str],
) -> Plan:
    """The plan of a sandboxed run: bwrap over the kit's init, the program bound read-only inside,
    the pipes of its accounts, a user of its own where one is free."""
    opened = [program_fd]
    run_user = None
    try:
        if interpreter is not None and not bwrap.in_system_view(interpreter):
            raise CannotStart(f"the interpreter {interpreter} of {started.file} is outside the sandbox")
        inside = os.path.join(SOLUTION_FOLDER, os.path.basename(program))
        init_fd = _init_fd()
        opened.append(init_fd)
        info_read, info_write = os.pipe()
        opened += [info_read, info_write]
        report_read, report_write = os.pipe()
        opened += [report_read, report_write]
        run_user = _take_user()
        prefix = bwrap.run_prefix(run_user.uid if run_user else None, info_write, program_fd, inside, init_fd)
    except BaseException:
        for fd in opened:
            os.close(fd)
        if run_user is not None:
            run_user.release()
        raise
    args = [
        *prefix,
        *([QUIET_SOCKETS] if started.quiet_sockets else []),
        str(report_write),
        f"{max(settings[limits.FSIZE][0], PAGE)}:{SPACE_FILES}",
        limits.init_words(settings),
        *started.argv(inside, run_limits.memory_bytes),
    ]
    environment = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": WORK, "TMPDIR": "/tmp", **started.environment()}
    passed = (program_fd, init_fd, info_write, report_write)
    return Plan(args, environment, passed, info_read, True, tuple(lowered), None, report_read, run_user)
