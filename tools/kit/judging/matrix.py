"""The verdict matrix for the terminal: a row per test, a short labelled column per solution.

Cells are 9 characters (verdict and processor time, or peak memory for MLE), so 8 solutions fit
in 100 columns beside a test name; more are shown in further blocks. Colour only marks verdicts,
so the text is the same with and without it.
"""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import Mapping, Optional, Sequence, TextIO

from kit.common.output import shown
from kit.common.packageformat import MIB, VERDICT_FOLDERS
from kit.common.verdicts import Verdict
from kit.judging.bounds import Side
from kit.judging.expectations import KIT_ENTRIES

WIDTH = 100
CELL = 9
GAP = 2

# A column's label starts with a letter for its folder: the format's folders in their order, then
# the kit's own memory_limit_exceeded.
PREFIXES = dict(zip([*VERDICT_FOLDERS, *KIT_ENTRIES], "AWTRBJM", strict=True))
OTHER_PREFIX = "S"  # a solution outside the format's folders

# SGR colours: green accepted, red wrong, yellow too slow, magenta crashes and limits.
COLOURS = {
    Verdict.AC: "32",
    Verdict.WA: "31",
    Verdict.TLE: "33",
    Verdict.RTE: "35",
    Verdict.MLE: "35",
    Verdict.OLE: "35",
}


@dataclass(frozen=True)
class Cell:
    verdict: Verdict
    seconds: float
    peak_bytes: Optional[int] = None
    wall: bool = False  # ended by the wall-clock limit: seconds is the wall-clock time
    at_least: bool = False  # stopped at the processor time cap: seconds or more
    detail: str = ""  # why a run failed, as the verdict's detail says it (the first differing token)
    bound: Optional[Side] = None  # how the time-limit rule reads this time

    def text(self) -> str:
        if self.wall:
            return f"{self.verdict} {self.seconds:.1f}w"
        if self.at_least:
            return f"{self.verdict} {self.seconds:.1f}+"
        if self.verdict is Verdict.MLE and self.peak_bytes is not None:
            return f"MLE {memory_text(self.peak_bytes)}"
        return f"{self.verdict} {seconds_text(self.seconds, self.bound)}"


@dataclass(frozen=True)
class Column:
    """A solution: its path under submissions/ (or as given), its cells by test name (None: no
    run, as when it does not compile) and a note for its legend line."""

    name: str
    cells: Mapping[str, Optional[Cell]] = field(default_factory=dict)
    note: str = ""
    language: str = ""  # as the legend names it beside the solution


def seconds_text(seconds: float, bound: Optional[Side] = None) -> str:
    """A time to 0.01 s: a bound's as the time-limit rule reads it (a lower bound rounded up, an
    upper one down), so that the matrix and the rule's line agree; any other to the nearest."""
    if seconds >= 100:
        return f"{seconds:.0f}"
    return f"{float(bound.printed(seconds)):.2f}" if bound is not None else f"{seconds:.2f}"


def memory_text(count: int) -> str:
    mib = round(count / MIB)
    return f"{mib}M" if mib < 10000 else f"{round(count / MIB / 1024)}G"


def labels(names: Sequence[str]) -> list[str]:
    """A1, A2, W1, ...: a letter for the folder and the solution's place among its folder's."""
    counts: dict[str, int] = {}
    result = []
    for name in names:
        prefix = PREFIXES.get(name.split("/")[0], OTHER_PREFIX) if "/" in name else OTHER_PREFIX
        counts[prefix] = counts.get(prefix, 0) + 1
        result.append(f"{prefix}{counts[prefix]}")
    return result


def colour_wanted(stream: TextIO, environ: Mapping[str, str] = os.environ) -> bool:
    """Colour on a terminal unless NO_COLOR is set to anything but the empty string."""
    if environ.get("NO_COLOR", ""):
        return False
    try:
        return stream.isatty()
    except (AttributeError, ValueError):
        return False


def _paint(text: str, verdict: Optional[Verdict], colour: bool) -> str:
    if not colour or verdict is None:
        return text
    word = str(verdict)
    return f"\x1b[{COLOURS[verdict]}m{word}\x1b[0m{text[len(word):]}"


def _fit(name: str, width: int) -> str:
    return name if len(name) <= width else "…" + name[len(name) - width + 1 :]


def matrix_lines(tests: Sequence[str], columns: Sequence[Column], colour: bool, width: int = WIDTH) -> list[str]:
    """The matrix, then a legend line per solution: "A1  accepted/a.cpp (C++)  note"."""
    names = [column.name for column in columns]
    short = labels(names)
    name_width = max([len("test"), len("slowest")] + [len(test) for test in tests])
    per_block = max(1, min(len(columns), (width - min(name_width, 20)) // (CELL + GAP)))
    name_width = min(name_width, max(len("slowest"), width - per_block * (CELL + GAP)))
    lines: list[str] = []
    for start in range(0, max(len(columns), 1), per_block):
        block = list(range(start, min(start + per_block, len(columns))))
        if start:
            lines.append("")
        lines.append(("test".ljust(name_width) + "".join(" " * GAP + short[i].ljust(CELL) for i in block)).rstrip())
        for test in tests:
            row = _fit(shown(test), name_width).ljust(name_width)
            for i in block:
                cell = columns[i].cells.get(test)
                text = cell.text() if cell is not None else "-"
                row += " " * GAP + _paint(text.ljust(CELL), cell.verdict if cell else None, colour)
            lines.append(row.rstrip())
        row = "slowest".ljust(name_width)
        for i in block:
            cells = [cell for cell in columns[i].cells.values() if cell is not None]
            slowest = max(cells, key=lambda cell: cell.seconds, default=None)
            row += " " * GAP + (seconds_text(slowest.seconds, slowest.bound) if slowest else "-").ljust(CELL)
        lines.append(row.rstrip())
    label_width = max((len(label) for label in short), default=0)
    for label, column in zip(short, columns):
        note = f"  {shown(column.note)}" if column.note else ""
        language = f" ({column.language})" if column.language else ""
        lines.append(f"{label.ljust(label_width)}  {shown(column.name)}{language}{note}")
    return lines
