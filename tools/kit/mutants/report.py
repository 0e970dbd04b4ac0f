"""The mutants tool's report as lines: the score per solution and in all, each survivor with its
line before and after, the likely equivalent ones apart, each test's kills, the tests the others
cover and a smallest set that kills as much."""

from __future__ import annotations

import dataclasses

from kit.common.output import shown
from kit.mutants.coverage import covered_tests, smallest_set
from kit.mutants.survey import EQUIVALENT, KILLED, NO_COMPILE, SURVIVES, Fate, Survey


@dataclasses.dataclass(frozen=True)
class Score:
    killed: int
    survives: int
    equivalent: int
    no_compile: int

    @property
    def judged(self) -> int:
        return self.killed + self.survives  # the mutants that are not likely equivalent

    def text(self) -> str:
        share = f" ({100 * self.killed / self.judged:.1f}%)" if self.judged else ""
        return f"score {self.killed}/{self.judged}{share}"

    @property
    def value(self) -> float:
        return self.killed / self.judged if self.judged else 1.0


def score_of(fates: list[Fate]) -> Score:
    states = [fate.state for fate in fates]
    return Score(*(states.count(state) for state in (KILLED, SURVIVES, EQUIVALENT, NO_COMPILE)))


def _counts(score: Score) -> str:
    parts = [f"{score.killed} killed", f"{score.survives} survive", f"{score.equivalent} likely equivalent"]
    return ", ".join(parts) + (f" ({score.no_compile} more do not compile, dropped)" if score.no_compile else "")


def heading(survey: Survey, where: str) -> str:
    mutated = [subject for subject in survey.subjects if not subject.skipped]
    return (
        f"mutants of {len(mutated)} solution{'s' if len(mutated) != 1 else ''} on the {len(survey.cases)} tests of "
        f"{where} (time limit {survey.time_limit:g} s: {survey.limit_source})"
    )


def score_lines(survey: Survey) -> list[str]:
    lines = []
    for subject in survey.subjects:
        if subject.skipped:
            lines.append(f"{subject.label} ({subject.language_name}): not mutated: {subject.skipped}")
            continue
        fates = [fate for fate in survey.fates if fate.mutant.subject is subject]
        score = score_of(fates)
        lines.append(
            f"{subject.label} ({subject.language_name}): {len(fates)} mutants: {_counts(score)}; {score.text()}"
        )
    lines.append(f"all: {score_of(survey.fates).text()}")
    how = ways_killed(survey.fates)
    if how:
        lines.append("killed at their first failing test by " + ", ".join(f"{verdict} {n}" for verdict, n in how))
    return lines


def ways_killed(fates: list[Fate]) -> list[tuple[str, int]]:
    """How the killed mutants failed at their first failing test: each verdict and its count."""
    counts: dict[str, int] = {}
    for fate in fates:
        if fate.first is not None:
            counts[fate.first[1].verdict] = counts.get(fate.first[1].verdict, 0) + 1
    return sorted(counts.items(), key=lambda item: -item[1])


def _fate_lines(fate: Fate) -> list[str]:
    before, after = fate.mutant.lines()
    lines = [
        f"  {fate.mutant.where} (#{fate.mutant.index}, {shown(fate.mutant.describe())})",
        f"    before: {shown(before.strip())}",
        f"    after:  {shown(after.strip())}",
    ]
    stressed = fate.stressed
    if stressed is not None and stressed.killed:
        lines.append(f"    killed by the line: {shown(stressed.line)}  ({stressed.verdict}: {shown(stressed.detail)})")
    return lines


def survivor_lines(survey: Survey) -> list[str]:
    lines = []
    holes = [fate for fate in survey.fates if fate.state == SURVIVES]
    if holes:
        lines.append("survivors: the set misses them; the line under each kills it (--add appends them to tests.txt):")
        for fate in holes:
            lines += _fate_lines(fate)
    equivalent = [fate for fate in survey.fates if fate.state == EQUIVALENT]
    if equivalent:
        tried = max((fate.stressed.lines for fate in equivalent if fate.stressed), default=0)
        lines.append(f"likely equivalent: no stress line ({tried} tried) tells them from the solver:")
        for fate in equivalent:
            lines += _fate_lines(fate)
    return lines


def test_kills(survey: Survey) -> dict[str, frozenset[str]]:
    """Each test's kills (mutant names), from the matrix."""
    kills: dict[str, set[str]] = {case.name: set() for case in survey.cases}
    for fate in survey.fates:
        for name in fate.kills:
            kills[name].add(fate.mutant.name)
    return {name: frozenset(found) for name, found in kills.items()}


def first_kills(survey: Survey) -> dict[str, int]:
    counts = {case.name: 0 for case in survey.cases}
    for fate in survey.fates:
        if fate.first is not None:
            counts[fate.first[0]] += 1
    return counts


def coverage_lines(survey: Survey) -> list[str]:
    order = [case.name for case in survey.cases]
    if not survey.matrix:
        firsts = first_kills(survey)
        return [
            "each test's first kills: " + ", ".join(f"{name} {firsts[name]}" for name in order),
            "(--matrix or --html: every killed mutant on every test, the tests the others cover, a smallest set)",
        ]
    kills = test_kills(survey)
    lines = ["each test's kills: " + ", ".join(f"{name} {len(kills[name])}" for name in order)]
    covered = covered_tests(kills, order)
    if covered:
        lines.append(
            "tests whose kills the others all cover (each kills nothing alone; named, never removed): "
            + " ".join(covered)
        )
    smallest, exact = smallest_set(kills, order)
    lines.append(
        f"{'a smallest' if exact else 'a small'} set of tests that kills as much ({len(smallest)} of {len(order)}): "
        + (" ".join(smallest) or "none")
    )
    return lines
