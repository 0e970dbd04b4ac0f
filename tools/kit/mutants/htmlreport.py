"""The mutants report as one self-contained page: the scores, the kill matrix (tests x mutants, each
cell the mutant's verdict on the test, its first failing test marked) with each test's kills, the
survivors and the likely equivalent ones with their lines."""

from __future__ import annotations

import html

from kit.common import signals
from kit.common.files import replace_file
from kit.mutants import report
from kit.mutants.survey import EQUIVALENT, KILLED, SURVIVES, Survey

STYLE = """
body { font-family: sans-serif; margin: 1.5em; }
table { border-collapse: collapse; font-size: 12px; }
th, td { border: 1px solid #ccc; padding: 2px 4px; text-align: center; }
th.mutant { font-weight: normal; }
td.AC { color: #999; }
td.kill { background: #f4c7c3; }
td.first { background: #e06666; color: white; font-weight: bold; }
td.hole { background: #fce8b2; }
td.equivalent { background: #eee; }
pre { background: #f6f6f6; padding: 4px; }
td.text { text-align: left; }
"""


def _cell(survey_fate_state: str, verdict: str | None, first: bool) -> str:
    if verdict is None:
        kind = "hole" if survey_fate_state == SURVIVES else "equivalent" if survey_fate_state == EQUIVALENT else ""
        return f'<td class="{kind}"></td>'
    kind = "AC" if verdict == "AC" else "first" if first else "kill"
    return f'<td class="{kind}">{html.escape(verdict)}</td>'


def _mutant_table(survey: Survey) -> str:
    """Each mutant: where, the change, what became of it, its first failing test and how."""
    rows = ["<table><tr><th>mutant</th><th>line</th><th>change</th><th>fate</th><th>first failing test</th></tr>"]
    for fate in survey.fates:
        first = f"{fate.first[0]}: {fate.first[1].verdict} {fate.first[1].detail}" if fate.first else ""
        if fate.stressed is not None and fate.stressed.killed:
            first = f"the line {fate.stressed.line}: {fate.stressed.verdict} {fate.stressed.detail}"
        cells = (fate.mutant.name, fate.mutant.where, fate.mutant.describe(), fate.state, first)
        rows.append("<tr>" + "".join(f'<td class="text">{html.escape(cell)}</td>' for cell in cells) + "</tr>")
    return "\n".join(rows + ["</table>"])


def page(survey: Survey, where: str) -> str:
    kills = report.test_kills(survey)
    fates = [fate for fate in survey.fates if fate.state in (KILLED, SURVIVES, EQUIVALENT)]
    parts = [f"<h1>{html.escape(report.heading(survey, where))}</h1>", "<ul>"]
    parts += [f"<li>{html.escape(line)}</li>" for line in report.score_lines(survey)]
    parts += ["</ul>", "<h2>The kill matrix</h2>", '<table><tr><th rowspan="2">test</th><th rowspan="2">kills</th>']
    for subject in survey.subjects:
        count = sum(1 for fate in fates if fate.mutant.subject is subject)
        if count:
            parts.append(f'<th colspan="{count}">{html.escape(subject.label)}</th>')
    parts.append("</tr><tr>")
    for fate in fates:
        title = html.escape(f"{fate.mutant.where}: {fate.mutant.describe()} ({fate.state})", quote=True)
        parts.append(f'<th class="mutant" title="{title}">#{fate.mutant.index}</th>')
    parts.append("</tr>")
    for case in survey.cases:
        parts.append(f"<tr><th>{html.escape(case.name)}</th><td>{len(kills[case.name])}</td>")
        for fate in fates:
            first = fate.first is not None and fate.first[0] == case.name
            parts.append(_cell(fate.state, fate.verdicts.get(case.name), first))
        parts.append("</tr>")
    parts.append("</table>")
    parts += ["<h2>What the matrix says of the tests</h2>", "<ul>"]
    parts += [f"<li>{html.escape(line)}</li>" for line in report.coverage_lines(survey)]
    parts.append("</ul>")
    survivors = report.survivor_lines(survey)
    if survivors:
        parts += ["<h2>Survivors</h2>", f"<pre>{html.escape(chr(10).join(survivors))}</pre>"]
    parts += ["<h2>Every mutant</h2>", _mutant_table(survey)]
    return (
        '<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>mutants</title>'
        f"<style>{STYLE}</style></head><body>\n" + "\n".join(parts) + "\n</body></html>\n"
    )


def write(path: str, text: str) -> None:
    """The page written whole: a temporary file beside it, renamed over it."""
    with signals.held_signals():
        replace_file(path, text, 0o644)
