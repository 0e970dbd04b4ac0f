"""What one package holds, in memory, before any layout places it (PackagePlan): the problem, its tests
with their settings, the test groups, the statement, the programs and the submissions. Each format
version's writer (kit.package.current, kit.package.legacy) places the same plan by its PackageLayout, so
the two packages of one problem cannot differ in what they hold, only in where they hold it."""
from __future__ import annotations

import dataclasses
import os
import shutil
from fractions import Fraction

from kit.common.files import link_or_copy
from kit.common.packageformat import CURRENT_LAYOUT, SAMPLE_FOLDER, PackageLayout
from kit.common.problemyaml import Problem
from kit.package.brokenstreams import BrokenStream
from kit.package.contents import write_file
from kit.testset.testline import TestLine


@dataclasses.dataclass(frozen=True)
class File:
    """One file of a package: its bytes, or the file on disk that holds them (a test may be large:
    linked where the file system allows, else copied), an answer given its final line feed."""

    data: bytes = b""
    source: str | None = None
    executable: bool = False
    final_line_feed: bool = False  # a source copied with a line feed added where it ends without one

    def write(self, path: str) -> None:
        if self.source is None:
            write_file(path, self.data, self.executable)
            return
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if not self.final_line_feed:
            link_or_copy(self.source, path)
            return
        with open(self.source, "rb") as data, open(path, "wb") as out:
            shutil.copyfileobj(data, out, 1 << 20)
            last = b""
            if out.tell():
                data.seek(-1, os.SEEK_END)
                last = data.read(1)
            if last != b"\n":
                out.write(b"\n")
        os.chmod(path, 0o644)


@dataclasses.dataclass(frozen=True)
class PackagedTest:
    """A test of the package: its line, the make-tests folder and name its files come from, its
    group (a folder of secret/, or None) and the settings a judge reads beside it."""

    line: TestLine
    folder: str
    built: str
    group: str | None = None
    description: str = ""
    validator_args: tuple[str, ...] | None = None  # its own; None: its group's
    visualizer_args: tuple[str, ...] = ()

    @property
    def section(self) -> str:
        return self.line.section

    @property
    def folders(self) -> tuple[str, ...]:
        """Its folders under data/: ("secret",) or ("secret", "small")."""
        return (self.section,) if self.group is None else (self.section, self.group)

    @property
    def name(self) -> str:
        """Its name everywhere: secret/05, secret/small/03, sample/01."""
        return "/".join((*self.folders, self.line.name))

    @property
    def base(self) -> str:
        """Its files' path in a package without the ending: data/secret/05."""
        return CURRENT_LAYOUT.test_folder(self.name)  # every version's data/ alike

    @property
    def stream(self) -> File:
        return File(source=os.path.join(self.folder, self.built))

    @property
    def answer(self) -> File:
        """NN.ans: the solver writes no final line feed, and the format wants one."""
        return File(source=os.path.join(self.folder, self.built + ".a"), final_line_feed=True)

    @property
    def is_sample(self) -> bool:
        return self.section == SAMPLE_FOLDER


@dataclasses.dataclass(frozen=True)
class TestGroup:
    """A folder of data/ whose tests share the validator's arguments."""

    folders: tuple[str, ...]  # ("secret",), ("secret", "small")
    validator_args: tuple[str, ...]

    def settings_path(self, layout: PackageLayout) -> str:
        return f"{layout.test_folder(*self.folders)}/{layout.group_file}"


@dataclasses.dataclass(frozen=True)
class InvalidInput:
    """A stream the validator must reject, named NN-rule."""

    name: str
    case: BrokenStream

    @property
    def validator_args(self) -> tuple[str, ...]:
        return tuple(str(bound) for bound in self.case.bounds)


@dataclasses.dataclass(frozen=True)
class PackagePlan:
    """Everything one package holds. The programs are by the PackageLayout field of their folder
    ("validator", "visualizer", "generators"), each file by its path inside that folder; the
    submissions by their path under submissions/."""

    problem: Problem
    problem_yaml: str  # the 2025-09 problem.yaml as shipped (with its time limit, once chosen)
    time_limit: Fraction | None
    tests: tuple[PackagedTest, ...]
    groups: tuple[TestGroup, ...]
    invalid: tuple[InvalidInput, ...]
    statement: dict[str, bytes]  # the statement folder's files, the constants' values written in
    programs: dict[str, dict[str, File]]
    submissions: dict[str, File]
    submissions_yaml: bytes | None
    pictures: dict[str, str] = dataclasses.field(default_factory=dict)  # a test's base: its drawn NN.svg

    @property
    def samples(self) -> list[PackagedTest]:
        return [test for test in self.tests if test.is_sample]


def program_files(layout: PackageLayout, programs: dict[str, dict[str, File]]) -> dict[str, File]:
    """The programs' files by their paths in a package of the layout."""
    return {
        f"{getattr(layout, part)}/{path}": file
        for part, files in sorted(programs.items())
        for path, file in files.items()
    }


def write_files(folder: str, files: dict[str, File]) -> None:
    for path, file in files.items():
        file.write(os.path.join(folder, path))
