"""A setter's own generator, named by a script line `gen PROGRAM ARGS...`: its program found,
made ready once per run, and run in the sandbox with the line's words as its arguments; its
standard output is the test.

PROGRAM is a file of the generators folder (a problem folder's generators/, a plain script's own
folder): a source of a language of kit.common.languages, by its ending (compiled in the compile
sandbox as a solution is, once per run for each content, and run as such), or an executable. A word holding {seed} gets
a number there that the line's own text and its occurrence among the script's lines of that
text decide, so that every run of the script gives the same bytes and two equal lines differ.
Each test is generated twice: a program whose two runs differ is not deterministic, and refused.
"""

from __future__ import annotations

import dataclasses
import hashlib
import os
import shutil
import signal
import threading
from typing import TYPE_CHECKING, Sequence

from kit import sandbox
from kit.common import languages, runner
from kit.sandbox import compiling
from kit.common.output import last_line, status_text
from kit.common.packageformat import MIB
from kit.common.files import file_digest, path_problem
from kit.common.scratch import new_folder

if TYPE_CHECKING:
    from kit.testset.testline import TestLine

SEED = "{seed}"
SEED_RANGE = 1 << 31  # a seed fits an int of any language: 0 .. 2^31 - 1
FOLDER = "generators"  # a problem folder's folder of the setter's programs

# A run's limits: processor time (--timeout, when given, instead), memory, standard output.
SECONDS = 60.0
MEMORY_BYTES = 1024 * MIB
OUTPUT_BYTES = 1024 * MIB


class GeneratorFailed(Exception):
    """A setter's program could not make its test; the message says why, after the program's
    name: "does not compile: ...", "exited with status 3; its standard error ends: ..."."""


def seed_for(text: str, occurrence: int) -> int:
    """The {seed} of a line of that text (its words joined by one space), the occurrence-th of
    that text in its script (0 for the first)."""
    digest = hashlib.sha256(f"{occurrence} {text}".encode("utf-8", "surrogateescape")).digest()
    return int.from_bytes(digest[:8], "big") % SEED_RANGE


def with_seeds(lines: Sequence[TestLine]) -> list[TestLine]:
    """The lines with {seed} filled in where their kind takes a seed: each line's own, from its
    text and its occurrence among the lines of that text that take one."""
    seen: dict[str, int] = {}
    filled = []
    for line in lines:
        if line.kind.takes_seed(line.words):
            text = " ".join(line.words)
            occurrence = seen.get(text, 0)
            seen[text] = occurrence + 1
            line = dataclasses.replace(line, words=line.kind.seeded(line.words, str(seed_for(text, occurrence))))
        filled.append(line)
    return filled


def generators_folder(script_folder: str, problem_folder: bool) -> str:
    """Where a script's `gen` lines find their programs."""
    return os.path.join(script_folder, FOLDER) if problem_folder else script_folder


def folder_shown(folder: str) -> str:
    return f"{FOLDER}/" if os.path.basename(os.path.normpath(folder)) == FOLDER else "the script's folder"


def program_problem(folder: str, path: str) -> str | None:
    """Why a `gen` line's PROGRAM names no program of the generators folder, or None: it must be
    relative, with no "..", and lead to a regular file inside it, symbolic links resolved."""
    problem = path_problem(folder, path, "program", folder_shown(folder))
    if problem is not None:
        return problem
    if languages.of_path(path) is None and not os.access(os.path.join(folder, path), os.X_OK):
        known = languages.known_endings()
        return f"{path} is neither a source of a language the kit knows ({known}) nor an executable file"
    return None


def limits(timeout: float | None) -> sandbox.SandboxLimits:
    seconds = timeout or SECONDS
    return sandbox.SandboxLimits(seconds, runner.wall_limit(seconds), MEMORY_BYTES, OUTPUT_BYTES)


def limits_text(run_limits: sandbox.SandboxLimits) -> dict[sandbox.Stop, str]:
    return {
        sandbox.Stop.CPU: f"ran longer than {run_limits.cpu_seconds:g} s of processor time",
        sandbox.Stop.WALL: f"ran longer than {run_limits.wall_seconds:g} s of wall-clock time",
        sandbox.Stop.MEMORY: f"held more than {run_limits.memory_bytes // MIB} MiB of memory",
        sandbox.Stop.OUTPUT: f"wrote more than {run_limits.output_bytes // MIB} MiB",
        sandbox.Stop.PROCESSES: "started another process, which a run may not",
    }


def compile_error(messages: str) -> str:
    """The compiler's first error, or its last line: what a one-line report of a failed compile shows."""
    lines = messages.strip().splitlines()
    found = next((line for line in lines if "error" in line), lines[-1] if lines else "")
    return last_line(found.replace(sandbox.WORK + "/", "").encode())  # the source's name, not its place there


