"""The languages each judge takes by default, one table per judge, as data: which endings it reads
as which of its languages, and whether its default setup takes submissions in that language. A
package warns of a submission its target judges would leave out.

Read from each judge's own defaults: DOMjudge's default language data (allow_submit: C, C++, Java,
Python 3 only; Kotlin is there but off, and its C++ takes .cpp .cc .cxx .c++), problemtools' and
BAPCtools' languages.yaml (whose C++ takes .C too), and Kattis, which judges with problemtools'.
Only the languages the kit judges are listed: an ending of no such language is refused before.
"""
from __future__ import annotations

import dataclasses
import os

from kit.common.packageformat import LEGACY, VERSION, PackageLayout


@dataclasses.dataclass(frozen=True)
class JudgeLanguage:
    name: str  # as the judge names it
    endings: tuple[str, ...]
    allowed: bool = True  # whether the judge's default setup takes submissions in it


@dataclasses.dataclass(frozen=True)
class Judge:
    name: str
    versions: tuple[str, ...]  # the package versions it imports
    languages: tuple[JudgeLanguage, ...]
    refused: str  # what its import does with a submission of no allowed language

    def language_by_ending(self, ending: str) -> JudgeLanguage | None:
        return next((language for language in self.languages if ending in language.endings), None)


DOMJUDGE = Judge(
    "DOMjudge",
    (LEGACY,),
    (
        JudgeLanguage("C", (".c",)),
        JudgeLanguage("C++", (".cpp", ".cc", ".cxx", ".c++")),
        JudgeLanguage("Java", (".java",)),
        JudgeLanguage("Kotlin", (".kt",), allowed=False),
        JudgeLanguage("Python 3", (".py", ".py3")),
    ),
    'its import leaves it out ("unknown language")',
)
# problemtools' languages.yaml, which Kattis judges by; BAPCtools' is the same for these languages.
_PROBLEMTOOLS_LANGUAGES = (
    JudgeLanguage("C", (".c",)),
    JudgeLanguage("C++", (".cc", ".C", ".cpp", ".cxx", ".c++")),
    JudgeLanguage("Java", (".java",)),
    JudgeLanguage("Kotlin", (".kt",)),
    JudgeLanguage("Python 3", (".py", ".py3")),
)
PROBLEMTOOLS = Judge("problemtools", (LEGACY,), _PROBLEMTOOLS_LANGUAGES, "it cannot judge it")
KATTIS = Judge("Kattis", (VERSION,), _PROBLEMTOOLS_LANGUAGES, "it cannot judge it")
BAPCTOOLS = Judge("BAPCtools", (VERSION,), _PROBLEMTOOLS_LANGUAGES, "it cannot judge it")
JUDGES = (DOMJUDGE, PROBLEMTOOLS, KATTIS, BAPCTOOLS)

HOW_TO_ALLOW = 'tools/README.md, "Judges\' languages"'


def refusal(judge: Judge, path: str) -> str | None:
    """Why the judge's default setup refuses the submission at path (a path under the package),
    or None when it takes it."""
    ending = os.path.splitext(path)[1]
    language = judge.language_by_ending(ending)
    if language is None:
        takes = ", ".join(f"{known.name} {' '.join(known.endings)}" for known in judge.languages if known.allowed)
        return (
            f"{path}: {judge.name}'s default languages take no {ending} file ({takes}), so {judge.refused}; "
            f"rename it, or add the ending to a language of {judge.name} ({HOW_TO_ALLOW})"
        )
    if not language.allowed:
        return (
            f"{path}: {judge.name}'s default languages refuse {language.name} submissions, so {judge.refused}; "
            f"allow {language.name} in {judge.name} before the import ({HOW_TO_ALLOW})"
        )
    return None


def language_warnings(layout: PackageLayout, submissions: list[str]) -> list[str]:
    """The warnings for the submissions a package of the layout ships (paths under the package),
    for every judge that imports that version."""
    judges = [judge for judge in JUDGES if layout.version in judge.versions]
    return [found for judge in judges for path in submissions if (found := refusal(judge, path)) is not None]
