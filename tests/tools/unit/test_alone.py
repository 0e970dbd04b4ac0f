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


@pytest.mark.parametrize(
    "bound_runs, limit, done, wanted",
    [
        (set(), Fraction(1), set(), {("a", "03"), ("w", "01"), ("w", "02")}),
        # the runs that give the bounds, however far from the limit
        (
            {("a", "02"), ("t", "02")},
            Fraction(1),
            set(),
            {("a", "02"), ("a", "03"), ("w", "01"), ("w", "02"), ("t", "02")},
        ),
        ({("t", "03")}, Fraction(1), set(), {("a", "03"), ("w", "01"), ("w", "02")}),
        # no limit holds: only the bounds, which a run alone may move
        ({("a", "02"), ("t", "01")}, None, set(), {("a", "02"), ("t", "01")}),
        # a run measured alone once is not measured again
        ({("a", "02")}, Fraction(1), {("a", "02"), ("w", "01")}, {("a", "03"), ("w", "02")}),
    ],
)
def test_runs_measured_again_alone(
    bound_runs: set[tuple[str, str]], limit: Fraction | None, done: set[tuple[str, str]], wanted: set[tuple[str, str]]
) -> None:
    assert to_measure_alone(TIMES, bound_runs, limit, Timing(), done) == wanted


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