class Programs:
    """The setter's programs of one run, each made ready once: a source compiled as its language
    is (once for each content), an executable as it is. Their builds lie in a folder of the
    run's own, removed by close()."""

    def __init__(self, folder: str) -> None:
        self.folder = folder
        self.lock = threading.Lock()
        self.ready: dict[str, tuple[threading.Lock, list[sandbox.Program | GeneratorFailed]]] = {}
        self.builds: str | None = None

    def digest(self, path: str) -> str:
        """The sha-256 of a program's source, which decides whether its tests are remade."""
        return file_digest(os.path.join(self.folder, path))[1]

    def program(self, path: str) -> sandbox.Program:
        """What runs for path (built the first time it is asked for)."""
        source = os.path.join(self.folder, path)
        sha = self.digest(path)
        with self.lock:
            if self.builds is None:
                self.builds = new_folder("kit-generators.")
            key = sha[:16] + os.path.splitext(path)[1]  # one build of each content, for each language
            entry = self.ready.setdefault(key, (threading.Lock(), []))
        with entry[0]:
            if not entry[1]:
                entry[1].append(self._make_ready(source, path, key))
            made = entry[1][0]
        if isinstance(made, GeneratorFailed):
            raise made
        return made

    def _make_ready(self, source: str, path: str, key: str) -> sandbox.Program | GeneratorFailed:
        assert self.builds is not None
        language = languages.of_path(path)
        if language is None:
            return sandbox.Program(source)
        try:
            stem = languages.source_stem(language, path)
        except languages.SourceNameError as problem:
            return GeneratorFailed(f"cannot be compiled: {problem}")
        base = os.path.join(self.builds, key)
        os.mkdir(base)
        built = os.path.join(base, stem + language.program)
        try:
            messages = compiling.compile_source(source, built, compiling.CompileLimits(), language)
        except sandbox.CannotStart as problem:
            return GeneratorFailed(f"cannot be compiled: the compiler cannot start: {problem}")
        if messages is not None:
            return GeneratorFailed(f"does not compile: {compile_error(messages)}")
        return sandbox.Program(
            built,
            language.runtime,
            resident_memory=language.memory == languages.RESIDENT,
            quiet_sockets=language.runs_on_jvm,
        )

    def close(self) -> None:
        if self.builds is not None:
            shutil.rmtree(self.builds, ignore_errors=True)
            self.builds = None


def first_differing_byte(one: str, other: str) -> int:
    """The offset of the first byte in which two files differ (the shorter one's size, when it
    is the other's start)."""
    offset = 0
    with open(one, "rb") as a, open(other, "rb") as b:
        while True:
            x, y = a.read(1 << 16), b.read(1 << 16)
            if x != y:
                return offset + next((i for i, (p, q) in enumerate(zip(x, y)) if p != q), min(len(x), len(y)))
            if not x:
                return offset
            offset += len(x)


def _run_once(command: sandbox.Program, folder: str, run_limits: sandbox.SandboxLimits) -> sandbox.SolutionRun:
    try:
        run = sandbox.run_solution(command, os.devnull, run_limits, folder)
    except sandbox.CannotStart as problem:
        raise GeneratorFailed(f"cannot be started: {problem}")
    full = os.path.getsize(run.stdout_path) >= run_limits.output_bytes  # a write refused at the cap
    if run.returncode == 0 and run.stopped_by is None and not full:
        return run
    shutil.rmtree(os.path.dirname(run.stdout_path), ignore_errors=True)
    if run.stopped_by is not None or full:
        why = limits_text(run_limits)[run.stopped_by or sandbox.Stop.OUTPUT]
    elif run.signal == signal.SIGSYS and run.not_sandboxed is None:
        why = f"{status_text(run.returncode)}: a call a run may not make ({sandbox.REFUSED_TEXT})"
    else:
        why = status_text(run.returncode)
    said = last_line(run.stderr)
    raise GeneratorFailed(why + (f"; its standard error ends: {said}" if said else ""))


def generate(
    programs: Programs, path: str, arguments: Sequence[str], stream_path: str, timeout: float | None = None
) -> None:
    """The test of a `gen PROGRAM ARGS...` line (its seeds filled in) into stream_path: the
    standard output of program path run with arguments, the same on two runs. Raises GeneratorFailed."""
    try:
        command = dataclasses.replace(programs.program(path), arguments=tuple(arguments))
    except GeneratorFailed:
        raise
    except OSError as problem:
        raise GeneratorFailed(f"cannot be made ready: {problem.strerror}")
    folder = os.path.dirname(os.path.abspath(stream_path))
    run_limits = limits(timeout)
    first = _run_once(command, folder, run_limits)
    try:
        second = _run_once(command, folder, run_limits)
        try:
            if file_digest(first.stdout_path) != file_digest(second.stdout_path):
                raise GeneratorFailed(
                    "is not deterministic: two runs of this line wrote different bytes from byte "
                    f"{first_differing_byte(first.stdout_path, second.stdout_path)} on; draw every random "
                    "choice from the line's words (its seed)"
                )
        finally:
            shutil.rmtree(os.path.dirname(second.stdout_path), ignore_errors=True)
        shutil.move(first.stdout_path, stream_path)
    finally:
        shutil.rmtree(os.path.dirname(first.stdout_path), ignore_errors=True)
