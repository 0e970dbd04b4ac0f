"""stress TEMPLATE SOLUTION...: random generator lines until a SOLUTION's answer differs from the solver's.

TEMPLATE is a generator argument line, a `gen PROGRAM ...` line of a setter's generator, or a
`shape NAME C B` line of the kit's shapes, in which [a..b] stands for a random integer in that
range and @ for a random seed word, for example "[1..30] [1..10] @", "gen fill.py [1..100] [1..50]
{seed}" or "shape ascending [1..1000] [1..100000]". The first line that
fails is shrunk (smaller numbers, then shorter seed words) to the smallest line that still
fails the same way; its test, the expected and the found answer are written to a folder and
the line is printed, ready for a make-tests script. Each line is judged for every SOLUTION; the
first solution that fails it is the one shrunk for, and the report names every solution that fails
the line found. Solutions inside a problem folder are judged with its problem.yaml's limits and
languages, and the found folder goes into it.
"""

import argparse
import dataclasses
import os
import random
import time
from multiprocessing import connection
from typing import Any, Optional

from kit import sandbox
from kit.common import cli, parallel, problemyaml, runner, signals
from kit.common.failure import Failure
from kit.common.output import FAILED, end_progress, error, progress, shown
from kit.common.problembounds import Bounds
from kit.common.standardoutput import emit, finish_output
from kit.common.verdicts import Verdict
from kit.common import sourcefiles
from kit.judging import judging, solutions
from kit.judging.bylanguage import language_lines
from kit.judging.judging import Run
from kit.judging.stressfound import Rerun, check_out, failing_names, fails, write_found
from kit.judging.stresssettings import FOUND_FOLDER, Settings, settings
from kit.judging.stressworker import LineJudge, Setup, Worker, start_worker, stress_line
from kit.sandbox import compiling
from kit.testset.settergenerators import FOLDER, Programs, program_problem
from kit.testset.template import PLACE, WORD_LETTERS, Template, TemplateError, Value
from kit.common.scratch import temporary_folder


START_SECONDS = 0.1  # what starting a run and making its test add to its processor time, about


@dataclasses.dataclass(frozen=True)
class Searched:
    """What the search found: the first failing line of the seeded order (None when none failed)
    and its runs, how many lines were tried up to it (all, when none failed), and how many took
    more than the limit but less than the margin (not counted as TLE)."""

    values: Optional[list[Value]]
    runs: list[Run]
    tried: int
    near: int


def search(template: Template, setups: list[Setup], source: random.Random, deadline: float, margin: float) -> Searched:
    """Lines judged side by side, one per worker process, each for every solution; drawn in order
    and judged until every line before the first that fails has passed, so that the line found is
    the one a search of one line at a time finds."""
    lines: list[list[Value]] = []
    outcomes: dict[int, tuple[list[Run] | None, str]] = {}
    failing: int | None = None  # the first failing line's index known so far
    workers: list[Worker] = []
    try:
        for setup in setups:
            workers.append(start_worker(setup))
        free = list(workers)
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
                index, runs, problem, failure = _received(channel)
                if failure:
                    raise Failure(f"the search failed: {failure}", FAILED)
                outcomes[index] = runs, problem
                if runs is None or any(fails(run, margin) for run in runs):
                    failing = index if failing is None else min(failing, index)
            progress(f"[{len(outcomes)}] {' '.join(template.line(lines[max(outcomes)]))}")
    except OSError as cannot:
        raise Failure(f"cannot start the search's processes: {cannot.strerror}")
    finally:
        _end_workers(workers)
    judged = [runs or [] for index, (runs, _) in outcomes.items() if failing is None or index < failing]
    near = sum(any(run.verdict is Verdict.TLE and not fails(run, margin) for run in runs) for runs in judged)
    if failing is None:
        return Searched(None, [], len(lines), near)
    runs, problem = outcomes[failing]
    if runs is None:
        end_progress()
        words = " ".join(template.line(lines[failing]))
        raise Failure(f'the template gave the line "{words}", which makes no test: {problem}; narrow its ranges')
    return Searched(lines[failing], runs, failing + 1, near)


