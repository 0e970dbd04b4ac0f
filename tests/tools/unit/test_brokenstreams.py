"""The broken streams' reader: the file's escapes, its faults, and the same cases the validator's suite reads."""

from __future__ import annotations

import os
import subprocess
from typing import Optional

import pytest

from kitmodules import TOOLS, load

brokenstreams = load("package.brokenstreams")

ESCAPE_CASES = [
    ("", b""),
    ("in 1\\n5\\n", b"in 1\n5\n"),
    ("1\\r\\n\\t\\\\x", b"1\r\n\t\\x"),
    ("\\x80\\x0d\\xFF", b"\x80\r\xff"),
]


@pytest.mark.parametrize("field, stream", ESCAPE_CASES)
def test_stream_escapes(field: str, stream: bytes) -> None:
    (case,) = brokenstreams.parse(f"# head\n\nrule\t6\t2\t{field}\tline 1: a fault \\x0D\n")
    assert case == brokenstreams.BrokenStream("rule", stream, (6, 2), "line 1: a fault \\x0D")


FAULT_CASES = [
    ("rule\t6\t2\t1\\n", "4 fields separated by tabs, not 5"),
    ("rule\t6\t-2\t1\\n\tf", "the bounds are not decimal numbers"),
    ("rule\t6\t2\t1\\q\tf", "the stream: the escape"),
    ("rule\t6\t2\t1\\x8\tf", "the stream: the escape"),
    ("rule\t6\t2\t1\\\tf", "the stream: the escape"),
    ("rule\t6\t2\t\u00e9\tf", "the stream: the character"),
    ("\t6\t2\t1\tf", "the rule and the fault must not be empty"),
]


@pytest.mark.parametrize("line, reason", FAULT_CASES)
def test_a_line_of_another_form_is_refused_by_number(line: str, reason: str) -> None:
    with pytest.raises(brokenstreams.BrokenStreamsError) as refused:
        brokenstreams.parse(f"# head\nfine\t1\t1\t1\\n\tf\n{line}\n")
    assert refused.value.line == 3 and refused.value.reason.startswith(reason)


def test_a_rule_twice_is_refused() -> None:
    with pytest.raises(brokenstreams.BrokenStreamsError, match="line 2: a second rule named 'a'"):
        brokenstreams.parse("a\t1\t1\t1\tf\na\t1\t1\t2\tg\n")


def build_folder() -> Optional[str]:
    folder = os.environ.get("KIT_BUILD") or os.path.join(os.path.dirname(TOOLS), "build")
    return folder if os.path.isfile(os.path.join(folder, "tests", "validatorTest")) else None


needs_build = pytest.mark.skipif(build_folder() is None, reason="no build with validatorTest (KIT_BUILD or build/)")


@needs_build
def test_the_validator_suite_reads_the_same_cases() -> None:
    listing = subprocess.run(
        [
            os.path.join(str(build_folder()), "tests", "validatorTest"),
            "--gtest_list_tests",
            "--gtest_filter=ValidatorRejects/BrokenStream.*",
        ],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    rules = [line.split("# GetParam() = ", 1)[1] for line in listing.splitlines() if "# GetParam() = " in line]
    assert rules == [case.rule for case in brokenstreams.read()]


@needs_build
def test_the_validator_program_names_each_fault() -> None:
    validator = os.path.join(str(build_folder()), "validator")
    for case in brokenstreams.read():
        run = subprocess.run([validator, *map(str, case.bounds)], input=case.stream, capture_output=True)
        assert (run.returncode, run.stdout, run.stderr.decode()) == (3, b"", f"validator: {case.fault}\n"), case.rule
