"""Which runs made side by side are measured again alone, so that the verdicts and the limit are
those of runs made one at a time.

Runs made at once, each on a core of its own, still share the caches and the memory bus, so
their times differ a little from those alone. A time matters only where the rule or a verdict
could turn on it:
- the runs of the limit's two extreme bounds (the slowest run of a lower bound, the fastest of
  an upper one);
- every run within the rule's margins of the limit, from limit / ac_to_time_limit to
  limit * time_limit_to_tle, where AC turns into TLE;
- every run of a lower bound that could move the chosen limit a step (time_resolution) up, from
  (limit - time_resolution) / ac_to_time_limit, and every upper bound's run that could stop the
  rule holding, up to (limit + time_resolution) * time_limit_to_tle.
Those are made again alone, and the choice made again on the new times (another run may now
be the slowest), until no run is left to make; a run stopped at the cap took the cap or more
whatever the load, and is not made again.
"""

from fractions import Fraction
from typing import Iterable, Mapping, Optional

from kit.judging.bounds import Side
from kit.judging.timelimit import TimeRule

Pair = tuple[str, str]  # a solution's path and a test's name


def to_measure_alone(
    times: Mapping[Pair, Optional[float]],
    bounds: Iterable[tuple[Pair, Side]],
    kinds: Mapping[Pair, Optional[Side]],
    limit: Optional[Fraction],
    rule: TimeRule,
    done: Iterable[Pair] = (),
) -> set[Pair]:
    """The runs to make again alone (see above), less those done already. times: each run's
    time on the bounds, None where it has none to measure (stopped at the cap, not started);
    bounds: the run each bound comes from, with its side; kinds: how the rule reads each run's
    time (a side, or None); limit: None where no limit holds, so that
    only the extremes are made again."""
    timed = {pair: seconds for pair, seconds in times.items() if seconds is not None}
    bound_list = [(pair, kind) for pair, kind in bounds if pair in timed]
    wanted: set[Pair] = set()
    for side, extreme in ((Side.LOWER, max), (Side.UPPER, min)):
        of_side = [(timed[pair], pair) for pair, of in bound_list if of is side]
        if of_side:
            wanted.add(extreme(of_side)[1])
    if limit is not None:
        low, high = rule.margins(limit)
        step_low, step_high = rule.step_window(limit)
        wanted |= {pair for pair, seconds in timed.items() if low <= seconds <= high}
        wanted |= {pair for pair, seconds in timed.items() if kinds.get(pair) is Side.LOWER and seconds >= step_low}
        wanted |= {pair for pair, side in bound_list if side is Side.UPPER and timed[pair] <= step_high}
    return wanted - set(done)
