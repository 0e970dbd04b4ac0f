"""Where kit.mutants meets the rest of the kit: the test folder and problem.yaml, a source compiled
and a run judged as run-solutions compiles and judges, a stress line's test made as stress makes
it. The rest of kit.mutants asks this module alone, so that it follows the kit's judging, sandbox
and test-line code through one seam.
"""

from __future__ import annotations

import dataclasses
import hashlib
import os
import tempfile
from typing import Sequence

from kit import sandbox
from kit.common import cli, languages, problemyaml, runner
from kit.common.failure import Failure
from kit.common.packageformat import MEMORY_MIB
from kit.common.problembounds import Bounds
from kit.common.streamformat import shape_names
from kit.judging import judging, solutions
from kit.judging.stressworker import LineJudge
from kit.sandbox import compiling
from kit.testset.kinds import default_line_bounds
from kit.testset.script import GROUP_MARKER, SECRET_MARKER, groups_of, read_script
from kit.testset.testline import SECRET
from kit.testset.settergenerators import FOLDER, Programs
from kit.testset.testfolder import SCRIPT_NAME, is_problem_folder, read_test_folder

Program = sandbox.Program
Limits = judging.Limits
SetterPrograms = Programs
SHAPES = shape_names
ACCEPTED = "accepted"
SUBMISSIONS = "submissions"
ADDED_GROUP = "mutants"  # the group of lines --add appends after a group of narrowed bounds


@dataclasses.dataclass(frozen=True)
class Case:
    """A test as the mutants' report names it, and the digest of its input and answer."""

    name: str
    path: str
    answer: str
    digest: str


@dataclasses.dataclass(frozen=True)
class Setting:
    """What the mutants are judged on and against: the tests, the limits, the problem's bounds, the
    script a found line is added to, its `gen` lines and their folder."""

    cases: list[Case]
    problem: str | None  # the problem folder, when TESTS is one
    script: str | None  # its tests.txt
    time_limit: float | None  # problem.yaml's, where it gives one
    memory_mib: int
    compile_limits: compiling.CompileLimits
    bounds: tuple[int, int]  # commandBound, poolBound
    gen_lines: list[list[str]]  # the script's `gen` lines, their words
    generators: str  # the folder of their programs

    def smallest_first(self) -> list[Case]:
        """The tests by size, the smallest first (in the set's order where sizes tie)."""
        return sorted(self.cases, key=lambda case: os.path.getsize(case.path))


@dataclasses.dataclass(frozen=True)
class Outcome:
    """One run's verdict ("AC", "WA", "TLE", ...), what the report says of it, its processor time."""

    verdict: str
    detail: str
    seconds: float


def read_setting(folder: str) -> Setting:
    """The tests of a make-tests, problem or package folder, and the problem's limits and bounds."""
    tests = read_test_folder(folder)
    metadata = problemyaml.read_checked(tests.package) if tests.package else None
    problem = folder if is_problem_folder(folder) else None
    script = os.path.join(folder, SCRIPT_NAME) if problem else None
    cases = [
        Case(test.rule_name, test.path, test.answer, hashlib.sha256("/".join(test.digests).encode()).hexdigest())
        for test in tests.tests
    ]
    held_to = metadata.bounds if metadata is not None and metadata.bounds is not None else default_line_bounds()
    bounds = (held_to.commands, held_to.pool)
    gen_lines = [list(line.words) for line in read_script(script) if line.stream.setter_programs] if script else []
    limit = metadata.timing.time_limit if metadata is not None else None
    return Setting(
        cases,
        problem,
        script,
        float(limit) if limit is not None else None,
        metadata.memory_mib if metadata is not None else MEMORY_MIB,
        compiling.limits_of(metadata),
        bounds,
        gen_lines,
        os.path.join(folder, FOLDER),
    )


def accepted_solutions(problem: str) -> list[str]:
    """The problem folder's accepted solutions, in name order (dot files left out)."""
    folder = os.path.join(problem, SUBMISSIONS, ACCEPTED)
    names = sorted(name for name in os.listdir(folder) if not name.startswith(".")) if os.path.isdir(folder) else []
    if not names:
        raise Failure(f"{folder} holds no solution to mutate")
    return [os.path.join(folder, name) for name in names]


