"""One test line of a script, from the script to the package: its words and where it stands. Its
rules follow from its kind (kit.testset.kinds), by its first word."""

from __future__ import annotations

import dataclasses
from typing import Sequence

from kit.common.output import shown
from kit.common.problembounds import Bounds
<<<<<<< HEAD
from kit.common.streamformat import shape_names, stream_limits
=======
from kit.testset.kinds import Kind, default_line_bounds, kind_of
from kit.testset.streams import Stream
>>>>>>> main

SAMPLE = "sample"
SECRET = "secret"

# Characters that a platform's `gen ARGS > $` line reads as more than a word.
LINE_FORM_SPECIAL = set("<>|&;$\\")


<<<<<<< HEAD
def decimal_value(word: str) -> int:
    """A bound as the generator reads it: digit by digit, each byte a signed char, 32-bit wrap."""
    value = 0
    for byte in os.fsencode(word):
        value = (value * 10 + (byte - 256 if byte > 127 else byte) - 48) & 0xFFFFFFFF
    return value - (1 << 32) if value >= 1 << 31 else value


def plain_decimal(word: str) -> bool:
    """Whether the generator reads word as the number it shows: ASCII digits, no leading zero, an int."""
    return (
        word.isascii()
        and word.isdigit()
        and (word == "0" or word[0] != "0")
        and int(word) <= stream_limits().largest_bound
    )


def default_line_bounds() -> Bounds:
    """The bounds of a line without arguments: the generator's and the validator's defaults."""
    limits = stream_limits()
    return Bounds(limits.default_command_bound, limits.default_pool_bound)


class Kind:
    """The plain generator line: its words are the generator's arguments."""

    word = ""  # the first word that marks the kind; none for the plain line

    def arguments(self, words: Sequence[str]) -> list[str]:
        """The words after the kind's own."""
        return list(words[1:] if self.word else words)

    def refusal(self, words: Sequence[str]) -> str | None:
        """Why the line is refused, or None."""
        if len(words) < 2:
            return None  # one argument alone: the generator refuses it, naming the missing bound
        for name, least, word in zip(BOUND_NAMES, (1, 0), words[:2]):
            if re.fullmatch(r"-[0-9]+", word) or word == "0" and least:
                return f"{name} must be at least {least}, not {word}"
            if not plain_decimal(word):
                return (
                    f'the bound "{word}" is not a plain decimal number: the generator would read it as '
                    f"{decimal_value(word)}; write the number in digits without leading zeros, or begin the "
                    f'line with "{RAW}" for the generator\'s own reading'
                )
        return None

    def title(self, words: Sequence[str]) -> str:
        return " ".join(["generator", *self.arguments(words)])

    def program(self, words: Sequence[str]) -> tuple[str, list[str]] | None:
        """The program (its name among the kit's) and arguments that write the stream; None for
        a test no program makes."""
        return "generator", self.arguments(words)

    def hand_file(self, words: Sequence[str]) -> str | None:
        """The path of the file that is the test, for a hand-made one."""
        return None

    def setter_program(self, words: Sequence[str]) -> str | None:
        """The setter's own program that makes the test (kit.testset.settergenerators), for a `gen` line."""
        return None

    def own_bounds(self, words: Sequence[str]) -> Bounds | None:
        """The bounds the line's test is made for, or None where the line names none."""
        args = self.arguments(words)
        if len(args) < 2:
            return default_line_bounds()
        commands, pool = decimal_value(args[0]), decimal_value(args[1])
        # A reading outside the bounds' range makes the generator fail; the validator then takes
        # the largest, so that its arguments stay valid.
        return (
            Bounds(commands, pool)
            if commands >= 1 and pool >= 0
            else Bounds(stream_limits().largest_bound, stream_limits().largest_bound)
        )

    def gen_args(self, words: Sequence[str]) -> list[str] | None:
        """ARGS of the line's `gen ARGS > $` line, or None where no generator makes its test."""
        return self.arguments(words)


class RawLine(Kind):
    """The generator's test of the words after "raw", read as the generator reads them."""

    word = RAW

    def refusal(self, words: Sequence[str]) -> str | None:
        return None


