import dataclasses
from fractions import Fraction
from typing import Optional

import pytest

from kit.judging.bounds import Bound, Side, Time
from kit.judging.timelimit import TimeRule, Timing
from kit.common.problemyaml import exact

ACCEPTED = Bound("accepted/a.cpp", Side.LOWER, Time(1.2), "secret/07")
TOO_SLOW = Bound("time_limit_exceeded/t.cpp", Side.UPPER, Time(11.04), "secret/09")


def lower(seconds: float, name: str = "accepted/a.cpp") -> Bound:
    return Bound(name, Side.LOWER, Time(seconds), "secret/01")


def upper(seconds: float, at_least: bool = False) -> Bound:
    return Bound("time_limit_exceeded/t.cpp", Side.UPPER, Time(seconds, at_least), "secret/02")


CAPPED_ACCEPTED = Bound("accepted/a.cpp", Side.LOWER, Time(10.0, True), "secret/03")  # stopped at the cap


CHOSEN = [
    ([ACCEPTED, TOO_SLOW], Timing(), Fraction(3)),
    ([lower(1.0)], Timing(), Fraction(2)),  # 1.0 x 2.0 is exactly 2: no float slack pushes it to 3
    ([lower(0.7)], Timing(time_resolution=exact(0.1)), Fraction(14, 10)),
    ([lower(0.35)], Timing(ac_to_time_limit=exact(3), time_resolution=exact(0.05)), Fraction(105, 100)),
    ([lower(0.01)], Timing(), Fraction(1)),
    ([lower(0.0)], Timing(), Fraction(1)),  # the limit stays > 0
    ([lower(1.001)], Timing(), Fraction(3)),  # printed 1.01: rounded up, never down
    ([lower(1.2), lower(1.5, "wrong_answer/w.cpp")], Timing(), Fraction(3)),
    ([lower(1.2), lower(1.6, "run_time_error/r.cpp")], Timing(), Fraction(4)),
    ([lower(1.0), upper(3.0)], Timing(), Fraction(2)),  # 2 x 1.5 = 3 <= 3: the bound is inclusive
    ([lower(1.0), upper(3.0), upper(9.0)], Timing(), Fraction(2)),
    ([lower(1.0), upper(2.999)], Timing(), None),  # printed 2.99 rounds down
    ([lower(1.6), upper(4.0)], Timing(), None),
    ([upper(4.0)], Timing(), None),
    ([], Timing(), None),
    ([lower(1.0), upper(3.0, at_least=True)], Timing(), Fraction(2)),  # at least 3 s clears 2 x 1.5
    ([lower(8.0), upper(10.0, at_least=True)], Timing(), None),  # 16 x 1.5 > 10: not settled
    ([CAPPED_ACCEPTED], Timing(), None),
    ([lower(1.0), CAPPED_ACCEPTED, upper(40.0)], Timing(), None),
]


@pytest.mark.parametrize("bounds, timing, limit", CHOSEN)
def test_chosen_limit(bounds: list[Bound], timing: Timing, limit: Optional[Fraction]) -> None:
    decision = TimeRule(timing).choose(bounds)
    assert (decision.limit, decision.holds) == (limit, limit is not None)


