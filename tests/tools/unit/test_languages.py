"""The languages table: a file's language by its ending, and problem.yaml's `languages` codes."""

from __future__ import annotations

import pytest

from kit.common import languages


@pytest.mark.parametrize(
    "path, name",
    [
        ("accepted/a.c", "C"),
        ("accepted/a.C", "C++"),  # the format's endings are case-sensitive
        ("accepted/a.cc", "C++"),
        ("accepted/a.c++", "C++"),
        ("accepted/Main.java", "Java"),
        ("accepted/a.kt", "Kotlin"),
        ("accepted/a.py3", "Python 3"),
        ("accepted/a.tar.py", "Python 3"),
        ("accepted/a.rb", None),
        ("accepted/a", None),
        ("accepted/.py", None),  # a dot file, no ending
    ],
)
def test_a_language_by_its_ending(path: str, name: str | None) -> None:
    found = languages.of_path(path)
    assert (found.name if found else None) == name


def test_an_unknown_ending_names_every_ending_the_kit_knows() -> None:
    with pytest.raises(languages.UnknownLanguage) as raised:
        languages.language_of("wrong_answer/x.rb")
    for ending in languages.endings():
        assert f" {ending}" in str(raised.value)


@pytest.mark.parametrize(
    "codes, allowed",
    [
        (None, None),  # problem.yaml's default, "all"
        (("python3",), ["Python 3"]),
        (("cpp", "java", "rust"), ["C++", "Java"]),  # a code the kit does not judge allows nothing here
        (("rust",), []),
    ],
)
def test_problem_yaml_languages_bound_the_endings(codes: tuple[str, ...] | None, allowed: list[str] | None) -> None:
    found = languages.by_codes(codes)
    assert (None if found is None else [language.name for language in found]) == allowed


def test_a_java_source_is_named_after_its_class() -> None:
    java = languages.language_of("Main.java")
    assert languages.source_stem(java, "accepted/Main.java") == "Main"
    with pytest.raises(languages.SourceNameError):
        languages.source_stem(java, "accepted/my-solution.java")
