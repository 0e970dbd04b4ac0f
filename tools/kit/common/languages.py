"""The languages a solution may be written in, by file ending as the package format names them:
how each is compiled, how it runs, how its memory is counted, and the version this machine has.

This table is the one home of those facts: run-solutions, stress, make-package and the setter's
generators all compile and run a source through it (kit.sandbox.compiling, kit.sandbox).

A compile step is a command run in the compile sandbox's build folder, where the source lies as
its stem and the language's ending; its words may hold {dir}, that folder as the compiler sees it
(a whole path, so that no name reads as an option), {name}, that stem, and {compile_mib}, the
compile memory limit in MiB. What it leaves as {name} and the `program` ending is what runs,
read-only in the run sandbox, started by the language's runtime (none for a native program). A
runtime's words may hold {memory_mib}, the run's memory limit in MiB, as judges give a JVM its heap
and stack from the limit.
"""

from __future__ import annotations

import dataclasses
import functools
import os
import re
from typing import Sequence

from kit.common import runner

# How a run's memory is counted. "address": the address space of its process is the limit
# (RLIMIT_AS), as for native programs; "resident": its resident memory, polled while it runs and
# bounded by the limit, for runtimes that reserve far more address space than they use (a JVM).
ADDRESS = "address"
RESIDENT = "resident"
MEMORY_RULES = {
    ADDRESS: "address space of its process (RLIMIT_AS) and resident memory",
    RESIDENT: "resident memory, polled while it runs (the runtime reserves more address space than it uses)",
}

PYPY = "/usr/bin/pypy3"
CPYTHON = "/usr/bin/python3"
JAVA = "/usr/bin/java"
# The JVM as Kattis starts it: the heap from the memory limit, 64 MiB thread stacks (a stack of the
# limit itself fails to start at 2048 MiB), one garbage collector thread; a run in resident mode is
# bounded by the limit whatever the JVM reserves.
JVM = (JAVA, "-XX:+UseSerialGC", "-Xmx{memory_mib}m", "-Xss64m", "-jar")
# javac and kotlinc are JVMs too: their heap within the compile memory, their address space free.
JVM_COMPILE_HEAP = "-J-Xmx{compile_mib}m"


@dataclasses.dataclass(frozen=True)
class Language:
    name: str  # as the package format's languages table names it
    code: str  # its code in problem.yaml's `languages`
    endings: tuple[str, ...]
    saved_as: str  # the ending the source is compiled under
    steps: tuple[tuple[str, ...], ...]  # the compile, in the build folder
    program: str  # the ending of the file that runs, after the compile
    runtime: tuple[str, ...]  # what starts that file; empty: the file itself
    memory: str  # ADDRESS or RESIDENT
    version_command: tuple[str, ...]
    runtime_name: str = ""  # which runtime runs it, where the language has a choice

    @property
    def compiled_by_jvm(self) -> bool:
        return self.steps[0][0] in ("/usr/bin/javac", "/usr/bin/kotlinc")

    @property
    def runs_on_jvm(self) -> bool:
        return self.runtime[:1] == (JAVA,)

    def describe(self) -> str:
        return self.name + (f" on {self.runtime_name}" if self.runtime_name else "")


def _python() -> Language:
    """Python 3 as DOMjudge and Kattis run it, with PyPy 3; with CPython where PyPy is missing."""
    interpreter, which = (PYPY, "PyPy 3") if os.access(PYPY, os.X_OK) else (CPYTHON, "CPython")
    return Language(
        "Python 3",
        "python3",
        (".py", ".py3"),
        ".py",
        ((interpreter, "-m", "py_compile", "{dir}/{name}.py"),),  # a syntax error is a compile error, as judges give it
        ".py",
        (interpreter,),
        ADDRESS,
        (interpreter, "--version"),
        which,
    )