def _received(channel: Any) -> tuple[int, list[Run] | None, str, str]:
    """A worker's answer; one that ended without one ended because the tool is stopping, or failed."""
    try:
        return channel.recv()  # type: ignore[no-any-return]
    except (EOFError, OSError):
        number = signals.stopping_signal()
        if number is not None:
            raise signals.Interrupted(number)
        return 0, None, "", "a worker process ended before it answered"


def _end_workers(workers: list[Worker]) -> None:
    """The workers end at the end of their input (at once, when a stop signal told them to)."""
    with signals.held_signals():
        for worker in workers:
            worker.channel.close()
        for worker in workers:
            runner.release(worker.process)


def shrink(
    template: Template, judge: LineJudge, values: list[Value], target: int, run: Run, deadline: float, margin: float
) -> tuple[list[Value], Run, int]:
    """The smallest line reached by steps on which the target solution fails the same way (a TLE
    by the margin), before the deadline."""
    steps = 0
    improved = True
    while improved and time.monotonic() < deadline:
        improved = False
        for candidate in template.smaller(values):
            if time.monotonic() >= deadline:
                break
            progress(f"shrinking, {steps} steps: {' '.join(template.line(candidate))}")
            attempt, _, _ = judge.run(template.line(candidate), [target])
            if attempt and attempt[0].verdict is run.verdict and fails(attempt[0], margin):
                values, run, steps, improved = candidate, attempt[0], steps + 1, True
                break
    return values, run, steps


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
    parser.add_argument(
        "solutions",
        metavar="SOLUTION",
        nargs="+",
        help="the solutions to try, each a source or an executable file; every line is judged for each",
    )
    parser.add_argument(
        "--budget",
        type=cli.positive_float,
        default=60.0,
        metavar="SECONDS",
        help="time for the search and the shrinking together (default: 60)",
    )
    parser.add_argument("--seed", metavar="WORD", help="seeds the choice of lines (default: a random word, shown)")
    cli.add_bin_option(parser)
    parser.add_argument(
        "--out",
        metavar="DIR",
        help=f"folder for the failing test and both answers (default: {FOUND_FOLDER} in the problem folder, "
        "else in the current one)",
    )
    parser.add_argument(
        "--generators",
        metavar="DIR",
        help=f"the folder of a gen template's program (default: {FOLDER} in the problem folder, else here)",
    )
    cli.add_limit_options(parser, "problem.yaml's time_limit, else 2", "problem.yaml's memory, else 256")
    cli.add_sandbox_option(parser)
    sourcefiles.add_option(parser)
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
    """A failing line: the first line that failed, the solution shrunk for, the smallest line it
    shrank to and how it ran, the steps of the shrinking, and the line judged again."""

    first: str
    target: int
    words: list[str]
    run: Run
    steps: int
    rerun: Rerun


def hunt(
    options: argparse.Namespace,
    chosen: Settings,
    template: Template,
    setups: list[Setup],
    judge: LineJudge,
    seed: str,
    started: float,
) -> tuple[Optional[Found], Searched]:
    """The search on every worker, and where a line fails its shrinking and its folder. The budget,
    counted from the tool's start, bounds the whole run: the shrinking ends early enough for the
    line found to be judged again (twice for the failing solution, once for each other), as long
    as the line's runs took in the search."""
    deadline = started + options.budget
    searched = search(template, setups, random.Random(seed), deadline, chosen.margin)
    if searched.values is None:
        return None, searched
    first = " ".join(template.line(searched.values))
    target = next(index for index, run in enumerate(searched.runs) if fails(run, chosen.margin))
    again = sum(run.seconds + START_SECONDS for run in searched.runs) + searched.runs[target].seconds
    values, run, steps = shrink(
        template, judge, searched.values, target, searched.runs[target], deadline - again, chosen.margin
    )
    words = template.line(values)
    rerun = write_found(chosen.out, judge, words, target, run.verdict, chosen.margin)
    return Found(first, target, words, run, steps, rerun), searched


