"""How a program's text is shown: no control character raw, no line longer than it may be."""

import pytest

from kit.common.output import SHOWN_LINE, last_line, shown, shown_cut


@pytest.mark.parametrize(
    "text, escaped",
    [
        ("plain é ✓", "plain é ✓"),
        ("a\x1b[2Jb\x7f", "a\\x1B[2Jb\\x7F"),  # C0 and DEL
        ("\x9b2J\x85", "\\u009B2J\\u0085"),  # C1: CSI starts a control sequence on many terminals
        ("ab\u202edc\u2066x\u2069\u200f\u061c", "ab\\u202Edc\\u2066x\\u2069\\u200F\\u061C"),  # bidi controls
        ("a\u2028b", "a\\u2028b"),
        ("\udcff", "\\xFF"),  # a byte that was not UTF-8
    ],
)
def test_controls_are_escaped(text: str, escaped: str) -> None:
    assert shown(text) == escaped


def test_a_long_line_is_cut_saying_how_much() -> None:
    assert shown_cut("x" * 10, 10) == "x" * 10
    assert shown_cut("x" * 11, 10) == "x" * 10 + "... (1 more characters cut)"
    # an escape is never split: its four characters do not fit after three
    assert shown_cut("abc\x01def", 5) == "abc... (4 more characters cut)"


@pytest.mark.parametrize(
    "err",
    [
        b"\xc2\x9b" * 40_000,  # U+009B, a line of 80,000 bytes
        b"warning\n" + b"\xe2\x80\xae" * 30_000 + b"\n",  # U+202E: the last line is the flood
        b"a" * 65_536,
    ],
)
def test_standard_error_is_shown_as_one_short_line(err: bytes) -> None:
    line = last_line(err)
    assert len(line) <= SHOWN_LINE + 40 and line.endswith("more characters cut)")
    assert all(ch.isprintable() and ord(ch) < 0x80 for ch in line)
