"""run-solutions TESTS [SOLUTION...]: run candidate solutions over a test set, as a judge does.

Every solution runs on every test of TESTS (a make-tests folder, or a package or problem folder
with data/; without SOLUTION, a package's own submissions/ are judged) and its output is checked
token by token against the answer. What each must get comes from its folder and submissions.yaml
(kit.judging.expectations); the time limit, unless given, is chosen by the package format's rule from
runs under a generous cap (kit.judging.timelimit), and every run is judged against it. It prints the
matrix (kit.judging.matrix), the time limit with its figures, and optionally an HTML report (kit.judging.report).
A problem folder (new-problem's) is judged on its tests/ with its submissions and problem.yaml's
limits; --write-time-limit records the limit chosen there in its problem.yaml (kit.judging.timelimitfile).
"""

import argparse
import os
import sys
from fractions import Fraction
from typing import Optional

from kit import sandbox
from kit.common import cli, languages, problemyaml, runner, signals
from kit.common.parallel import cores
from kit.common.files import replace_file
from kit.common.packageformat import MEMORY_MIB, MIB, PROBLEM_YAML
from kit.judging import judging, solutions
from kit.judging.judging import Run, mebibytes
from kit.judging.bylanguage import language_lines, language_names, slowest_accepted
from kit.judging.matrix import Column, colour_wanted, matrix_lines
from kit.common.failure import Failure, warning
from kit.common.output import FAILED, end_progress, error, shown
from kit.common.standardoutput import emit, finish_output
from kit.judging.report import Report, ReportError, ReportTest, render
from kit.judging.selection import SelectionError, select
from kit.testset.testfolder import Test, TestFolder, bounds_reached, is_problem_folder, read_test_folder
from kit.judging.alone import ALONE_TIMES
from kit.judging.bounds import Side
from kit.judging.howmeasured import alone_notes, stability_lines, unstable
from kit.judging.records import record_runs
from kit.judging.schedule import Judged, Schedule, measure_all
from kit.judging.timelimit import NO_LOWER, Decision, TimeRule, Timing, decimal_text
from kit.common.problemyaml import Problem, exact
from kit.common import sourcefiles
from kit.judging.timelimitfile import TimeLimitFileError, write_time_limit
from kit.testset.reach import Row
from kit.judging.batch import (
    RECORDING_TIME_CAP,
    TIME_CAP,
    Solution,
    bound_on,
    decide_limit,
    display_names,
    outcome,
    package_submissions,
    solutions_of,
    verdicts_under,
)


def check_html_target(path: str) -> None:
    folder = os.path.dirname(os.path.abspath(path))
    if os.path.isdir(path):
        raise Failure(f"--html {shown(path)} is a folder")
    if not os.path.isdir(folder) or not os.access(folder, os.W_OK | os.X_OK):
        raise Failure(f"--html {shown(path)}: cannot write into {shown(folder)}")


def write_html(path: str, page: str) -> None:
    """The report written whole: a temporary file beside it, renamed over it."""
    try:
        replace_file(path, page, 0o644)
    except OSError as problem:
        raise Failure(f"cannot write {shown(path)}: {problem.strerror}")


