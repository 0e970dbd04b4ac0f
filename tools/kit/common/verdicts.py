"""The verdicts of one run of a solution on one test, and how the package format counts them."""

from __future__ import annotations

import enum


class Verdict(enum.Enum):
    """A run's verdict. The format knows AC, WA, TLE and RTE; the kit also tells memory and
    output limits apart, which the format's rules count as RTE."""

    AC = "AC"
    WA = "WA"
    TLE = "TLE"
    RTE = "RTE"
    MLE = "MLE"
    OLE = "OLE"

    def __str__(self) -> str:
        return self.value

    @property
    def in_format(self) -> Verdict:
        """The verdict as the package format's permitted and required sets see it."""
        return Verdict.RTE if self in (Verdict.MLE, Verdict.OLE) else self
