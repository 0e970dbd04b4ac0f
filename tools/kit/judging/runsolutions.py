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
import collections
import hashlib
import concurrent.futures
import dataclasses
import os
import sys
import tempfile
import threading
import time
from fractions import Fraction
from typing import NoReturn, Optional

from kit.common import cli, runner, signals
from kit.common.packageformat import MEMORY_MIB, MIB
from kit.judging import compiling, judging, solutions
from kit.judging.expectations import ExpectationError, Expectations, Rule, Run, broken_rules, time_bounds
from kit.judging.judging import Measured, RunResult, mebibytes
from kit.judging.matrix import Cell, Column, colour_wanted, matrix_lines
from kit.common.output import FAILED, emit, end_progress, error, fail, finish_output, progress, shown
from kit.judging.report import Report, ReportError, ReportTest, render
from kit.judging.selection import SelectionError, select
from kit.testset.testfolder import Test, TestFolder, is_problem_folder, read_test_folder
from kit.judging.timelimit import Decision, Timing, TimingError, check_limit, choose_limit, decimal_text, exact
from kit.judging.timelimit import NO_LOWER, timing_from_problem
from kit.common.verdicts import Verdict
from kit.common.yamlfiles import YamlError, load_file
from kit.judging.timelimitfile import TimeLimitFileError, write_time_limit

# A run without a given time limit may go on this long: enough to measure a time_limit_exceeded
# solution against limits up to TIME_CAP / 1.5 (6.7 s), while a hopeless one costs 10 s a test.
TIME_CAP = 10.0
# A limit that is recorded (--write-time-limit, make-package) is chosen once: its runs may go on long
# enough to show a time_limit_exceeded solution too slow for limits up to 20 s.
RECORDING_TIME_CAP = 30.0
PROGRESS_TICK = 0.5  # seconds between rewrites of the progress line
SUBMISSIONS = "submissions"
YAML = "submissions.yaml"

Measures = dict[str, dict[str, Measured]]  # by solution path, then test name


@dataclasses.dataclass(frozen=True)
class Solution:
    path: str
    name: str  # its path under submissions/, or its folder and file name: what rules and reports use
    rules: tuple[Rule, ...]


def submission_name(path: str) -> tuple[str, Optional[str]]:
    """The solution's name for rules and reports, and the submissions/ tree it lies in (if any)."""
    full = os.path.abspath(path)
    folder = os.path.dirname(full)
    while os.path.dirname(folder) != folder:
        if os.path.basename(folder) == SUBMISSIONS:
            return os.path.relpath(full, folder).replace(os.sep, "/"), folder
        folder = os.path.dirname(folder)
    return solutions.label(path), None


def expectations_of(tree: Optional[str], known: dict[Optional[str], Expectations]) -> Expectations:
    if tree not in known:
        yaml = os.path.join(tree, YAML) if tree else None
        try:
            data = load_file(yaml) if yaml and os.path.exists(yaml) else None
            known[tree] = Expectations(data, shown(yaml) if yaml else YAML)
        except (YamlError, ExpectationError) as problem:
            fail(str(problem))
    return known[tree]


def package_submissions(package: str) -> list[str]:
    """Every program under the package's submissions/, in name order; other files are skipped
    with a warning."""
    tree = os.path.join(package, SUBMISSIONS)
    found = []
    for where, dirs, files in os.walk(tree):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for file in sorted(files):
            path = os.path.join(where, file)
            if file.startswith(".") or where == tree:
                continue  # submissions.yaml and other notes at the top; the format ignores dot files
            if solutions.is_source(path) or (os.access(path, os.X_OK) and os.path.isfile(path)):
                found.append(path)
            else:
                error(f"warning: {shown(path)} is neither a C++ source nor an executable file; not judged")
    if not found:
        fail(f"{shown(tree)} holds no solutions")
    return found


def build_all(paths: list[str], folder: str, limits: compiling.CompileLimits) -> dict[str, list[str] | None]:
    """The command of each solution, or None where its source does not compile under limits."""
    commands: dict[str, list[str] | None] = {}
    if any(solutions.is_source(path) for path in paths):
        progress("compiling")
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        futures = {pool.submit(solutions.command_for, path, folder, limits): path for path in paths}
        for future in concurrent.futures.as_completed(futures):
            path = futures[future]
            try:
                commands[path] = future.result()
            except solutions.CompileError as problem:
                problem.report(path)
                commands[path] = None
    return commands


