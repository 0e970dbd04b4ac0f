"""stress TEMPLATE SOLUTION: random generator lines until SOLUTION's answer differs from the solver's.

TEMPLATE is a generator argument line, a `shape NAME C B` line or a `gen PROGRAM ...` line of a
setter's generator, in which [a..b] stands for a random integer in that range and @ for a random
seed word, for example "[1..30] [1..10] @", "shape ascending [1..50] [1..2000]" or
"gen fill.py [1..100] [1..50] {seed}". The first line that
fails is shrunk (smaller numbers, then shorter seed words) to the smallest line that still
fails the same way; its test, the expected and the found answer are written to a folder and
the line is printed, ready for a make-tests script.
"""

import os
import random
import shutil
import tempfile
import time
from typing import Sequence

from kit.common import cli, compiling, runner, sandbox, signals
from kit.judging import judging, solutions
from kit.judging.bylanguage import language_lines
from kit.judging.judging import RunResult
from kit.common.ownedfolder import stage_beside, swap_in
from kit.common.failure import Failure
from kit.common.output import FAILED, emit, end_progress, error, finish_output, progress, shown
from kit.testset.template import PLACE, WORD_LETTERS, Template, TemplateError, Value
from kit.testset.settergenerators import FOLDER, GeneratorFailed, Programs, generate, program_problem, with_seeds
from kit.testset.testline import GEN, RAW, SHAPE, TestLine
from kit.testset.testset import StepFailed, check_and_answer, make_test
from kit.common.verdicts import Verdict
from kit.common import problemyaml

# What stress writes in its folder; a folder holding the marker and only these is an earlier run's,
# and replaced.
MARKER = ".written-by-stress"
FOUND_FILES = (MARKER, "found", "found.2", "test", "test.a")


def stress_line(words: Sequence[str]) -> TestLine:
    """A template's line: a setter's generator's or a shape's, or else the generator's arguments
    as they are (its own reading of every word)."""
    return TestLine(0, tuple(words) if list(words[:1]) in ([GEN], [SHAPE]) else (RAW, *words))


class Judge:
    """Makes a test from a generator line and judges the solution on it against the solver."""

    def __init__(
        self,
        programs: dict[str, str],
        command: sandbox.Program,
        limits: judging.Limits,
        scratch: str,
        setter: Programs | None = None,
        bounds: Sequence[str] = (),
    ) -> None:
        self.programs, self.command, self.limits, self.scratch = programs, command, limits, scratch
        self.test = os.path.join(scratch, "test")
        self.setter = setter  # for `gen` lines: the setter's programs, and the bounds their tests keep
        self.bounds = list(bounds)

    def make(self, words: list[str]) -> tuple[bytes | None, str | None]:
        """The solver's answer for the line, or why the line gives no test."""
        answer_path = self.test + ".a"
        line = stress_line(words)
        program = line.setter_program
        try:
            if program is None:
                make_test(self.programs, line, self.test, answer_path)
            else:
                assert self.setter is not None
                try:
                    generate(self.setter, with_seeds([line])[0].words, self.test)
                except GeneratorFailed as failed:
                    return None, f"{program} {failed}"
                check_and_answer(self.programs, self.bounds, self.test, answer_path)
        except StepFailed as problem:
            return None, f"the {problem}"
        with open(answer_path, "rb") as answer:
            expected = answer.read()
        os.remove(answer_path)  # not left where the solution could read it
        return expected, None

    def run(self, words: list[str], keep: str | None = None) -> tuple[RunResult | None, bytes, str]:
        """(run, answer, "") for a line that makes a test, (None, b"", why not) otherwise; the
        run's output goes to keep, or to the candidate file when it fails."""
        answer, problem = self.make(words)
        if answer is None:
            return None, b"", problem or ""
        self.limits.output_bytes = judging.output_limit([len(answer)])
        return judging.judge(self.command, self.test, answer, self.limits, self.scratch, keep), answer, ""


def search(
    template: Template, judge: Judge, source: random.Random, budget: float
) -> tuple[list[Value] | None, RunResult | None, int]:
    """The first failing line and its run, and how many lines were tried."""
    deadline = time.monotonic() + budget
    tried = 0
    while time.monotonic() < deadline:
        values = template.draw(source)
        words = template.line(values)
        tried += 1
        progress(f"[{tried}] {' '.join(words)}")
        run, _, problem = judge.run(words)
        if run is None:
            end_progress()
            raise Failure(
                f"the template gave the line \"{' '.join(words)}\", which makes no test: {problem}; "
                "narrow its ranges"
            )
        if run.verdict is not Verdict.AC:
            return values, run, tried
    return None, None, tried