def check_solution(path: str) -> None:
    solutions.check_solution(path)


def language_code_and_name(path: str) -> tuple[str, str] | None:
    """The solution's language: its code ("cpp", "python3", ...) and its name; None for a program."""
    found = languages.of_path(path)
    return (found.code, found.describe()) if found is not None else None


def label(path: str) -> str:
    return solutions.label(path)


def compiled(path: str, folder: str, limits: compiling.CompileLimits) -> Program | str:
    """What runs the source at path, built in folder; the compiler's messages where it fails."""
    try:
        return solutions.command_for(path, folder, limits)
    except solutions.CompileError as problem:
        return str(problem) or "does not compile"


def run_limits(seconds: float, memory_mib: int, answers: Sequence[str]) -> Limits:
    return judging.Limits(seconds, memory_mib, judging.output_limit(os.path.getsize(path) for path in answers))


def judged(command: Program, test: str, answer: bytes, limits: judging.Limits, scratch: str) -> Outcome:
    result = judging.judge(command, test, answer, limits, scratch)
    return Outcome(str(result.verdict), result.detail, result.time.seconds)


def judged_case(command: Program, case: Case, limits: judging.Limits, scratch: str) -> Outcome:
    with open(case.answer, "rb") as answer:
        return judged(command, case.path, answer.read(), limits, scratch)


def settle_sandbox(without: bool) -> None:
    judging.settle_sandbox(without)


def sandbox_notes(limits: judging.Limits) -> list[str]:
    return judging.sandbox_notes(limits.for_runner())


def stop_programs() -> None:
    runner.stop_running_programs()


def java() -> str:
    return languages.JAVA


def run_kit_program(command: list[str], data: bytes, seconds: float) -> runner.Finished | None:
    """One of the kit's own programs run with data on its standard input (a source it reads, no
    solution's code): how it ended, or None where it cannot start."""
    with tempfile.TemporaryFile() as given:
        given.write(data)
        given.seek(0)
        try:
            return runner.run_program(command, stdin=given, timeout=seconds)
        except OSError:
            return None


def find_programs(bin_folder: str) -> dict[str, str]:
    return cli.find_programs(bin_folder)


class LineMaker:
    """Makes a stress line's test in a folder of its own: the test's path and the solver's answer,
    or why the line gives no test."""

    def __init__(self, programs: dict[str, str], folder: str, setting: Setting, setter: Programs | None) -> None:
        limits = judging.Limits(1.0, setting.memory_mib, 0)  # the maker runs no solution itself
        self.judge = LineJudge(programs, [], limits, folder, setter, Bounds(*setting.bounds))

    def make(self, words: list[str]) -> tuple[str, bytes] | str:
        answer, problem = self.judge.make(words)
        return (self.judge.test, answer) if answer is not None else problem or "no test"


def markers_before_added(script: str) -> list[str]:
    """The marker lines that lines appended to a problem's script need first, so that they are
    secret tests held to the problem's bounds: none where the script's last line is such a test,
    a secret marker after samples, a group of their own after a group that narrows the bounds."""
    lines = read_script(script, sections=True)
    groups = groups_of(lines)
    last = lines[-1] if lines else None
    narrowed = last is not None and last.group is not None and (last.group.commands, last.group.pool) != (None, None)
    if last is not None and last.section == SECRET and not narrowed:
        return []
    if not groups:
        return [f"# {SECRET_MARKER}"]
    taken = {group.name for group in groups}
    name = next(
        name for name in (ADDED_GROUP, *(f"{ADDED_GROUP}-{n}" for n in range(2, len(taken) + 2))) if name not in taken
    )
    return [f"# {GROUP_MARKER} {name}"]


def setter_programs(setting: Setting) -> Programs | None:
    """The setter's generators, for the script's `gen` lines (closed by the caller)."""
    return Programs(setting.generators) if setting.gen_lines and os.path.isdir(setting.generators) else None
