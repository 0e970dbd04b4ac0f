"""The order a judging's runs are made in, and the caps they are made under.

Without a given limit, the runs of the lower bounds (the accepted side) go first, at once, and
their extremes are measured alone (kit.judging.alone); the limit's range then known, every other
run stops at what can matter: the largest limit the lower side allows plus one time_resolution,
times time_limit_to_tle, times LOAD_MARGIN for the load (a too-slow run past it is too slow under
any limit the lower side allows). --time-cap fixes the cap instead. The largest tests, likely the
longest runs, start first. Last, what can still change the outcome is measured alone. A short
processor benchmark is made before the runs, when the first run is measured alone, and after.
"""

from __future__ import annotations

import dataclasses
import os
from dataclasses import dataclass, field
from fractions import Fraction
from typing import Callable, Mapping, Optional

from kit import sandbox
from kit.common.problemyaml import Problem
from kit.judging.alone import ALONE_TIMES, LOAD_MARGIN, Stability, alone_count, merged, stability, to_measure_alone
from kit.judging.batch import Measures, Solution, bound_on, bounds_with_runs, build_all
from kit.judging.bounds import Side, Time
from kit.judging.judging import Run, wall_limit
from kit.judging.running import Commands, Pair, run_pairs
from kit.judging.speed import Speed
from kit.judging.timelimit import Decision, TimeRule, decimal_text, extremes
from kit.sandbox import compiling
from kit.testset.testfolder import Test
from kit.common.scratch import temporary_folder


@dataclass(frozen=True)
class Schedule:
    """What the runs decide: the solutions and their rules, the limit given (None: chosen), the
    rule, and how the runs that decide it are measured."""

    judged: list[Solution]
    given: Optional[Fraction]
    rule: TimeRule
    whole_set: bool = True
    alone_times: int = ALONE_TIMES
    fit_cap: bool = True  # cap the runs past the lower side at what can matter


@dataclass
class Judged:
    """A judging's runs: the commands (None: no compile), the runs by solution path and test name,
    the machine's speed, how the limit's deciding runs agree, and the fitted cap's words."""

    commands: Commands
    measures: Measures
    speed: Speed
    stability: Optional[Stability] = None
    cap_line: str = ""
    alone: set[Pair] = field(default_factory=set)  # the runs made at once and measured again alone


def _decider(
    schedule: Schedule, tests: list[Test], lower_only: bool = False
) -> Callable[[Mapping[Pair, Time]], Decision]:
    def decide(times: Mapping[Pair, Time]) -> Decision:
        found = bounds_with_runs(schedule.judged, tests, times, schedule.whole_set)
        bounds = [bound for bound, _ in found if not lower_only or bound.side is Side.LOWER]
        return schedule.rule.decide(bounds, schedule.given)

    return decide


def _fitted_cap(schedule: Schedule, found: Optional[Stability], decision: Decision, cap: float) -> tuple[float, str]:
    """The cap of the runs past the lower side, and the words that say how it was set."""
    limits = [limit for limit in (found.limits if found else ()) + (decision.limit,) if limit is not None]
    if not limits:
        return cap, ""
    timing = schedule.rule.timing
    largest = max(limits)
    fitted = (largest + timing.time_resolution) * timing.time_limit_to_tle * LOAD_MARGIN
    if fitted >= cap:
        return cap, ""
    line = (
        f"note: the lower bounds' runs made first; the others capped at {decimal_text(fitted)} s: the largest limit "
        f"they allow ({decimal_text(largest)} s) plus one time_resolution, x time_limit_to_tle "
        f"{decimal_text(timing.time_limit_to_tle)}, x {decimal_text(LOAD_MARGIN)} for the load"
    )
    return float(fitted), line


