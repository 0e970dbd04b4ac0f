"""A run's plan: its bwrap command or its unsandboxed form, its limits, its /proc watch, its outcome."""

from __future__ import annotations

import dataclasses
import errno
import functools
import glob
import json
import os
import resource
import shutil
import signal
import subprocess
import sys

from kit.common import cli
from kit.sandbox import runuser
from kit.common.packageformat import MIB

STDERR_KEPT = 64 * 1024
WORK = "/work"  # the run's working folder inside the sandbox
SOLUTION_FOLDER = "/solution"
INIT = "/run-init"  # the run's init inside the sandbox
SPACE_FILES = 1000  # files and folders of the run's tmpfs
SPACE_OWN_FILES = 3  # its root and the two folders seen as /work and /tmp
FILES = 64  # open files of a run, as isolate allows
REFUSED_TEXT = "a new process, SysV IPC, a memfd, a socket or ptrace"  # what the filter kills a run for
SIGNALS_QUEUED = 256  # signals pending at once, which hold kernel memory (as POSIX timers do)
SYSTEM = ("/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32")
LOADER_FILES = ("/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/alternatives")
# The JDK's configuration, which its files in /usr link to: a JVM (or javac) starts only with it.
RUNTIME_FILES = tuple(sorted(glob.glob("/etc/java-*-openjdk")))
NOBODY = "65534"
KILL_GRACE = 10.0  # seconds for a killed namespace to end before its bwrap is killed too
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


@dataclasses.dataclass(frozen=True)
class SandboxLimits:
    cpu_seconds: float  # processor time of the whole run at which it is stopped
    wall_seconds: float
    memory_bytes: int  # address space per process, and resident memory of the run as a whole
    output_bytes: int  # each file the run writes, and its tmpfs
    processes: int = 64  # processes and threads of the solution at once


@dataclasses.dataclass(frozen=True)
class SolutionRun:
    """How one run ended. stopped_by names the limit that ended it ("cpu", "wall", "memory",
    "output" or "processes"), else exit_code or signal says how the solution ended."""

    exit_code: int | None
    signal: int | None
    stopped_by: str | None
    cpu_seconds: float
    peak_bytes: int  # the larger of the largest process's peak and the poll's peak of the run's total
    peak_is_floor: bool  # the peak is at or under what the run started with: the true one is no larger
    wall_seconds: float
    stdout_path: str  # in a folder of its own under scratch, which the caller removes
    stderr: bytes  # its first STDERR_KEPT bytes
    clamped: tuple[str, ...]  # the limits lowered to the caller's own hard limits
    not_sandboxed: str | None  # why the run was not sandboxed, or None
    input_digest: str = ""  # the sha-256 of the standard input it was given

    @property
    def returncode(self) -> int:
        """As subprocess gives it: the exit status, or minus the signal that ended it."""
        return -self.signal if self.signal is not None else self.exit_code or 0


class CannotStart(Exception):
    pass


MEMORY_MIB = "{memory_mib}"  # in a runtime's words: the run's memory limit in MiB
QUIET_SOCKETS = "--quiet-sockets"  # run-init's option: a socket fails with EACCES, not SIGSYS


@dataclasses.dataclass(frozen=True)
class Program:
    """What a run starts: file, read-only in /solution, as a program of its own or through runtime,
    a program of the system (a JVM, an interpreter) whose words may hold MEMORY_MIB. With
    resident_memory, memory is the run's resident memory alone, polled while it runs and bounded
    by the limit, and its address space is free: a runtime that reserves far more than it uses.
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


def _system_view() -> list[str]:
    args = ["--ro-bind", "/usr", "/usr"]
    for path in SYSTEM[1:]:
        if os.path.islink(path):
            args += ["--symlink", os.readlink(path), path]
        elif os.path.isdir(path):
            args += ["--ro-bind", path, path]
    for path in LOADER_FILES + RUNTIME_FILES:
        args += ["--ro-bind-try", path, path]
    return args


def as_user(uid: int | None) -> list[str]:
    """What runs a program as uid (setpriv), or nothing for None."""
    if uid is None:
        return []
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        raise CannotStart("setpriv (util-linux) is not installed")
    return [setpriv, f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "--"]


def as_nobody() -> list[str]:
    """What runs a program as nobody when the tool is root, else nothing."""
    return as_user(int(NOBODY) if os.geteuid() == 0 else None)


def bwrap_prefix(write_bytes: int, work: str | None = None) -> list[str]:
    """The compile sandbox up to the program it runs; as nobody when the tool is root. Its working
    folder /work is a tmpfs, or the host's folder work where one is given (which nobody must reach)."""
    size = str(max(write_bytes, PAGE))
    return [
        *as_nobody(),
        *_namespaces(),
        "--disable-userns",
        "--size",
        size,
        "--tmpfs",
        "/tmp",
        *(["--bind", work, WORK] if work else ["--size", size, "--tmpfs", WORK]),
        "--chdir",
        WORK,
    ]