class FileLine(Kind):
    """A hand-made test: a file of the script's folder, as it is."""

    word = FILE

    def refusal(self, words: Sequence[str]) -> str | None:
        return None if len(words) == 2 else f'a "{FILE}" line names one file: {FILE} PATH'

    def title(self, words: Sequence[str]) -> str:
        return " ".join(words)

    def program(self, words: Sequence[str]) -> tuple[str, list[str]] | None:
        return None

    def hand_file(self, words: Sequence[str]) -> str | None:
        return words[1] if len(words) == 2 else None

    def own_bounds(self, words: Sequence[str]) -> Bounds | None:
        return None

    def gen_args(self, words: Sequence[str]) -> list[str] | None:
        return None


class SetterLine(FileLine):
    """A test of the setter's own generator: PROGRAM run with the words after it. Like a
    hand-made test's line, it shows as its words, names no bounds and has no `gen ARGS > $` line."""

    word = GEN

    def refusal(self, words: Sequence[str]) -> str | None:
        return (
            None if len(words) >= 2 else f'a "{GEN}" line names the program that makes its test: {GEN} PROGRAM ARGS...'
        )

    def hand_file(self, words: Sequence[str]) -> str | None:
        return None

    def setter_program(self, words: Sequence[str]) -> str | None:
        return words[1] if len(words) >= 2 else None


class ShapeLine(Kind):
    """The kit's shapes program's test of a shape: `shape NAME C B [SEED]`, exactly C commands and
    the pool bound B."""

    word = SHAPE

    def refusal(self, words: Sequence[str]) -> str | None:
        usage = f'a line "{SHAPE} NAME C B [SEED]" names a shape, its command count C and its pool bound B'
        if len(words) not in (4, 5):
            return usage
        if words[1] not in shape_names():
            return f"{words[1]} is no shape; the shapes are {', '.join(shape_names())}"
        for name, least, word in (("C", 1, words[2]), ("B", 0, words[3])):
            if not plain_decimal(word) or int(word) < least:
                return f"{name} must be a plain decimal number of at least {least}, not {word}"
        if int(words[3]) == 0 and int(words[2]) > 1:
            return 'with B = 0 the set takes no value, so the one stream is "report 0" alone: C must be 1'
        return None

    def title(self, words: Sequence[str]) -> str:
        return " ".join(words)

    def program(self, words: Sequence[str]) -> tuple[str, list[str]] | None:
        return SHAPES, self.arguments(words)

    def own_bounds(self, words: Sequence[str]) -> Bounds | None:
        return Bounds(int(words[2]), int(words[3])) if len(words) >= 4 else default_line_bounds()

    def gen_args(self, words: Sequence[str]) -> list[str] | None:
        return None  # the shapes program is not the generator a `gen ARGS > $` line runs


PLAIN = Kind()
KINDS: dict[str, Kind] = {kind.word: kind for kind in (RawLine(), FileLine(), SetterLine(), ShapeLine())}


def kind_of(words: Sequence[str]) -> Kind:
    return KINDS.get(words[0], PLAIN) if words else PLAIN


=======
>>>>>>> main
@dataclasses.dataclass(frozen=True)
class TestLine:
    """A test line and where it stands; its rules follow from its kind."""

    __test__ = False  # not a test case, for pytest

    number: int  # its line in the script; 0 for a line of the kit's own (a quick package's samples)
    words: tuple[str, ...]
    section: str = SECRET  # a problem's script: sample or secret
    name: str = ""  # its test's name in its set (01, 02, ...), once numbered

    @property
    def kind(self) -> Kind:
        return kind_of(self.words)

    @property
    def shown(self) -> str:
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

    def making_bounds(self, held_to: Bounds | None) -> Bounds:
        """The bounds the validator checks the test with as it is made: the line's own (held to a
        problem's bounds by its figures after), or for a line that names none the problem's."""
        return self.kind.own_bounds(self.words) or held_to or default_line_bounds()

    def checked_bounds(self, held_to: Bounds | None) -> Bounds:
        """The bounds the test is checked with: a problem's (held_to), else the line's own. Its
        picture and package description carry them."""
        return held_to or self.making_bounds(None)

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
