"""The solutions of a run over a test folder: their names and expectations, compiled in the
sandbox, run on every test (optionally a part of the set, repeated), their verdicts and the time
limit the rule gives. run-solutions prints and reports them; make-package chooses its limit by them.
"""

import collections
import concurrent.futures
import dataclasses
import os
from fractions import Fraction
from typing import Callable, Mapping, Optional

from kit.common import languages
from kit.sandbox import compiling
from kit.judging import judging, solutions
from kit.judging.bounds import Bound, Side, Time
from kit.judging.expectations import ExpectationError, Expectations, Rule, broken_rules, time_bounds
from kit.judging.judging import Run
from kit.common.failure import Failure, warning
from kit.common.output import progress, shown
from kit.judging.running import Commands, Pair
from kit.testset.testfolder import Test
from kit.judging.timelimit import Decision, TimeRule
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


def times_of(measures: Measures) -> dict[Pair, Time]:
    """What each run puts on the limit's bounds, by (solution path, test name)."""
    return {(path, name): run.time for path, of in measures.items() for name, run in of.items()}


def bounds_with_runs(
    solutions_: list[Solution],
    tests: list[Test],
    times: Mapping[Pair, Time],
    whole_set: bool = True,
    alone: Optional[Mapping[Pair, bool]] = None,
) -> list[tuple[Bound, Pair]]:
    """The bounds on the limit from these times, each with the run it comes from; on a part of the
    set the lower bounds alone, since the test that shows a too-slow solution too slow may be one
    left out."""
    found = []
    for solution in solutions_:
        of = {
            test.rule_name: times[(solution.path, test.name)] for test in tests if (solution.path, test.name) in times
        }
        if not of:
            continue  # it did not compile
        named = {test.rule_name: test.name for test in tests}
        for bound in time_bounds(solution.name, solution.rules, of):
            if whole_set or bound.side is Side.LOWER:
                pair = (solution.path, named[bound.test])
                if alone is not None and not alone.get(pair, True):
                    bound = dataclasses.replace(bound, side_by_side=True)
                found.append((bound, pair))
    return found


def decide_limit(
    solutions_: list[Solution],
    tests: list[Test],
    measures: Measures,
    given: Optional[Fraction],
    rule: TimeRule,
    whole_set: bool = True,
) -> Decision:
    """The limit by the rule from the runs' times (see bounds_with_runs)."""
    alone = {(path, name): run.alone for path, of in measures.items() for name, run in of.items()}
    bounds = [bound for bound, _ in bounds_with_runs(solutions_, tests, times_of(measures), whole_set, alone)]
    return rule.decide(bounds, given)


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
    return f"{got}{by_group(tests, results)}; peak {peak}; {held}"


def by_group(tests: list[Test], results: dict[str, Run]) -> str:
    """Where the set has groups, each group's verdicts: " (by group: small AC, large TLE 5/8)", a
    group's most frequent verdict other than AC with how many of its tests got it."""
    groups: dict[str, list[Verdict]] = {}
    for test in tests:
        if test.group is not None and test.name in results:
            groups.setdefault(test.group, []).append(results[test.name].verdict)
    if not groups:
        return ""
    parts = []
    for group, verdicts in groups.items():
        failed = collections.Counter(verdict for verdict in verdicts if verdict is not Verdict.AC)
        if not failed:
            parts.append(f"{group} AC")
        else:
            verdict, count = failed.most_common(1)[0]
            parts.append(f"{group} {verdict} {count}/{len(verdicts)}")
    return " (by group: " + ", ".join(parts) + ")"
