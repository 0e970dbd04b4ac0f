"""The --html report: one self-contained page with the verdict matrix and, per solution, its
processor time per test against the test's size, with the time limit and its two margins.

No scripts, no network: styles are inline, plots are inline SVG, pictures are data: URIs (an SVG
shown through <img> can run no script and fetch nothing), and a Content-Security-Policy says so
to the browser too. Every name and detail is escaped. The same data gives the same bytes.
"""

from __future__ import annotations

import base64
import html
import math
from dataclasses import dataclass, field
from fractions import Fraction
from typing import Mapping, Optional, Sequence

from kit.judging.matrix import SIDE_BY_SIDE, SIDE_BY_SIDE_NOTE, Column, labels, printed_seconds
from kit.judging.timelimit import TimeRule, decimal_text
from kit.common.verdicts import Verdict
from kit.testset.reach import Row, names_text

POLICY = "default-src 'none'; style-src 'unsafe-inline'; img-src data:"

FILL = {"AC": "#2e7d32", "WA": "#c62828", "TLE": "#b26a00", "RTE": "#6a1b9a", "MLE": "#6a1b9a", "OLE": "#6a1b9a"}
BACK = {"AC": "#e8f5e9", "WA": "#ffebee", "TLE": "#fff3e0", "RTE": "#f3e5f5", "MLE": "#f3e5f5", "OLE": "#f3e5f5"}

STYLE = (
    "body{font:14px/1.4 system-ui,sans-serif;color:#222;margin:24px;max-width:1100px}"
    "h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:24px 0 6px}"
    ".limit-line{font-family:monospace;background:#f5f5f5;padding:6px 8px;border-radius:4px}"
    "table{border-collapse:collapse;margin:8px 0}th,td{padding:3px 8px;border:1px solid #ddd;text-align:left}"
    "th{background:#fafafa;font-weight:600}td.cell{font-family:monospace;white-space:nowrap}"
    "td.num{text-align:right;font-family:monospace}.none{color:#999}"
    ".held{color:#2e7d32;font-weight:600}.broken{color:#c62828;font-weight:600}ul{margin:2px 0;padding-left:18px}"
    "img.picture{max-height:48px;max-width:96px;vertical-align:middle}"
    # A picture opens full-size over the page with a click on it (details/summary: no script, no
    # jump within the page), and closes with the next.
    ".picture-box summary{list-style:none;cursor:zoom-in}.picture-box summary::-webkit-details-marker{display:none}"
    ".picture-box[open] img.picture{position:fixed;z-index:2;left:50%;top:50%;transform:translate(-50%,-50%);"
    "max-width:96vw;max-height:96vh;background:#fff;cursor:zoom-out;box-shadow:0 0 0 100vmax rgba(0,0,0,.6)}"
    "td.made-by{font-family:monospace;white-space:nowrap}"
    "svg text{font:11px system-ui,sans-serif;fill:#444}"
    + "".join(f"td.v-{v}{{background:{BACK[v]};color:{FILL[v]}}}" for v in FILL)
)

# plot geometry, in SVG user units
PLOT_W, PLOT_H = 720, 260
LEFT, RIGHT, TOP, BOTTOM = 56, 170, 14, 40
PAD = 10  # keeps the points at either end of the size range off the frame


class ReportError(ValueError):
    """A picture the report cannot embed; str() is one line."""


@dataclass(frozen=True)
class ReportTest:
    """A test: its name, its size in bytes, an optional SVG picture of it (a file path), and what
    made it."""

    name: str
    size: int
    picture: Optional[str] = None
    made_by: str = ""  # its generator line or hand-made file


@dataclass(frozen=True)
class Report:
    title: str
    tests: Sequence[ReportTest]
    solutions: Sequence[Column]
    broken: Mapping[str, Sequence[str]] = field(default_factory=dict)  # by solution name
    time_limit: Optional[Fraction] = None  # None when no limit satisfies the rule
    rule: TimeRule = TimeRule()
    limit_line: str = ""
    notes: Sequence[str] = ()  # how the times were measured: at once, and which runs again alone
    bounds: Sequence[Row] = ()  # the statement's bounds and the tests that reach each, where known


def _e(text: object) -> str:
    return html.escape(str(text), quote=True)


def _picture(path: str) -> str:
    """The test's picture as a thumbnail that opens full-size on a click, and closes on the next."""
    try:
        with open(path, "rb") as file:
            data = file.read()
    except OSError as problem:
        raise ReportError(f"cannot read the picture {path}: {problem.strerror}") from None
    # Wrapped in lines, which a URL's parser drops, so that no line of the page grows with a picture.
    uri = "data:image/svg+xml;base64,\n" + base64.encodebytes(data).decode("ascii")
    image = f'<img class="picture" alt="{_e(path)}" src="{uri}">'
    return f'<details class="picture-box"><summary title="open full-size">{image}</summary></details>'


