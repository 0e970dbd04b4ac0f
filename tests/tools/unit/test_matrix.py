import io
import re

import pytest

from kit.common.packageformat import MIB
from kit.judging.bounds import Side, Time
from kit.judging.judging import Run
from kit.judging.matrix import Column, colour_wanted, labels, matrix_lines
from kit.common.verdicts import Verdict

FOLDERS = ["accepted", "wrong_answer", "time_limit_exceeded", "run_time_error", "memory_limit_exceeded", "brute_force"]
SGR = re.compile(r"\x1b\[[0-9;]*m")


def columns(count: int, tests: list[str]) -> list[Column]:
    verdicts = list(Verdict)
    result = []
    for index in range(count):
        folder = FOLDERS[index % len(FOLDERS)]
        cells = {
            test: Run(verdicts[(index + row) % len(verdicts)], Time(10.0 + row), peak_bytes=3000 * MIB)
            for row, test in enumerate(tests)
        }
        result.append(Column(f"{folder}/solution{index}.cpp", cells, "held"))
    return result


TESTS = [f"secret/{index:02}" for index in range(1, 25)]


@pytest.mark.parametrize("count", [1, 7, 8, 9, 17])
def test_fits_the_width_and_shows_every_solution(count: int) -> None:
    lines = matrix_lines(TESTS, columns(count, TESTS), colour=False)
    assert max(map(len, lines)) <= 100
    shown = " ".join(lines)
    for label in labels([column.name for column in columns(count, TESTS)]):
        assert f" {label} " in f" {shown} "
    if count <= 8:
        assert len(lines) == 1 + len(TESTS) + 1 + count  # one block: header, tests, slowest, legend


def test_times_are_shown_as_the_time_limit_rule_reads_them() -> None:
    # a lower bound rounded up and an upper bound down, the slowest row as well; others to the nearest
    times = {
        ("accepted/a.cpp", Side.LOWER): [(Verdict.AC, 0.011), (Verdict.AC, 0.004)],
        ("time_limit_exceeded/t.cpp", Side.UPPER): [(Verdict.AC, 0.019), (Verdict.TLE, 3.019)],
        ("x.cpp", None): [(Verdict.AC, 0.016), (Verdict.AC, 0.014)],
    }
    tests = ["sample/01", "secret/01"]
    columns = [
        Column(
            name,
            {test: Run(verdict, Time(seconds)) for test, (verdict, seconds) in zip(tests, runs)},
            sides={test: side for test in tests},
        )
        for (name, side), runs in times.items()
    ]
    lines = matrix_lines(tests, columns, colour=False)
    assert lines[1:4] == [
        "sample/01  AC 0.02    AC 0.01    AC 0.02",
        "secret/01  AC 0.01    TLE 3.01   AC 0.01",
        "slowest    0.02       3.01       0.02",
    ]


def test_colour_changes_nothing_but_colour() -> None:
    data = columns(8, TESTS)
    plain, coloured = matrix_lines(TESTS, data, colour=False), matrix_lines(TESTS, data, colour=True)
    assert coloured != plain
    assert [SGR.sub("", line) for line in coloured] == plain


def test_cells() -> None:
    cells = {
        "01": Run(Verdict.AC, Time(1.204)),
        "02": Run(Verdict.MLE, Time(0.5), peak_bytes=256 * MIB),
        "03": Run(Verdict.TLE, Time(123.4)),
    }
    lines = matrix_lines(["01", "02", "03", "04"], [Column("accepted/a.cpp", cells, "held")], colour=False)
    assert lines == [
        "test     A1",
        "01       AC 1.20",
        "02       MLE 256M",
        "03       TLE 123",
        "04       -",
        "slowest  123",
        "A1  accepted/a.cpp  held",
    ]


def test_a_time_measured_side_by_side_says_so() -> None:
    # a cap or the wall clock ended the others: their times hold whatever the load
    cells = {
        "01": Run(Verdict.AC, Time(0.5), alone=False),
        "02": Run(Verdict.TLE, Time(4.5, at_least=True), alone=False),
        "03": Run(Verdict.TLE, Time(5.0), wall=True, alone=False),
        "04": Run(Verdict.MLE, Time(0.7), peak_bytes=256 * MIB, alone=False),
    }
    lines = matrix_lines(list(cells), [Column("accepted/a.cpp", cells)], colour=False)
    assert lines[1:6] == [
        "01       AC 0.50~",
        "02       TLE 4.5+",
        "03       TLE 5.0w",
        "04       MLE 256M",
        "slowest  5.0w",
    ]
    assert lines[-1] == "~: measured side by side with other runs, not alone (it decides nothing)"
    alone = {"01": Run(Verdict.AC, Time(0.5))}
    assert matrix_lines(["01"], [Column("accepted/a.cpp", alone)], colour=False)[-1] == "A1  accepted/a.cpp"


def test_long_test_names_keep_their_end() -> None:
    name = "secret/" + "group/" * 10 + "07"
    lines = matrix_lines([name], columns(8, [name]), colour=False)
    assert max(map(len, lines)) <= 100 and lines[1].split()[0].endswith("/07")


@pytest.mark.parametrize(
    "names, expected",
    [
        (["accepted/a", "accepted/b", "wrong_answer/w"], ["A1", "A2", "W1"]),
        (["time_limit_exceeded/t", "run_time_error/r", "memory_limit_exceeded/m"], ["T1", "R1", "M1"]),
        (["brute_force/b", "rejected/j", "mine.cpp", "other/x.cpp"], ["B1", "J1", "S1", "S2"]),
    ],
)
def test_labels(names: list[str], expected: list[str]) -> None:
    assert labels(names) == expected


class Terminal(io.StringIO):
    def isatty(self) -> bool:
        return True


@pytest.mark.parametrize(
    "stream, environ, wanted",
    [
        (Terminal(), {}, True),
        (Terminal(), {"NO_COLOR": "1"}, False),
        (Terminal(), {"NO_COLOR": ""}, True),
        (io.StringIO(), {}, False),
    ],
)
def test_colour_wanted(stream: io.StringIO, environ: dict[str, str], wanted: bool) -> None:
    assert colour_wanted(stream, environ) is wanted