def _run_prefix(uid: int | None) -> list[str]:
    """A run's sandbox up to its init, which mounts /work and /tmp and refuses new namespaces."""
    return [*as_user(uid), *_namespaces(), "--dir", "/tmp", "--dir", WORK, "--chdir", WORK]


def _namespaces() -> list[str]:
    bwrap = shutil.which("bwrap")
    if bwrap is None:
        raise CannotStart("bwrap is not installed (Debian package bubblewrap)")
    return [
        bwrap,
        "--unshare-all",
        "--unshare-user",
        "--die-with-parent",
        "--new-session",
        "--hostname",
        "sandbox",
        *_system_view(),
        "--proc",
        "/proc",
        "--dev",
        "/dev",
    ]


_SEALED = ["--remount-ro", "/dev", "--remount-ro", "/"]  # after the last file is placed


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
        plan = prepare(["/bin/true"], SandboxLimits(10.0, 30.0, 64 * MIB, MIB), "", probe=True)
    except CannotStart as problem:
        return str(problem)
    try:
        done = subprocess.run(
            plan.args,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=30,
            env=plan.environment,
            pass_fds=plan.passed,
        )
        plan.release()
        report = plan.init_report()
    except (OSError, subprocess.TimeoutExpired) as problem:
        return f"bwrap does not run: {problem}"
    finally:
        plan.close()
    if done.returncode != 0 or report is None or report["status"] != 0:
        message = done.stderr.decode("utf-8", "replace").strip().splitlines()
        return "bwrap cannot make its namespaces here" + (f": {message[-1]}" if message else "")
    return None


def _clamp(limits: SandboxLimits, address_space: bool = True) -> tuple[dict[str, tuple[int, int]], list[str]]:
    """prlimit's settings {option: (soft, hard)} within the caller's hard limits, and what was
    lowered; the address space is limited only where address_space is true."""
    space = limits.memory_bytes if address_space else resource.RLIM_INFINITY
    wanted = {
        "cpu": (resource.RLIMIT_CPU, int(limits.cpu_seconds) + 1, "processor time", " s"),
        "as": (resource.RLIMIT_AS, space, "address space", " bytes"),
        "fsize": (resource.RLIMIT_FSIZE, limits.output_bytes, "file size", " bytes"),
        "nproc": (resource.RLIMIT_NPROC, limits.processes + 1, "processes", ""),  # + the namespace's init
        "nofile": (resource.RLIMIT_NOFILE, FILES, "open files", ""),
        "sigpending": (resource.RLIMIT_SIGPENDING, SIGNALS_QUEUED, "pending signals", ""),
    }
    settings, clamped = {}, []
    for option, (kind, value, name, unit) in wanted.items():
        hard = resource.getrlimit(kind)[1]
        if hard != resource.RLIM_INFINITY and (value > hard or value == resource.RLIM_INFINITY):
            asked = "unlimited" if value == resource.RLIM_INFINITY else f"{value}{unit}"
            clamped.append(f"the caller's hard limit on {name} is lower: the {name} limit is {hard}{unit}, not {asked}")
            value = hard
        settings[option] = (value, value)
    settings["core"] = (0, 0)
    settings["msgqueue"] = (0, 0)  # POSIX message queues hold kernel memory
    # Judges give the stack the whole memory limit, so deep recursion is not a crash here: an
    # unlimited stack grows until the address space is full. A limit on it would also be every
    # thread's stack size in glibc (a limit as large as the address space leaves no room for a
    # thread); without one, glibc gives a thread its own default, 2 MiB on x86-64, as under isolate.
    stack_hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
    settings["stack"] = (stack_hard, stack_hard)
    return settings, clamped