def shrink(
    template: Template, judge: Judge, values: list[Value], run: RunResult, budget: float
) -> tuple[list[Value], RunResult, int]:
    """The smallest line reached by steps that keep the same verdict, within the budget."""
    deadline = time.monotonic() + budget
    steps = 0
    improved = True
    while improved and time.monotonic() < deadline:
        improved = False
        for candidate in template.smaller(values):
            if time.monotonic() >= deadline:
                break
            progress(f"shrinking, {steps} steps: {' '.join(template.line(candidate))}")
            attempt, _, _ = judge.run(template.line(candidate))
            if attempt is not None and attempt.verdict is run.verdict:
                values, run, steps, improved = candidate, attempt, steps + 1, True
                break
    return values, run, steps


def check_out(folder: str) -> None:
    """A usage failure unless folder is new or an earlier run's (its marker inside, nothing else
    of another's), which may be replaced; never the current folder or one that holds it."""
    if not os.path.lexists(folder):
        return
    try:
        here, there = os.path.realpath(os.getcwd()), os.path.realpath(folder)
        earlier = (
            os.path.isdir(folder)
            and not os.path.islink(folder)
            and MARKER in (names := set(os.listdir(folder)))
            and names <= set(FOUND_FILES)
        )
    except OSError as problem:
        raise Failure(f"cannot read {folder}: {problem.strerror}")
    if here == there or here.startswith(there.rstrip("/") + "/"):
        raise Failure(f"{folder} is the current folder or holds it; name another with --out")
    if not earlier:
        raise Failure(f"{folder} exists and is not a folder that stress wrote; name another with --out")


def same_outcome(first: RunResult, first_out: str, second: RunResult, second_out: str) -> bool:
    """The same verdict, and for a wrong answer the same output."""
    if first.verdict is not second.verdict:
        return False
    if first.verdict is not Verdict.WA:
        return True
    with open(first_out, "rb") as one, open(second_out, "rb") as two:
        return one.read() == two.read()


def write_found(folder: str, judge: Judge, words: list[str], verdict: Verdict) -> tuple[RunResult, RunResult | None]:
    """folder/test, test.a (the solver's answer), found (the solution's output) and the marker,
    written whole, from the line run twice more; found.2 too, from the second run, when the runs
    differ or the first is not verdict. Returns the first run and, when not deterministic, the
    second."""
    check_out(folder)  # again: the folder may have changed during the search
    try:
        staging = stage_beside(folder, "stress")
    except OSError as problem:
        raise Failure(f"cannot write in {os.path.dirname(os.path.abspath(folder))}: {problem.strerror}")
    try:
        found, again = os.path.join(staging, "found"), os.path.join(staging, "found.2")
        first, answer, _ = judge.run(words, keep=found)
        second, _, _ = judge.run(words, keep=again)
        assert first is not None and second is not None  # the line made a test before
        differs = first.verdict is not verdict or not same_outcome(first, found, second, again)
        if not differs:
            os.remove(again)
        shutil.copyfile(judge.test, os.path.join(staging, "test"))
        with open(os.path.join(staging, "test.a"), "wb") as expected:
            expected.write(answer)
        open(os.path.join(staging, MARKER), "wb").close()
        swap_in(staging, folder)  # an earlier folder holds only stress's files, checked above
    except OSError as problem:
        raise Failure(f"cannot write {folder}: {problem.strerror}")
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    return first, second if differs else None


def setter_programs(template: Template, folder: str) -> tuple[Programs | None, list[str]]:
    """For a `gen` template: the setter's programs of folder, and the bounds of the problem folder
    that holds it (none, the validator's defaults, beside no problem.yaml); a usage failure for a
    program that is not one of folder's."""
    program = stress_line(template.words).setter_program
    if program is None:
        return None, []
    if PLACE.search(program):
        raise Failure(f"the template's program {shown(program)} holds a place; a gen template names one program")
    if not os.path.isdir(folder):
        raise Failure(f"{shown(folder)} is not a folder; name the folder of the template's program with --generators")
    problem = program_problem(folder, program)
    if problem is not None:
        raise Failure(shown(problem))
    metadata = problemyaml.read_checked(os.path.dirname(os.path.abspath(folder)))
    held_to = metadata.needed_bounds() if metadata is not None else None
    return Programs(folder), held_to.validator_args() if held_to is not None else []


