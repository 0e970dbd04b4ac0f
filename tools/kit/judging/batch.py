"""The solutions of a run over a test folder: their names and expectations, compiled in the
sandbox, run on every test (optionally a part of the set, repeated), their verdicts and the time
limit the rule gives. run-solutions prints and reports them; make-package chooses its limit by them.
"""

import collections
import hashlib
import concurrent.futures
import dataclasses
import os
import tempfile
import time
from fractions import Fraction
from typing import Callable, NoReturn, Optional

from kit import sandbox
from kit.common import languages, parallel, signals
from kit.sandbox import Program, compiling
from kit.judging import judging, solutions
from kit.judging.alone import to_measure_alone
from kit.judging.bounds import Side, Time
from kit.judging.expectations import ExpectationError, Expectations, Rule, broken_rules, time_bounds
from kit.judging.judging import Run
from kit.common.failure import Failure, warning
from kit.common.output import progress, shown
from kit.common.ticker import Ticker
from kit.testset.testfolder import Test
from kit.judging.timelimit import Decision, TimeRule
from kit.common.problemyaml import Problem
from kit.common.verdicts import Verdict
from kit.common.yamlfiles import YamlError, load_file
from kit.common import sourcefiles


# A run without a given time limit may go on this long: enough to measure a time_limit_exceeded
# solution against limits up to TIME_CAP / 1.5 (6.6 s), while a hopeless one costs 10 s a test.
TIME_CAP = 10.0
# A limit that is recorded (--write-time-limit, make-package) is chosen once: its runs may go on long
# enough to show a time_limit_exceeded solution too slow for limits up to 20 s.
RECORDING_TIME_CAP = 30.0
SUBMISSIONS = "submissions"
YAML = "submissions.yaml"

Measures = dict[str, dict[str, Run]]  # by solution path, then test name
Pair = tuple[str, str]  # a solution's path and a test's name
Commands = dict[str, Optional[Program]]  # what runs each solution, by path; None: it does not compile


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
            raise Failure(str(problem))
    return known[tree]


def package_submissions(
    package: str, named: Callable[[str], str] = str, limit: int = sourcefiles.SOURCE_LIMIT_BYTES
) -> list[str]:
    """Every source under the package's submissions/, in name order; a file of an ending that
    names no language the kit judges is a usage failure (naming it as named gives it), as judges
    refuse it, and so is what is no regular file within limit bytes (sourcefiles)."""
    tree = os.path.join(package, SUBMISSIONS)
    sourcefiles.check_tree(tree, limit)
    found = []
    for where, dirs, files in os.walk(tree):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for file in sorted(files):
            path = os.path.join(where, file)
            if file.startswith(".") or where == tree:
                continue  # submissions.yaml and other notes at the top; the format ignores dot files
            if languages.of_path(path) is None:
                raise Failure(f"{shown(named(path))}: {languages.UnknownLanguage(path)}")
            found.append(path)
    if not found:
        raise Failure(f"{shown(tree)} holds no solutions")
    return found


def build_all(
    paths: list[str], folder: str, limits: compiling.CompileLimits, named: Callable[[str], str] = str
) -> Commands:
    """The command of each solution, or None where its source does not compile under limits; a
    compile error names the solution as named gives it."""
    commands: Commands = {}
    if any(languages.of_path(path) for path in paths):
        progress("compiling")
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        futures = {pool.submit(solutions.command_for, path, folder, limits): path for path in paths}
        for future in concurrent.futures.as_completed(futures):
            path = futures[future]
            try:
                commands[path] = future.result()
            except solutions.CompileError as problem:
                problem.report(named(path))
                commands[path] = None
    return commands


class RunProgress:
    """The progress line while runs go on: runs done, and the run that has gone on longest (its
    solution, test and elapsed seconds)."""

    def __init__(self, total: int) -> None:
        self.total, self.done = total, 0
        self.running: dict[tuple[str, str], float] = {}  # (solution, test): when it started
        self.ticker = Ticker(self.text)

    def text(self) -> str:
        text = f"[{self.done}/{self.total}]"
        if self.running:
            (path, test), started = min(self.running.items(), key=lambda entry: entry[1])
            text += f" {solutions.label(path)} on {test}, {time.monotonic() - started:.1f} s"
        return shown(text)

    def started(self, path: str, test: str) -> None:
        with self.ticker.lock:
            self.running[(path, test)] = time.monotonic()
        self.ticker.show()

    def ended(self, path: str, test: str) -> None:
        with self.ticker.lock:
            del self.running[(path, test)]
            self.done += 1
        self.ticker.show()

    def stop(self) -> None:
        self.ticker.stop()