def _prlimit(settings: dict[str, tuple[int, int]], own_user: bool) -> list[str]:
    """The limits of an unsandboxed run, set by prlimit as its first program."""
    prlimit = shutil.which("prlimit")
    if prlimit is None:
        raise CannotStart("prlimit (util-linux) is not installed")
    # Outside a user namespace RLIMIT_NPROC counts every process of the user: only a run's own
    # user is the run alone; else the poll caps them.
    chosen = {option: value for option, value in settings.items() if own_user or option != "nproc"}
    shown = {
        option: tuple("unlimited" if v == resource.RLIM_INFINITY else str(v) for v in pair)
        for option, pair in chosen.items()
    }
    return [prlimit, *(f"--{option}={soft}:{hard}" for option, (soft, hard) in shown.items()), "--"]


def _in_system_view(path: str) -> bool:
    real = os.path.realpath(path)
    return any(real == folder or real.startswith(folder + "/") for folder in SYSTEM)


def _interpreter(head: bytes) -> str | None:
    if not head.startswith(b"#!"):
        return None
    words = head[2:].split(b"\n", 1)[0].split()
    return os.fsdecode(words[0]) if words else None


def _stat(pid: int) -> list[bytes] | None:
    """The fields of /proc/PID/stat after the command name (the first is the state)."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()
    except (OSError, IndexError):
        return None


def _resident(pid: int) -> int:
    """Resident anonymous and shared memory: file pages (the libraries) are not the run's own."""
    total = 0
    try:
        with open(f"/proc/{pid}/status", "rb") as status:
            for line in status:
                if line.startswith((b"RssAnon:", b"RssShmem:")):
                    total += int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    return total


def _members(outer: int, namespace: int | None) -> list[int]:
    """The run's processes: those in its PID namespace, or in the session of outer without one.
    Ascending pids read parents mostly before children, so a child reaped between the reads is
    missed rather than counted twice."""
    found = [outer]
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == outer:
            continue
        pid = int(name)
        try:
            if namespace is not None:
                if os.stat(f"/proc/{pid}/ns/pid").st_ino == namespace:
                    found.append(pid)
            else:
                fields = _stat(pid)
                if fields is not None and int(fields[3]) == outer:
                    found.append(pid)
        except (OSError, ValueError, IndexError):
            continue
    return sorted(found)


