"""Reading a line's bounds as the generator does, the validator's bounds, numbering, script lines."""

import os
import re

import pytest

from kit.testset import script
from kit.common.failure import Failure
from kit.testset.script import ScriptError, check_line_forms, forbidden_character, line_form, parse_script
from kit.testset.progress import progress_text
from kit.testset.kinds import decimal_value
from kit.testset.testline import TestLine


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


@pytest.mark.parametrize(
    "count, first, last",
    [(0, None, None), (1, "01", "01"), (99, "01", "99"), (100, "001", "100"), (1000, "0001", "1000")],
)
def test_numbering(count: int, first: str | None, last: str | None) -> None:
    names = script.test_names(count)
    assert len(names) == count and len(set(names)) == count
    assert (names[0] if names else None, names[-1] if names else None) == (first, last)


def test_script_lines_skip_blanks_and_comments_and_split_on_tabs() -> None:
    lines = parse_script(b"# c\n\n6 2\n  \t\n9\t3  x\n  # not a test\n")
    assert lines == [TestLine(3, ("6", "2")), TestLine(5, ("9", "3", "x"))]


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
    lines = [TestLine(1, ("6", "2")), TestLine(2, ("file", "a")), TestLine(3, ("raw", "9", "3", "x"))]
    assert line_form(lines) == "gen 6 2 > $\ngen 9 3 x > $\n"
    assert TestLine(1, ("6", "2", "seed-1.b_c")).line_form_problem() is None
    for word in ("a>b", "$x", "a|b", "a;b", "a&b", "<", "a\\b"):
        assert TestLine(1, ("6", "2", word)).line_form_problem() is not None, word
    with pytest.raises(Failure, match="^tests.txt: line 7: the argument a;b holds"):
        check_line_forms("tests.txt", [TestLine(5, ("6", "2")), TestLine(7, ("raw", "6", "a;b"))])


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
