"""A test set built into a folder: every test of the script lines made (on threads, with progress),
intact unchanged ones kept, all committed at once with the manifest last (kit.testset.manifest).
make-tests and make-package build their sets here."""

import dataclasses
import os
import shutil
from typing import Callable, Iterator, Sequence

from kit.common import cli, signals
from kit.common.files import file_digest, link_or_copy, lock_folder, make_folder
from kit.common.ownedfolder import commit_files
from kit.common.failure import Failure
from kit.common.output import shown
from kit.common.problembounds import PROBLEMS_BOUNDS, Bounds, TestsOutOfBounds, broken_records
from kit.testset.manifest import MANIFEST, STAGING, Record, read_manifest, record_line, write_manifest
from kit.testset.reachline import parse_reach, record_counts
from kit.testset.script import check_groups
from kit.testset.settergenerators import Programs
from kit.testset.testline import TestLine
from kit.testset.progress import each_line
from kit.testset.setfiles import file_names, survey
from kit.testset.testset import Context, StepFailed, Watch, draw_test


class InterruptedWhole(signals.Interrupted):
    """A stop signal that came once DIR held the new set, for the line the tool prints."""


@dataclasses.dataclass(frozen=True)
class Making:
    """How the tests are made: the programs, tests at once, seconds each program may run."""

    programs: dict[str, str]
    jobs: int
    timeout: float | None = None
    visualizer: str | None = None  # its path when the tests are drawn too (NN.svg)
    held_to: Bounds | None = None  # a problem folder's bounds, which every test must keep
    hand_folder: str = "."  # the folder a `file PATH` line's PATH is relative to: the script's
    generators_folder: str = "."  # the folder of a `gen PROGRAM` line's PROGRAM
    setter: Programs | None = None  # the setter's programs, made ready as make_all needs them

    def context(self) -> Context:
        """The context of its tests' making, but each test's own files, bounds and watch."""
        setter = self.setter if self.setter is not None else Programs(self.generators_folder)
        return Context(self.programs, timeout=self.timeout, hand_folder=self.hand_folder, setter=setter)


def programs_for(bin_dir: str, lines: Sequence[TestLine]) -> dict[str, str]:
    """The kit's programs in bin_dir for these lines: the validator, the solver and those the
    lines' streams need (a usage failure naming one that is missing), and the others present,
    so that the manifest's hashes stay those of a whole build."""
    needed = {name for line in lines for name in line.stream.kit_programs} | {"validator", "solver"}
    present = [name for name in cli.PROGRAMS if name in needed or os.access(os.path.join(bin_dir, name), os.X_OK)]
    return cli.find_programs(bin_dir, present)


def picture_options(making: Making, test: TestLine) -> list[str]:
    return test.picture_options(test.package_name, making.held_to)


def draw_one(making: Making, folder: str, test: TestLine, source: str | None = None) -> dict[str, object]:
    """Draws test NN of folder (its files in source, if elsewhere) into folder/NN.svg; the
    picture's manifest entry, with the options it was drawn with."""
    files = os.path.join(source or folder, test.name)
    picture = os.path.join(folder, test.name + ".svg")
    os.makedirs(os.path.dirname(picture), exist_ok=True)  # a kept test's secret/NAME/ in staging
    assert making.visualizer is not None
    options = picture_options(making, test)
    try:
        draw_test(making.visualizer, options, files, files + ".a", picture, making.timeout)
        size, sha = file_digest(picture)
    except OSError as problem:
        raise StepFailed(f"cannot write {shown(problem.filename or folder)}: {problem.strerror}")
    return {"size": size, "sha256": sha, "options": options}


def make_one(making: Making, folder: str, test: TestLine, watch: Watch | None = None) -> Record:
    """Writes test NN and NN.a (and NN.svg) into folder; returns its manifest record."""
    stream_path = os.path.join(folder, test.name)
    os.makedirs(os.path.dirname(stream_path), exist_ok=True)  # a problem's secret/NAME/
    bounds = tuple(test.making_bounds(making.held_to).validator_args())
    context = dataclasses.replace(
        making.context(), stream_path=stream_path, answer_path=stream_path + ".a", bounds=bounds, watch=watch
    )
    try:
        reach = test.stream.make(context)
        reached = parse_reach(reach)
        test_size, test_sha = file_digest(stream_path)
        answer_size, answer_sha = file_digest(context.answer_path)
    except OSError as problem:
        raise StepFailed(f"cannot write {shown(problem.filename or folder)}: {problem.strerror}")
    except ValueError as problem:
        raise StepFailed(f"{problem} (a validator of another build?)")
    record = {
        "name": test.name,
        "line": test.number,
        "arguments": list(test.words),
        "test": {"size": test_size, "sha256": test_sha},
        "answer": {"size": answer_size, "sha256": answer_sha},
        **record_counts(reached),
        "reach": reached,
        **test.stream.record_fields(context),
    }
    if making.visualizer:
        record["picture"] = draw_one(making, folder, test)
    return record


