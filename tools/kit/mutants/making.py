"""The mutants of each accepted solution: its language's parse tree gives the sites, and mutant i is
the solution with the i-th change applied."""

from __future__ import annotations

import dataclasses
import hashlib
import os

from kit.common.failure import Failure
from kit.mutants import adapter, csites, javasites, pythonsites
from kit.mutants.mutation import Mutation, applied, changed_line

# The languages whose parse tree the kit reads; Kotlin has no parser here (kotlinc offers none to
# a tool), so its solutions are named and left unmutated.
PARSED = ("c", "cpp", "python3", "java")
NO_PARSER = "no parser for {language} here (C, C++, Java and Python 3 are mutated)"


@dataclasses.dataclass(frozen=True)
class Subject:
    """An accepted solution and its mutations; skipped says why it has none."""

    path: str
    label: str
    language: str  # its code
    language_name: str
    source: bytes
    mutations: tuple[Mutation, ...]
    skipped: str = ""

    @property
    def digest(self) -> str:
        return source_digest(self.language, self.source)

    def mutant(self, index: int) -> Mutant:
        mutation = self.mutations[index]
        source = applied(self.source, mutation)
        return Mutant(self, index, mutation, source, source_digest(self.language, source))


@dataclasses.dataclass(frozen=True)
class Mutant:
    subject: Subject
    index: int
    mutation: Mutation
    source: bytes
    digest: str

    @property
    def name(self) -> str:
        return f"{self.subject.label}#{self.index}"

    @property
    def where(self) -> str:
        return f"{self.subject.label}:{self.mutation.line(self.subject.source)}"

    def describe(self) -> str:
        return self.mutation.describe(self.subject.source)

    def lines(self) -> tuple[str, str]:
        """The changed line before and after."""
        return changed_line(self.subject.source, self.mutation)


def source_digest(language: str, source: bytes) -> str:
    return hashlib.sha256(language.encode() + b"\0" + source).hexdigest()


def subject_of(path: str) -> Subject:
    """The solution at path with its mutations; a usage failure when it cannot be read or parsed."""
    adapter.check_solution(path)
    language = adapter.language_code_and_name(path)
    if language is None:
        raise Failure(f"{path} is a program, not a source: only a source can be mutated")
    code, name = language
    try:
        with open(path, "rb") as file:
            source = file.read()
    except OSError as problem:
        raise Failure(f"cannot read {path}: {problem.strerror}")
    label = adapter.label(path)
    if code not in PARSED:
        return Subject(path, label, code, name, source, (), NO_PARSER.format(language=name))
    try:
        if code == "python3":
            found = pythonsites.mutations(source)
        elif code == "java":
            found = javasites.mutations(source)
        else:
            found = csites.mutations(os.path.abspath(path), source, code)
    except (pythonsites.SourceError, csites.SourceError, javasites.SourceError) as problem:
        raise Failure(f"{label}: {problem}")
    return Subject(path, label, code, name, source, tuple(found))


def mutants_of(subjects: list[Subject]) -> list[Mutant]:
    return [subject.mutant(index) for subject in subjects for index in range(len(subject.mutations))]
