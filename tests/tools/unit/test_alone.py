"""Which runs made at once are measured again alone."""

from fractions import Fraction

import pytest

from kit.judging.alone import to_measure_alone
from kit.judging.bounds import Side
from kit.judging.timelimit import TimeRule, Timing

# Around a limit of 1 s: the margins 0.5 s to 1.5 s; a step of 0.1 s up from a lower bound of
# 0.45 s or more; the rule's check on an upper bound up to 1.65 s.
RULE = TimeRule(Timing(time_resolution=Fraction(1, 10)))
TIMES = {
    ("a", "01"): 0.02,
    ("a", "02"): 0.46,
    ("a", "03"): 0.5,  # the margins' ends are inside
    ("w", "01"): 0.9,
    ("w", "02"): 1.5,
    ("t", "01"): 1.6,
    ("t", "02"): 9.0,
    ("t", "03"): None,  # stopped at the cap: that many seconds or more, whatever the load
}
KINDS = {pair: Side.UPPER if pair[0] == "t" else Side.LOWER for pair in TIMES}
LOWER = [(("a", "01"), Side.LOWER), (("a", "02"), Side.LOWER)]
UPPER = [(("t", "02"), Side.UPPER), (("t", "03"), Side.UPPER)]
MARGINS = {("a", "03"), ("w", "01"), ("w", "02")}


@pytest.mark.parametrize(
    "bounds, kinds, limit, done, wanted",
    [
        ([], {}, Fraction(1), set(), MARGINS),
        # a lower bound's run that may move the limit a step, however far below the margins
        ([], KINDS, Fraction(1), set(), MARGINS | {("a", "02")}),
        # the extreme bounds' runs, however far from the limit: the slowest lower, the fastest upper
        (LOWER + UPPER, {}, Fraction(1), set(), MARGINS | {("a", "02"), ("t", "02")}),
        # an upper bound's run near enough to break the rule's check
        ([(("t", "01"), Side.UPPER)], {}, Fraction(1), set(), MARGINS | {("t", "01")}),
        # a run stopped at the cap gives no time to measure again
        (UPPER[1:], KINDS, Fraction(1), set(), MARGINS | {("a", "02")}),
        # no limit holds: only the extremes, which a run alone may move
        (LOWER + UPPER, KINDS, None, set(), {("a", "02"), ("t", "02")}),
        # a run measured alone once is not measured again
        (LOWER, KINDS, Fraction(1), {("a", "02"), ("w", "01")}, {("a", "03"), ("w", "02")}),
    ],
)
def test_runs_measured_again_alone(
    bounds: list[tuple[tuple[str, str], Side]],
    kinds: dict[tuple[str, str], Side],
    limit: Fraction | None,
    done: set[tuple[str, str]],
    wanted: set[tuple[str, str]],
) -> None:
    assert to_measure_alone(TIMES, bounds, kinds, limit, RULE, done) == wanted


def test_the_margins_follow_the_problem_s_multipliers() -> None:
    rule = TimeRule(Timing(ac_to_time_limit=Fraction(4), time_limit_to_tle=Fraction(2)))
    # 0.25 s to 2 s around a limit of 1 s
    assert to_measure_alone(TIMES, [], {}, Fraction(1), rule) == {
        ("a", "02"),
        ("a", "03"),
        ("w", "01"),
        ("w", "02"),
        ("t", "01"),
    }