def make_all(making: Making, folder: str, tests: list[TestLine]) -> list[Record]:
    """Every test made into folder, or the failing line as one error and exit status 1."""
    setter = Programs(making.generators_folder)
    making = dataclasses.replace(making, setter=setter)

    def work(test: TestLine, watch: Watch) -> Record:
        watch.stream_path = os.path.join(folder, test.name)
        return make_one(making, folder, test, watch)

    try:
        return each_line(making.jobs, tests, work)
    finally:
        setter.close()


def input_digests(making: Making, script: str | None, tests: Sequence[TestLine]) -> dict[int, str]:
    """The sha-256 of what each test is made from beside its words (a hand-made test's file, a
    `gen` line's program), by its line; a usage failure for a line whose input cannot be read
    (a path that leads outside its folder, or to no file)."""
    digests = {}
    where = f"{shown(script)}: " if script else ""
    context = making.context()
    for test in tests:
        problem = test.stream.problem(context)
        if problem is not None:
            raise Failure(f"{where}line {test.number}: {shown(problem)}")
        digest = test.stream.digest(context)
        if digest is not None:
            digests[test.number] = digest
    return digests


def reuse_key(line: TestLine, digest: str | None) -> tuple[str, ...]:
    """What a kept test must share with a line: its words, and the digest of what else it is made
    from (kit.testset.streams). A line of the kit's programs (the generator's, a shape) needs its
    words alone: the programs' own hashes are the manifest's."""
    return line.words if digest is None else (*line.words, digest)


@dataclasses.dataclass(frozen=True)
class Changes:
    """How a run came by its tests: made, kept where they were, or kept under a new number."""

    made: int
    kept: int
    moved: int

    def text(self) -> str:
        return f"{self.made} made, {self.kept} kept, {self.moved} moved"


def _reusable(old: dict, intact: set[str], hashes: dict[str, str]) -> dict[tuple[str, ...], Record]:
    """The earlier set's intact tests by what they were made from, where the programs are the same."""
    reusable: dict[tuple[str, ...], Record] = {}
    if old.get("programs") == hashes:
        for record in old["tests"]:
            # A record of a kit that kept no reach is remade, so that the table of bounds sees every test.
            if {record["name"], record["name"] + ".a"} <= intact and "reach" in record:
                line = record_line(record)
                reusable.setdefault(reuse_key(line, line.stream.recorded_digest(record)), record)
    return reusable


@dataclasses.dataclass
class Staged:
    """The set as staged: a record per test, the files staged for the commit, the kept tests whose
    pictures are still to be drawn (the record's index, the test, the folder its files are in), and
    how many kept tests moved to another number."""

    records: list[Record] = dataclasses.field(default_factory=list)
    files: list[str] = dataclasses.field(default_factory=list)
    to_draw: list[tuple[int, TestLine, str]] = dataclasses.field(default_factory=list)
    moved: int = 0


def _stage(
    folder: str,
    staging: str,
    tests: list[TestLine],
    kept_of: Callable[[TestLine], Record | None],
    made: Iterator[Record],
    making: Making,
    drawn_before: Callable[[TestLine, Record], bool],
) -> Staged:
    """Every test's record in the set's order: each made one from made, each kept one linked into
    staging where its number changed, its picture kept where drawn_before says it still holds."""
    pictures = making.visualizer is not None
    staged = Staged()
    for test in tests:
        number, name = test.number, test.name
        kept = kept_of(test)
        if kept is None:
            staged.records.append(next(made))
            staged.files += sorted(file_names([test], pictures))
            continue
        record = {key: value for key, value in kept.items() if key != "picture"}
        staged.records.append({**record, "name": name, "line": number})
        moved = kept["name"] != name
        staged.moved += moved
        if moved:
            os.makedirs(os.path.dirname(os.path.join(staging, name)), exist_ok=True)
            for suffix in ("", ".a"):
                link_or_copy(os.path.join(folder, kept["name"] + suffix), os.path.join(staging, name + suffix))
            staged.files += [name, name + ".a"]
        if not pictures:
            continue
        if not moved and drawn_before(test, kept):
            staged.records[-1]["picture"] = kept["picture"]
        else:
            staged.to_draw.append((len(staged.records) - 1, test, staging if moved else folder))
    return staged


