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

from kit.judging.timelimit import Timing

Pair = tuple[str, str]  # a solution's path and a test's name


def margins(limit: Fraction, timing: Timing) -> tuple[Fraction, Fraction]:
    """The times around limit within which a run is measured alone."""
    return limit / timing.ac_to_time_limit, limit * timing.time_limit_to_tle


def to_measure_alone(
    times: Mapping[Pair, Optional[float]],
    bounds: Iterable[tuple[Pair, str]],
    kinds: Mapping[Pair, Optional[str]],
    limit: Optional[Fraction],
    timing: Timing,
    done: Iterable[Pair] = (),
) -> set[Pair]:
    """The runs to make again alone (see above), less those done already. times: each run's
    time on the bounds, None where it has none to measure (stopped at the cap, not started);
    bounds: the run each bound comes from, with its kind ("lower" or "upper"); kinds: how the rule
    reads each run's time ("lower", "upper" or None); limit: None where no limit holds, so that
    only the extremes are made again."""
    timed = {pair: seconds for pair, seconds in times.items() if seconds is not None}
    bound_list = [(pair, kind) for pair, kind in bounds if pair in timed]
    wanted: set[Pair] = set()
    for kind, extreme in (("lower", max), ("upper", min)):
        of_kind = [(timed[pair], pair) for pair, of in bound_list if of == kind]
        if of_kind:
            wanted.add(extreme(of_kind)[1])
    if limit is not None:
        low, high = margins(limit, timing)
        step_low = (limit - timing.time_resolution) / timing.ac_to_time_limit
        step_high = (limit + timing.time_resolution) * timing.time_limit_to_tle
        wanted |= {pair for pair, seconds in timed.items() if low <= seconds <= high}
        wanted |= {pair for pair, seconds in timed.items() if kinds.get(pair) == "lower" and seconds >= step_low}
        wanted |= {pair for pair, kind in bound_list if kind == "upper" and timed[pair] <= step_high}
    return wanted - set(done)