def _matrix(report: Report, short: Sequence[str]) -> list[str]:
    pictures = any(test.picture for test in report.tests)
    made_by = any(test.made_by for test in report.tests)
    header = "<tr><th>test</th>" + ("<th>made by</th>" if made_by else "") + "<th>bytes</th>"
    out = ['<table class="matrix">', header + ("<th>picture</th>" if pictures else "")]
    out[-1] += "".join(f'<th title="{_e(c.name)}">{_e(s)}</th>' for s, c in zip(short, report.solutions)) + "</tr>"
    for test in report.tests:
        # A cell a line: each may carry a detail of a few hundred characters.
        row = f"<tr><td>{_e(test.name)}</td>"
        row += f'<td class="made-by">{_e(test.made_by)}</td>' if made_by else ""
        row += f'<td class="num">{test.size}</td>'
        if pictures:
            row += f"<td>{_picture(test.picture) if test.picture else ''}</td>"
        for column in report.solutions:
            cell = column.cells.get(test.name)
            if cell is None:
                row += '\n<td class="cell none">-</td>'
            else:
                title = f' title="{_e(cell.detail)}"' if cell.detail else ""
                row += f'\n<td class="cell v-{_e(cell.verdict)}"{title}>{_e(column.text(test.name))}</td>'
        out.append(row + "</tr>")
    out.append("</table>")
    if any(SIDE_BY_SIDE in column.text(test.name) for column in report.solutions for test in report.tests):
        out.append(f'<p class="note">{_e(SIDE_BY_SIDE_NOTE)}</p>')
    return out


def _legend(report: Report, short: Sequence[str]) -> list[str]:
    out = ['<table class="legend">', "<tr><th>column</th><th>solution</th><th>expectation</th></tr>"]
    for label, column in zip(short, report.solutions):
        broken = report.broken.get(column.name, ())
        if broken:
            outcome = '<span class="broken">broken</span><ul>' + "".join(f"<li>{_e(b)}</li>" for b in broken) + "</ul>"
            outcome += _failures(report, column)
        else:
            outcome = f'<span class="held">{_e(column.note or "held")}</span>'
        language = f" ({column.language})" if column.language else ""
        out.append(f"<tr><td>{_e(label)}</td><td>{_e(column.name + language)}</td><td>{outcome}</td></tr>")
    out.append("</table>")
    return out


def _failures(report: Report, column: Column) -> str:
    """Every test the solution failed, with its verdict and why (the first token that differs, the
    signal, the limit): what a broken expectation needs to be looked into."""
    failed = []
    for test in report.tests:
        cell = column.cells.get(test.name)
        if cell is not None and cell.verdict is not Verdict.AC:
            why = f": {cell.detail}" if cell.detail else ""
            failed.append(f"<li>{_e(test.name)}: {_e(cell.verdict)}{_e(why)}</li>")
    return '\n<ul class="failures">\n' + "\n".join(failed) + "</ul>" if failed else ""


def _nice_step(span: float) -> float:
    raw = span / 5
    power = 10 ** math.floor(math.log10(raw))
    return float(next(step * power for step in (1, 2, 2.5, 5, 10) if step * power >= raw))


def _f(value: float) -> str:
    return f"{value:.1f}"


