"""Which runs made at once are measured again alone."""

from fractions import Fraction

import pytest

from kit.judging.alone import to_measure_alone
from kit.judging.timelimit import Timing

# The format's margins: limit / 2 to limit * 1.5, so 0.5 s to 1.5 s around a limit of 1 s.
TIMES = {
    ("a", "01"): 0.02,
    ("a", "02"): 0.49,
    ("a", "03"): 0.5,  # the margins' ends are inside
    ("w", "01"): 0.9,
    ("w", "02"): 1.5,
    ("t", "01"): 1.51,
    ("t", "02"): 9.0,
    ("t", "03"): None,  # stopped at the cap: that many seconds or more, whatever the load
}


LOWER = [(("a", "01"), "lower"), (("a", "02"), "lower"), (("w", "01"), "lower")]
UPPER = [(("t", "01"), "upper"), (("t", "02"), "upper"), (("t", "03"), "upper")]


@pytest.mark.parametrize(
    "bounds, limit, done, wanted",
    [
        ([], Fraction(1), set(), {("a", "03"), ("w", "01"), ("w", "02")}),
        # the extreme bounds' runs, however far from the limit: the slowest lower, the fastest upper
        (LOWER[:2] + UPPER[1:], Fraction(1), set(), {("a", "02"), ("a", "03"), ("w", "01"), ("w", "02"), ("t", "02")}),
        # a run stopped at the cap gives no time to measure again
        (UPPER[2:], Fraction(1), set(), {("a", "03"), ("w", "01"), ("w", "02")}),
        # no limit holds: only the extremes, which a run alone may move
        (LOWER + UPPER, None, set(), {("w", "01"), ("t", "01")}),
        # a run measured alone once is not measured again
        (LOWER[:2], Fraction(1), {("a", "02"), ("w", "01")}, {("a", "03"), ("w", "02")}),
    ],
)
def test_runs_measured_again_alone(
    bounds: list[tuple[tuple[str, str], str]],
    limit: Fraction | None,
    done: set[tuple[str, str]],
    wanted: set[tuple[str, str]],
) -> None:
    assert to_measure_alone(TIMES, bounds, limit, Timing(), done) == wanted


def test_the_margins_follow_the_problem_s_multipliers() -> None:
    timing = Timing(ac_to_time_limit=Fraction(4), time_limit_to_tle=Fraction(2))
    # 0.25 s to 2 s around a limit of 1 s
    assert to_measure_alone(TIMES, set(), Fraction(1), timing) == {
        ("a", "02"),
        ("a", "03"),
        ("w", "01"),
        ("w", "02"),
        ("t", "01"),
    }