def run_all(
    commands: Commands,
    tests: list[Test],
    run_limits: sandbox.SandboxLimits,
    jobs: int,
    scratch: str,
    repeat: int = 1,
    only: Optional[set[Pair]] = None,
) -> Measures:
    """Every solution on every test (only: those runs), one at a time, or jobs at once each on a
    core of its own; each run made repeat times, keeping the one of least processor time."""
    pairs = [
        (path, test)
        for path, command in commands.items()
        if command
        for test in tests
        if only is None or (path, test.name) in only
    ]
    if jobs > 1:  # the largest tests first, likely the longest runs, so that none is left to run last alone
        sizes = {test.name: os.path.getsize(test.path) for test in tests}
        pairs.sort(key=lambda pair: -sizes[pair[1].name])
    measures: Measures = {path: {} for path in commands}
    shown_progress = RunProgress(len(pairs))

    def one(pair: tuple[str, Test]) -> Run:
        path, test = pair
        with open(test.answer, "rb") as answer:
            if hashlib.file_digest(answer, "sha256").hexdigest() != test.digests[1]:
                changed(test.answer)
        shown_progress.started(path, test.rule_name)
        try:
            # The least processor time of the runs: another program's load only ever adds to it.
            best = None
            for _ in range(repeat):
                command = commands[path]
                assert command is not None
                measured = judging.measure(command, test.path, test.answer, run_limits, scratch)
                if measured.facts is not None and measured.facts.input_digest != test.digests[0]:
                    changed(test.path)
                if measured.answer_digest and measured.answer_digest != test.digests[1]:
                    changed(test.answer)
                if measured.facts is None:
                    return measured
                if best is None or measured.seconds < best.seconds:
                    best = measured
            assert best is not None
            return dataclasses.replace(best, alone=jobs == 1)
        finally:
            shown_progress.ended(path, test.rule_name)

    try:
        if jobs == 1:
            for pair in pairs:
                measures[pair[0]][pair[1].name] = one(pair)
        else:
            with concurrent.futures.ThreadPoolExecutor(max_workers=jobs, initializer=parallel.own_cores()) as pool:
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
    raise Failure(f"{shown(path)} changed while the solutions were judged (its sha-256 differs); judge them again")


def solutions_of(paths: list[str]) -> list[Solution]:
    """Each path with its name and the rules its folder and submissions.yaml give it."""
    known: dict[Optional[str], Expectations] = {}
    judged = []
    for path in paths:
        name, tree = submission_name(path)
        expectations = expectations_of(tree, known)
        for note in expectations.lifted_in_vain(name):
            warning(shown(note))
        judged.append(Solution(path, name, tuple(expectations.rules_for(name))))
    return judged


def measure_all(
    paths: list[str],
    tests: list[Test],
    run_limits: sandbox.SandboxLimits,
    jobs: int,
    problem: Problem | None,
    repeat: int = 1,
    named: Callable[[str], str] = str,
    alone: Optional[Callable[[Measures, set[Pair]], set[Pair]]] = None,
) -> tuple[Commands, Measures, set[Pair]]:
    """Every solution compiled (with problem.yaml's compile limits) and run on every test, each
    run made repeat times: the commands (None: no compile), the runs, and the runs measured again
    alone. A message names a solution as named gives it. With jobs > 1, alone(measures, done)
    names the runs to make again one at a time, which replace those made at once, until it names
    none that are not done."""
    with tempfile.TemporaryDirectory(prefix="run-solutions.") as scratch:
        commands = build_all(paths, scratch, compiling.limits_of(problem), named)
        measures = run_all(commands, tests, run_limits, jobs, scratch, repeat)
        done: set[Pair] = set()
        while jobs > 1 and alone is not None and (again := alone(measures, done)):
            for path, of in run_all(commands, tests, run_limits, 1, scratch, repeat, only=again).items():
                measures[path].update(of)
            done |= again
        return commands, measures, done