@functools.lru_cache(maxsize=None)
def table() -> tuple[Language, ...]:
    """Every language the kit judges, in the order the report lists them."""
    return (
        Language(
            "C",
            "c",
            (".c",),
            ".c",
            (("/usr/bin/gcc", "-O2", "-std=gnu17", "-o", "{dir}/{name}", "{dir}/{name}.c", "-lm"),),
            "",
            (),
            ADDRESS,
            ("/usr/bin/gcc", "--version"),
        ),
        Language(
            "C++",
            "cpp",
            (".cpp", ".cc", ".cxx", ".c++", ".C"),
            ".cpp",
            (("/usr/bin/g++", "-O2", "-std=c++17", "-o", "{dir}/{name}", "{dir}/{name}.cpp"),),
            "",
            (),
            ADDRESS,
            ("/usr/bin/g++", "--version"),
        ),
        Language(
            "Java",
            "java",
            (".java",),
            ".java",
            (
                ("/usr/bin/javac", JVM_COMPILE_HEAP, "-encoding", "UTF-8", "-d", "{dir}/classes", "{dir}/{name}.java"),
                ("/usr/bin/jar", JVM_COMPILE_HEAP, "--create", "--file", "{dir}/{name}.jar", "--main-class", "{name}")
                + ("-C", "{dir}/classes", "."),
            ),
            ".jar",
            JVM,
            RESIDENT,
            (JAVA, "-version"),
        ),
        Language(
            "Kotlin",
            "kotlin",
            (".kt",),
            ".kt",
            (
                (
                    "/usr/bin/kotlinc",
                    JVM_COMPILE_HEAP,
                    "-nowarn",
                    "-include-runtime",
                    "-d",
                    "{dir}/{name}.jar",
                    "{dir}/{name}.kt",
                ),
            ),
            ".jar",
            JVM,
            RESIDENT,
            ("/usr/bin/kotlinc", "-version"),
        ),
        _python(),
    )


class UnknownLanguage(Exception):
    def __init__(self, path: str) -> None:
        super().__init__(f"the ending of {os.path.basename(path)} names no language the kit judges ({known_endings()})")


def endings() -> list[str]:
    return [ending for language in table() for ending in language.endings]


def known_endings() -> str:
    """The endings the kit knows, for a message."""
    return ", ".join(f"{language.name} {' '.join(language.endings)}" for language in table())


def of_path(path: str) -> Language | None:
    """The language of a file by its ending (the format's endings are case-sensitive: .C is C++)."""
    _, ending = os.path.splitext(path)
    return next((language for language in table() if ending in language.endings), None)


def language_of(path: str) -> Language:
    """The language of path; raises UnknownLanguage naming the endings the kit knows."""
    found = of_path(path)
    if found is None:
        raise UnknownLanguage(path)
    return found


class SourceNameError(ValueError):
    pass


JAVA_CLASS = re.compile(r"[A-Za-z_$][A-Za-z0-9_$]*")


def source_stem(language: Language, path: str) -> str:
    """The stem the source is compiled under, its own (a Java source's public class must match
    it); "solution" where it has none."""
    stem = os.path.splitext(os.path.basename(path))[0] or "solution"
    if language.code == "java" and not JAVA_CLASS.fullmatch(stem):
        raise SourceNameError(f"a Java source is named after its class, and {stem!r} is no class name")
    return stem


def by_codes(codes: Sequence[str] | None) -> list[Language] | None:
    """The kit's languages among problem.yaml's `languages` codes; None for all."""
    if codes is None:
        return None
    return [language for language in table() if language.code in codes]


@functools.lru_cache(maxsize=None)
def version(language: Language) -> str:
    """The first line its version command prints, or why none was found."""
    try:
        done = runner.run_program(language.version_command, timeout=60)
    except OSError as problem:
        return f"not found ({problem})"
    if done.returncode is None:
        return f"not found ({language.version_command[0]} gave no version within 60 s)"
    said = (done.out or done.err).decode("utf-8", "replace").strip().splitlines()
    said = [line for line in said if "warning" not in line.lower()] or said
    return said[0].strip().removeprefix("info: ") if said else f"{language.version_command[0]} said nothing"
