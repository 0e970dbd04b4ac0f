"""The time limit by the package format's rule, in exact arithmetic.

Each bound comes from one rule of one submission (expectations.time_bounds). With T_ac the
slowest lower bound and T_tle the fastest upper bound, the limit must satisfy
T_ac * ac_to_time_limit <= limit and limit * time_limit_to_tle <= T_tle; without a given limit it
is the smallest multiple of time_resolution that does. Times are compared as printed (to 0.01 s,
rounded towards the stricter side), so the printed figures always show why the limit is what it is.
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from decimal import Decimal
from fractions import Fraction
from typing import Optional, Sequence

from kit.common.packageformat import ACCEPTED, TIME_LIMIT_EXCEEDED
from kit.common.problemyaml import Timing
from kit.judging.bounds import Bound, Side


def decimal_text(value: Fraction, at_least: int = 0) -> str:
    """value in decimal, exactly when it has a finite expansion, with at least `at_least` places."""
    places = 0
    while (value * 10**places).denominator != 1 and places < 12:
        places += 1
    places = max(places, at_least)
    return f"{Decimal(value.numerator) / Decimal(value.denominator):.{places}f}"


def seconds_text(value: Fraction) -> str:
    return decimal_text(value, 2)


@dataclass(frozen=True)
class Decision:
    """The limit (None when no limit satisfies the rule), whether the rule holds, and the line
    that says so with the figures it comes from."""

    limit: Optional[Fraction]
    holds: bool
    line: str


def _who(bound: Bound) -> str:
    """The run that bounds a side, in words: "slowest accepted", "slowest wrong_answer run"."""
    folder, _, rest = bound.solution.partition("/")
    what = {ACCEPTED: "slowest accepted", TIME_LIMIT_EXCEEDED: "fastest too slow"}.get(folder)
    if what is None and rest:
        what = f"slowest {folder} run" if bound.side is Side.LOWER else f"fastest {folder} run"
    elif what is None:
        what = "slowest run that may not be TLE" if bound.side is Side.LOWER else "fastest run that must be TLE"
    return what


def _unbounded(bound: Bound, settle: bool) -> str:
    """What settles a lower bound stopped at the cap: a higher cap, where the caller has one, or,
    for a submission that need not run within the limit, taking it out of the rule."""
    ways = [f"a --time-cap above {seconds_text(bound.printed())} s settles it"] if settle else []
    if bound.solution.partition("/")[0] != ACCEPTED:
        ways.append(
            "if it need not run within the limit, move it to rejected/ or give every rule that covers it "
            "use_for_time_limit: false in submissions.yaml, its folder's too"
        )
    return ": " + "; ".join(ways) if ways else ""


def _names(*bounds: Optional[Bound]) -> str:
    return " (" + ", ".join(f"{bound.solution} on {bound.test}" for bound in bounds if bound is not None) + ")"


def extremes(bounds: Sequence[Bound]) -> tuple[Optional[Bound], Optional[Bound]]:
    """The bounds the rule reads: the slowest lower bound and the fastest upper one."""
    lower = [bound for bound in bounds if bound.side is Side.LOWER]
    upper = [bound for bound in bounds if bound.side is Side.UPPER]
    slowest = max(lower, key=lambda bound: (bound.printed(), bound.at_least), default=None)
    fastest = min(upper, key=lambda bound: (bound.printed(), bound.at_least), default=None)
    return slowest, fastest


def _sides(
    limit: Fraction, slowest: Bound, fastest: Optional[Bound], timing: Timing, settle: bool = False
) -> tuple[str, str, bool, bool]:
    """Each side of the rule as the report words it, and whether it holds. A run stopped at a cap
    took that long or longer: it settles a side the cap already decides and leaves the other
    open; with settle, an open side names the --time-cap that would decide it."""
    ac, tle = timing.ac_to_time_limit, timing.time_limit_to_tle
    t_ac = slowest.printed()
    low_ok = t_ac * ac <= limit and not slowest.at_least
    limit_text = decimal_text(limit)
    stopped = " (stopped at the cap, so at least that)"
    if slowest.at_least and t_ac * ac <= limit:
        low = f"{_who(slowest)} stopped at the cap of {seconds_text(t_ac)} s, its time unknown"
    else:
        how = stopped if slowest.at_least else SIDE_BY_SIDE_WORDS if slowest.side_by_side else ""
        low = f"{_who(slowest)} {seconds_text(t_ac)} s{how} x {decimal_text(ac, 1)} "
        low += f"<= {limit_text}" if low_ok else f"= {decimal_text(t_ac * ac)} > {limit_text}"
    if fastest is None:
        return low, f"no {TIME_LIMIT_EXCEEDED} submission bounds it from above", low_ok, True
    t_tle = fastest.printed()
    high_ok = limit * tle <= t_tle
    high = f"{limit_text} x {decimal_text(tle, 1)} " + ("<=" if high_ok else f"= {decimal_text(limit * tle)} >")
    high += f" {_who(fastest)} {seconds_text(t_tle)} s"
    if fastest.side_by_side and not fastest.at_least:
        high += SIDE_BY_SIDE_WORDS
    if fastest.at_least:
        high += stopped
        if not high_ok and settle:
            high += f"; a --time-cap of {decimal_text(limit * tle)} s settles it"
    return low, high, low_ok, high_ok


SIDE_BY_SIDE_WORDS = " (measured side by side: far enough from the limit to decide nothing)"
NO_LOWER = "no submission bounds the time limit from below (the format requires one, such as an accepted one)"


@dataclass(frozen=True)
class TimeRule:
    """The rule over one problem's timing: the limit chosen or checked, and the times around a
    limit where a run's verdict or the rule turns."""

    timing: Timing = Timing()

    def limit_for(self, slowest: float) -> Fraction:
        """The smallest multiple of the resolution that leaves room for a lower bound of slowest
        seconds (at least one resolution: the limit stays above 0)."""
        need = Side.LOWER.printed(slowest) * self.timing.ac_to_time_limit
        return max(1, math.ceil(need / self.timing.time_resolution)) * self.timing.time_resolution

    def too_slow_from(self, limit: Fraction) -> Fraction:
        """The least time a run must take to be too slow by the rule: limit x time_limit_to_tle."""
        return limit * self.timing.time_limit_to_tle

    def margins(self, limit: Fraction) -> tuple[Fraction, Fraction]:
        """The rule's margins around limit: the slowest a lower bound may be (limit /
        ac_to_time_limit) and the fastest an upper bound may be (too_slow_from)."""
        return limit / self.timing.ac_to_time_limit, self.too_slow_from(limit)

    def step_window(self, limit: Fraction) -> tuple[Fraction, Fraction]:
        """A lower bound from the first time moves the limit a step (time_resolution) up; an
        upper bound up to the second stops the rule holding a step up."""
        step = self.timing.time_resolution
        return (limit - step) / self.timing.ac_to_time_limit, self.too_slow_from(limit + step)

    def too_close(self, limit: Fraction, bounds: Sequence[Bound]) -> list[Bound]:
        """The upper bounds faster than the rule's margin above limit."""
        return [b for b in bounds if b.side is Side.UPPER and b.printed() < self.too_slow_from(limit)]

    def legacy_multipliers(self) -> dict[str, float]:
        """The multipliers as the legacy format names them."""
        timing = self.timing
        return {
            "time_multiplier": float(timing.ac_to_time_limit),
            "time_safety_margin": float(timing.time_limit_to_tle),
        }

    def decide(self, bounds: Sequence[Bound], given: Optional[Fraction], settle: bool = True) -> Decision:
        """The given limit checked, or without one the limit chosen."""
        return self.choose(bounds, settle) if given is None else self.check(given, bounds)

    def choose(self, bounds: Sequence[Bound], settle: bool = True) -> Decision:
        """The smallest multiple of the resolution that satisfies the rule, or why none does (or
        why runs stopped at the cap leave it unsettled, and what settles it; with settle, the
        --time-cap too, for a caller that has that option)."""
        timing = self.timing
        slowest, fastest = extremes(bounds)
        if slowest is None:
            return Decision(None, False, NO_LOWER)
        limit = self.limit_for(slowest.seconds)
        low, high, low_ok, high_ok = _sides(limit, slowest, fastest, timing, settle)
        if low_ok and high_ok:
            line = f"time limit {decimal_text(limit)} s: {low}, {high}" + _names(slowest, fastest)
            return Decision(limit, True, line)
        if not low_ok:
            line = f"no time limit can be chosen: {low}" + _names(slowest) + _unbounded(slowest, settle)
            return Decision(None, False, line)
        resolution = decimal_text(timing.time_resolution)
        if fastest is not None and fastest.at_least:
            line = f"the time limit is not settled (resolution {resolution} s): {low}, but {high}"
        else:
            line = f"no time limit satisfies the rule (resolution {resolution} s): {low}, but {high}"
        return Decision(None, False, line + _names(slowest, fastest))

    def check(self, limit: Fraction, bounds: Sequence[Bound]) -> Decision:
        """Whether a given limit satisfies the rule; the line names each side that fails."""
        slowest, fastest = extremes(bounds)
        if slowest is None:
            return Decision(limit, False, NO_LOWER)
        low, high, low_ok, high_ok = _sides(limit, slowest, fastest, self.timing)
        failing = [side for side, ok in ((low, low_ok), (high, high_ok)) if not ok]
        if not failing:
            line = f"time limit {decimal_text(limit)} s: {low}, {high}" + _names(slowest, fastest)
            return Decision(limit, True, line)
        line = f"time limit {decimal_text(limit)} s breaks the rule: {'; '.join(failing)}"
        named = _names(slowest if not low_ok else None, fastest if not high_ok else None)
        return Decision(limit, False, line + named)