class RunProgress:
    """The progress line on a terminal while runs go on: runs done, and the run that has gone
    on longest (its solution, test and elapsed seconds), rewritten twice a second."""

    def __init__(self, total: int) -> None:
        self.total, self.done = total, 0
        self.running: dict[tuple[str, str], float] = {}  # (solution, test): when it started
        self.lock = threading.Lock()
        self.stopped = threading.Event()
        self.ticker: Optional[threading.Thread] = None
        if sys.stderr is not None and sys.stderr.isatty():
            self.ticker = threading.Thread(target=self.tick, daemon=True)
            self.ticker.start()

    def tick(self) -> None:
        while not self.stopped.wait(PROGRESS_TICK):
            self.show()

    def show(self) -> None:
        with self.lock:
            text = f"[{self.done}/{self.total}]"
            if self.running:
                (path, test), started = min(self.running.items(), key=lambda entry: entry[1])
                text += f" {solutions.label(path)} on {test}, {time.monotonic() - started:.1f} s"
            progress(shown(text))

    def started(self, path: str, test: str) -> None:
        with self.lock:
            self.running[(path, test)] = time.monotonic()
        self.show()

    def ended(self, path: str, test: str) -> None:
        with self.lock:
            del self.running[(path, test)]
            self.done += 1
        self.show()

    def stop(self) -> None:
        self.stopped.set()
        if self.ticker:
            self.ticker.join()
        end_progress()


def run_all(
    commands: dict[str, list[str] | None],
    tests: list[Test],
    run_limits: runner.SandboxLimits,
    jobs: int,
    scratch: str,
    repeat: int = 1,
) -> Measures:
    """Every solution on every test, one run at a time unless jobs > 1; each run made repeat
    times, keeping the one of least processor time."""
    pairs = [(path, test) for path, command in commands.items() if command for test in tests]
    measures: Measures = {path: {} for path in commands}
    shown_progress = RunProgress(len(pairs))

    def one(pair: tuple[str, Test]) -> Measured:
        path, test = pair
        with open(test.answer, "rb") as answer:
            expected = answer.read()
        if hashlib.sha256(expected).hexdigest() != test.digests[1]:
            changed(test.answer)
        shown_progress.started(path, test.name)
        try:
            # The least processor time of the runs: another program's load only ever adds to it.
            best = None
            for _ in range(repeat):
                measured = judging.measure(commands[path] or [], test.path, expected, run_limits, scratch)
                if measured.run is not None and measured.run.input_digest != test.digests[0]:
                    changed(test.path)
                if measured.run is None:
                    return measured
                if best is None or best.run is None or measured.run.cpu_seconds < best.run.cpu_seconds:
                    best = measured
            assert best is not None
            return best
        finally:
            shown_progress.ended(path, test.name)

    try:
        if jobs == 1:
            for pair in pairs:
                measures[pair[0]][pair[1].name] = one(pair)
        else:
            with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
                futures = {pool.submit(one, pair): pair for pair in pairs}
                try:
                    for future in concurrent.futures.as_completed(futures):
                        pair = futures[future]
                        measures[pair[0]][pair[1].name] = future.result()
                except signals.Interrupted:
                    # The handler has ended the running programs and stopped new ones.
                    pool.shutdown(wait=False, cancel_futures=True)
                    raise
    finally:
        shown_progress.stop()
    return measures


def changed(path: str) -> NoReturn:
    fail(f"{shown(path)} changed while the solutions were judged (its sha-256 differs); judge them again")


def solutions_of(paths: list[str]) -> list[Solution]:
    """Each path with its name and the rules its folder and submissions.yaml give it."""
    known: dict[Optional[str], Expectations] = {}
    judged = []
    for path in paths:
        name, tree = submission_name(path)
        judged.append(Solution(path, name, tuple(expectations_of(tree, known).rules_for(name))))
    return judged


def measure_all(
    paths: list[str],
    tests: list[Test],
    run_limits: runner.SandboxLimits,
    jobs: int,
    folder: TestFolder,
    repeat: int = 1,
) -> tuple[dict[str, list[str] | None], Measures]:
    """Every solution compiled (with the folder's compile limits) and run on every test, each run
    made repeat times: the commands (None: no compile) and the runs."""
    with tempfile.TemporaryDirectory(prefix="run-solutions.") as scratch:
        commands = build_all(paths, scratch, compile_limits_of(folder))
        return commands, run_all(commands, tests, run_limits, jobs, scratch, repeat)


