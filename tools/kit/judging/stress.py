"""stress TEMPLATE SOLUTION: random generator lines until SOLUTION's answer differs from the solver's.

TEMPLATE is a generator argument line, a `gen PROGRAM ...` line of a setter's generator, or a
`shape NAME C B` line of the kit's shapes, in which [a..b] stands for a random integer in that
range and @ for a random seed word, for example "[1..30] [1..10] @", "gen fill.py [1..100] [1..50]
{seed}" or "shape ascending [1..1000] [1..100000]". The first line that
fails is shrunk (smaller numbers, then shorter seed words) to the smallest line that still
fails the same way; its test, the expected and the found answer are written to a folder and
the line is printed, ready for a make-tests script.
"""

import argparse
import dataclasses
import os
import random
import shutil
import signal
import tempfile
import time
from multiprocessing import connection
from typing import Any, Optional

from kit.common import cli, parallel, runner, signals
from kit.sandbox import compiling
from kit.judging import judging, solutions
from kit.judging.bylanguage import language_lines
from kit.judging.judging import Run
from kit.judging.stressworker import Judge, Setup, Worker, start_worker, stress_line
from kit.common.ownedfolder import stage_beside, swap_in
from kit.common.failure import Failure
from kit.common.output import FAILED, end_progress, error, progress, shown
from kit.common.standardoutput import emit, finish_output
from kit.testset.template import PLACE, WORD_LETTERS, Template, TemplateError, Value
from kit.testset.settergenerators import FOLDER, Programs, program_problem
from kit.common.verdicts import Verdict
from kit.common import problemyaml
from kit.common.problembounds import Bounds

# What stress writes in its folder; a folder holding the marker and only these is an earlier run's,
# and replaced.
MARKER = ".written-by-stress"
FOUND_FILES = (MARKER, "found", "found.2", "test", "test.a")


_workers: list[Worker] = []  # the search's processes, ended with the tool


def stop_all() -> None:
    """What a stop signal does: the tool's programs ended, and the workers told to end theirs."""
    runner.stop_running_programs()
    for worker in _workers:
        try:
            worker.process.send_signal(signal.SIGTERM)
        except OSError:
            pass


def search(
    template: Template, setups: list[Setup], source: random.Random, budget: float
) -> tuple[list[Value] | None, Run | None, int]:
    """The first failing line of the seeded order and its run, and how many lines were tried up
    to it (all, when none failed). Lines are judged side by side, one per worker process; drawn
    in order and judged until every line before the first that fails has passed, so that the
    line found is the one a search of one line at a time finds."""
    deadline = time.monotonic() + budget
    lines: list[list[Value]] = []
    outcomes: dict[int, tuple[Run | None, str]] = {}
    failing: int | None = None  # the first failing line's index known so far
    try:
        for setup in setups:
            _workers.append(start_worker(setup))
        free = list(_workers)
        busy: dict[Any, Worker] = {}  # by channel
        while True:
            while free and failing is None and time.monotonic() < deadline:
                worker = free.pop()
                lines.append(template.draw(source))
                worker.channel.send((len(lines) - 1, template.line(lines[-1])))
                busy[worker.channel] = worker
            if not busy:
                break
            for channel in connection.wait(list(busy)):
                free.append(busy.pop(channel))
                index, run, problem, failure = _received(channel)
                if failure:
                    raise Failure(f"the search failed: {failure}", FAILED)
                outcomes[index] = run, problem
                if run is None or run.verdict is not Verdict.AC:
                    failing = index if failing is None else min(failing, index)
            progress(f"[{len(outcomes)}] {' '.join(template.line(lines[max(outcomes)]))}")
    except OSError as cannot:
        raise Failure(f"cannot start the search's processes: {cannot.strerror}")
    finally:
        _end_workers()
    if failing is None:
        return None, None, len(lines)
    run, problem = outcomes[failing]
    if run is None:
        end_progress()
        words = " ".join(template.line(lines[failing]))
        raise Failure(f'the template gave the line "{words}", which makes no test: {problem}; narrow its ranges')
    return lines[failing], run, failing + 1


def _received(channel: Any) -> tuple[int, Run | None, str, str]:
    """A worker's answer; one that ended without one ended because the tool is stopping, or failed."""
    try:
        return channel.recv()  # type: ignore[no-any-return]
    except (EOFError, OSError):
        number = signals.stopping_signal()
        if number is not None:
            raise signals.Interrupted(number)
        return 0, None, "", "a worker process ended before it answered"


def _end_workers() -> None:
    """The workers end at the end of their input (at once, when a stop signal told them to)."""
    with signals.held_signals():
        for worker in _workers:
            worker.channel.close()
        for worker in _workers:
            worker.process.wait()
        _workers.clear()


def shrink(
    template: Template, judge: Judge, values: list[Value], run: Run, budget: float
) -> tuple[list[Value], Run, int]:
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


