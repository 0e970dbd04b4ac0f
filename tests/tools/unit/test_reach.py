"""The reach of a test set's bounds: the validator's line read, each bound with the tests that reach
it, a warning naming the nearest test for each bound none reaches, the built validator's line."""

import os
import subprocess

import pytest

from kit.testset.reach import names_text, rows_of_set, table_lines
from kit.testset.reachline import is_reach, parse_reach

VALIDATOR = os.path.join(os.environ.get("KIT_BUILD", ""), "validator")


def reach(commands: int, ins: object, outs: object, report: list[int], values: object, largest: int) -> dict:
    return {"commands": commands, "in": ins, "out": outs, "report": report, "values": values, "largest_set": largest}


def answered(old: dict, written: int, at_report: object, answer: int, answer_values: object) -> dict:
    """An old-form reach with the answer's figures."""
    figures = {"values_written": written, "set_at_report": at_report, "answer": answer, "answer_values": answer_values}
    return old | figures


ANSWER_TAIL = "values-written=0 set-at-report=none answer=0 answer-values=none"


def test_the_validators_line_is_read_with_its_empty_ranges() -> None:
    line = (
        "commands=3 in=2..2 out=1..1 report=1/3 values=284243954..666389831 largest-set=3 values-written=6 "
        "set-at-report=5..666389831 answer=2 answer-values=5..666389831\n"
    )
    old = reach(3, [2, 2], [1, 1], [1, 3], [284243954, 666389831], 3)
    assert parse_reach(line) == answered(old, 6, [5, 666389831], 2, [5, 666389831])
    empty = parse_reach("commands=1 in=none out=none report=0/0 values=none largest-set=0 " + ANSWER_TAIL)
    assert empty == answered(reach(1, None, None, [0, 0], None, 0), 0, None, 0, None) and is_reach(empty)
    assert is_reach(reach(1, None, None, [0, 0], None, 0))  # an older kit's


@pytest.mark.parametrize(
    "line",
    [
        "",
        "commands=3",
        "commands=3 in=2..2 out=1..1 report=1 values=1..2 largest-set=2 " + ANSWER_TAIL,
        "commands=1 in=none out=none report=0/0 values=none largest-set=0",  # an older validator's
        "commands=1 in=none out=none report=0/0 values=none largest-set=0 answer=0 " + ANSWER_TAIL,
        "commands=-1 in=none",
    ],
)
def test_another_line_is_refused(line: str) -> None:
    with pytest.raises(ValueError):
        parse_reach(line)


@pytest.mark.parametrize(
    "value",
    [
        None,
        {},
        reach(1, [1], None, [0, 0], None, 0),
        reach(1, None, None, None, None, 0),
        reach(True, None, None, [0, 0], None, 0),
        reach(1, None, None, [0, 0], None, 0) | {"answer": 0},  # half of the answer's figures
        answered(reach(1, None, None, [0, 0], None, 0), 0, None, 0, [1]),
    ],
)
def test_a_reach_of_another_form_is_no_reach(value: object) -> None:
    assert not is_reach(value)


SET = [
    ("secret/01", reach(1, None, None, [0, 0], None, 0)),
    ("secret/02", reach(410430, [1, 100], [3, 99], [57, 57], [1, 999999999], 59762)),
    ("secret/07", reach(410430, [5, 100], [1, 100], [3, 10], [20, 999999412], 200000)),
]


def test_each_bound_names_the_tests_that_reach_it_and_warns_of_the_others() -> None:
    rows = {row.what: row for row in rows_of_set(SET, 500000, 200000)}
    reached = {what: row.reached_by for what, row in rows.items()}
    assert reached == {
        "1 command": ["secret/01"],
        "500000 commands (commandBound)": [],
        'an "in" of 1 value': ["secret/02"],
        'an "in" of 100 values': ["secret/02", "secret/07"],
        'an "out" of 1 value': ["secret/07"],
        'an "out" of 100 values': ["secret/07"],
        "a report of 0 values": ["secret/01"],
        "a report of the whole set": ["secret/02"],
        "the value 1": ["secret/02"],
        "the value 1000000000": [],
        "a set of 200000 values (poolBound)": ["secret/07"],
    }
    warnings = [row.warning for row in rows.values() if row.warning]
    assert warnings == [
        "no test has 500000 commands (commandBound); the most is 410430 (secret/02)",
        "no test has the value 1000000000; the largest is 999999999 (secret/02)",
    ]


def test_a_bound_no_test_can_come_near_says_so() -> None:
    rows = rows_of_set(SET[:1], 1000, 100000)
    warnings = [row.warning for row in rows if row.warning]
    assert 'no test has an "in" of 1 value; no test has an "in" at all' in warnings
    assert "no test has a report of the whole set; no test has values in the set at its report" in warnings
    partial = rows_of_set([("03", reach(5, [2, 3], None, [3, 8], [4, 9], 8))], 5, 8)
    assert "no test has a report of the whole set; the most it takes is 3 of 8 (03)" in [r.warning for r in partial]


def test_bounds_that_coincide_are_one_row_under_the_statements_name() -> None:
    rows = rows_of_set([("01", reach(1, None, None, [0, 0], None, 0))], 1, 1)
    names = [row.what for row in rows]
    assert names[0] == "1 command (commandBound)" and "1 command" not in names
    assert names.count('an "in" of 1 value') == 1 and "a set of 1 value (poolBound)" in names


