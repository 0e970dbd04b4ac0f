"""Which runs are measured alone, how their measurements are read, and whether the limit is stable."""

import dataclasses
from fractions import Fraction
from typing import Mapping, Optional

import pytest

from kit.common.verdicts import Verdict
from kit.judging.alone import Stability, merged, stability, to_measure_alone
from kit.judging.bounds import Bound, Side, Time
from kit.judging.judging import Run
from kit.judging.timelimit import Decision, TimeRule, Timing
from kit.sandbox import SolutionRun

# ac_to_time_limit 2, time_limit_to_tle 1.5, a step of 0.1 s; the load's margin is 1.25.
RULE = TimeRule(Timing(time_resolution=Fraction(1, 10)))
AC, TLE = Verdict.AC, Verdict.TLE
FACTS = SolutionRun(0, None, None, 0.1, 0, False, 0.2, "stdout", b"", (), None)  # a run that started


def run(seconds: float, alone: bool = False, times: tuple[float, ...] = (), verdict: Verdict = AC) -> Run:
    facts = dataclasses.replace(FACTS, cpu_seconds=seconds)
    return Run(verdict, Time(seconds), alone=alone, times=times, cap=10.0, facts=facts)


def capped() -> Run:
    return Run(TLE, Time(10.0, at_least=True), cap=10.0, facts=FACTS)


def bound(side: Side, pair: tuple[str, str], runs: Mapping[tuple[str, str], Run]) -> tuple[Bound, tuple[str, str]]:
    return Bound(pair[0], side, runs[pair].time, pair[1]), pair


SLOW_AC, FAST_AC, TOO_SLOW, NEAR_LIMIT, FAR = ("a", "02"), ("a", "01"), ("t", "02"), ("w", "01"), ("w", "02")


def case(overrides: Mapping[tuple[str, str], Run]) -> dict[tuple[str, str], Run]:
    runs = {SLOW_AC: run(0.5), FAST_AC: run(0.02), TOO_SLOW: run(9.0), NEAR_LIMIT: run(1.1), FAR: run(3.0)}
    return {**runs, **overrides}


@pytest.mark.parametrize(
    "overrides, limit, holds, lower_only, wanted",
    [
        # the lower side first: its slowest run, three times, and nothing else
        ({}, Fraction(1), True, True, {SLOW_AC: 3}),
        # made alone once already (one at a time): two more
        ({SLOW_AC: run(0.5, alone=True)}, Fraction(1), True, True, {SLOW_AC: 2}),
        # the slowest measured alone came out below another: that one next, where it asks for a larger limit
        ({SLOW_AC: run(0.44, times=(0.44,) * 3), FAST_AC: run(0.45)}, Fraction(1), True, True, {}),
        ({SLOW_AC: run(0.44, times=(0.44,) * 3), FAST_AC: run(0.52)}, Fraction(1), True, True, {FAST_AC: 3}),
        # a too-slow run far above what the rule needs of it decides nothing; one within the load's
        # margin of 1 x 1.5 is measured
        ({SLOW_AC: run(0.5, times=(0.5,) * 3)}, Fraction(1), True, False, {NEAR_LIMIT: 1}),
        ({SLOW_AC: run(0.5, times=(0.5,) * 3), TOO_SLOW: run(1.8)}, Fraction(1), True, False, {TOO_SLOW: 3}),
        # once the extremes are settled, a run within the margin either way of the limit, once
        ({SLOW_AC: run(0.5, times=(0.5,) * 3), NEAR_LIMIT: run(0.81)}, Fraction(1), True, False, {NEAR_LIMIT: 1}),
        ({SLOW_AC: run(0.5, times=(0.5,) * 3), NEAR_LIMIT: run(0.79)}, Fraction(1), True, False, {}),
        # a run stopped at the cap is that slow or slower whatever the load
        ({SLOW_AC: run(0.5, times=(0.5,) * 3), NEAR_LIMIT: capped(), TOO_SLOW: capped()}, Fraction(1), True, False, {}),
        # the rule broken: only the extremes its message names
        ({SLOW_AC: run(0.5, times=(0.5,) * 3)}, Fraction(1), False, False, {TOO_SLOW: 3}),
    ],
)
def test_runs_measured_alone(
    overrides: Mapping[tuple[str, str], Run],
    limit: Optional[Fraction],
    holds: bool,
    lower_only: bool,
    wanted: dict[tuple[str, str], int],
) -> None:
    runs = case(overrides)
    bounds = [bound(Side.LOWER, pair, runs) for pair in (SLOW_AC, FAST_AC)] + [bound(Side.UPPER, TOO_SLOW, runs)]
    assert to_measure_alone(runs, bounds, limit, holds, RULE, 3, lower_only) == wanted


@pytest.mark.parametrize(
    "side, chosen",
    [(Side.LOWER, 0.52), (Side.UPPER, 0.47), (None, 0.5)],
)
def test_measurements_alone_read_as_the_rule_reads_them(side: Optional[Side], chosen: float) -> None:
    # the run made side by side (0.9 s) is dropped; the rule reads a lower bound's slowest
    together = merged(run(0.9), [run(0.5, alone=True), run(0.52, alone=True), run(0.47, alone=True)], side)
    assert (together.time.seconds, together.times, together.alone) == (chosen, (0.5, 0.52, 0.47), True)
    # a run made alone once keeps that measurement among its times
    assert merged(run(0.6, alone=True), [run(0.5, alone=True)], side).times == (0.6, 0.5)


def decide(times: Mapping[tuple[str, str], Time]) -> Decision:
    return RULE.choose([Bound("accepted/a.py", Side.LOWER, times[SLOW_AC], "secret/02")])


@pytest.mark.parametrize(
    "times, expected",
    [
        ((0.46, 0.48, 0.47), Stability(True, (SLOW_AC,))),
        # 0.49 and 0.50 ask for 1 s, 0.51 for 1.1 s: the limit sits at a step
        ((0.49, 0.51, 0.50), Stability(False, (SLOW_AC,), (SLOW_AC,), (Fraction(1), Fraction(11, 10), Fraction(1)))),
    ],
)
def test_a_limit_is_stable_when_each_measurement_alone_chooses_it(
    times: tuple[float, ...], expected: Stability
) -> None:
    runs = {SLOW_AC: run(max(times), alone=True, times=times), FAST_AC: run(0.02)}
    found = stability(runs, decide, 3)
    assert found == expected
    lines = found.lines(runs, lambda pair: "accepted/a.py on secret/02", 3)
    assert lines[-1] == f"  accepted/a.py on secret/02 measured alone: {', '.join(f'{t:.2f}' for t in times)} s"
    if not found.stable:
        assert lines[0].startswith("the limit is not stable: it sits at a step, the measurements alone choosing 1 s")