LINES = [
    (
        TimeRule(Timing()).choose([ACCEPTED, TOO_SLOW]).line,
        "time limit 3 s: slowest accepted 1.20 s x 2.0 <= 3, 3 x 1.5 <= fastest too slow 11.04 s"
        " (accepted/a.cpp on secret/07, time_limit_exceeded/t.cpp on secret/09)",
    ),
    (
        TimeRule(Timing(time_resolution=exact(0.1))).choose([lower(0.7, "wrong_answer/w.cpp")]).line,
        "time limit 1.4 s: slowest wrong_answer run 0.70 s x 2.0 <= 1.4,"
        " no time_limit_exceeded submission bounds it from above (wrong_answer/w.cpp on secret/01)",
    ),
    (
        TimeRule(Timing()).choose([lower(1.6), upper(4.0)]).line,
        "no time limit satisfies the rule (resolution 1 s): slowest accepted 1.60 s x 2.0 <= 4,"
        " but 4 x 1.5 = 6 > fastest too slow 4.00 s"
        " (accepted/a.cpp on secret/01, time_limit_exceeded/t.cpp on secret/02)",
    ),
    (
        TimeRule(Timing()).check(Fraction(2), [ACCEPTED, TOO_SLOW]).line,
        "time limit 2 s breaks the rule: slowest accepted 1.20 s x 2.0 = 2.4 > 2 (accepted/a.cpp on secret/07)",
    ),
    (
        TimeRule(Timing()).check(Fraction(8), [ACCEPTED, TOO_SLOW]).line,
        "time limit 8 s breaks the rule: 8 x 1.5 = 12 > fastest too slow 11.04 s"
        " (time_limit_exceeded/t.cpp on secret/09)",
    ),
    (
        TimeRule(Timing()).check(Fraction(1), [ACCEPTED, upper(1.0)]).line,
        "time limit 1 s breaks the rule: slowest accepted 1.20 s x 2.0 = 2.4 > 1;"
        " 1 x 1.5 = 1.5 > fastest too slow 1.00 s"
        " (accepted/a.cpp on secret/07, time_limit_exceeded/t.cpp on secret/02)",
    ),
    (TimeRule(Timing()).choose([upper(1.0)]).line, "no submission bounds the time limit from below"),
    (
        TimeRule(Timing()).choose([lower(8.0), upper(10.0, at_least=True)]).line,
        "the time limit is not settled (resolution 1 s): slowest accepted 8.00 s x 2.0 <= 16,"
        " but 16 x 1.5 = 24 > fastest too slow 10.00 s (stopped at the cap, so at least that);"
        " a --time-cap of 24 s settles it (accepted/a.cpp on secret/01, time_limit_exceeded/t.cpp on secret/02)",
    ),
    (
        TimeRule(Timing()).choose([lower(1.0), upper(3.0, at_least=True)]).line,
        "time limit 2 s: slowest accepted 1.00 s x 2.0 <= 2, 2 x 1.5 <= fastest too slow 3.00 s"
        " (stopped at the cap, so at least that) (accepted/a.cpp on secret/01, time_limit_exceeded/t.cpp on secret/02)",
    ),
    (
        TimeRule(Timing()).choose([CAPPED_ACCEPTED]).line,
        "no time limit can be chosen: slowest accepted stopped at the cap of 10.00 s, its time unknown"
        " (accepted/a.cpp on secret/03): a --time-cap above 10.00 s settles it",
    ),
    (
        TimeRule(Timing()).choose([Bound("wrong_answer/lazy.cpp", Side.LOWER, Time(30.0, True), "secret/14")]).line,
        "no time limit can be chosen: slowest wrong_answer run stopped at the cap of 30.00 s, its time unknown"
        " (wrong_answer/lazy.cpp on secret/14): a --time-cap above 30.00 s settles it; if it need not run within"
        " the limit, move it to rejected/ or give every rule that covers it use_for_time_limit: false in"
        " submissions.yaml, its folder's too",
    ),
    (
        TimeRule(Timing()).choose([CAPPED_ACCEPTED], settle=False).line,
        "no time limit can be chosen: slowest accepted stopped at the cap of 10.00 s, its time unknown"
        " (accepted/a.cpp on secret/03)",
    ),
    (
        TimeRule(Timing()).check(Fraction(2), [Bound("accepted/a.cpp", Side.LOWER, Time(3.0, True), "secret/03")]).line,
        "time limit 2 s breaks the rule: slowest accepted 3.00 s (stopped at the cap, so at least that) x 2.0"
        " = 6 > 2 (accepted/a.cpp on secret/03)",
    ),
]


LINES.append(
    (
        TimeRule(Timing()).choose([ACCEPTED, dataclasses.replace(TOO_SLOW, side_by_side=True)]).line,
        "time limit 3 s: slowest accepted 1.20 s x 2.0 <= 3, 3 x 1.5 <= fastest too slow 11.04 s (measured side by "
        "side: far enough from the limit to decide nothing)",
    )
)


@pytest.mark.parametrize("line, expected", LINES)
def test_lines(line: str, expected: str) -> None:
    assert line.startswith(expected)


CHECKED = [
    (Fraction(3), [ACCEPTED, TOO_SLOW], True),
    (Fraction(24, 10), [ACCEPTED], True),  # a given limit need not be a multiple of the resolution
    (Fraction(239, 100), [ACCEPTED], False),
    (Fraction(736, 100), [ACCEPTED, TOO_SLOW], True),
    (Fraction(737, 100), [ACCEPTED, TOO_SLOW], False),
]


@pytest.mark.parametrize("limit, bounds, holds", CHECKED)
def test_given_limit(limit: Fraction, bounds: list[Bound], holds: bool) -> None:
    assert TimeRule(Timing()).check(limit, bounds).holds is holds
