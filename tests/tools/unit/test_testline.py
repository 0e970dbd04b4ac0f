"""A test line's kinds, and the generator's reading of a bound mirrored in Python, checked against
the built generator's stream header: its command count is drawn in 1..commandBound, and a bound
read as 0 or less makes that draw fail."""

import os
import subprocess

import pytest

from kit.common.problembounds import Bounds
from kit.common.streamformat import stream_limits
from kit.testset.kinds import decimal_value, plain_decimal
from kit.testset.streams import HandFile, KitProgram, SetterRun, Stream
from kit.testset.testline import TestLine

GENERATOR = os.path.join(os.environ.get("KIT_BUILD", ""), "generator")
built = pytest.mark.skipif(not os.access(GENERATOR, os.X_OK), reason="no built generator in KIT_BUILD")

# Words whose reading is 1, at most 0, or small, each by another route: leading zeros, the 32-bit
# wrap, bytes that are no digit ("/" is -1, ";" is 11), bytes above 127 (signed chars).
BOUND_WORDS = ["1", "01", "0001", "4294967297", "/;", "0", "00", "-5", "/", "2147483648", "é", "02", "/<", "10O"]


@built
@pytest.mark.parametrize("word", BOUND_WORDS)
def test_the_command_bound_is_read_as_the_generator_reads_it(word: str) -> None:
    run = subprocess.run([GENERATOR, word, "5", "s"], capture_output=True)
    value = decimal_value(word)
    if value <= 0:
        assert (run.returncode, run.stdout) == (3, b"")
    else:
        assert run.returncode == 0
        count = int(run.stdout.split(b"\n", 1)[0])
        assert 1 <= count <= value and (value != 1 or count == 1)


@built
@pytest.mark.parametrize("word", ["0", "00", "-1", "/", "4294967296", "/;", "é"])
def test_the_pool_bound_is_read_as_the_generator_reads_it(word: str) -> None:
    # One command is the report, whose count is drawn in 0..the set: only a negative bound fails it.
    run = subprocess.run([GENERATOR, "1", word, "s"], capture_output=True)
    assert (run.returncode == 3) == (decimal_value(word) < 0)


@pytest.mark.parametrize(
    "words, refused",
    [
        (["6", "2", "x"], None),
        (["1", "0"], None),  # one command: its report draws from the empty set
        (["0", "5"], "commandBound must be at least 1, not 0"),
        (["5", "-1"], "poolBound must be at least 0, not -1"),
        (["6"], None),
        (["raw", "010", "2"], None),
        (["file", "hand/max.in"], None),
        (["10O", "5"], 'the bound "10O" is not a plain decimal number: the generator would read it as 131'),
        (["6", "02"], "read it as 2"),
        (["2147483648", "2"], "read it as -2147483648"),
        (["-5", "2"], "commandBound must be at least 1, not -5"),
        (["-", "2"], "read it as -3"),
        (["٣", "2"], "read it as"),  # a digit that is not ASCII
        (["file"], 'a "file" line names one file'),
        (["file", "a", "b"], 'a "file" line names one file'),
    ],
)
def test_line_problems(words: list[str], refused: str | None) -> None:
    problem = TestLine(1, tuple(words)).refusal()
    assert problem is None if refused is None else problem is not None and refused in problem


def test_plain_decimals() -> None:
    assert [plain_decimal(word) for word in ("0", "7", "2147483647", "07", "2147483648", "")] == [
        True,
        True,
        True,
        False,
        False,
        False,
    ]


DEFAULTS = Bounds(stream_limits().default_command_bound, stream_limits().default_pool_bound)
LARGEST = Bounds(2147483647, 2147483647)
PROBLEM = Bounds(5000, 200000)


@pytest.mark.parametrize(
    "words, title, stream, made_with",
    [
        ((), "generator", KitProgram("generator", ()), DEFAULTS),
        (("6", "2", "x"), "generator 6 2 x", KitProgram("generator", ("6", "2", "x")), Bounds(6, 2)),
        (("6",), "generator 6", KitProgram("generator", ("6",)), DEFAULTS),  # the generator refuses it
        (("raw", "6", "5x"), "generator 6 5x", KitProgram("generator", ("6", "5x")), Bounds(6, 122)),
        (("raw", "010", "2"), "generator 010 2", KitProgram("generator", ("010", "2")), Bounds(10, 2)),
        # A reading the generator fails on: the validator's arguments stay valid.
        (("raw", "2147483648", "2"), "generator 2147483648 2", KitProgram("generator", ("2147483648", "2")), LARGEST),
        (
            ("raw", "file", "a"),
            "generator file a",
            KitProgram("generator", ("file", "a")),
            Bounds(decimal_value("file"), decimal_value("a")),
        ),
        (("file", "hand/max.in"), "file hand/max.in", HandFile("hand/max.in"), DEFAULTS),
        # The setter's: no bounds of its own.
        (("gen", "fill.py", "5"), "gen fill.py 5", SetterRun("fill.py", ("5",)), DEFAULTS),
    ],
)
def test_each_kind_of_line_names_its_title_its_maker_and_its_bounds(
    words: tuple[str, ...], title: str, stream: Stream, made_with: Bounds
) -> None:
    line = TestLine(3, words)
    assert (line.title, line.stream) == (title, stream)
    assert line.making_bounds(None) == line.checked_bounds(None) == made_with
    assert line.validator_args(None) == [str(made_with.commands), str(made_with.pool)]
    assert line.picture_options("07", None) == ["--title", f"07: {title}", "--pool-bound", str(made_with.pool)]
    # In a problem folder every test is checked with the problem's bounds, and pictured with them;
    # it is made with the line's own, or the widest (held to the problem's by its figures after).
    assert line.checked_bounds(PROBLEM) == PROBLEM
    assert line.making_bounds(PROBLEM) == (made_with if isinstance(stream, KitProgram) else LARGEST)
    assert line.picture_options("secret/02", PROBLEM)[-1] == "200000"


def test_a_line_describes_its_place_in_the_script() -> None:
    assert TestLine(19, ("file", "hand/max.in")).description("tests.txt") == "tests.txt line 19: file hand/max.in"
    assert TestLine(0, ("6", "2")).description("tests.txt") == "generator 6 2"  # a line of the kit's own