def parse_options() -> argparse.Namespace:
    parser = cli.parser(__doc__.splitlines()[0])
    parser.add_argument(
        "tests", metavar="TESTS", help="a make-tests folder, a package (its data/) or a problem folder (its tests/)"
    )
    parser.add_argument(
        "solutions",
        metavar="SOLUTION",
        nargs="*",
        help="a solution to judge: a source or an executable file (none: the package's or folder's submissions/)",
    )
    cli.add_limit_options(
        parser,
        time_default="problem.yaml's, else chosen by the rule; a limit given is checked against the rule",
        memory_default=f"problem.yaml's, else {MEMORY_MIB}",
    )
    parser.add_argument(
        "--time-cap",
        type=cli.positive_float,
        default=None,
        metavar="SECONDS",
        help=f"processor time a run may take while the limit is chosen (default: {TIME_CAP:g}; "
        f"{RECORDING_TIME_CAP:g} with --write-time-limit)",
    )
    counts = [
        ("--jobs", len(cores()), "N", "runs at once, each on a core of its own, those whose times decide the limit "
         f"or a verdict made again alone (default: every core, {len(cores())} here; 1: every run alone)"),
        ("--repeat", 1, "N", "run each solution on each test N times and keep the least processor time (default: 1)"),
        ("--alone-times", ALONE_TIMES, "K", "measure each run the limit rests on alone K times; the limit is "
         f"stable when each agrees (default: {ALONE_TIMES})"),
    ]  # fmt: skip
    for flag, default, metavar, words in counts:
        parser.add_argument(flag, type=cli.positive_int, default=default, metavar=metavar, help=words)
    parser.add_argument(
        "--tests",
        dest="tests_selected",
        metavar="SELECTION",
        help="run a part of the set only: sample, 05, 03-07,12, secret/* (numbers are secret tests')",
    )
    parser.add_argument("--html", metavar="FILE", help="also write the report as one self-contained HTML page")
    cli.add_sandbox_option(parser)
    sourcefiles.add_option(parser)
    parser.add_argument(
        "--write-time-limit",
        action="store_true",
        help="TESTS being a problem folder: choose the limit by the rule anew and write it into its problem.yaml "
        "(only a stable limit, unless --force)",
    )
    parser.add_argument(
        "--force", action="store_true", help="with --write-time-limit: write a limit that is not stable, with a warning"
    )
    options = parser.parse_args()
    if options.force and not options.write_time_limit:
        parser.error("--force goes with --write-time-limit")
    if options.write_time_limit and options.time_limit is not None:
        parser.error("--write-time-limit chooses the limit by the rule; --time-limit gives one")
    if options.write_time_limit and options.tests_selected is not None:
        parser.error("--write-time-limit chooses the limit from the whole set; --tests runs a part of it")
    return options


def chosen_tests(options: argparse.Namespace, folder: TestFolder) -> list[Test]:
    """The tests of the folder that --tests selects (every test without it)."""
    if options.tests_selected is None:
        return folder.tests
    try:
        return select(folder.tests, options.tests_selected)
    except SelectionError as problem:
        raise Failure(f"--tests {shown(str(problem))}")


def solution_paths(options: argparse.Namespace, folder: TestFolder, metadata: Optional[Problem]) -> list[str]:
    """The solutions named, one per file however it is named, else the package's own submissions;
    each of a language problem.yaml allows."""
    if options.solutions:
        by_file: dict[str, str] = {}
        for path in options.solutions:
            by_file.setdefault(os.path.realpath(path), path)
        paths = list(by_file.values())
    elif folder.package:
        paths = package_submissions(folder.package, limit=sourcefiles.limit_bytes(options))
    else:
        raise Failure("name a SOLUTION (only a package's or problem folder's own submissions/ are found without one)")
    sourcefiles.check_files(paths, sourcefiles.limit_bytes(options))
    allowed = languages.by_codes(metadata.languages) if metadata is not None else None
    for path in paths:
        solutions.check_solution(path, allowed)
    return paths


def given_limit(options: argparse.Namespace, timing: Timing, judged: list[Solution]) -> Optional[Fraction]:
    """The limit the runs are judged under, or None where the rule chooses it after the runs."""
    given = exact(options.time_limit) if options.time_limit is not None else timing.time_limit
    if options.write_time_limit:
        given = None  # chosen anew, also over the limit written before
    if given is None and not any(rule.bound is Side.LOWER for solution in judged for rule in solution.rules):
        raise Failure("no solution bounds the time limit from below (one in accepted/, for example): give --time-limit")
    return given


def limits_of_runs(
    options: argparse.Namespace, given: Optional[Fraction], memory: int, output: int
) -> tuple[sandbox.SandboxLimits, str]:
    """The limits every run is made under and the words that say them: the given limit, or the cap
    while the limit is still to be chosen."""
    if given is not None:
        run_limits = judging.Limits(float(given), memory, output).for_runner()
        source = "" if options.time_limit is not None else f" ({PROBLEM_YAML})"
        wall = run_limits.wall_seconds
        return run_limits, f"time limit {decimal_text(given)} s{source} of processor time (wall clock {wall:g} s)"
    cap = options.time_cap or (RECORDING_TIME_CAP if options.write_time_limit else TIME_CAP)
    run_limits = sandbox.SandboxLimits(cap, judging.wall_limit(cap), memory * MIB, output)
    return run_limits, f"runs capped at {cap:g} s of processor time (--time-cap) until the limit is chosen"


