"""Which runs are measured alone, how their measurements alone are read, and whether the limit
they choose is stable.

Runs made at once, each on a core of its own, still share the caches and the memory bus, so their
processor times differ from those alone (more often more than less). Only a time that can change
the outcome is measured again alone, extremes first:
- the slowest run of a lower bound, measured alone k times, the rule reading the slowest of the
  k; the next slowest only where, as measured side by side, it asks for a larger limit than those
  measured alone (the first came out below what keeps the limit), and so on;
- the fastest run of an upper bound, k times, the rule reading the fastest, where it comes within
  LOAD_MARGIN of what the rule needs of it (limit x time_limit_to_tle);
- once the limit holds, every run within LOAD_MARGIN of it either way (where AC turns into TLE),
  once.
Where no limit holds, only the extremes the message names. A run stopped at the cap took that or
more whatever the load, and is not measured again. The limit is stable when each of the k
measurements alone of the runs it rests on chooses it.
"""

from __future__ import annotations

import dataclasses
from dataclasses import dataclass
from fractions import Fraction
from typing import Callable, Mapping, Optional, Sequence

from kit.judging.bounds import Bound, Side, Time
from kit.judging.judging import Run
from kit.judging.timelimit import Decision, TimeRule, decimal_text, extremes

Pair = tuple[str, str]  # a solution's path and a test's name

# How far a run made side by side may be from its time alone, either way: what a run's time must
# clear, beyond the rule's own margins, for its time side by side to decide nothing.
LOAD_MARGIN = Fraction(5, 4)
ALONE_TIMES = 3  # how many times each run the limit rests on is measured alone, by default


def alone_count(run: Run) -> int:
    """How many times the run was measured alone."""
    return len(run.times) if run.times else int(run.alone)


def to_measure_alone(
    runs: Mapping[Pair, Run],
    bounds: Sequence[tuple[Bound, Pair]],
    limit: Optional[Fraction],
    holds: bool,
    rule: TimeRule,
    times: int = ALONE_TIMES,
    lower_only: bool = False,
) -> dict[Pair, int]:
    """The runs to measure alone next, each with how many more times (see above). bounds: the
    limit's bounds by the runs' present times, each with its run; limit: the limit given, or the
    one the lower bounds ask for (None where none can be chosen); holds: whether the rule holds
    with it; lower_only: while only the lower bounds' runs are made."""
    wanted: dict[Pair, int] = {}

    def need(pair: Pair) -> int:
        return max(0, times - alone_count(runs[pair]))

    of = {bound: pair for bound, pair in bounds}
    slowest, fastest = extremes([bound for bound, _ in bounds])
    settled, _ = extremes([bound for bound, pair in bounds if not need(pair)])
    if slowest is not None and not slowest.at_least and need(of[slowest]):
        # The next slowest only where, as measured, it asks for more than those measured alone do.
        if settled is None or rule.limit_for(slowest.seconds) > rule.limit_for(settled.seconds):
            wanted[of[slowest]] = need(of[slowest])
    if lower_only:
        return wanted
    if fastest is not None and not fastest.at_least and need(of[fastest]):
        near = limit is None or fastest.printed() < rule.too_slow_from(limit) * LOAD_MARGIN
        if near or not holds:
            wanted[of[fastest]] = need(of[fastest])
    if limit is not None and holds and not wanted:
        low, high = limit / LOAD_MARGIN, limit * LOAD_MARGIN
        for pair, run in runs.items():
            if run.facts is not None and not run.time.at_least and not alone_count(run):
                if low <= Fraction(run.time.seconds) <= high:
                    wanted[pair] = 1
    return wanted


def merged(previous: Run, measured: Sequence[Run], side: Optional[Side]) -> Run:
    """A run's measurements alone as one: the one the rule reads (a lower bound's slowest, an
    upper bound's fastest, any other's median), with every processor time alone."""
    pool = ([previous] if previous.alone else []) + list(measured)
    earlier = previous.times or ((previous.seconds,) if previous.alone else ())
    every = earlier + tuple(run.seconds for run in measured)
    order = sorted(pool, key=lambda run: (run.time.seconds, run.time.at_least))
    chosen = order[-1] if side is Side.LOWER else order[0] if side is Side.UPPER else order[len(order) // 2]
    return dataclasses.replace(chosen, alone=True, times=every if len(every) > 1 else ())


@dataclass(frozen=True)
class Stability:
    """Whether each of the k measurements alone of the runs the limit rests on chooses the same
    limit, and where not, the runs that sit at a step."""

    stable: bool
    deciding: tuple[Pair, ...]  # the runs measured alone k times
    at_step: tuple[Pair, ...] = ()
    limits: tuple[Optional[Fraction], ...] = ()  # the limit each measurement chooses

    def lines(self, runs: Mapping[Pair, Run], label: Callable[[Pair], str], times: int) -> list[str]:
        """The report's lines: each deciding run's times alone, and whether the limit is stable."""
        if not self.deciding:
            return []

        def spread(pair: Pair) -> str:
            return ", ".join(f"{seconds:.2f}" for seconds in runs[pair].times) + " s"

        details = [f"  {label(pair)} measured alone: {spread(pair)}" for pair in self.deciding]
        if self.stable:
            return [
                f"the limit is stable: each of the {times} measurements alone of the runs it rests on agrees"
            ] + details
        chosen = sorted({decimal_text(limit) + " s" if limit is not None else "none" for limit in self.limits})
        named = "; ".join(f"{label(pair)} at {spread(pair)}" for pair in self.at_step or self.deciding)
        line = (
            f"the limit is not stable: it sits at a step, the measurements alone choosing {' or '.join(chosen)} "
            f"({named}); a faster accepted solution, a finer time_resolution or a fixed time_limit in "
            "problem.yaml settles it"
        )
        return [line] + details


def stability(
    runs: Mapping[Pair, Run], decide: Callable[[Mapping[Pair, Time]], Decision], times: int = ALONE_TIMES
) -> Stability:
    """Whether the limit decide() gives from the runs' times holds for each of their k
    measurements alone (the i-th of each deciding run together), and which runs move it."""
    current = {pair: run.time for pair, run in runs.items()}
    final = decide(current)
    deciding = tuple(pair for pair, run in runs.items() if len(run.times) >= times)

    def same(decision: Decision) -> bool:
        return (decision.limit, decision.holds) == (final.limit, final.holds)

    def with_times(chosen: Mapping[Pair, float]) -> Decision:
        return decide({**current, **{pair: Time(seconds) for pair, seconds in chosen.items()}})

    each = [with_times({pair: runs[pair].times[index] for pair in deciding}) for index in range(times)]
    if all(same(decision) for decision in each):
        return Stability(True, deciding)
    at_step = tuple(
        pair for pair in deciding if not all(same(with_times({pair: seconds})) for seconds in runs[pair].times)
    )
    return Stability(False, deciding, at_step, tuple(decision.limit for decision in each))