def verdicts_under(
    judged: list[Solution],
    tests: list[Test],
    commands: dict[str, list[str] | None],
    measures: Measures,
    limits: judging.Limits,
    whole_set: bool = True,
) -> tuple[dict[str, dict[str, RunResult]], dict[str, list[str]]]:
    """Every run's verdict under the limits, and the rules each solution breaks, by path (on a
    part of the set, the permitted verdicts only)."""
    results = {
        solution.path: {
            name: judging.verdict_of(measured, limits) for name, measured in measures[solution.path].items()
        }
        for solution in judged
    }
    display = display_names(judged)
    broken: dict[str, list[str]] = {}  # by path
    for solution in judged:
        of = results[solution.path]
        if commands[solution.path] is None:
            broken[solution.path] = [f"{display[solution.path]} does not compile"]
        else:
            runs = {
                test.rule_name: Run(of[test.name].verdict, of[test.name].seconds, of[test.name].detail)
                for test in tests
            }
            broken[solution.path] = broken_rules(
                display[solution.path], solution.rules, runs, shown_names(tests), whole_set
            )
    return results, broken


def bound_run(measured: Measured, cap: float) -> Run:
    """What a run puts on the limit's bounds: its processor time, or the wall-clock time of one
    the wall-clock limit ended (it waited rather than computed); a run stopped at the processor
    time cap took the cap or more."""
    run = measured.run
    if run is None:
        return Run(Verdict.AC, 0.0)
    if run.stopped_by == "cpu":
        return Run(Verdict.AC, cap, at_least=True)
    return Run(Verdict.AC, run.wall_seconds if run.stopped_by == "wall" else run.cpu_seconds)


def decide_limit(
    solutions_: list[Solution],
    tests: list[Test],
    measures: Measures,
    given: Optional[Fraction],
    timing: Timing,
    cap: float,
    whole_set: bool = True,
) -> Decision:
    """The limit by the rule; on a part of the set from lower bounds alone, since the test that
    shows a too-slow solution too slow may be one left out."""
    bounds = []
    for solution in solutions_:
        of = measures[solution.path]
        if of:
            runs = {test.rule_name: bound_run(of[test.name], cap) for test in tests}
            found = time_bounds(solution.name, solution.rules, runs, shown_names(tests))
            bounds += [bound for bound in found if whole_set or bound.kind == "lower"]
    return choose_limit(bounds, timing) if given is None else check_limit(given, bounds, timing)


def display_names(judged: list[Solution]) -> dict[str, str]:
    """Each solution's name in the matrix, the legend and the report, by path: its name, or where
    two share one, its path as given, so that no two read alike."""
    counts = collections.Counter(solution.name for solution in judged)
    return {solution.path: solution.name if counts[solution.name] == 1 else solution.path for solution in judged}


def shown_names(tests: list[Test]) -> dict[str, str]:
    return {test.rule_name: test.name for test in tests}


def cell(result: RunResult, measured: Measured) -> Cell:
    if result.wall is not None:
        return Cell(result.verdict, result.wall, result.peak_bytes, wall=True, detail=result.detail)
    stopped = measured.run is not None and measured.run.stopped_by == "cpu"
    return Cell(result.verdict, result.seconds, result.peak_bytes, at_least=stopped, detail=result.detail)


def outcome(solution: Solution, tests: list[Test], results: dict[str, RunResult], broken: list[str]) -> str:
    """The legend's note: the first failing test, the peak, whether the expectation held."""
    if not results:
        return "does not compile" + ("; not held" if solution.rules else "")
    failing = next((test.name for test in tests if results[test.name].verdict is not Verdict.AC), None)
    got = "AC on every test" if failing is None else f"{results[failing].verdict} on {failing}"
    if failing is not None and results[failing].detail:
        got += f" ({results[failing].detail})"
    peak = max(results.values(), key=lambda run: (run.peak_bytes, not run.peak_is_floor)).peak()
    held = "no expectation" if not solution.rules else "not held" if broken else "held"
    return f"{got}; peak {peak}; {held}"


def check_html_target(path: str) -> None:
    folder = os.path.dirname(os.path.abspath(path))
    if os.path.isdir(path):
        fail(f"--html {shown(path)} is a folder")
    if not os.path.isdir(folder) or not os.access(folder, os.W_OK | os.X_OK):
        fail(f"--html {shown(path)}: cannot write into {shown(folder)}")


def write_html(path: str, page: str) -> None:
    """The report written whole: a temporary file beside it, renamed over it."""
    folder = os.path.dirname(os.path.abspath(path))
    try:
        with tempfile.NamedTemporaryFile(
            "w", encoding="utf-8", dir=folder, prefix="." + os.path.basename(path) + ".", delete=False
        ) as out:
            temporary = out.name
            try:
                out.write(page)
            except BaseException:
                out.close()
                os.remove(temporary)
                raise
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except OSError as problem:
        fail(f"cannot write {shown(path)}: {problem.strerror}")


