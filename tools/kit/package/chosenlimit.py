"""A package's submissions judged on its tests in the sandbox as run-solutions judges them, and its
time limit: chosen by the format's rule when problem.yaml gives none, else checked by it.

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
from kit.judging.schedule import Plan, measure_all
from kit.testset.testfolder import Test, read_test_folder
from kit.judging.timelimit import Decision, TimeRule


@dataclasses.dataclass(frozen=True)
class Chosen:
    limit: Fraction
    line: str  # run-solutions' line: the limit and the figures it comes from
    left_out: list[str]  # submissions (paths under submissions/) a quick package leaves out
    broken: list[str]  # the rules the shipped submissions break under the limit


def _bounds(solutions: list[Solution], tests: list[Test], measures: Measures, sides: tuple[Side, ...]) -> list[Bound]:
    found = bounds_with_runs(solutions, tests, times_of(measures))
    return [bound for bound, _ in found if bound.side in sides]


def _decide(
    solutions: list[Solution], tests: list[Test], measures: Measures, rule: TimeRule, sides: tuple[Side, ...]
) -> Decision:
    return rule.choose(_bounds(solutions, tests, measures, sides), settle=False)  # make-package has no --time-cap


def choose_package_limit(package: str, problem: Problem, quick: bool, given: Fraction | None = None) -> Chosen:
    """Judges the package's submissions on its tests under a generous cap, one run at a time, and
    chooses the limit, or checks the given one by the rule; then judges every submission under
    the limit. A quick package first leaves out the kit's submissions whose rule does not hold on
    its tests. Raises Failure when no limit satisfies the rule; a given limit that breaks it is
    among the broken rules."""
    rule, memory = TimeRule(problem.timing), problem.memory_mib
    folder = read_test_folder(package)
    tests = folder.tests

    def named(path: str) -> str:  # as the problem folder names it, not the staging folder
        return os.path.relpath(path, package)

    paths = package_submissions(package, named)
    judged = solutions_of(paths)
    output = judging.output_limit(os.path.getsize(test.answer) for test in tests)
    cap = sandbox.SandboxLimits(
        RECORDING_TIME_CAP, judging.wall_limit(RECORDING_TIME_CAP), memory * judging.MIB, output
    )
    judging.settle_sandbox(False)
    # One run at a time; without a given limit, the runs past the lower side capped at what can matter.
    plan = Plan(judged, None, rule, alone_times=1) if given is None else None
    made = measure_all(paths, tests, cap, 1, problem, named=named, plan=plan)
    commands, measures = made.commands, made.measures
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
    sides = (Side.LOWER, Side.UPPER)
    if given is None:
        decision = _decide(judged, tests, measures, rule, sides)
        if decision.limit is None:
            raise Failure(f"{decision.line}; give problem.yaml a time limit, or change the submissions", FAILED)
        limit = decision.limit
    else:
        decision, limit = rule.check(given, _bounds(judged, tests, measures, sides)), given
    if decision.holds:
        emit(decision.line)  # else it is among the broken rules
    _, broken = verdicts_under(judged, tests, commands, measures, judging.Limits(float(limit), memory, output))
    against_rule = [] if decision.holds else [decision.line]
    return Chosen(limit, decision.line, left_out, against_rule + [line for lines in broken.values() for line in lines])
