"""Which runs made side by side are measured again alone, so that the verdicts and the limit are
those of runs made one at a time.

Runs made at once, each on a core of its own, still share the caches and the memory bus, so
their times are a little longer and less steady than alone. A time matters only where the
rule or a verdict could turn on it: the runs that give the limit's two extreme bounds (the
slowest run of a lower bound, the fastest of an upper one), and any run within the rule's
margins of the limit, from limit / ac_to_time_limit to limit * time_limit_to_tle, where AC
turns into TLE. Those are made again alone, and the choice made again on the new times (another
run may now be the slowest), until no run is left to make; a run stopped at the cap took the
cap or more whatever the load, and is not made again.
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
    limit: Optional[Fraction],
    timing: Timing,
    done: Iterable[Pair] = (),
) -> set[Pair]:
    """The runs to make again alone: the extreme bounds' runs and those within the margins of
    limit (None: no limit holds, so the extremes alone), less those done already. times: each
    run's time on the bounds, None where it has none to measure (stopped at the cap, not
    started); bounds: the run each bound comes from, with its kind ("lower" or "upper")."""
    wanted: set[Pair] = set()
    for kind, extreme in (("lower", max), ("upper", min)):
        timed = [(seconds, pair) for pair, of in bounds if of == kind and (seconds := times.get(pair)) is not None]
        if timed:
            wanted.add(extreme(timed)[1])
    if limit is not None:
        low, high = margins(limit, timing)
        wanted |= {pair for pair, seconds in times.items() if seconds is not None and low <= seconds <= high}
    return wanted - set(done)