def main() -> int:
    parser = cli.parser(__doc__.splitlines()[0])
    parser.add_argument(
        "template",
        metavar="TEMPLATE",
        help="a generator, shape or gen line with places: [a..b] a random integer from a to b, @ a random "
        'seed word; for example "[1..30] [1..10] @" or "shape ascending [1..50] [1..2000]"',
    )
    parser.add_argument("solution", metavar="SOLUTION", help="the solution to try: a source or an executable file")
    parser.add_argument(
        "--budget",
        type=cli.positive_float,
        default=60.0,
        metavar="SECONDS",
        help="time to search for a failing line (default: 60)",
    )
    parser.add_argument("--seed", metavar="WORD", help="seeds the choice of lines (default: a random word, shown)")
    cli.add_bin_option(parser)
    parser.add_argument(
        "--out",
        default="stress-found",
        metavar="DIR",
        help="folder for the failing test and both answers (default: stress-found)",
    )
    parser.add_argument(
        "--generators",
        default=FOLDER,
        metavar="DIR",
        help=f"the folder of a gen template's program (default: {FOLDER})",
    )
    cli.add_limit_options(parser)
    cli.add_sandbox_option(parser)
    options = parser.parse_args()

    try:
        template = Template(options.template)
    except TemplateError as problem:
        raise Failure(str(problem))
    programs = cli.find_programs(options.bin)
    setter, bounds = setter_programs(template, options.generators)
    solutions.check_solution(options.solution)
    check_out(options.out)
    seed = options.seed if options.seed is not None else "".join(random.choice(WORD_LETTERS) for _ in range(6))
    limits = judging.Limits(options.time_limit, options.memory_limit, 0)
    judging.settle_sandbox(options.no_sandbox)
    signals.on_signals(runner.stop_running_programs)
    try:
        # Everything is printed after the scratch folder is gone: a refused standard output ends
        # the tool at once.
        with tempfile.TemporaryDirectory(prefix="stress.") as scratch:
            try:
                command = solutions.command_for(options.solution, scratch, compiling.CompileLimits())
            except solutions.CompileError as problem:
                problem.report(options.solution)
                return FAILED
            judge = Judge(programs, command, limits, scratch, setter, bounds)
            values, run, tried = search(template, judge, random.Random(seed), options.budget)
            if values is not None and run is not None:
                first = " ".join(template.line(values))
                values, run, steps = shrink(template, judge, values, run, options.budget)
                words = template.line(values)
                again, second = write_found(options.out, judge, words, run.verdict)
    except signals.Interrupted as interrupted:
        end_progress()
        error("interrupted")
        return signals.exit_status_for(interrupted.number)
    finally:
        if setter is not None:
            setter.close()
    end_progress()
    for note in judging.sandbox_notes(limits.for_runner()) + language_lines([options.solution]):
        emit(note)
    if values is None or run is None:
        emit(f"no difference in {tried} lines within {options.budget:g} s (--seed {seed})")
        finish_output()
        return 0
    shrunk = f"{steps} step" + ("" if steps == 1 else "s")
    emit(f'{run.verdict} on "{first}", line {tried} of the search (--seed {seed}); shrunk in {shrunk} to:')
    emit(f"  {run.verdict}: {shown(run.detail)}")
    out = os.path.join(options.out, "")
    if second is None:
        emit(f"wrote {out}test, test.a (the solver's answer) and found (the solution's)")
    else:
        emit(f"not deterministic: run twice more, the line gave {outcome_text(again)}, " f"then {outcome_text(second)}")
        emit(f"wrote {out}test, test.a (the solver's answer), found and found.2 (the solution's, of those two runs)")
    emit("the line for a make-tests script:")
    emit(" ".join(words))
    finish_output()
    return FAILED


def outcome_text(run: RunResult) -> str:
    return f"{run.verdict}" + (f" ({shown(run.detail)})" if run.detail else "")
