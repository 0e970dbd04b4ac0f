"""The solutions under judgement: checked, compiled as judges do, named and expected."""

import os
import shutil
import subprocess
import sys
import tempfile

from kit.common import runner
from kit.common.output import error, fail, status_text
from kit.judging.verdicts import Verdict

COMPILE_ERROR = "CE"  # the cells of a solution whose source does not compile
SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx")

# The folder a solution lies in names the verdict it is written to get, as in the open problem
# package format: AC on every test, or that verdict on the first test that fails.
EXPECTED = {
    "accepted": Verdict.AC,
    "wrong_answer": Verdict.WA,
    "time_limit_exceeded": Verdict.TLE,
    "run_time_error": Verdict.RTE,
    "memory_limit_exceeded": Verdict.MLE,
}


class CompileError(Exception):
    def report(self, path: str) -> None:
        error(f"cannot compile {path}:")
        print(str(self), file=sys.stderr, flush=True)


def is_source(path: str) -> bool:
    return path.endswith(SOURCE_SUFFIXES)


def compile_source(source: str, executable: str) -> str | None:
    """Compiles a one-file C++ solution as judges do; None, or the compiler's messages."""
    # The compiler's temporary files in a folder of the tool's own: a compiler ended by a signal
    # cannot remove them, and the folder goes on every exit.
    private = tempfile.mkdtemp(prefix="g++.", dir=os.path.dirname(os.path.abspath(executable)))
    try:
        ended = runner.run_program(
            ["g++", "-O2", "-std=c++17", "-o", executable, source],
            stdout=subprocess.DEVNULL,
            env=dict(os.environ, TMPDIR=private),
        )
    finally:
        shutil.rmtree(private, ignore_errors=True)
    if ended.returncode == 0:
        return None
    if ended.returncode is None:
        return "the compiler did not finish"
    return (ended.err or b"").decode("utf-8", "replace").rstrip() or status_text(ended.returncode)


def check_solution(path: str) -> None:
    """A usage failure unless path is a C++ source or an executable file."""
    if not os.path.isfile(path):
        fail(f"no solution {path}")
    if not is_source(path) and not os.access(path, os.X_OK):
        fail(f"{path} is neither a C++ source (.cpp) nor an executable file")
    if not os.access(path, os.R_OK):
        fail(f"cannot read {path}")


def command_for(path: str, folder: str) -> list[str]:
    """The command that runs the solution: itself, or its build in folder. Raises
    CompileError with the compiler's messages."""
    if not is_source(path):
        return [os.path.abspath(path)]
    executable = os.path.join(tempfile.mkdtemp(dir=folder), os.path.splitext(os.path.basename(path))[0])
    messages = compile_source(os.path.abspath(path), executable)
    if messages is not None:
        raise CompileError(messages)
    return [executable]


def label(path: str) -> str:
    """A solution as the report names it: its folder and file name."""
    full = os.path.abspath(path)
    return os.path.join(os.path.basename(os.path.dirname(full)), os.path.basename(full))


def expected_verdict(path: str) -> Verdict | None:
    return EXPECTED.get(os.path.basename(os.path.dirname(os.path.abspath(path))))
