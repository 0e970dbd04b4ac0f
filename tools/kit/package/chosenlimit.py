"""A package's submissions judged on its tests in the sandbox as run-solutions judges them, and its
time limit: chosen by the format's rule when problem.yaml gives none, else checked by it.

A problem folder's runs that run-solutions or make-package recorded (kit.judging.records) are taken
where the source and the test are those they ran; only the other runs are made, and recorded.

A quick package's submissions are the kit's own, written for other tests: one whose folder's
rule does not hold on these tests (a time_limit_exceeded one that is fast enough, say) is left
out rather than shipped with an expectation that a judge would find broken.
"""

from __future__ import annotations

import dataclasses
import os
from fractions import Fraction

from kit import sandbox
from kit.judging import judging
from kit.judging.bounds import Bound, Side
from kit.common.output import FAILED
from kit.common.standardoutput import emit
from kit.common.failure import Failure
from kit.common.problemyaml import Problem
from kit.judging.batch import RECORDING_TIME_CAP, Measures, Solution, bounds_with_runs, package_submissions
from kit.judging.batch import solutions_of, times_of, verdicts_under
from kit.judging.expectations import Expectations
from kit.judging.records import record_runs, recorded_runs
from kit.package.legacy import legacy_place
from kit.judging.running import Commands
from kit.judging.schedule import Plan, measure_all
from kit.testset.testfolder import Test, read_test_folder
from kit.judging.timelimit import Decision, TimeRule


@dataclasses.dataclass(frozen=True)
class Recorded:
    """Where a problem folder's recorded runs are, and what makes a package's run the same as one:
    each submission's source in the folder (where the package ships it as it is), each test's
    digests as make-tests made it (its stream is the package's; its answer differs at most by the
    final line feed, which the comparison of tokens does not see), and those answers' sizes."""

    problem: str
    sources: dict[str, str]  # a submission's name under submissions/: its source in the problem folder
    digests: dict[str, tuple[str, str]]  # a test's rule name: the sha-256 of its stream and answer
    answer_sizes: tuple[int, ...]


def _reused(
    recorded: Recorded | None, judged: list[Solution], tests: list[Test], memory_mib: int, output: int
) -> Measures:
    """The recorded runs of each solution, by path and test name."""
    if recorded is None:
        return {}
    runs = recorded_runs(
        recorded.problem, recorded.sources, _as_made(recorded, tests), memory_mib * judging.MIB, output
    )
    found: Measures = {}
    for solution in judged:
        for test in tests:
            run = runs.get((solution.name, test.rule_name))
            if run is not None:
                found.setdefault(solution.path, {})[test.name] = run
    return found


def _as_made(recorded: Recorded, tests: list[Test]) -> list[Test]:
    """The tests as make-tests made them, which is what a recorded run was keyed by."""
    return [dataclasses.replace(test, digests=recorded.digests[test.rule_name]) for test in tests]


def _measured(
    paths: list[str],
    tests: list[Test],
    problem: Problem,
    package: str,
    output: int,
    plan: Plan | None,
    reused: Measures,
    given: Fraction | None = None,
) -> tuple[Commands, Measures]:
    """Every solution's runs: those reused, the others made one at a time under a generous cap
    (with the plan's cap fitting only where nothing is reused; with a given limit, long enough to
    judge under it and to show a too-slow run as slow as the rule asks), the solutions that miss
    the same tests run together on those."""

    def named(path: str) -> str:  # as the problem folder names it, not the staging folder
        return os.path.relpath(path, package)

    cap = sandbox.SandboxLimits(
        RECORDING_TIME_CAP, judging.wall_limit(RECORDING_TIME_CAP), problem.memory_mib * judging.MIB, output
    )
    if given is not None:
        seconds = max(float(given) * judging.SLACK_FACTOR, float(TimeRule(problem.timing).too_slow_from(given)))
        cap = judging.Limits(float(given), problem.memory_mib, output, cap_seconds=seconds).for_runner()
    commands: Commands = {path: sandbox.Program(path) for path in reused}  # compiled when they were made
    measures: Measures = {path: dict(runs) for path, runs in reused.items()}
    missing: dict[tuple[str, ...], list[str]] = {}
    for path in paths:
        lacking = tuple(test.name for test in tests if test.name not in reused.get(path, {}))
        if lacking:
            missing.setdefault(lacking, []).append(path)
    for lacking, group in missing.items():
        made = measure_all(
            group,
            [test for test in tests if test.name in lacking],
            cap,
            1,
            problem,
            named=named,
            plan=None if reused else plan,
        )
        commands.update(made.commands)
        for path in group:
            measures.setdefault(path, {}).update(made.measures[path])
    return commands, measures


def _keep(
    recorded: Recorded | None,
    judged: list[Solution],
    tests: list[Test],
    measures: Measures,
    reused: Measures,
    memory_mib: int,
    output: int,
) -> None:
    """The runs made here kept in the problem folder's record, for the next run of make-package
    or of another tool."""
    if recorded is None:
        return
    by_name = {test.name: test for test in _as_made(recorded, tests)}
    made = [
        (solution.name, recorded.sources[solution.name], by_name[name], run)
        for solution in judged
        if solution.name in recorded.sources
        for name, run in measures.get(solution.path, {}).items()
        if name not in reused.get(solution.path, {})
    ]
    if made:
        record_runs(recorded.problem, made, memory_mib * judging.MIB, output)