def test_the_table_lists_every_row_then_its_warnings() -> None:
    many = [(f"{n:02}", reach(1, None, None, [0, 0], None, 0)) for n in range(1, 16)]
    lines = table_lines(rows_of_set(many, 1000, 100000))
    assert lines[0].split() == ["bound", "reached", "by"]
    assert lines[1].split("  ")[0] == "1 command" and lines[1].endswith("  01..15")
    assert lines[2].endswith("  none")
    assert lines[-1] == (
        "warning: no test has a set of 100000 values (poolBound); the most is 0 (01); "
        'no test of at most 1000 commands can: 999 "in" of 100 values hold 99900'
    )


# The answer's side: an extremes-like test whose input reaches both ends of the range and the full
# set, whose answer neither; a whole report of the full set; a report that takes 10^9 away.
ANSWERED = [
    ("secret/01", answered(reach(1, None, None, [0, 0], None, 0), 0, None, 0, None)),
    (
        "secret/16",
        answered(
            reach(10000, [100, 100], [100, 100], [0, 199900], [1, 1000000000], 200000),
            999900,
            [2, 999999984],
            199900,
            [2, 999999984],
        ),
    ),
    (
        "secret/20",
        answered(reach(3000, [1, 100], [100, 100], [200000, 200000], [210, 999994844], 200000), 9, [210, 9], 0, None),
    ),
    ("secret/21", answered(reach(2, [3, 3], None, [1, 3], [1, 1000000000], 3), 4, [1, 1000000000], 2, [1, 5])),
]


def test_the_answers_bounds_name_where_the_input_alone_reaches_them() -> None:
    rows = rows_of_set(ANSWERED, 10000, 200000)
    answer_rows = {row.what: (row.reached_by, row.warning) for row in rows[-7:]}
    assert answer_rows == {
        "the value 1 in the set at the report": (["secret/21"], None),
        "the value 1000000000 in the set at the report": (["secret/21"], None),
        "a report of the whole set of 200000 values (poolBound)": (["secret/20"], None),
        "an answer of 0 values": (["secret/01", "secret/20"], None),
        "an answer of 200000 values (poolBound)": (
            [],
            "no test has an answer of 200000 values (poolBound); the most is 199900 (secret/16); "
            "in a set full before the report only: secret/16; "
            "in a full set at the report, which takes some: secret/20",
        ),
        "the value 1 in an answer": (["secret/21"], None),
        "the value 1000000000 in an answer": (
            [],
            "no test has the value 1000000000 in an answer; the largest is 999999984 (secret/16); "
            "in the input only: secret/16; at the report only, which takes it: secret/21",
        ),
    }
    # The input's own row still counts the input: the answer's rows are beside it, not instead.
    assert next(row for row in rows if row.what == "the value 1000000000").reached_by == ["secret/16", "secret/21"]


def test_a_whole_report_is_of_the_full_set_and_an_older_reach_shows_no_answer() -> None:
    partial = [("05", answered(reach(4, [1, 2], None, [2, 2], [7, 9], 3), 5, [7, 9], 0, None))]
    warnings = [row.warning for row in rows_of_set(partial, 4, 3) if row.warning]
    assert (
        "no test has a report of the whole set of 3 values (poolBound); the largest whole report takes 2 (05); "
        "in a set full before the report only: 05" in warnings
    )
    mixed = ANSWERED + [("secret/30", reach(1, None, None, [0, 0], None, 0))]
    assert not any("answer" in row.what for row in rows_of_set(mixed, 10000, 200000))


@pytest.mark.skipif(not os.access(VALIDATOR, os.X_OK), reason="no built validator in KIT_BUILD")
def test_the_built_validators_line_is_read() -> None:
    stream = b"5\nin 3\n1 5 9\nout 2\n1 9\nin 1\n1000000000\nin 2\n3 4\nreport 4\n3 4 5 1000000000\n"
    run = subprocess.run([VALIDATOR, "--reach", "5", "4"], input=stream, capture_output=True, check=True)
    expected = answered(reach(5, [1, 3], [2, 2], [4, 4], [1, 1000000000], 4), 12, [3, 1000000000], 0, None)
    assert parse_reach(run.stdout.decode()) == expected


@pytest.mark.parametrize(
    "names, text",
    [
        (
            ["secret/01", "secret/03", "secret/04", "secret/05", "secret/06", "secret/11"],
            "secret/01 secret/03..06 secret/11",
        ),
        (["01", "02", "04", "05", "06"], "01 02 04..06"),
        (["sample/01", "sample/02", "secret/03", "secret/04", "secret/05"], "sample/01 sample/02 secret/03..05"),
        (
            ["secret/small/01", "secret/small/02", "secret/small/03", "secret/large/04"],
            "secret/small/01..03 secret/large/04",
        ),
        (["secret/09", "secret/10", "secret/11"], "secret/09..11"),
        ([], ""),
    ],
)
def test_every_test_is_named_a_run_of_one_folder_as_a_range(names: list[str], text: str) -> None:
    assert names_text(names) == text