def verdicts_under(
    judged: list[Solution],
    tests: list[Test],
    commands: Commands,
    measures: Measures,
    limits: judging.Limits,
    whole_set: bool = True,
) -> tuple[dict[str, dict[str, Run]], dict[str, list[str]]]:
    """Every run's verdict under the limits, and the rules each solution breaks, by path (on a
    part of the set, the permitted verdicts only)."""
    results = {
        solution.path: {name: measured.under(limits) for name, measured in measures[solution.path].items()}
        for solution in judged
    }
    display = display_names(judged)
    broken: dict[str, list[str]] = {}  # by path
    for solution in judged:
        of = results[solution.path]
        if commands[solution.path] is None:
            broken[solution.path] = [f"{display[solution.path]} does not compile"]
        else:
            runs = {test.rule_name: of[test.name] for test in tests}
            broken[solution.path] = broken_rules(display[solution.path], solution.rules, runs, whole_set)
    return results, broken


def bound_runs(solution: Solution, tests: list[Test], measures: Measures) -> Optional[dict[str, Time]]:
    """What each of the solution's runs puts on the limit's bounds, by the test's key as rules name
    it; None for a solution that did not compile."""
    of = measures[solution.path]
    return {test.rule_name: of[test.name].time for test in tests} if of else None


def decide_limit(
    solutions_: list[Solution],
    tests: list[Test],
    measures: Measures,
    given: Optional[Fraction],
    rule: TimeRule,
    whole_set: bool = True,
) -> Decision:
    """The limit by the rule; on a part of the set from lower bounds alone, since the test that
    shows a too-slow solution too slow may be one left out."""
    bounds = []
    for solution in solutions_:
        runs = bound_runs(solution, tests, measures)
        if runs is not None:
            found = time_bounds(solution.name, solution.rules, runs)
            bounds += [bound for bound in found if whole_set or bound.side is Side.LOWER]
    return rule.decide(bounds, given)


def runs_to_measure_alone(
    solutions_: list[Solution],
    tests: list[Test],
    measures: Measures,
    given: Optional[Fraction],
    rule: TimeRule,
    done: set[Pair],
    whole_set: bool = True,
) -> set[Pair]:
    """The runs whose times decide the limit (given, or chosen from these measures) or a verdict
    under it, not yet measured alone (kit.judging.alone)."""
    times: dict[Pair, Optional[float]] = {}
    kinds: dict[Pair, Optional[Side]] = {}
    bounds: list[tuple[Pair, Side]] = []
    for solution in solutions_:
        runs = bound_runs(solution, tests, measures)
        if runs is None:
            continue
        of = measures[solution.path]
        for test in tests:
            time = runs[test.rule_name]
            started = of[test.name].facts is not None
            times[(solution.path, test.name)] = None if time.at_least or not started else time.seconds
            kinds[(solution.path, test.name)] = bound_on(solution, test)
        named = {test.rule_name: test.name for test in tests}
        found = time_bounds(solution.name, solution.rules, runs)
        bounds += [
            ((solution.path, named[bound.test]), bound.side) for bound in found if whole_set or bound.side is Side.LOWER
        ]
    limit = decide_limit(solutions_, tests, measures, given, rule, whole_set).limit
    return to_measure_alone(times, bounds, kinds, limit, rule, done)


def display_names(judged: list[Solution]) -> dict[str, str]:
    """Each solution's name in the matrix, the legend and the report, by path: its name, or where
    two share one, its path as given, so that no two read alike."""
    counts = collections.Counter(solution.name for solution in judged)
    return {solution.path: solution.name if counts[solution.name] == 1 else solution.path for solution in judged}


def bound_on(solution: Solution, test: Test) -> Optional[Side]:
    """How the time-limit rule reads the solution's time on the test: a side, or None where no
    rule (or rules of both sides) bound the limit there."""
    kinds = {rule.bound for rule in solution.rules if rule.bound is not None and rule.applies_to(test.rule_name)}
    return kinds.pop() if len(kinds) == 1 else None


def outcome(solution: Solution, tests: list[Test], results: dict[str, Run], broken: list[str]) -> str:
    """The legend's note: the first failing test, the peak, whether the expectation held."""
    if not results:
        return "does not compile" + ("; not held" if solution.rules else "")
    failing = next((test for test in tests if results[test.name].verdict is not Verdict.AC), None)
    got = "AC on every test"
    if failing is not None:
        result = results[failing.name]
        got = f"{result.verdict} on {failing.rule_name}" + (f" ({result.detail})" if result.detail else "")
    peak = max(results.values(), key=lambda run: (run.peak_bytes, not run.peak_is_floor)).peak()
    held = "no expectation" if not solution.rules else "not held" if broken else "held"
    return f"{got}; peak {peak}; {held}"
