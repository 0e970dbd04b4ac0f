"""The rlimits of a run and of a compile: one table, from which prlimit's options, run-init's
LIMITS argument, the notes on limits the caller's own lower, and the README's table are made."""

from __future__ import annotations

import dataclasses
import resource
import shutil

from kit.common.packageformat import MIB

FILES = 64  # open files of a run, as isolate allows
SIGNALS_QUEUED = 256  # signals pending at once, which hold kernel memory (as POSIX timers do)
# The address space a runtime that reserves more than it uses may have beyond the memory limit:
# a JVM's own reservations (its class space, code cache, malloc's arenas: 2.4 GiB with two arenas)
# and the 64 MiB stacks of the threads a run may hold (4 GiB); so its page tables stay bounded.
RUNTIME_RESERVE = 8 << 30
COMPILE_OUTPUT_BYTES = 256 * MIB  # each file a compile writes, its messages included
UNLIMITED = resource.RLIM_INFINITY


class CannotStart(Exception):
    pass


@dataclasses.dataclass(frozen=True)
class SandboxLimits:
    cpu_seconds: float  # processor time of the whole run at which it is stopped
    wall_seconds: float
    memory_bytes: int  # address space per process, and resident memory of the run as a whole
    output_bytes: int  # each file the run writes, and its tmpfs
    processes: int = 64  # processes and threads of the solution at once


@dataclasses.dataclass(frozen=True)
class Limit:
    """One rlimit: prlimit's option for it, its words and unit in messages, and what a run gets."""

    option: str
    rlimit: int
    words: str
    unit: str
    run: str  # a run's value, in the README's words
    compile: str = "the tool's"  # a compile's

    @property
    def rlimit_name(self) -> str:
        return next(
            name for name in dir(resource) if name.startswith("RLIMIT_") and getattr(resource, name) == self.rlimit
        )

    def text(self, value: int) -> str:
        return "unlimited" if value == UNLIMITED else f"{value}{self.unit}"


CPU = Limit(
    "cpu",
    resource.RLIMIT_CPU,
    "processor time",
    " s",
    "the time limit, in whole seconds, + 1 s",
    "the compile time limit, rounded up (SIGXCPU), + 1 s (SIGKILL)",
)
AS = Limit(
    "as",
    resource.RLIMIT_AS,
    "address space",
    " bytes",
    f"the memory limit (+ {RUNTIME_RESERVE >> 30} GiB for a runtime that reserves more than it uses, a JVM)",
    "the compile memory limit (none for a JVM's compiler, whose heap is that limit)",
)
FSIZE = Limit(
    "fsize", resource.RLIMIT_FSIZE, "file size", " bytes", "the output limit", f"{COMPILE_OUTPUT_BYTES // MIB} MiB"
)
NPROC = Limit("nproc", resource.RLIMIT_NPROC, "processes", "", "65: 64 threads and the init")
NOFILE = Limit("nofile", resource.RLIMIT_NOFILE, "open files", "", f"{FILES}, as isolate allows")
SIGPENDING = Limit("sigpending", resource.RLIMIT_SIGPENDING, "pending signals", "", f"{SIGNALS_QUEUED}")
CORE = Limit("core", resource.RLIMIT_CORE, "core file size", " bytes", "0", "0")
MSGQUEUE = Limit("msgqueue", resource.RLIMIT_MSGQUEUE, "POSIX message queues", " bytes", "0")
STACK = Limit("stack", resource.RLIMIT_STACK, "stack size", " bytes", "the caller's hard limit (unlimited)")
TABLE = (CPU, AS, FSIZE, NPROC, NOFILE, SIGPENDING, CORE, MSGQUEUE, STACK)

Settings = dict[Limit, tuple[int, int]]  # (soft, hard) of each limit set


def run_settings(limits: SandboxLimits, reserve: int = 0) -> Settings:
    """A run's rlimits; its address space is the memory limit and reserve."""
    # Judges give the stack the whole memory limit, so deep recursion is not a crash here: an
    # unlimited stack grows until the address space is full. A limit on it would also be every
    # thread's stack size in glibc (a limit as large as the address space leaves no room for a
    # thread); without one, glibc gives a thread its own default, 2 MiB on x86-64, as under isolate.
    stack = resource.getrlimit(resource.RLIMIT_STACK)[1]
    values = {
        CPU: int(limits.cpu_seconds) + 1,
        AS: limits.memory_bytes + reserve,
        FSIZE: limits.output_bytes,
        NPROC: limits.processes + 1,  # + the namespace's init
        NOFILE: FILES,
        SIGPENDING: SIGNALS_QUEUED,
        CORE: 0,
        MSGQUEUE: 0,  # POSIX message queues hold kernel memory
        STACK: stack,
    }
    return {limit: (value, value) for limit, value in values.items()}


def compile_settings(seconds: float, memory_bytes: int | None, output_bytes: int) -> Settings:
    """A compile's rlimits: SIGXCPU at the processor-time limit, so the compiler says why it ended,
    SIGKILL a second later; the address space bounded unless memory_bytes is None."""
    whole = int(seconds + 0.999)
    settings = {CPU: (whole, whole + 1), FSIZE: (output_bytes, output_bytes), CORE: (0, 0)}
    if memory_bytes is not None:
        settings[AS] = (memory_bytes, memory_bytes)
    return settings


def clamp(settings: Settings) -> tuple[Settings, list[str]]:
    """The settings within the caller's own hard limits, and what was lowered, in words."""
    within, lowered = {}, []
    for limit, (soft, hard) in settings.items():
        own = resource.getrlimit(limit.rlimit)[1]
        if own != UNLIMITED and (hard > own or hard == UNLIMITED):
            words = limit.words
            lowered.append(
                f"the caller's hard limit on {words} is lower: the {words} limit is {limit.text(own)}, "
                f"not {limit.text(hard)}"
            )
            soft, hard = min(soft, own) if soft != UNLIMITED else own, own
        within[limit] = (soft, hard)
    return within, lowered


def prlimit_command(settings: Settings, prlimit: str | None = None) -> list[str]:
    """util-linux's prlimit setting the limits, then running what follows it."""
    prlimit = prlimit or shutil.which("prlimit")
    if prlimit is None:
        raise CannotStart("prlimit (util-linux) is not installed")

    def word(value: int) -> str:
        return "unlimited" if value == UNLIMITED else str(value)

    return [prlimit, *(f"--{limit.option}={word(soft)}:{word(hard)}" for limit, (soft, hard) in settings.items())]


def init_words(settings: Settings) -> str:
    """The limits as run-init takes them: "resource:soft:hard,...", -1 for unlimited."""
    return ",".join(
        ":".join(str(-1 if value == UNLIMITED else value) for value in (limit.rlimit, *pair))
        for limit, pair in settings.items()
    )


def readme_table() -> list[str]:
    """The README's table of a run's rlimits, as this table has it."""
    rows = ["| rlimit | prlimit's option | a run's | a compile's |", "|---|---|---|---|"]
    return rows + [
        f"| {limit.rlimit_name} ({limit.words}) | `--{limit.option}` | {limit.run} | {limit.compile} |"
        for limit in TABLE
    ]