def report(found: Found, searched: Searched, names: list[str], seed: str, chosen: Settings) -> None:
    shrunk = f"{found.steps} step" + ("" if found.steps == 1 else "s")
    whose = f" of {names[found.target]}" if len(names) > 1 else ""
    emit(
        f'{found.run.verdict}{whose} on "{found.first}", line {searched.tried} of the search (--seed {seed}); '
        f"shrunk in {shrunk} to:"
    )
    emit(f"  {found.run.verdict}: {shown(found.run.detail)}")
    if len(names) > 1:
        emit(f"fails on that line: {', '.join(failing_names(names, found.rerun.every, chosen.margin))}")
    out = os.path.join(chosen.out, "")
    if found.rerun.second is None:
        emit(f"wrote {out}test, test.a (the solver's answer) and found (the solution's)")
    else:
        emit(
            f"not deterministic: run twice more, the line gave {outcome_text(found.rerun.again)}, "
            f"then {outcome_text(found.rerun.second)}"
        )
        emit(f"wrote {out}test, test.a (the solver's answer), found and found.2 (the solution's, of those two runs)")
    emit("the line for a make-tests script:")
    emit(" ".join(found.words))


def near_note(searched: Searched, chosen: Settings) -> list[str]:
    """Lines over the limit but under the margin are no finding; the report counts them."""
    if not searched.near:
        return []
    lines = "1 line" if searched.near == 1 else f"{searched.near} lines"
    return [
        f"{lines} took more than the limit of {chosen.limits.seconds:g} s but less than {chosen.margin:g} s "
        "(the limit x time_limit_to_tle): not counted as TLE"
    ]


def compiled(paths: list[str], scratch: str) -> list[sandbox.Program] | None:
    """Each solution's program; None, with the compiler's messages reported, when one does not compile."""
    commands = []
    for path in paths:
        try:
            commands.append(solutions.command_for(path, scratch, compiling.CompileLimits()))
        except solutions.CompileError as problem:
            problem.report(path)
            return None
    return commands


def main() -> int:
    started = time.monotonic()
    options = parse_options()
    try:
        template = Template(options.template)
    except TemplateError as problem:
        raise Failure(str(problem))
    programs = cli.find_programs(options.bin)
    chosen = settings(options, options.solutions)
    setter, program_bounds = setter_programs(template, chosen.generators)
    held_to = chosen.held_to or program_bounds
    check_out(chosen.out)
    seed = options.seed if options.seed is not None else "".join(random.choice(WORD_LETTERS) for _ in range(6))
    limits = chosen.limits
    judging.settle_sandbox(options.no_sandbox)
    signals.on_signals(runner.stop_running_programs)
    try:
        # Everything is printed after the scratch folder is gone: a refused standard output ends
        # the tool at once.
        with temporary_folder("stress.") as scratch:
            commands = compiled(options.solutions, scratch)
            if commands is None:
                return FAILED
            judge = LineJudge(programs, commands, dataclasses.replace(limits), scratch, setter, held_to)
            setups = []
            generators = chosen.generators if setter is not None else None
            for index in range(options.jobs):
                os.mkdir(folder := os.path.join(scratch, f"worker{index}"))
                setups.append(Setup(programs, commands, limits, folder, options.no_sandbox, generators, held_to))
            found, searched = hunt(options, chosen, template, setups, judge, seed, started)
    except signals.Interrupted as interrupted:
        end_progress()
        error(f"interrupted (--seed {seed} repeats the search)")  # nothing else was printed yet
        return signals.exit_status_for(interrupted.number)
    finally:
        if setter is not None:
            setter.close()
    end_progress()
    notes = judging.sandbox_notes(limits.for_runner()) + language_lines(options.solutions)
    for note in notes + chosen.notes + near_note(searched, chosen):
        emit(note)
    if found is None:
        emit(f"no difference in {searched.tried} lines within {options.budget:g} s (--seed {seed})")
        finish_output()
        return 0
    report(found, searched, options.solutions, seed, chosen)
    finish_output()
    return FAILED


def outcome_text(run: Run) -> str:
    return f"{run.verdict}" + (f" ({shown(run.detail)})" if run.detail else "")