def plot(report: Report, column: Column, label: str) -> str:
    """The solution's processor time per test against test size, as inline SVG."""
    limit = float(report.time_limit) if report.time_limit is not None else None
    lines: list[tuple[str, str, float, str]] = []  # (css class, caption, seconds, colour)
    if limit is not None and report.time_limit is not None:
        timing = report.rule.timing
        ac, tle = timing.ac_to_time_limit, timing.time_limit_to_tle
        slowest, fastest = (float(margin) for margin in report.rule.margins(report.time_limit))
        lines = [
            ("limit", f"time limit {decimal_text(report.time_limit)} s", limit, "#c62828"),
            ("ac-margin", f"limit / {decimal_text(ac, 1)} = {printed_seconds(slowest)} s", slowest, "#2e7d32"),
            ("tle-margin", f"limit x {decimal_text(tle, 1)} = {printed_seconds(fastest)} s", fastest, "#b26a00"),
        ]
    points = [(test, column.cells.get(test.name)) for test in report.tests]
    times = [cell.time.seconds for _, cell in points if cell is not None]
    top = max(times + [seconds for _, _, seconds, _ in lines] + [0.1]) * 1.08
    sizes = [max(test.size, 1) for test in report.tests] or [1]
    logarithmic = max(sizes) / min(sizes) >= 20
    low, high = (math.log10(min(sizes)), math.log10(max(sizes))) if logarithmic else (0.0, float(max(sizes)))
    if high <= low:
        high = low + 1
    inner_w, inner_h = PLOT_W - LEFT - RIGHT, PLOT_H - TOP - BOTTOM

    def x(size: int) -> float:
        value = math.log10(max(size, 1)) if logarithmic else float(size)
        return LEFT + PAD + (value - low) / (high - low) * (inner_w - 2 * PAD)

    def y(seconds: float) -> float:
        return TOP + inner_h - seconds / top * inner_h

    out = [
        f'<svg class="plot" xmlns="http://www.w3.org/2000/svg" width="{PLOT_W}" height="{PLOT_H}" '
        f'viewBox="0 0 {PLOT_W} {PLOT_H}" role="img" aria-label="{_e(label)} {_e(column.name)}: time per test">',
        f'<rect x="{LEFT}" y="{TOP}" width="{inner_w}" height="{inner_h}" fill="#fcfcfc" stroke="#bbb"/>',
    ]
    step = _nice_step(top)
    tick = 0.0
    while tick <= top:
        out.append(f'<line x1="{LEFT}" x2="{LEFT + inner_w}" y1="{_f(y(tick))}" y2="{_f(y(tick))}" stroke="#eee"/>')
        out.append(f'<text x="{LEFT - 6}" y="{_f(y(tick) + 4)}" text-anchor="end">{tick:g}</text>')
        tick = round(tick + step, 10)
    if logarithmic:
        ticks = [10**power for power in range(math.ceil(low), math.floor(high) + 1)]
    else:
        ticks = [round(high * index / 4) for index in range(5)]
    for size in ticks:
        out.append(f'<text x="{_f(x(size))}" y="{TOP + inner_h + 16}" text-anchor="middle">{_size_text(size)}</text>')
    out.append(
        f'<text x="{LEFT + inner_w / 2}" y="{PLOT_H - 6}" text-anchor="middle">test size (bytes'
        + (", log scale" if logarithmic else "")
        + ")</text>"
    )
    turn = f"translate(14 {TOP + inner_h / 2}) rotate(-90)"
    out.append(f'<text transform="{turn}" text-anchor="middle">processor time (s)</text>')
    for css, caption, seconds, colour in lines:
        dash = "" if css == "limit" else ' stroke-dasharray="6 4"'
        out.append(
            f'<line class="{css}" x1="{LEFT}" x2="{LEFT + inner_w}" y1="{_f(y(seconds))}" y2="{_f(y(seconds))}" '
            f'stroke="{colour}" stroke-width="1.5"{dash}/>'
        )
        out.append(f'<text class="{css}-label" x="{LEFT + inner_w + 6}" y="{_f(y(seconds) + 4)}">{_e(caption)}</text>')
    for test, cell in points:
        if cell is None:
            continue
        verdict = str(cell.verdict)
        out.append(
            f'<circle class="run v-{_e(verdict)}" cx="{_f(x(test.size))}" cy="{_f(y(cell.time.seconds))}" r="4" '
            f'fill="{FILL[verdict]}"><title>{_e(test.name)}: {_e(column.text(test.name))}, {test.size} bytes</title>'
            "</circle>"
        )
    out.append("</svg>")
    return "\n".join(out)


def _size_text(size: int) -> str:
    for unit, scale in (("M", 10**6), ("k", 10**3)):
        if size >= scale:
            return f"{size / scale:g}{unit}"
    return str(size)


def _bounds(report: Report) -> list[str]:
    """The table of the statement's bounds with the tests that reach each, and a warning for each
    bound none reaches."""
    if not report.bounds:
        return []
    out = ["<h2>Bounds the tests reach</h2>", '<table class="bounds">', "<tr><th>bound</th><th>reached by</th></tr>"]
    for row in report.bounds:
        reached = _e(names_text(row.reached_by)) if row.reached_by else '<span class="broken">none</span>'
        out.append(f"<tr><td>{_e(row.what)}</td><td>{reached}</td></tr>")
    out.append("</table>")
    warnings = [row.warning for row in report.bounds if row.warning]
    if warnings:
        out.append("<ul>" + "".join(f"<li>warning: {_e(warning)}</li>" for warning in warnings) + "</ul>")
    return out


def render(report: Report) -> str:
    """The whole page."""
    short = labels([column.name for column in report.solutions])
    out = [
        "<!DOCTYPE html>",
        '<html lang="en"><head><meta charset="utf-8">',
        f'<meta http-equiv="Content-Security-Policy" content="{POLICY}">',
        f"<title>{_e(report.title)}</title><style>{STYLE}</style></head><body>",
        f"<h1>{_e(report.title)}</h1>",
    ]
    if report.limit_line:
        out.append(f'<p class="limit-line">{_e(report.limit_line)}</p>')
    out += [f'<p class="note">{_e(note.strip())}</p>' for note in report.notes]
    out += _matrix(report, short) + _legend(report, short) + _bounds(report)
    key = "".join(
        f'<span style="color:{FILL[v.value]}">&#9679;</span> {v} ' for v in Verdict
    )  # a key to the points' colours
    out.append(f"<p>Points: {key}</p>")
    for label, column in zip(short, report.solutions):
        out.append(f'<section class="solution"><h2>{_e(label)} &middot; {_e(column.name)}</h2>')
        out.append(plot(report, column, label) + "</section>")
    out.append("</body></html>")
    return "\n".join(out) + "\n"