def read_timing(folder: TestFolder) -> Timing:
    problem = os.path.join(folder.package, "problem.yaml") if folder.package else None
    if problem is None or not os.path.exists(problem):
        return Timing()
    try:
        return timing_from_problem(load_file(problem), shown(problem))
    except (YamlError, TimingError) as problem_error:
        fail(str(problem_error))


def memory_of_problem(folder: TestFolder) -> Optional[int]:
    problem = os.path.join(folder.package, "problem.yaml") if folder.package else None
    if problem is None or not os.path.exists(problem):
        return None
    try:
        limits = load_file(problem)
    except YamlError as problem_error:
        fail(str(problem_error))
    limits = limits.get("limits") if isinstance(limits, dict) else None
    memory = limits.get("memory") if isinstance(limits, dict) else None
    if memory is None:
        return None
    if isinstance(memory, bool) or not isinstance(memory, int) or memory <= 0:
        fail(f"{shown(problem)}: limits.memory must be a whole number of MiB above 0")
    return memory


def compile_limits_of(folder: TestFolder) -> compiling.CompileLimits:
    problem = os.path.join(folder.package, "problem.yaml") if folder.package else None
    if problem is None or not os.path.exists(problem):
        return compiling.CompileLimits()
    try:
        return compiling.limits_of_problem(load_file(problem), shown(problem))
    except (YamlError, compiling.CompileLimitsError) as problem_error:
        fail(str(problem_error))


def parse_options() -> argparse.Namespace:
    parser = cli.parser(__doc__.splitlines()[0])
    parser.add_argument("tests", metavar="TESTS")
    parser.add_argument("solutions", metavar="SOLUTION", nargs="*")
    parser.add_argument(
        "--time-limit",
        type=cli.positive_float,
        metavar="SECONDS",
        help="the time limit to check against the rule (default: problem.yaml's, else chosen by the rule)",
    )
    parser.add_argument(
        "--time-cap",
        type=cli.positive_float,
        default=None,
        metavar="SECONDS",
        help=f"processor time a run may take while the limit is chosen (default: {TIME_CAP:g}; "
        f"{RECORDING_TIME_CAP:g} with --write-time-limit)",
    )
    parser.add_argument(
        "--memory-limit",
        type=cli.positive_int,
        metavar="MIB",
        help=f"address space per run (default: problem.yaml's, else {MEMORY_MIB})",
    )
    parser.add_argument(
        "--jobs",
        type=cli.positive_int,
        default=1,
        metavar="N",
        help="runs at once (default: 1; more disturb the times)",
    )
    parser.add_argument(
        "--repeat",
        type=cli.positive_int,
        default=1,
        metavar="N",
        help="run each solution on each test N times and keep the least processor time (default: 1)",
    )
    parser.add_argument(
        "--tests",
        dest="tests_selected",
        metavar="SELECTION",
        help="run a part of the set only: sample, 05, 03-07,12, secret/* (numbers are secret tests')",
    )
    parser.add_argument("--html", metavar="FILE", help="also write the report as one self-contained HTML page")
    cli.add_sandbox_option(parser)
    parser.add_argument(
        "--write-time-limit",
        action="store_true",
        help="TESTS being a problem folder: choose the limit by the rule anew and write it into its problem.yaml",
    )
    options = parser.parse_args()
    if options.write_time_limit and options.time_limit is not None:
        parser.error("--write-time-limit chooses the limit by the rule; --time-limit gives one")
    if options.write_time_limit and options.tests_selected is not None:
        parser.error("--write-time-limit chooses the limit from the whole set; --tests runs a part of it")
    return options