def columns_of(
    judged: list[Solution],
    tests: list[Test],
    results: dict[str, dict[str, Run]],
    broken: dict[str, list[str]],
) -> list[Column]:
    """A matrix column per solution: its cells by test, its legend's note and its language."""
    display = display_names(judged)
    named = language_names([solution.path for solution in judged])
    return [
        Column(
            display[solution.path],
            {
                test.rule_name: results[solution.path][test.name]
                for test in tests
                if test.name in results[solution.path]
            },
            outcome(solution, tests, results[solution.path], broken[solution.path]),
            named[solution.path],
            {test.rule_name: bound_on(solution, test) for test in tests},
        )
        for solution in judged
    ]


def print_heading(
    options: argparse.Namespace,
    tests: list[Test],
    every: int,
    paths: list[str],
    running: str,
    run_limits: sandbox.SandboxLimits,
    measured_alone: list[str],
) -> None:
    """The line on the set and the limits, and the notes on how far the times and verdicts go."""
    memory, output = run_limits.memory_bytes // MIB, run_limits.output_bytes
    of_set = f"{len(tests)} tests" if len(tests) == every else f"{len(tests)} of {every} tests"
    emit(f"{of_set} of {shown(options.tests)}; {running}; memory limit {memory} MiB, output limit {mebibytes(output)}")
    if len(tests) != every:
        emit(
            f"note: a part of the set (--tests {shown(options.tests_selected)}): only permitted verdicts are "
            "judged, and only the slowest runs bound the time limit (a test left out may be the one a verdict needs)"
        )
    for note in judging.sandbox_notes(run_limits) + language_lines(paths):
        emit(note)
    for line in measured_alone:
        emit(line)
    if options.repeat > 1:
        emit(f"note: each time is the least of {options.repeat} runs (--repeat)")
    emit()


def write_report(
    options: argparse.Namespace,
    judged: list[Solution],
    tests: list[Test],
    columns: list[Column],
    broken: dict[str, list[str]],
    decision: Decision,
    rule: TimeRule,
    measured_alone: list[str],
    reached: list[Row],
) -> None:
    """The HTML report, --html FILE, of what the terminal showed, and the bounds the tests reach."""
    display = display_names(judged)
    report = Report(
        f"run-solutions: {os.path.basename(os.path.abspath(options.tests))}",
        [ReportTest(test.rule_name, os.path.getsize(test.path), test.picture, test.made_by) for test in tests],
        columns,
        {display[path]: lines for path, lines in broken.items() if lines},
        decision.limit,
        rule,
        decision.line,
        measured_alone,
        reached,
    )
    try:
        page = render(report)
    except ReportError as problem:
        raise Failure(str(problem))
    write_html(options.html, page)
    emit(f"wrote {shown(options.html)}")


def record_limit(problem_yaml: str, decision: Decision, status: int, made: Judged, force: bool) -> int:
    """--write-time-limit: the chosen limit into problem.yaml, unless a rule broke or, without
    force, the limit is not stable; the exit status."""
    if status or decision.limit is None:
        error(f"{shown(problem_yaml)} is left as it was: no limit to write while the rules above break")
        return status or FAILED
    why_not = unstable(made)
    if why_not is not None and not force:
        error(f"{shown(problem_yaml)} is left as it was: {why_not}; --force writes it all the same")
        return FAILED
    if why_not is not None:
        warning(f"{why_not}: writing it as --force asks; a second run may choose another")
    comment = "; ".join(part for part in (decision.line, made.speed.text()) if part)
    try:
        written = write_time_limit(problem_yaml, decision.limit, comment)
    except (OSError, TimeLimitFileError) as problem:
        why = getattr(problem, "strerror", None) or problem
        raise Failure(f"cannot write the time limit into {shown(problem_yaml)}: {why}")
    if written:
        emit(f"wrote limits.time_limit: {decimal_text(decision.limit)} into {shown(problem_yaml)}")
    else:
        emit(f"limits.time_limit: {decimal_text(decision.limit)} in {shown(problem_yaml)} is unchanged; left as it was")
    finish_output()
    return 0


