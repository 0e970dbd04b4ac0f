import dataclasses
import html.parser
import pathlib
from fractions import Fraction
from typing import Optional

import pytest

from kit.common.output import last_line
from kit.common.packageformat import MIB
from kit.judging.bounds import Time
from kit.judging.judging import Run
from kit.judging.matrix import Column
from kit.judging.report import Report, ReportError, ReportTest, render
from kit.judging.timelimit import TimeRule
from kit.common.verdicts import Verdict
from kit.testset.reach import rows_of_set

AC, WA, TLE, RTE, MLE = Verdict.AC, Verdict.WA, Verdict.TLE, Verdict.RTE, Verdict.MLE
SIZES = [12, 40, 2_000, 90_000, 1_400_000, 9_800_000]
TESTS = [f"secret/{index:02}" for index in range(1, len(SIZES) + 1)]


MADE_BY = ["generator 1 1", "generator 6 2", "file hand/small.in", "generator 300 40 seed", "generator 1000 100000 c"]
MADE_BY += ["generator 100000 1000000 a"]
WRONG = 'token 1: expected "0", found "2"'  # the detail of every WA run of the sample


def sample_report(picture: Optional[str] = None, pictured: int = 1) -> Report:
    """Sample data shaped like the kit's own submissions on a make-tests set; the first `pictured`
    tests drawn as picture."""

    def column(name: str, runs: list[tuple[Verdict, float]]) -> Column:
        cells = {}
        for test, (verdict, seconds) in zip(TESTS, runs):
            detail = WRONG if verdict is WA else ""
            cells[test] = Run(verdict, Time(seconds), detail, peak_bytes=300 * MIB if verdict is MLE else 0)
        return Column(name, cells)

    solutions = [
        column("accepted/orderedSet.cpp", [(AC, 0.0), (AC, 0.0), (AC, 0.01), (AC, 0.05), (AC, 0.5), (AC, 1.2)]),
        column(
            "wrong_answer/reportKeepsValues.cpp", [(AC, 0.0), (WA, 0.0), (WA, 0.01), (WA, 0.04), (WA, 0.4), (WA, 1.0)]
        ),
        column(
            "time_limit_exceeded/linearSearch.cpp",
            [(AC, 0.0), (AC, 0.0), (AC, 0.1), (TLE, 4.6), (TLE, 5.0), (TLE, 5.0)],
        ),
        column(
            "run_time_error/valuesUpToMillion.cpp",
            [(AC, 0.0), (AC, 0.0), (RTE, 0.0), (RTE, 0.0), (RTE, 0.1), (RTE, 0.2)],
        ),
        column(
            "memory_limit_exceeded/flagPerValue.cpp",
            [(AC, 0.0), (MLE, 0.1), (MLE, 0.1), (MLE, 0.1), (MLE, 0.1), (MLE, 0.1)],
        ),
        Column("wrong_answer/<b>&amp\"odd'.cpp", {}, "does not compile"),
    ]
    tests = [
        ReportTest(name, size, picture if index < pictured else None, made_by)
        for index, (name, size, made_by) in enumerate(zip(TESTS, SIZES, MADE_BY))
    ]
    return Report(
        title="run-solutions: intset <tests>",
        tests=tests,
        solutions=solutions,
        broken={
            "wrong_answer/<b>&amp\"odd'.cpp": ['breaks "required WA": <script>alert(1)</script>'],
            "wrong_answer/reportKeepsValues.cpp": ["wrong_answer/reportKeepsValues.cpp breaks \"message 'x'\""],
        },
        time_limit=Fraction(3),
        rule=TimeRule(),
        limit_line="time limit 3 s: slowest accepted 1.20 s x 2.0 <= 3, 3 x 1.5 <= fastest too slow 4.60 s",
    )


class Page(html.parser.HTMLParser):
    """The page's tags, classes and text, as a browser's parser sees them."""

    def __init__(self) -> None:
        super().__init__()
        self.tags: list[str] = []
        self.classes: list[str] = []
        self.attributes: list[str] = []
        self.text: list[str] = []

    def handle_starttag(self, tag: str, attrs: list[tuple[str, Optional[str]]]) -> None:
        self.tags.append(tag)
        for name, value in attrs:
            self.attributes.append(f"{name}={value}")
            if name == "class" and value:
                self.classes.extend(value.split())

    def handle_data(self, data: str) -> None:
        self.text.append(data)


def parsed(text: str) -> Page:
    page = Page()
    page.feed(text)
    return page