def same_outcome(first: Run, first_out: str, second: Run, second_out: str) -> bool:
    """The same verdict, and for a wrong answer the same output."""
    if first.verdict is not second.verdict:
        return False
    if first.verdict is not Verdict.WA:
        return True
    with open(first_out, "rb") as one, open(second_out, "rb") as two:
        return one.read() == two.read()


def write_found(folder: str, judge: Judge, words: list[str], verdict: Verdict) -> tuple[Run, Run | None]:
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


def setter_programs(template: Template, folder: str) -> tuple[Programs | None, Bounds | None]:
    """For a template that runs a setter's program: the setter's programs of folder, and the
    bounds of the problem folder that holds it (none, the validator's defaults, beside no
    problem.yaml); a usage failure for a program that is not one of folder's."""
    programs = stress_line(template.words).stream.setter_programs
    if not programs:
        return None, None
    program = programs[0]
    if PLACE.search(program):
        raise Failure(f"the template's program {shown(program)} holds a place; a gen template names one program")
    if not os.path.isdir(folder):
        raise Failure(f"{shown(folder)} is not a folder; name the folder of the template's program with --generators")
    problem = program_problem(folder, program)
    if problem is not None:
        raise Failure(shown(problem))
    metadata = problemyaml.read_checked(os.path.dirname(os.path.abspath(folder)))
    return Programs(folder), metadata.needed_bounds() if metadata is not None else None


def parse_options() -> argparse.Namespace:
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
    parser.add_argument(
        "--jobs",
        type=cli.positive_int,
        default=len(parallel.cores()),
        metavar="N",
        help=f"lines judged at once, each by a process of its own (default: every core, {len(parallel.cores())} here)",
    )
    return parser.parse_args()


@dataclasses.dataclass(frozen=True)
class Found:
    """A failing line: the first line that failed, the smallest it shrank to and how it ran, the
    steps of the shrinking, and the two runs again (second None where both agreed)."""

    first: str
    words: list[str]
    run: Run
    steps: int
    again: Run
    second: Optional[Run]


def hunt(
    options: argparse.Namespace, template: Template, setups: list[Setup], judge: Judge, seed: str
) -> tuple[Optional[Found], int]:
    """The search on every worker, and where a line fails its shrinking and its folder; how many
    lines were tried."""
    values, run, tried = search(template, setups, random.Random(seed), options.budget)
    if values is None or run is None:
        return None, tried
    first = " ".join(template.line(values))
    values, run, steps = shrink(template, judge, values, run, options.budget)
    words = template.line(values)
    again, second = write_found(options.out, judge, words, run.verdict)
    return Found(first, words, run, steps, again, second), tried


def report(found: Found, tried: int, seed: str, out_folder: str) -> None:
    shrunk = f"{found.steps} step" + ("" if found.steps == 1 else "s")
    emit(f'{found.run.verdict} on "{found.first}", line {tried} of the search (--seed {seed}); shrunk in {shrunk} to:')
    emit(f"  {found.run.verdict}: {shown(found.run.detail)}")
    out = os.path.join(out_folder, "")
    if found.second is None:
        emit(f"wrote {out}test, test.a (the solver's answer) and found (the solution's)")
    else:
        emit(
            f"not deterministic: run twice more, the line gave {outcome_text(found.again)}, "
            f"then {outcome_text(found.second)}"
        )
        emit(f"wrote {out}test, test.a (the solver's answer), found and found.2 (the solution's, of those two runs)")
    emit("the line for a make-tests script:")
    emit(" ".join(found.words))


def main() -> int:
    options = parse_options()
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
    signals.on_signals(stop_all)
    try:
        # Everything is printed after the scratch folder is gone: a refused standard output ends
        # the tool at once.
        with tempfile.TemporaryDirectory(prefix="stress.") as scratch:
            try:
                command = solutions.command_for(options.solution, scratch, compiling.CompileLimits())
            except solutions.CompileError as problem:
                problem.report(options.solution)
                return FAILED
            judge = Judge(programs, command, dataclasses.replace(limits), scratch, setter, bounds)
            setups = []
            generators = options.generators if setter is not None else None
            for index in range(options.jobs):
                os.mkdir(folder := os.path.join(scratch, f"worker{index}"))
                setups.append(Setup(programs, command, limits, folder, options.no_sandbox, generators, bounds))
            found, tried = hunt(options, template, setups, judge, seed)
    except signals.Interrupted as interrupted:
        end_progress()
        error(f"interrupted (--seed {seed} repeats the search)")  # nothing else was printed yet
        return signals.exit_status_for(interrupted.number)
    finally:
        if setter is not None:
            setter.close()
    end_progress()
    for note in judging.sandbox_notes(limits.for_runner()) + language_lines([options.solution]):
        emit(note)
    if found is None:
        emit(f"no difference in {tried} lines within {options.budget:g} s (--seed {seed})")
        finish_output()
        return 0
    report(found, tried, seed, options.out)
    finish_output()
    return FAILED


def outcome_text(run: Run) -> str:
    return f"{run.verdict}" + (f" ({shown(run.detail)})" if run.detail else "")
