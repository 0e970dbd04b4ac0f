"""What a run puts on the time limit: its time (seconds, or at least seconds where a cap stopped
it) and, where a rule bounds the limit with it, the bound's side."""

from __future__ import annotations

import enum
from dataclasses import dataclass
from decimal import ROUND_CEILING, ROUND_FLOOR, Decimal
from fractions import Fraction

PRINTED = Decimal("0.01")  # the precision times are printed with


class Side(enum.Enum):
    """A bound's side."""

    LOWER = enum.auto()  # the limit must leave room for the run: accepted solutions
    UPPER = enum.auto()  # the run must exceed the limit by the margin: too-slow solutions

    @property
    def word(self) -> str:
        """The side as submissions.yaml's use_for_time_limit names it."""
        return self.name.lower()

    @staticmethod
    def named(word: object) -> "Side | None":
        """The side use_for_time_limit's word names, or None for any other value."""
        return next((side for side in Side if side.word == word), None)

    @property
    def from_where(self) -> str:
        """The limit bounded "from below" or "from above"."""
        return "below" if self is Side.LOWER else "above"

    def printed(self, seconds: float) -> Fraction:
        """A measured time as printed, rounded towards the stricter side: a lower bound up, an
        upper bound down, so that the printed figures always show why the limit is what it is."""
        rounding = ROUND_CEILING if self is Side.LOWER else ROUND_FLOOR
        return Fraction(Decimal(repr(seconds)).quantize(PRINTED, rounding=rounding))

    def worst(self, times: list[float]) -> float:
        """The time of several measurements the rule reads: a lower bound's slowest, an upper
        bound's fastest."""
        return max(times) if self is Side.LOWER else min(times)


@dataclass(frozen=True)
class Time:
    """A run's time on the limit's bounds: processor seconds, or at least that where a cap stopped it."""

    seconds: float
    at_least: bool = False


@dataclass(frozen=True)
class Bound:
    """A time-limit bound from one rule: the slowest time over the tests the rule applies to."""

    solution: str
    side: Side
    time: Time
    test: str
    side_by_side: bool = False  # its run was measured side by side with others, not alone

    @property
    def seconds(self) -> float:
        return self.time.seconds

    @property
    def at_least(self) -> bool:
        return self.time.at_least

    def printed(self) -> Fraction:
        return self.side.printed(self.time.seconds)