def test_the_page_holds_every_solution_test_and_line() -> None:
    page = parsed(render(sample_report()))
    text = "\n".join(page.text)
    for column in sample_report().solutions:
        assert column.name in text
    for test in TESTS:
        assert test in text
    for line in ("limit", "ac-margin", "tle-margin"):
        assert page.classes.count(line) == len(sample_report().solutions)
    assert "time limit 3 s" in text and "limit / 2.0 = 1.50 s" in text and "limit x 1.5 = 4.50 s" in text
    assert "MLE 300M" in text


def test_the_page_says_which_runs_were_measured_alone() -> None:
    notes = ["note: 15 runs at once, each on a core of its own; ...: 2 runs", "  A1 on secret/<06>"]
    page = parsed(render(dataclasses.replace(sample_report(), notes=notes)))
    assert page.classes.count("note") == 2
    assert "A1 on secret/<06>" in page.text  # escaped, so read back as written


def test_each_test_shows_what_made_it_and_a_broken_expectation_every_failure() -> None:
    page = parsed(render(sample_report()))
    text = page.text
    for made_by in MADE_BY:
        assert made_by in text
    failures = [f"{test}: WA: {WRONG}" for test in TESTS[1:]]  # reportKeepsValues is WA from test 02 on
    assert [line for line in text if line.endswith(WRONG)] == failures


def test_names_and_details_are_escaped() -> None:
    page = parsed(render(sample_report()))
    assert "script" not in page.tags and "b" not in page.tags
    assert 'breaks "required WA": <script>alert(1)</script>' in "".join(page.text)


def test_self_contained_and_deterministic() -> None:
    text = render(sample_report())
    page = parsed(text)
    assert text == render(sample_report())
    assert "script" not in page.tags and "link" not in page.tags
    urls = [a for a in page.attributes if a.startswith(("src=", "href="))]
    assert all(url.startswith("src=data:") for url in urls)
    assert "Content-Security-Policy" in text


def test_a_picture_is_a_data_uri_never_inline_markup(tmp_path: pathlib.Path) -> None:
    picture = tmp_path / "01.svg"
    picture.write_text('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>')
    page = parsed(render(sample_report(str(picture))))
    images = [a for a in page.attributes if a.startswith("src=data:image/svg+xml;base64,")]
    assert len(images) == 1 and "script" not in page.tags


def test_a_missing_picture_is_one_error(tmp_path: pathlib.Path) -> None:
    with pytest.raises(ReportError, match="cannot read the picture"):
        render(sample_report(str(tmp_path / "absent.svg")))


def test_without_a_limit_no_lines_are_drawn() -> None:
    report = sample_report()
    page = parsed(render(Report(report.title, report.tests, report.solutions, time_limit=None)))
    assert not {"limit", "ac-margin", "tle-margin"} & set(page.classes)
    assert page.classes.count("run") == sum(len(column.cells) for column in report.solutions)


def test_no_line_of_the_page_is_long_or_holds_a_control(tmp_path: pathlib.Path) -> None:
    # Forty tests, seven solutions, each run failing with a long standard error message and a picture.
    picture = tmp_path / "p.svg"
    picture.write_text('<svg xmlns="http://www.w3.org/2000/svg">' + "<g/>" * 2000 + "</svg>")
    detail = "exited with status 1; standard error: " + last_line("\x9b\u202e".encode() * 50_000)
    tests = [ReportTest(f"secret/{index:02}", 100 * index, str(picture), "generator 1 1") for index in range(1, 41)]
    columns = [
        Column(f"run_time_error/crash{index}.cpp", {test.name: Run(RTE, Time(0.1), detail) for test in tests})
        for index in range(7)
    ]
    page = render(Report("run-solutions: flood", tests, columns, {c.name: ["breaks"] for c in columns}))
    assert max(len(line) for line in page.splitlines()) <= 2000
    assert not any(ch in page for ch in "\x9b\u202e\x1b")


def test_the_bounds_reached_are_a_table_with_a_warning_for_each_bound_none_reaches() -> None:
    rows = rows_of_set(
        [("01", {"commands": 1, "in": None, "out": None, "report": [0, 0], "values": None, "largest_set": 0})], 1, 2
    )
    page = render(dataclasses.replace(sample_report(), bounds=rows))
    section = page[page.index("<h2>Bounds the tests reach</h2>") : page.index("<p>Points:")]
    assert "<tr><td>1 command (commandBound)</td><td>01</td></tr>" in section
    assert '<tr><td>an &quot;in&quot; of 2 values</td><td><span class="broken">none</span></td></tr>' in section
    assert "<li>warning: no test has the value 1; no test has a value at all</li>" in section
    assert "Bounds the tests reach" not in render(sample_report())