def _draw(making: Making, staging: str, staged: Staged) -> None:
    """The pictures of the kept tests that need one, into staging and their records."""
    sources = {test.name: source for _, test, source in staged.to_draw}
    drawn = each_line(
        making.jobs,
        [test for _, test, _ in staged.to_draw],
        lambda test, _: draw_one(making, staging, test, sources[test.name]),
    )
    for (index, test, _), drawing in zip(staged.to_draw, drawn):
        staged.records[index]["picture"] = drawing
        staged.files.append(test.name + ".svg")


def build(
    folder: str,
    script: str | None,
    lines: Sequence[TestLine],
    making: Making,
    rebuild: bool = False,
    force: bool = False,
) -> tuple[list[TestLine], list[Record], Changes]:
    """Makes the set of lines in folder's staging, reusing intact unchanged tests, and commits it;
    returns the tests, their manifest records and how they were come by. script, when named, must
    not be a test's file."""
    tests = list(lines)
    with signals.held_signals():
        made = make_folder(folder)
        lock_folder(folder)
    staging = os.path.join(folder, STAGING)
    committed = False  # whether DIR holds the new set
    try:
        old = read_manifest(folder)
        pictures = making.visualizer is not None
        intact, own = survey(folder, old, tests, script, force, pictures)
        hashes = {name: file_digest(path)[1] for name, path in making.programs.items()}
        drawn_by = file_digest(making.visualizer)[1] if making.visualizer else None
        digests = input_digests(making, script, tests)
        if making.held_to is not None:
            check_groups(shown(script or "the script"), tests, making.held_to)
        reusable = {} if rebuild else _reusable(old, intact, hashes)

        def kept_of(test: TestLine) -> Record | None:
            return reusable.get(reuse_key(test, digests.get(test.number)))

        def drawn_before(test: TestLine, kept: Record) -> bool:
            # The options name the test and its bounds, so a test whose bounds changed is drawn again.
            picture = kept.get("picture", {})
            return (
                test.name + ".svg" in intact
                and old.get("visualizer") == drawn_by
                and picture.get("options") == picture_options(making, test)
            )

        shutil.rmtree(staging, ignore_errors=True)  # left by a run that was killed outright
        os.mkdir(staging)
        to_make = [test for test in tests if kept_of(test) is None]
        staged = _stage(folder, staging, tests, kept_of, iter(make_all(making, staging, to_make)), making, drawn_before)
        _draw(making, staging, staged)
        if making.held_to is not None:
            where = os.path.basename(script or "the script")
            broken = [
                why
                for test, record in zip(tests, staged.records)
                for why in broken_records(
                    [record],
                    test.checked_bounds(making.held_to),
                    where,
                    f"the bounds of group {test.group.name}" if test.group is not None else PROBLEMS_BOUNDS,
                )
            ]
            if broken:
                raise TestsOutOfBounds(broken)  # nothing committed: DIR keeps the set it held
        write_manifest(staging, hashes, staged.records, drawn_by)
        keep = file_names(tests, pictures)
        try:
            commit_files(folder, staging, staged.files, sorted(own - keep), last=MANIFEST)
        except signals.Interrupted:
            committed = True  # the signal came during the commit, which it does not split
            raise
        committed = True
    except signals.Interrupted as stopped:
        if committed:
            raise InterruptedWhole(stopped.number) from None
        raise
    except OSError as problem:
        raise Failure(f"cannot write {shown(problem.filename or folder)}: {problem.strerror}")
    finally:
        try:
            with signals.held_signals():
                shutil.rmtree(staging, ignore_errors=True)
                if not committed:
                    for path in made:
                        try:
                            os.rmdir(path)
                        except OSError:
                            break
        except signals.Interrupted as stopped:
            if committed:
                raise InterruptedWhole(stopped.number) from None
            raise
    kept = len(tests) - len(to_make) - staged.moved
    return tests, staged.records, Changes(len(to_make), kept, staged.moved)