class Watch:
    """The poll's view of a run: its namespace's init once bwrap names it, totals and peaks."""

    def __init__(self, outer: int, info_fd: int | None) -> None:
        self.outer = outer
        self.info_fd = info_fd
        self.info = b""
        self.init: int | None = None  # host pid of the namespace's init
        self.init_fd: int | None = None  # a pidfd of it: a pid may be reused, a pidfd not
        self.namespace: int | None = None
        self.cpu = 0.0
        self.resident = 0  # of the run's processes and its tmpfs
        self.peak = 0
        self.count = 0
        self.space_left = True

    def learn_init(self) -> None:
        """Reads bwrap's account of the namespace, which it gives before the solution starts."""
        if self.info_fd is None or self.init is not None:
            return
        info = None
        try:
            while info is None and (chunk := os.read(self.info_fd, 4096)):
                self.info += chunk
                try:
                    info = json.loads(self.info)
                except ValueError:
                    continue
        except OSError:
            return
        if info is None:  # bwrap ended first
            return
        pid = int(info["child-pid"])
        try:
            pidfd = os.pidfd_open(pid)
        except OSError:
            return
        fields = _stat(pid)
        # Its parent is bwrap, or this tool once bwrap has ended; else the pid is another's now.
        if fields is None or int(fields[1]) not in (self.outer, os.getpid()):
            os.close(pidfd)
            return
        self.init, self.init_fd = pid, pidfd
        self.namespace = int(info["pid-namespace"])

    def poll(self) -> None:
        self.learn_init()
        if self.info_fd is not None and self.namespace is None:
            members = [self.outer]
        else:
            members = self._init_and_child() or _members(self.outer, self.namespace)
        ticks, resident = 0, self._space_used()
        for pid in members:
            if self.info_fd is None and pid == self.outer:
                continue  # an unsandboxed run's reaper: the tool's own helper, idle while the solution runs
            fields = _stat(pid)
            if fields is None:
                continue
            ticks += sum(int(value) for value in fields[11:15])  # utime, stime, cutime, cstime
            resident += _resident(pid)
        self.cpu = max(self.cpu, ticks / CLOCK_TICKS)
        self.peak = max(self.peak, resident)
        self.resident = resident
        self.count = len(members)

    def _init_and_child(self) -> list[int] | None:
        """bwrap, the init and the solution: all that a run of one process may hold (read from
        the init's children, cheaper than a walk through /proc); None where that cannot be read."""
        if self.init is None:
            return None
        try:
            with open(f"/proc/{self.init}/task/{self.init}/children", "rb") as children:
                return [self.outer, self.init, *(int(pid) for pid in children.read().split())]
        except (OSError, ValueError):
            return None

    def _space_used(self) -> int:
        """The bytes the run's tmpfs holds, memory outside every process; notes whether it is full."""
        if self.init is None:
            return 0
        try:
            space = os.statvfs(f"/proc/{self.init}/root{WORK}")
        except OSError:
            return 0
        if space.f_files != SPACE_FILES + SPACE_OWN_FILES:  # not yet mounted: the host's or bwrap's root
            return 0
        self.space_left = space.f_bavail > 0 and space.f_favail > 0
        return (space.f_blocks - space.f_bfree) * space.f_frsize

    def space_full(self) -> bool:
        """Whether the run filled its tmpfs (/work and /tmp), in bytes or files, at the last poll."""
        return not self.space_left

    def kill_namespace(self) -> bool:
        """Kills the namespace's init, after which bwrap reaps it with the times of the whole run;
        False where there is none to kill."""
        if self.init_fd is None:
            return False
        try:
            signal.pidfd_send_signal(self.init_fd, signal.SIGKILL)
            return True
        except OSError:
            return False

    def close(self) -> None:
        if self.init_fd is not None:
            os.close(self.init_fd)
            self.init_fd = None


def own_peak() -> int:
    """The tool's own peak resident memory, which a child it starts inherits in the kernel's figure."""
    try:
        with open("/proc/self/status", "rb") as status:
            for line in status:
                if line.startswith(b"VmHWM:"):
                    return int(line.split()[1]) * 1024
    except (OSError, IndexError, ValueError):
        pass
    return 0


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
    report_read: int | None = None  # where the run's init tells how the solution ended, when sandboxed
    run_user: runuser.RunUser | None = None  # the run's own user, when the tool is root
    work: str | None = None  # an unsandboxed run's working folder, removed with the run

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
        if self.work is not None:
            shutil.rmtree(self.work, ignore_errors=True)
            self.work = None
        if self.run_user is not None:
            self.run_user.release()
            self.run_user = None

    def init_report(self) -> dict[str, int | float] | None:
        """What the run's init told of the solution, once the run has ended; None if it told nothing."""
        if self.report_read is None:
            return None
        told = b""
        while len(told) < 4096 and (chunk := os.read(self.report_read, 4096)):
            told += chunk
        try:
            status, cpu, peak, floor = told.split()
            return {"status": int(status), "cpu": float(cpu), "peak": int(peak), "floor": int(floor)}
        except ValueError:
            return None


_KINDS = {
    "cpu": resource.RLIMIT_CPU,
    "as": resource.RLIMIT_AS,
    "fsize": resource.RLIMIT_FSIZE,
    "nproc": resource.RLIMIT_NPROC,
    "nofile": resource.RLIMIT_NOFILE,
    "sigpending": resource.RLIMIT_SIGPENDING,
    "core": resource.RLIMIT_CORE,
    "stack": resource.RLIMIT_STACK,
    "msgqueue": resource.RLIMIT_MSGQUEUE,
}


_REAPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "runreaper.py")


def _init_limits(settings: dict[str, tuple[int, int]]) -> str:
    """The limits as the run's init takes them: "resource:soft:hard,...", -1 for unlimited."""
    return ",".join(
        ":".join(str(-1 if value == resource.RLIM_INFINITY else value) for value in (_KINDS[option], *pair))
        for option, pair in settings.items()
    )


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


def _copy_for_run_user(program_fd: int, program: str, folder: str) -> str:
    """A copy of the program in folder, which the run's user may pass through: the run's own."""
    copy = os.path.join(folder, os.path.basename(program))
    with os.fdopen(os.dup(program_fd), "rb") as source, open(copy, "wb") as out:
        shutil.copyfileobj(source, out)
    os.chmod(copy, 0o555)
    os.chmod(folder, 0o711)
    return copy


def _can_exec(head: bytes) -> bool:
    return head.startswith((b"#!", b"\x7fELF"))


def clamped(limits: SandboxLimits) -> tuple[str, ...]:
    """The limits that the caller's own hard limits lower, in words."""
    return tuple(_clamp(limits)[1])


def _take_user() -> runuser.RunUser | None:
    try:
        return runuser.take()
    except (OSError, runuser.NoRunUser) as problem:
        raise CannotStart(f"no user of its own for the run: {problem}")


def prepare(
    command: list[str] | Program, limits: SandboxLimits, folder: str, sandbox: bool = True, probe: bool = False
) -> Plan:
    """The run of command (a Program, or a program, then its arguments) under the limits,
    sandboxed when sandbox is true and run_mode() allows (or when probe, which tries whether it
    can be); folder is the run's own. Raises CannotStart when it cannot run."""
    started = command if isinstance(command, Program) else Program(command[0], arguments=tuple(command[1:]))
    reason = None if probe else run_mode() if sandbox else "not asked for"
    settings, lowered = _clamp(limits, address_space=not started.resident_memory)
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
    if reason is not None:
        return _unsandboxed(started, program, program_fd, limits, settings, lowered, reason, folder)
    return _sandboxed(started, program, program_fd, interpreter, limits, settings, lowered)


def _unsandboxed(
    started: Program,
    program: str,
    program_fd: int,
    limits: SandboxLimits,
    settings: dict[str, tuple[int, int]],
    lowered: list[str],
    reason: str,
    folder: str,
) -> Plan:
    """The plan of a run without the sandbox: its reaper, its user where one is free, prlimit's limits."""
    run_user = None
    try:
        run_user = _take_user()
        if run_user is not None:  # its user runs a copy in a folder it can reach
            program = _copy_for_run_user(program_fd, program, folder)
        prefix = [*as_user(run_user.uid if run_user else None), *_prlimit(settings, run_user is not None)]
    except BaseException:
        if run_user is not None:
            run_user.release()
        raise
    finally:
        os.close(program_fd)
    # The run's reaper starts it and ends all it leaves (runreaper.py).
    report_read, report_write = os.pipe()
    reaper = [sys.executable, "-I", "-S", _REAPER, str(report_write), str(os.getpid())]
    return Plan(
        [*reaper, *prefix, *started.argv(program, limits.memory_bytes)],
        dict(os.environ),
        (report_write,),
        None,
        False,
        tuple(lowered),
        reason,
        report_read,
        run_user,
        os.path.join(folder, "work"),
    )