def main() -> None:
    options = parse_options()
    if options.html:
        check_html_target(options.html)
    folder = read_test_folder(options.tests)
    tests = folder.tests
    if options.tests_selected is not None:
        try:
            tests = select(folder.tests, options.tests_selected)
        except SelectionError as problem:
            fail(f"--tests {shown(str(problem))}")
    whole_set = len(tests) == len(folder.tests)
    timing = read_timing(folder)
    if options.solutions:
        # One run per file, however it is named.
        by_file: dict[str, str] = {}
        for path in options.solutions:
            by_file.setdefault(os.path.realpath(path), path)
        paths = list(by_file.values())
    elif folder.package:
        paths = package_submissions(folder.package)
    else:
        fail("name a SOLUTION (only a package's or problem folder's own submissions/ are found without one)")
    for path in paths:
        solutions.check_solution(path)
    judged = solutions_of(paths)

    problem_yaml = os.path.join(folder.package, "problem.yaml") if folder.package else None
    if options.write_time_limit and (problem_yaml is None or not is_problem_folder(options.tests)):
        fail(f"--write-time-limit: {shown(options.tests)} is not a problem folder (problem.yaml and tests.txt)")
    given = exact(options.time_limit) if options.time_limit is not None else timing.time_limit
    if options.write_time_limit:
        given = None  # chosen anew, also over the limit written before
    if given is None and not any(rule.bound == "lower" for solution in judged for rule in solution.rules):
        fail("no solution bounds the time limit from below (one in accepted/, for example): give --time-limit")
    memory = options.memory_limit or memory_of_problem(folder) or MEMORY_MIB
    output = judging.output_limit(os.path.getsize(test.answer) for test in tests)
    if given is not None:
        run_limits = judging.Limits(float(given), memory, output).for_runner()
        source = "" if options.time_limit is not None else " (problem.yaml)"
        running = (
            f"time limit {decimal_text(given)} s{source} of processor time (wall clock {run_limits.wall_seconds:g} s)"
        )
    else:
        cap = options.time_cap or (RECORDING_TIME_CAP if options.write_time_limit else TIME_CAP)
        run_limits = runner.SandboxLimits(cap, judging.wall_limit(cap), memory * MIB, output)
        running = f"runs capped at {cap:g} s of processor time (--time-cap) until the limit is chosen"

    judging.settle_sandbox(options.no_sandbox)
    signals.on_signals(runner.stop_running_programs)
    try:
        commands, measures = measure_all(paths, tests, run_limits, options.jobs, folder, options.repeat)
    except signals.Interrupted as interrupted:
        end_progress()
        error("interrupted")
        sys.exit(signals.exit_status_for(interrupted.number))

    decision = decide_limit(judged, tests, measures, given, timing, run_limits.cpu_seconds, whole_set)
    # Without a limit that satisfies the rule, the verdicts are those under the cap.
    limit = decision.limit if decision.limit is not None else Fraction(run_limits.cpu_seconds)
    limits = judging.Limits(float(limit), memory, output)
    results, broken = verdicts_under(judged, tests, commands, measures, limits, whole_set)
    display = display_names(judged)
    columns = [
        Column(
            display[solution.path],
            {name: cell(result, measures[solution.path][name]) for name, result in results[solution.path].items()},
            outcome(solution, tests, results[solution.path], broken[solution.path]),
        )
        for solution in judged
    ]

    of_set = f"{len(tests)} tests" if whole_set else f"{len(tests)} of {len(folder.tests)} tests"
    emit(f"{of_set} of {shown(options.tests)}; {running}; memory limit {memory} MiB, output limit {mebibytes(output)}")
    if not whole_set:
        emit(
            f"note: a part of the set (--tests {shown(options.tests_selected)}): only permitted verdicts are "
            "judged, and only the slowest runs bound the time limit (a test left out may be the one a verdict needs)"
        )
    for note in judging.sandbox_notes(run_limits):
        emit(note)
    if options.jobs > 1:
        emit(f"note: {options.jobs} runs at once, so the times are less exact than one run at a time")
    if options.repeat > 1:
        emit(f"note: each time is the least of {options.repeat} runs (--repeat)")
    emit()
    for line in matrix_lines([test.name for test in tests], columns, colour_wanted(sys.stdout)):
        emit(line)
    emit()
    emit(shown(decision.line))
    if decision.limit is None and given is None:
        emit(f"the verdicts above are judged against the cap of {limit} s")
    if options.html:
        report = Report(
            f"run-solutions: {os.path.basename(os.path.abspath(options.tests))}",
            [ReportTest(test.name, os.path.getsize(test.path), test.picture, test.made_by) for test in tests],
            columns,
            {display[path]: lines for path, lines in broken.items() if lines},
            decision.limit,
            timing,
            decision.line,
        )
        try:
            page = render(report)
        except ReportError as problem:
            fail(str(problem))
        write_html(options.html, page)
        emit(f"wrote {shown(options.html)}")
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
        if status or decision.limit is None:
            error(f"{shown(problem_yaml)} is left as it was: no limit to write while the rules above break")
        else:
            try:
                write_time_limit(problem_yaml, decision.limit, decision.line)
            except (OSError, TimeLimitFileError) as problem:
                why = getattr(problem, "strerror", None) or problem
                fail(f"cannot write the time limit into {shown(problem_yaml)}: {why}")
            emit(f"wrote limits.time_limit: {decimal_text(decision.limit)} into {shown(problem_yaml)}")
            finish_output()
    sys.exit(status)
