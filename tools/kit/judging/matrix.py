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
from kit.judging.judging import Run

WIDTH = 100
CELL = 9
SIDE_BY_SIDE = "~"  # after a time measured side by side with other runs, not alone
SIDE_BY_SIDE_NOTE = f"{SIDE_BY_SIDE}: measured side by side with other runs, not alone (it decides nothing)"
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


def shows_time(run: Run) -> bool:
    """Whether the run's cell shows a time (an MLE's shows its peak)."""
    return not (run.verdict is Verdict.MLE and run.peak_bytes)


def time_text(run: Run, side: Optional[Side] = None) -> str:
    """A run's time (a bound's as the rule reads it, see printed_seconds): "w" after the wall-clock
    time that limit ended it at, "+" after a cap it took or more (both whatever the load),
    SIDE_BY_SIDE after one measured side by side."""
    seconds = run.time.seconds
    if run.time.at_least:
        return f"{seconds:.1f}+"
    if run.wall:
        return f"{seconds:.1f}w"
    return printed_seconds(seconds, side) + ("" if run.alone else SIDE_BY_SIDE)


def cell_text(run: Run, side: Optional[Side] = None) -> str:
    """A run's cell: its verdict and time_text, or an MLE's peak."""
    if not shows_time(run):
        return f"MLE {memory_cell(run.peak_bytes)}"
    return f"{run.verdict} {time_text(run, side)}"


@dataclass(frozen=True)
class Column:
    """A solution: its path under submissions/ (or as given), its runs by test name (None: no
    run, as when it does not compile), how the rule reads each time, and a note for its legend line."""

    name: str
    cells: Mapping[str, Optional[Run]] = field(default_factory=dict)
    note: str = ""
    language: str = ""  # as the legend names it beside the solution
    sides: Mapping[str, Optional[Side]] = field(default_factory=dict)  # by test name: how the rule reads it

    def text(self, test: str) -> str:
        run = self.cells.get(test)
        return cell_text(run, self.sides.get(test)) if run is not None else "-"


def printed_seconds(seconds: float, bound: Optional[Side] = None) -> str:
    """A time to 0.01 s: a bound's as the time-limit rule reads it (a lower bound rounded up, an
    upper one down), so that the matrix and the rule's line agree; any other to the nearest."""
    if seconds >= 100:
        return f"{seconds:.0f}"
    return f"{float(bound.printed(seconds)):.2f}" if bound is not None else f"{seconds:.2f}"


def memory_cell(count: int) -> str:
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
                row += " " * GAP + _paint(columns[i].text(test).ljust(CELL), cell.verdict if cell else None, colour)
            lines.append(row.rstrip())
        row = "slowest".ljust(name_width)
        for i in block:
            timed = [(test, run) for test, run in columns[i].cells.items() if run is not None and shows_time(run)]
            slowest = max(timed, key=lambda item: item[1].time.seconds, default=None)
            text = time_text(slowest[1], columns[i].sides.get(slowest[0])) if slowest else "-"
            row += " " * GAP + text.ljust(CELL)
        lines.append(row.rstrip())
    label_width = max((len(label) for label in short), default=0)
    for label, column in zip(short, columns):
        note = f"  {shown(column.note)}" if column.note else ""
        language = f" ({column.language})" if column.language else ""
        lines.append(f"{label.ljust(label_width)}  {shown(column.name)}{language}{note}")
    if any(SIDE_BY_SIDE in column.text(test) for column in columns for test in tests):
        lines.append(SIDE_BY_SIDE_NOTE)
    return lines