def main() -> int:
    options = parse_options()
    if options.html:
        check_html_target(options.html)
    folder = read_test_folder(options.tests)
    tests = chosen_tests(options, folder)
    whole_set = len(tests) == len(folder.tests)
    metadata = problemyaml.read_checked(folder.package) if folder.package else None
    timing = metadata.timing if metadata is not None else Timing()
    rule = TimeRule(timing)
    paths = solution_paths(options, folder, metadata)
    judged = solutions_of(paths)
    problem_yaml = os.path.join(folder.package, PROBLEM_YAML) if folder.package else None
    if options.write_time_limit and (problem_yaml is None or not is_problem_folder(options.tests)):
        raise Failure(
            f"--write-time-limit: {shown(options.tests)} is not a problem folder (problem.yaml and tests.txt)"
        )
    given = given_limit(options, timing, judged)
    memory = options.memory_limit or (metadata.memory_mib if metadata is not None else MEMORY_MIB)
    output = judging.output_limit(os.path.getsize(test.answer) for test in tests)
    run_limits, running = limits_of_runs(options, given, memory, output)

    judging.settle_sandbox(options.no_sandbox)
    signals.on_signals(runner.stop_running_programs)
    try:
        fit_cap = options.time_cap is None
        schedule = Schedule(judged, given, rule, whole_set, options.alone_times, fit_cap)
        made = measure_all(paths, tests, run_limits, options.jobs, metadata, options.repeat, schedule=schedule)
    except signals.Interrupted as interrupted:
        end_progress()
        error("interrupted")
        return signals.exit_status_for(interrupted.number)

    if is_problem_folder(options.tests) and folder.package is not None:
        by_test = {test.name: test for test in tests}
        kept = [
            (solution.name, solution.path, by_test[name], run)
            for solution in judged
            for name, run in made.measures[solution.path].items()
        ]
        record_runs(folder.package, kept, run_limits.memory_bytes, run_limits.output_bytes)
    decision = decide_limit(judged, tests, made.measures, given, rule, whole_set)
    # Without a limit that satisfies the rule, the verdicts are those under the cap.
    limit = decision.limit if decision.limit is not None else Fraction(run_limits.cpu_seconds)
    limits = judging.Limits(float(limit), memory, output)
    results, broken = verdicts_under(judged, tests, made.commands, made.measures, limits, whole_set)
    columns = columns_of(judged, tests, results, broken)
    measured_alone = alone_notes(options.jobs, made, judged, tests, options.alone_times)
    stable = stability_lines(made, judged, tests, options.alone_times)

    print_heading(options, tests, len(folder.tests), paths, running, run_limits, measured_alone)
    for line in matrix_lines([test.rule_name for test in tests], columns, colour_wanted(sys.stdout)):
        emit(line)
    by_language = slowest_accepted(
        display_names(judged), language_names(paths), results, {solution.path: solution.rules for solution in judged}
    )
    if by_language is not None:
        emit(shown(by_language))
    emit()
    emit(shown(decision.line))
    for line in stable:
        emit(shown(line))
    if decision.limit is None and given is None:
        emit(f"the verdicts above are judged against the cap of {limit} s")
    if options.html:
        reached = bounds_reached(folder, metadata.bounds if metadata is not None else None)
        write_report(options, judged, tests, columns, broken, decision, rule, measured_alone + stable, reached)
    finish_output()
    for solution in judged:
        for line in broken[solution.path]:
            error(shown(line))
    # A given limit with nothing to check it against is no failure; a limit that cannot be chosen is.
    rule_fails = not decision.holds and not (given is not None and decision.line == NO_LOWER)
    if rule_fails:
        error(shown(decision.line))
    status = FAILED if rule_fails or any(broken.values()) else 0
    if options.write_time_limit and problem_yaml is not None:
        status = record_limit(problem_yaml, decision, status, made, options.force)
    return status
