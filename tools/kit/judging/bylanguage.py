"""The report's view by language: which languages were judged and with what, how each one's memory
was counted, and the slowest accepted solution of each, so that a setter sees whether the limit
leaves room for Python and Java."""

from __future__ import annotations

from typing import Mapping, Optional, Sequence

from kit.common import languages
from kit.common.verdicts import Verdict
from kit.judging.bounds import Side
from kit.judging.expectations import Rule
from kit.judging.judging import Run
from kit.judging.matrix import printed_seconds

PROGRAM = "programs"
SIDE_BY_SIDE_WORDS = ", measured side by side"  # solutions given as executable files of the caller's own


def language_names(paths: Sequence[str]) -> dict[str, str]:
    """Each solution's language as the report names it, by path ("" for an executable file)."""
    named = {}
    for path in paths:
        found = languages.of_path(path)
        named[path] = found.describe() if found else ""
    return named


def _used(paths: Sequence[str]) -> list[languages.Language]:
    found = {languages.of_path(path) for path in paths}
    return [language for language in languages.table() if language in found]


def language_lines(paths: Sequence[str]) -> list[str]:
    """The languages judged, each with its version, and how each one's memory was counted."""
    used = _used(paths)
    if not used:
        return []
    lines = ["languages: " + "; ".join(f"{language.describe()}: {languages.version(language)}" for language in used)]
    for rule, text in languages.MEMORY_RULES.items():
        counted = [language.name for language in used if language.memory == rule]
        if counted:
            jvm = rule == languages.RESIDENT and any(language.runs_on_jvm for language in used)
            heap = ", the JVM's heap set to the limit (-Xmx), its stacks to 64 MiB (-Xss64m)" if jvm else ""
            lines.append(f"memory of {', '.join(counted)}: {text}{heap}")
    return lines


def slowest_accepted(
    names: Mapping[str, str],
    named: Mapping[str, str],
    results: Mapping[str, Mapping[str, Run]],
    rules: Mapping[str, Sequence[Rule]],
) -> str | None:
    """The line under the matrix: the slowest solution of each language that is AC on every test
    and bounds the limit from below (or that no rule holds), by its time on its slowest test as the
    matrix prints it, marked where measured side by side; None where no solution is. names: the
    display name by path, named: the language by path, rules: the rules on each solution, by path."""
    slowest: dict[str, tuple[Run, str, Optional[Side]]] = {}
    for path, of in results.items():
        held = rules.get(path, ())
        if held and not any(rule.bound is Side.LOWER for rule in held):
            continue  # a time_limit_exceeded solution, say, that happened to pass
        if not of or any(result.verdict is not Verdict.AC for result in of.values()):
            continue
        run = max(of.values(), key=lambda result: result.time.seconds)
        language = named[path] or PROGRAM
        if language not in slowest or run.time.seconds > slowest[language][0].time.seconds:
            slowest[language] = (run, names[path], Side.LOWER if held else None)
    if not slowest:
        return None
    order = [language.describe() for language in languages.table()] + [PROGRAM]
    parts = []
    for language, (run, name, bound) in sorted(slowest.items(), key=lambda item: order.index(item[0])):
        how = "" if run.alone else SIDE_BY_SIDE_WORDS
        parts.append(f"{language}: {printed_seconds(run.time.seconds, bound)} s ({name}{how})")
    return "slowest accepted by language: " + "; ".join(parts)
