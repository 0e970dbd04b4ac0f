"""One test line of a script, from the script to the package: its words and where it stands. Its
rules follow from its kind (kit.testset.kinds), by its first word."""

from __future__ import annotations

import dataclasses
from typing import Sequence

from kit.common.output import shown
from kit.common.packageformat import SAMPLE_FOLDER, SECRET_FOLDER
from kit.common.problembounds import Bounds
from kit.testset.kinds import Kind, default_line_bounds, kind_of, widest_bounds
from kit.testset.streams import Stream

SAMPLE, SECRET = SAMPLE_FOLDER, SECRET_FOLDER  # a line's section: the folder of data/ its test goes into

# Characters that a platform's `gen ARGS > $` line reads as more than a word.
LINE_FORM_SPECIAL = set("<>|&;$\\")


def package_name(name: str) -> str:
    """A test's name everywhere, as a package names it: a problem's tests are named by their paths
    (sample/01, secret/large/03), a plain set's NN is secret/NN (the file DIR/NN)."""
    return name if "/" in name else f"{SECRET}/{name}"


@dataclasses.dataclass(frozen=True)
class Group:
    """A group of a problem's secret tests (a script's marker `# group NAME [BOUND=VALUE ...]`):
    its name, the marker's line, and the bounds it narrows (None: the problem's)."""

    name: str
    line: int
    commands: int | None = None
    pool: int | None = None

    def bounds(self, problem: Bounds) -> Bounds:
        """The bounds its tests are validated with and counted against."""
        return Bounds(
            problem.commands if self.commands is None else self.commands,
            problem.pool if self.pool is None else self.pool,
        )


@dataclasses.dataclass(frozen=True)
class TestLine:
    """A test line and where it stands; its rules follow from its kind."""

    __test__ = False  # not a test case, for pytest

    number: int  # its line in the script; 0 for a line of the kit's own (a quick package's samples)
    words: tuple[str, ...]
    section: str = SECRET  # a problem's script: sample or secret
    name: str = ""  # its test's name in its set once numbered: 01, 02, ..., a problem's secret/01, secret/large/01
    group: Group | None = None  # a problem's secret test's group, in a script with groups

    @property
    def package_name(self) -> str:
        return package_name(self.name)

    @property
    def kind(self) -> Kind:
        return kind_of(self.words)

    @property
    def text(self) -> str:
        """Its words as an error names the line."""
        return " ".join(self.words)

    def refusal(self) -> str | None:
        return self.kind.refusal(self.words)

    @property
    def title(self) -> str:
        """The line as a title or description shows it: "generator 6 2", "file hand/max.in"."""
        return self.kind.title(self.words)

    def description(self, script_name: str) -> str:
        """What made the test: its script's line, or the title alone for a line of the kit's own."""
        return self.title if self.number == 0 else f"{script_name} line {self.number}: {self.title}"

    @property
    def stream(self) -> Stream:
        """How its test's stream is made (kit.testset.streams)."""
        return self.kind.stream(self.words)

    def held(self, held_to: Bounds | None) -> Bounds | None:
        """The bounds the test must keep: a problem's (held_to), narrowed by its group."""
        return held_to if held_to is None or self.group is None else self.group.bounds(held_to)

    def making_bounds(self, held_to: Bounds | None) -> Bounds:
        """The bounds the validator checks the test with as it is made: the line's own, or for a
        line that names none the validator's defaults, or the widest where a problem's bounds
        hold. A problem's (or its group's) bounds then hold every kind of line alike, by its
        test's figures, with one message (kit.common.problembounds)."""
        own = self.kind.own_bounds(self.words)
        if own is not None:
            return own
        return widest_bounds() if held_to is not None else default_line_bounds()

    def checked_bounds(self, held_to: Bounds | None) -> Bounds:
        """The bounds the test is checked with: a problem's (held_to) as its group narrows them,
        else the line's own. Its picture and package description carry them."""
        return self.held(held_to) or self.making_bounds(None)

    def validator_args(self, held_to: Bounds | None) -> list[str]:
        return self.checked_bounds(held_to).validator_args()

    def picture_options(self, shown_name: str, held_to: Bounds | None) -> list[str]:
        """The visualizer's title (the test and its line) and the pool bound the test is checked with."""
        return ["--title", f"{shown_name}: {self.title}", "--pool-bound", str(self.checked_bounds(held_to).pool)]

    def gen_args(self) -> list[str] | None:
        return self.kind.gen_args(self.words)

    def line_form_problem(self) -> str | None:
        """Why the line cannot stand in a `gen ARGS > $` line, or None (a hand-made test has none)."""
        for word in self.gen_args() or []:
            bad = next((ch for ch in word if ch in LINE_FORM_SPECIAL), None)
            if bad is not None:
                return f'the argument {shown(word)} holds {shown(bad)!r}, which a line "gen ARGS > $" cannot carry'
        return None


def set_bounds(lines: Sequence[TestLine], held_to: Bounds | None) -> Bounds:
    """The bounds a set of lines is made for: a problem folder's (held_to), else the largest its
    lines are checked with."""
    if held_to is not None:
        return held_to
    checked = [line.checked_bounds(None) for line in lines] or [default_line_bounds()]
    return Bounds(max(bounds.commands for bounds in checked), max(bounds.pool for bounds in checked))
