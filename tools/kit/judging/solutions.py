"""The solutions under judgement: checked, compiled as judges do, named and expected."""

import os
import sys
import tempfile

from kit.common import compiling, sandbox
from kit.common.failure import Failure
from kit.common.output import error, shown

COMPILE_ERROR = "CE"  # the cells of a solution whose source does not compile
SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx")


class CompileError(Exception):
    def report(self, path: str) -> None:
        error(f"cannot compile {shown(path)}:")
        for line in str(self).splitlines():
            print(shown(line), file=sys.stderr, flush=True)


def is_source(path: str) -> bool:
    return path.endswith(SOURCE_SUFFIXES)


def check_solution(path: str) -> None:
    """A usage failure unless path is a C++ source or an executable file."""
    if not os.path.isfile(path):
        raise Failure(f"no solution {shown(path)}")
    if not is_source(path) and not os.access(path, os.X_OK):
        raise Failure(f"{shown(path)} is neither a C++ source (.cpp) nor an executable file")
    if not os.access(path, os.R_OK):
        raise Failure(f"cannot read {shown(path)}")


def command_for(path: str, folder: str, limits: compiling.CompileLimits) -> list[str]:
    """The command that runs the solution: itself, or its build in folder under limits. Raises
    CompileError with the compiler's messages."""
    if not is_source(path):
        return [os.path.abspath(path)]
    executable = os.path.join(tempfile.mkdtemp(dir=folder), os.path.splitext(os.path.basename(path))[0])
    try:
        messages = compiling.compile_source(os.path.abspath(path), executable, limits)
    except sandbox.CannotStart as problem:
        raise CompileError(f"the compiler cannot start: {problem}")
    if messages is not None:
        raise CompileError(messages)
    return [executable]


def label(path: str) -> str:
    """A solution as the report names it: its folder and file name."""
    full = os.path.abspath(path)
    return os.path.join(os.path.basename(os.path.dirname(full)), os.path.basename(full))
