"""Reading a line's bounds as the generator does, the validator's bounds, numbering, script lines."""

import os
import re

import pytest

from kit.testset import script
from kit.testset.script import ScriptError, forbidden_character, line_form, line_form_problem, parse_script
from kit.common.streamformat import default_bounds
from kit.testset.building import progress_text
from kit.testset.testline import decimal_value
from kit.testset.testset import bounds_asked, picture_options, validator_args


@pytest.mark.parametrize(
    "word, value",
    [
        ("6", 6),
        ("010", 10),
        ("-5", -25),  # "-" is a digit worth 45 - 48 = -3: -3 * 10 + 5
        ("", 0),
        ("2147483647", 2147483647),
        ("2147483648", -2147483648),
        ("99999999999", 1215752191),  # 99999999999 mod 2^32
        ("x", 72),
        (os.fsdecode(b"\xff"), -49),  # a byte above 127 is a negative signed char: -1 - 48
        ("é", -1225),  # 0xC3 0xA9: (-61 - 48) * 10 + (-87 - 48)
    ],
)
def test_decimal_value_reads_as_the_generator_does(word: str, value: int) -> None:
    assert decimal_value(word) == value


def test_bounds_asked_take_the_defaults_below_two_arguments() -> None:
    assert bounds_asked([]) == bounds_asked(["7"]) == default_bounds()
    assert bounds_asked(["010", "-5", "seed"]) == (10, -25)


@pytest.mark.parametrize(
    "args, bounds",
    [
        ([], []),
        (["6", "2", "x"], ["6", "2"]),
        (["010", "2"], ["010", "2"]),
        (["2147483648", "2"], ["2147483647", "2147483647"]),
        (["-5", "2"], ["2147483647", "2147483647"]),
        (["6"], ["2147483647", "2147483647"]),
        (["٣", "2"], ["2147483647", "2147483647"]),  # a digit that is not ASCII
    ],
)
def test_validator_args(args: list[str], bounds: list[str]) -> None:
    assert validator_args(args) == bounds


@pytest.mark.parametrize(
    "count, first, last",
    [(0, None, None), (1, "01", "01"), (99, "01", "99"), (100, "001", "100"), (1000, "0001", "1000")],
)
def test_numbering(count: int, first: str | None, last: str | None) -> None:
    names = script.test_names(count)
    assert len(names) == count and len(set(names)) == count
    assert (names[0] if names else None, names[-1] if names else None) == (first, last)


def test_script_lines_skip_blanks_and_comments_and_split_on_tabs() -> None:
    assert parse_script(b"# c\n\n6 2\n  \t\n9\t3  x\n  # not a test\n") == [(3, ["6", "2"]), (5, ["9", "3", "x"])]


@pytest.mark.parametrize(
    "text, refused",
    [
        ("6\t2 x", None),
        ("6 2\r", "a carriage return"),
        ("6 '2'", "a quote"),
        ('6 "2"', "a quote"),
        ("6 `2`", "a quote"),
        ("6 2\x00", "the control character \\x00"),
        ("6 2\x7f", "the control character \\x7F"),
    ],
)
def test_forbidden_characters(text: str, refused: str | None) -> None:
    assert forbidden_character(text) == refused
    if refused:
        with pytest.raises(ScriptError, match=f"^line 2 holds {re.escape(refused)}; ") as raised:
            parse_script(f"1 1\n{text}\n".encode())
        assert raised.value.line == 2


def test_the_gen_line_form_and_the_words_it_cannot_carry() -> None:
    assert line_form([(1, ["6", "2"]), (3, ["9", "3", "x"])]) == "gen 6 2 > $\ngen 9 3 x > $\n"
    assert line_form_problem(["6", "2", "seed-1.b_c"]) is None
    for word in ("a>b", "$x", "a|b", "a;b", "a&b", "<", "a\\b"):
        assert line_form_problem(["6", "2", word]) is not None, word


@pytest.mark.parametrize(
    "name, args, options",
    [
        ("07", ["20000", "100000", "y"], ["--title", "07: generator 20000 100000 y", "--pool-bound", "100000"]),
        ("01", [], ["--title", "01: generator", "--pool-bound", str(default_bounds()[1])]),
        ("02", ["5", "010"], ["--title", "02: generator 5 010", "--pool-bound", "10"]),  # as the generator reads it
        ("03", ["5", "-5"], ["--title", "03: generator 5 -5"]),  # no bound the visualizer takes
    ],
)
def test_picture_options_name_the_test_its_line_and_its_pool_bound(
    name: str, args: list[str], options: list[str]
) -> None:
    assert picture_options(name, args) == options


@pytest.mark.parametrize(
    "inside, text",
    [
        (None, "make-tests: 3/10 tests"),
        ((4, [], 0), "make-tests: 3/10 tests"),  # between its programs
        (
            (4, ["generator", "validator", "solver"], 123456789),
            "make-tests: 3/10 tests; line 4: generator, validator, solver running, 123.5 MB of the stream written",
        ),
        ((4, ["solver"], 359310887), "make-tests: 3/10 tests; line 4: solver running, 359.3 MB of the stream written"),
    ],
)
def test_progress_names_the_programs_running_and_the_bytes_written(
    inside: tuple[int, list[str], int] | None, text: str
) -> None:
    assert progress_text(3, 10, inside, "make-tests") == text