def measure_all(
    paths: list[str],
    tests: list[Test],
    run_limits: sandbox.SandboxLimits,
    jobs: int,
    problem: Problem | None,
    repeat: int = 1,
    named: Callable[[str], str] = str,
    schedule: Optional[Schedule] = None,
) -> Judged:
    """Every solution compiled (with problem.yaml's compile limits) and run on every test, each
    run made repeat times, jobs at once; with a schedule, in the order above, and the runs that can
    change the outcome measured alone. A message names a solution as named gives it."""
    by_name = {test.name: test for test in tests}
    sizes = {test.name: os.path.getsize(test.path) for test in tests}
    with temporary_folder("run-solutions.") as scratch:
        commands = build_all(paths, scratch, compiling.limits_of(problem), named)
        speed = Speed()
        speed.measure("before")
        pairs = [(path, test.name) for path, command in commands.items() if command for test in tests]
        pairs.sort(key=lambda pair: -sizes[pair[1]])  # a stable sort: the solutions' order within a size
        runs: dict[Pair, Run] = {}
        made_under: dict[Pair, sandbox.SandboxLimits] = {}

        def make(chosen: list[Pair], limits: sandbox.SandboxLimits) -> None:
            made = run_pairs(commands, [(path, by_name[name]) for path, name in chosen], limits, jobs, scratch, repeat)
            runs.update(zip(chosen, made))
            made_under.update((pair, limits) for pair in chosen)

        def again(pair: Pair, count: int) -> list[Run]:
            if "alone" not in speed.figures:
                speed.measure("alone")
            path, name = pair
            return run_pairs(commands, [(path, by_name[name])] * count, made_under[pair], 1, scratch, repeat, "alone")

        if schedule is None:
            make(pairs, run_limits)
            speed.measure("after")
            return Judged(commands, _by_solution(commands, runs), speed)
        sides = {(solution.path, test.name): bound_on(solution, test) for solution in schedule.judged for test in tests}
        alone: set[Pair] = set()
        cap_line = ""
        if schedule.given is None and schedule.fit_cap:
            make([pair for pair in pairs if sides.get(pair) is Side.LOWER], run_limits)
            alone |= _measure_alone(schedule, tests, runs, sides, again, lower_only=True)
            decide_lower = _decider(schedule, tests, lower_only=True)
            lower = stability(runs, decide_lower, schedule.alone_times)
            decision = decide_lower({pair: run.time for pair, run in runs.items()})
            cap, cap_line = _fitted_cap(schedule, lower, decision, run_limits.cpu_seconds)
            capped = dataclasses.replace(run_limits, cpu_seconds=cap, wall_seconds=wall_limit(cap))
            make([pair for pair in pairs if pair not in runs], capped)
        else:
            make(pairs, run_limits)
        alone |= _measure_alone(schedule, tests, runs, sides, again, lower_only=False)
        speed.measure("after")
        found = stability(runs, _decider(schedule, tests), schedule.alone_times)
        return Judged(commands, _by_solution(commands, runs), speed, found, cap_line, alone)


def _measure_alone(
    schedule: Schedule,
    tests: list[Test],
    runs: dict[Pair, Run],
    sides: Mapping[Pair, Optional[Side]],
    again: Callable[[Pair, int], list[Run]],
    lower_only: bool,
) -> set[Pair]:
    """The runs that can change the outcome measured alone (again(pair, count) makes them), round
    by round until none is left (kit.judging.alone); the runs made at once that were."""
    decide = _decider(schedule, tests, lower_only)
    made_at_once: set[Pair] = set()
    while True:
        times = {pair: run.time for pair, run in runs.items()}
        decision = decide(times)
        found = bounds_with_runs(schedule.judged, tests, times, schedule.whole_set)
        found = [(bound, pair) for bound, pair in found if not lower_only or bound.side is Side.LOWER]
        limit = decision.limit
        slowest, _ = extremes([bound for bound, _ in found])
        if limit is None and schedule.given is None and slowest is not None and not slowest.at_least:
            limit = schedule.rule.limit_for(slowest.seconds)  # the limit the lower side asks for
        wanted = to_measure_alone(runs, found, limit, decision.holds, schedule.rule, schedule.alone_times, lower_only)
        if not wanted:
            return made_at_once
        for pair, count in wanted.items():
            if not runs[pair].alone:
                made_at_once.add(pair)
            runs[pair] = merged(runs[pair], again(pair, count), sides.get(pair))


def _by_solution(commands: Commands, runs: Mapping[Pair, Run]) -> Measures:
    measures: Measures = {path: {} for path in commands}
    for (path, name), run in runs.items():
        measures[path][name] = run
    return measures


def alone_total(measures: Measures) -> int:
    """The runs measured alone, counting each once however many times."""
    return sum(1 for of in measures.values() for run in of.values() if alone_count(run))
