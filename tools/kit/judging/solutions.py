"""The solutions under judgement: checked, compiled as judges compile their language, named."""

import os
import sys
import tempfile

from kit import sandbox
from kit.common import languages
from kit.sandbox import compiling
from kit.common.failure import Failure
from kit.common.output import error, shown


class CompileError(Exception):
    def report(self, path: str) -> None:
        error(f"cannot compile {shown(path)}:")
        for line in str(self).splitlines():
            print(shown(line), file=sys.stderr, flush=True)


def judged_language(path: str) -> languages.Language | None:
    """The solution's language by its ending; None for a program of the caller's own, an
    executable file of no language's ending. Else a usage failure naming the endings the kit knows."""
    found = languages.of_path(path)
    if found is None and not (os.path.isfile(path) and os.access(path, os.X_OK)):
        raise Failure(f"{shown(path)}: {languages.UnknownLanguage(path)}")
    return found


def check_solution(path: str, allowed: list[languages.Language] | None = None) -> None:
    """A usage failure unless path is a readable source of a language the kit knows (of allowed,
    where problem.yaml's `languages` bounds them) or an executable file."""
    if not os.path.isfile(path):
        raise Failure(f"no solution {shown(path)}")
    language = judged_language(path)
    if allowed is not None and language is not None and language not in allowed:
        names = ", ".join(known.name for known in allowed) or "none the kit judges"
        raise Failure(f"{shown(path)} is {language.name}, which problem.yaml's languages leave out ({names})")
    if not os.access(path, os.R_OK):
        raise Failure(f"cannot read {shown(path)}")


def command_for(path: str, folder: str, limits: compiling.CompileLimits) -> sandbox.Program:
    """What runs the solution: its build in folder, compiled under limits as its language is.
    Raises CompileError with the compiler's messages."""
    language = judged_language(path)
    if language is None:
        return sandbox.Program(os.path.abspath(path))
    stem = os.path.splitext(os.path.basename(path))[0]
    program = os.path.join(tempfile.mkdtemp(dir=folder), stem + language.program)
    try:
        messages = compiling.compile_source(os.path.abspath(path), program, limits, language)
    except sandbox.CannotStart as problem:
        raise CompileError(f"the compiler cannot start: {problem}")
    except (languages.UnknownLanguage, languages.SourceNameError) as problem:
        raise CompileError(str(problem))
    if messages is not None:
        raise CompileError(messages)
    return sandbox.Program(
        program,
        language.runtime,
        resident_memory=language.memory == languages.RESIDENT,
        quiet_sockets=language.runs_on_jvm,
    )


def label(path: str) -> str:
    """A solution as the report names it: its folder and file name."""
    full = os.path.abspath(path)
    return os.path.join(os.path.basename(os.path.dirname(full)), os.path.basename(full))
