"""A one-file source (a solution, a setter's generator) compiled as judges compile its language
(kit.common.languages), in a sandbox of its own.

The compiler sees the system (/usr and the loader's files, read-only, its headers among them), a
copy of the source in a build folder of its own, which it may write, and nothing else: no test,
no answer, no host file to embed or probe, no network. It runs under the compile limits: processor
time per process and wall-clock time, address space per process, a cap on every file it writes
(its program, its temporary files, its messages). A compile that a limit stops is a compile error
that names the limit. Its bwrap has a PID namespace of its own and dies with the tool, so no part
of a compile outlives the tool, whatever signal ends it.
"""

from __future__ import annotations

import dataclasses
import os
import shutil
import signal
import tempfile
import time

from kit.common import languages, runner, sourcefiles
from kit.sandbox import bwrap, mode
from kit.sandbox import limits as rlimits
from kit.common.output import status_text
from kit.common.packageformat import COMPILATION_MEMORY_MIB, COMPILATION_TIME, MIB
from kit.common.problemyaml import Problem
from kit.common.runner import wall_limit  # a run's rule: room for a busy machine
from kit.common.scratch import new_folder

# The package format's typical compile limits, where problem.yaml gives none.
DEFAULT_SECONDS = COMPILATION_TIME
DEFAULT_MEMORY_MIB = COMPILATION_MEMORY_MIB
OUTPUT_BYTES = rlimits.COMPILE_OUTPUT_BYTES
MESSAGES_KEPT = 64 * 1024
REMOVE_TRIES, REMOVE_PAUSE = 50, 0.02
OUT_OF_MEMORY = (
    b"out of memory",
    b"memory exhausted",
    b"Cannot allocate memory",
    b"std::bad_alloc",
    b"OutOfMemoryError",
    b"MemoryError",
)


@dataclasses.dataclass(frozen=True)
class CompileLimits:
    seconds: float = DEFAULT_SECONDS
    memory_mib: int = DEFAULT_MEMORY_MIB


def _prlimit(limits: CompileLimits, sandboxed: bool, address_space: bool) -> list[str]:
    # A JVM compiler reserves more address space than it uses: its heap is bounded instead.
    memory = limits.memory_mib * MIB if address_space else None
    settings = rlimits.compile_settings(limits.seconds, memory, OUTPUT_BYTES)
    return [*rlimits.prlimit_command(settings, "/usr/bin/prlimit" if sandboxed else None), "--"]


def _stopped_by(returncode: int | None, messages: bytes, limits: CompileLimits) -> str | None:
    """The limit that stopped a failed compile, in words, or None."""
    if returncode is None:
        return f"the compile passed its wall-clock limit of {wall_limit(limits.seconds):g} s"
    if b"CPU time limit exceeded" in messages or returncode == -signal.SIGXCPU:
        return f"the compiler passed its processor time limit of {limits.seconds:g} s"
    if b"File size limit exceeded" in messages or returncode == -signal.SIGXFSZ:
        return f"the compiler wrote a file or messages beyond {OUTPUT_BYTES // MIB} MiB"
    if any(sign in messages for sign in OUT_OF_MEMORY):
        return f"the compiler ran out of its memory limit of {limits.memory_mib} MiB"
    return None


def compile_source(
    source: str, program: str, limits: CompileLimits, language: languages.Language | None = None
) -> str | None:
    """Compiles source (of language, else the one its ending names) under limits into program, the
    file its runtime starts, in the sandbox unless the tool judges without one; None, or why it
    failed: the limit that stopped it, then the compiler's messages. Raises runner.Stopped when the
    tool is stopping, CannotStart when no compile can start, languages.UnknownLanguage and
    languages.SourceNameError."""
    language = language or languages.language_of(source)
    sandboxed = mode.run_mode() is None
    name = languages.source_stem(language, source)
    # As root the compiler runs as nobody, who must reach the build folder: one of nobody's own,
    # in a folder of /tmp that the tool owns and nobody may only pass through.
    as_nobody = os.geteuid() == 0
    outer = new_folder("kit-compile.", "/tmp" if as_nobody else os.path.dirname(program))
    build = os.path.join(outer, "build")
    try:
        os.mkdir(build, 0o700)
        copy = os.path.join(build, name + language.saved_as)
        try:  # read as a source of the submissions tree is, within the compile's bound on a file
            sourcefiles.copy_source(source, copy, OUTPUT_BYTES)
        except sourcefiles.SourceRefused as problem:
            return str(problem)
        if as_nobody:
            os.chmod(outer, 0o711)
            for path in (build, copy):
                os.chown(path, int(bwrap.NOBODY), int(bwrap.NOBODY))
        if sandboxed:
            where, prefix = bwrap.WORK, [*bwrap.compile_prefix(OUTPUT_BYTES, work=build), "--remount-ro", "/"]
            environment = {"PATH": "/usr/bin:/bin", "HOME": bwrap.WORK, "TMPDIR": bwrap.WORK, "LC_ALL": "C"}
        else:
            where, prefix = build, [*bwrap.as_nobody(), "/usr/bin/env", f"--chdir={build}"]
            environment = dict(os.environ, TMPDIR=build, HOME=build)
        prefix += _prlimit(limits, sandboxed, address_space=not language.compiled_by_jvm)
        for step in language.steps:  # each in the build folder, under the limits
            words = [word.format(dir=where, name=name, compile_mib=limits.memory_mib) for word in step]
            failed = _step([*prefix, *words], environment, program, limits)
            if failed is not None:
                return failed
        shutil.copyfile(os.path.join(build, name + language.program), program)
        os.chmod(program, 0o755 if not language.runtime else 0o644)
        return None
    finally:
        _remove(outer)


def _remove(folder: str) -> None:
    """Removes the compile's folder. A compile ended by a limit or the tool's stop ends with its
    bwrap, whose namespace's processes the kernel ends just after: one may still write a file
    there, so the removal is tried again while anything is left, for a second at most."""
    for _ in range(REMOVE_TRIES):
        shutil.rmtree(folder, ignore_errors=True)
        if not os.path.lexists(folder):
            return
        time.sleep(REMOVE_PAUSE)


def _step(command: list[str], environment: dict[str, str], program: str, limits: CompileLimits) -> str | None:
    """One step of a compile, run in build; None, or why it failed."""
    # Out of the compiler's reach, under the same cap.
    with tempfile.TemporaryFile(dir=os.path.dirname(program)) as messages:
        ended = runner.run_program(
            command, stdout=messages, stderr=messages, env=environment, timeout=wall_limit(limits.seconds)
        )
        messages.seek(0)
        said = messages.read(MESSAGES_KEPT)
    if ended.returncode == 0:
        return None
    text = said.decode("utf-8", "replace").strip()
    stopped = _stopped_by(ended.returncode, said, limits)
    if stopped is not None:
        return stopped + (f"\n{text}" if text else "")
    return text or status_text(ended.returncode or 0)


def limits_of(problem: Problem | None) -> CompileLimits:
    """The compile limits problem.yaml gives (the format's typical ones where it gives none)."""
    if problem is None:
        return CompileLimits()
    return CompileLimits(problem.compilation_time, problem.compilation_memory)