def _limit(
    judged: list[Solution], tests: list[Test], measures: Measures, rule: TimeRule, given: Fraction | None
) -> tuple[Decision, Fraction]:
    """The limit chosen, or the given one checked; Failure where none satisfies the rule."""
    sides = (Side.LOWER, Side.UPPER)
    if given is not None:
        return rule.check(given, _bounds(judged, tests, measures, sides)), given
    decision = _decide(judged, tests, measures, rule, sides)
    if decision.limit is None:
        raise Failure(f"{decision.line}; give problem.yaml a time limit, or change the submissions", FAILED)
    return decision, decision.limit


@dataclasses.dataclass(frozen=True)
class Chosen:
    limit: Fraction
    line: str  # run-solutions' line: the limit and the figures it comes from
    left_out: list[str]  # submissions (paths under submissions/) a quick package leaves out
    broken: list[str]  # the rules the shipped submissions break under the limit, or the limit breaks
    legacy_broken: list[str]  # the same for the legacy package, whose folders alone give the rules


def _bounds(solutions: list[Solution], tests: list[Test], measures: Measures, sides: tuple[Side, ...]) -> list[Bound]:
    found = bounds_with_runs(solutions, tests, times_of(measures))
    return [bound for bound, _ in found if bound.side in sides]


def _decide(
    solutions: list[Solution], tests: list[Test], measures: Measures, rule: TimeRule, sides: tuple[Side, ...]
) -> Decision:
    return rule.choose(_bounds(solutions, tests, measures, sides), settle=False)  # make-package has no --time-cap


def choose_package_limit(
    package: str, problem: Problem, quick: bool, given: Fraction | None = None, recorded: Recorded | None = None
) -> Chosen:
    """Judges the package's submissions on its tests under a generous cap, one run at a time, and
    chooses the limit, or checks the given one by the rule; then judges every submission under
    the limit. A quick package first leaves out the kit's submissions whose rule does not hold on
    its tests. Raises Failure when no limit satisfies the rule; a given limit that breaks it is
    among the broken rules."""
    rule, memory = TimeRule(problem.timing), problem.memory_mib
    tests = read_test_folder(package).tests
    paths = package_submissions(package, lambda path: os.path.relpath(path, package))
    judged = solutions_of(paths)
    output = judging.output_limit(recorded.answer_sizes if recorded else (os.path.getsize(t.answer) for t in tests))
    judging.settle_sandbox(False)
    reused = _reused(recorded, judged, tests, memory, output)
    # One run at a time; without a given limit, the runs past the lower side capped at what can matter.
    plan = Plan(judged, None, rule, alone_times=1) if given is None else None
    commands, measures = _measured(paths, tests, problem, package, output, plan, reused, given)
    _keep(recorded, judged, tests, measures, reused, memory, output)
    left_out: list[str] = []
    if quick:
        # The limit the lower bounds ask for; then every submission judged under it, a fast
        # time_limit_exceeded one measured against the margin the rule wants too.
        first = given if given is not None else _decide(judged, tests, measures, rule, (Side.LOWER,)).limit
        if first is not None:
            _, broken = verdicts_under(judged, tests, commands, measures, judging.Limits(float(first), memory, output))
            for solution in judged:
                too_close = rule.too_close(first, _bounds([solution], tests, measures, (Side.UPPER,)))
                if broken[solution.path] or too_close:
                    left_out.append(solution.name)
        judged = [solution for solution in judged if solution.name not in left_out]
    # A reused run stopped at a cap may settle less than a run made here: where the limit it leaves
    # cannot be chosen, or its cap lies below the limit's margin, its solution is run again.
    capped = {path for path, runs in reused.items() if any(run.time.at_least for run in runs.values())}
    try:
        decision, limit = _limit(judged, tests, measures, rule, given)
        unsettled = [
            path for path in capped if any(run.cap < rule.too_slow_from(limit) for run in reused[path].values())
        ]
    except Failure:
        if not capped:
            raise
        unsettled = sorted(capped)
    if unsettled:
        made_commands, made_measures = _measured(unsettled, tests, problem, package, output, None, {}, given)
        commands.update(made_commands)
        measures.update(made_measures)
        _keep(recorded, [s for s in judged if s.path in unsettled], tests, made_measures, {}, memory, output)
        decision, limit = _limit(judged, tests, measures, rule, given)
    if decision.holds:
        emit(decision.line)  # else it is among the broken rules
    limits = judging.Limits(float(limit), memory, output)
    against_rule = [] if decision.holds else [decision.line]
    breaking = [
        line for lines in verdicts_under(judged, tests, commands, measures, limits)[1].values() for line in lines
    ]
    in_legacy = legacy_solutions(judged)
    legacy = [
        line for lines in verdicts_under(in_legacy, tests, commands, measures, limits)[1].values() for line in lines
    ]
    return Chosen(limit, decision.line, left_out, against_rule + breaking, against_rule + legacy)


def legacy_solutions(judged: list[Solution]) -> list[Solution]:
    """The solutions the legacy package ships, each named as it ships it and with the rules its
    folder there gives (legacy readers read no submissions.yaml)."""
    names = [solution.name for solution in judged]
    folders_only = Expectations(None)
    shipped = []
    for solution in judged:
        place, _ = legacy_place(solution.name, names)
        if place is not None:
            shipped.append(Solution(solution.path, place, tuple(folders_only.rules_for(place))))
    return shipped