def _sandboxed(
    started: Program,
    program: str,
    program_fd: int,
    interpreter: str | None,
    limits: SandboxLimits,
    settings: dict[str, tuple[int, int]],
    lowered: list[str],
) -> Plan:
    """The plan of a sandboxed run: bwrap over the kit's init, the program bound read-only inside,
    the pipes of its accounts, a user of its own where one is free."""
    opened = [program_fd]
    run_user = None
    try:
        if interpreter is not None and not _in_system_view(interpreter):
            raise CannotStart(f"the interpreter {interpreter} of {started.file} is outside the sandbox")
        inside = os.path.join(SOLUTION_FOLDER, os.path.basename(program))
        init_fd = _init_fd()
        opened.append(init_fd)
        info_read, info_write = os.pipe()
        opened += [info_read, info_write]
        report_read, report_write = os.pipe()
        opened += [report_read, report_write]
        run_user = _take_user()
        prefix = _run_prefix(run_user.uid if run_user else None)
    except BaseException:
        for fd in opened:
            os.close(fd)
        if run_user is not None:
            run_user.release()
        raise
    args = [
        *prefix,
        "--info-fd",
        str(info_write),
        "--as-pid-1",
        "--perms",
        "0555",
        "--ro-bind-data",
        str(program_fd),
        inside,
        "--perms",
        "0555",
        "--ro-bind-data",
        str(init_fd),
        INIT,
        *_SEALED,
        INIT,
        *([QUIET_SOCKETS] if started.quiet_sockets else []),
        str(report_write),
        f"{max(settings['fsize'][0], PAGE)}:{SPACE_FILES}",
        _init_limits(settings),
        *started.argv(inside, limits.memory_bytes),
    ]
    environment = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": WORK, "TMPDIR": "/tmp"}
    passed = (program_fd, init_fd, info_write, report_write)
    return Plan(args, environment, passed, info_read, True, tuple(lowered), None, report_read, run_user)


def _agrees(report: dict[str, int | float], status: int, usage: resource.struct_rusage) -> bool:
    """Whether the init's report fits what the tool saw itself: bwrap exits as the init did, which
    exits as the solution did, and bwrap's account holds the init's and the solution's."""
    told = int(report["status"])
    expected = 128 + os.WTERMSIG(told) if os.WIFSIGNALED(told) else os.WEXITSTATUS(told)
    return (
        os.WIFEXITED(status)
        and os.WEXITSTATUS(status) == expected
        and float(report["cpu"]) <= usage.ru_utime + usage.ru_stime + 0.01
        and int(report["peak"]) <= usage.ru_maxrss * 1024
    )


def outcome(
    plan: Plan,
    status: int,
    usage: resource.struct_rusage,
    watch: Watch,
    stopped: str | None,
    floor: int,
    wall: float,
    folder: str,
    input_digest: str,
) -> SolutionRun:
    """The run's facts from the init's report (the solution's own wait status and the kernel's
    account of it), else the wait status and account of what the tool started; and the poll's.
    Its standard output and error lie in folder."""
    err_path = os.path.join(folder, "stderr")
    with open(err_path, "rb") as err:
        kept = err.read(STDERR_KEPT)
    os.unlink(err_path)
    report = plan.init_report()
    if report is not None and plan.sandboxed and not _agrees(report, status, usage):
        report = None
    if report is not None:
        status, cpu, maxrss, floor = (
            int(report["status"]),
            float(report["cpu"]),
            int(report["peak"]),
            int(report["floor"]),
        )
    else:
        cpu, maxrss = usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024
    returned = os.waitstatus_to_exitcode(status)
    code: int | None = returned
    ended_by: int | None = None
    if returned < 0:
        code, ended_by = None, -returned
    elif report is None and plan.sandboxed and 128 < returned < 128 + signal.NSIG:  # bwrap's, as a shell gives it
        code, ended_by = None, returned - 128
    if stopped is None and ended_by == signal.SIGXFSZ:
        stopped = "output"
    # The solution started as a copy of the init (or, told by no init, of the tool), whose size the
    # kernel's peak keeps: at or under it, only the poll's figure tells, and when that is below it
    # too, the true peak is no larger.
    known = max(maxrss if maxrss > floor else 0, watch.peak)
    return SolutionRun(
        exit_code=code,
        signal=ended_by,
        stopped_by=stopped,
        cpu_seconds=max(cpu, watch.cpu),
        peak_bytes=known if known > floor else floor,
        peak_is_floor=known <= floor,
        wall_seconds=wall,
        stdout_path=os.path.join(folder, "stdout"),
        stderr=kept,
        clamped=plan.clamped,
        not_sandboxed=plan.not_sandboxed,
        input_digest=input_digest,
    )
