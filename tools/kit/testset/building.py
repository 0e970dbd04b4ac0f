"""A test set built into a folder: every test of the script lines made (on threads, with progress),
intact unchanged ones kept, all committed at once with the manifest last (kit.testset.manifest).
make-tests and make-package build their sets here."""

import dataclasses
import os
import shutil
import stat
import threading
import time
from typing import Callable, Iterator, Sequence, TypeVar

from kit.common import cli, signals
from kit.common.files import file_digest, link_or_copy, lock_folder, make_folder
from kit.common.ownedfolder import commit_files
from kit.common.failure import Failure
from kit.common.output import listing, shown, tool, FAILED
from kit.common.ticker import Ticker
from kit.common.parallel import ItemFailed, parallel
from kit.common.problembounds import Bounds, TestsOutOfBounds, broken_records
from kit.testset.manifest import MANIFEST, STAGING, Record, read_manifest, write_manifest
from kit.testset.reach import parse_reach
from kit.testset.script import Line, test_names
from kit.testset.settergenerators import GeneratorFailed, Programs, generate, program_errors, program_of
from kit.testset.testline import hand_file, kit_program, path_problem
from kit.testset.testset import StepFailed, Watch, check_and_answer, draw_test, make_hand_test, make_test, stream_facts

Test = tuple[int, str, list[str]]  # (script line number, test name, the generator's arguments)

committed = False  # whether DIR holds the new set, for the line a signal prints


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


SHOWN_AFTER = 1.0  # seconds a test runs before progress shows what it is doing


def progress_text(made: int, total: int, inside: tuple[int, list[str], int] | None = None, name: str = tool) -> str:
    """The progress line: tests made, and for a long test (line, programs running, stream bytes)."""
    text = f"{name}: {made}/{total} tests"
    if inside and inside[1]:
        line, running, size = inside
        text += f"; line {line}: {', '.join(running)} running, {size / 1e6:.1f} MB of the stream written"
    return text


class Progress:
    """The progress line while tests are made: tests made, and for a long test what it is doing."""

    def __init__(self, total: int) -> None:
        self.total, self.made = total, 0
        self.making: dict[int, tuple[float, int, Watch]] = {}  # thread id: (started, line, watch)
        self.ticker = Ticker(self.text)
        self.lock = self.ticker.lock

    def text(self) -> str:
        now, inside = time.monotonic(), None
        if self.making:
            started, line, watch = min(self.making.values(), key=lambda entry: entry[0])
            if now - started >= SHOWN_AFTER:
                order = (*cli.PROGRAMS, cli.VISUALIZER)  # a setter's program first, as the generator
                running = sorted(watch.running, key=lambda name: order.index(name) if name in order else -1)
                inside = (line, running, watch.stream_bytes())
        return progress_text(self.made, self.total, inside)

    def show(self, made: int | None = None) -> None:
        if made is not None:
            with self.lock:
                self.made = made
        self.ticker.show()

    def stop(self) -> None:
        self.ticker.stop()


def numbered(lines: Sequence[Line]) -> list[Test]:
    return [(number, name, args) for (number, args), name in zip(lines, test_names(len(lines)))]


def draw_one(making: Making, folder: str, test: Test, source: str | None = None) -> dict[str, object]:
    """Draws test NN of folder (its files in source, if elsewhere) into folder/NN.svg; the
    picture's manifest entry."""
    _, name, args = test
    files = os.path.join(source or folder, name)
    picture = os.path.join(folder, name + ".svg")
    assert making.visualizer is not None
    try:
        draw_test(making.visualizer, name, args, files, files + ".a", picture, making.timeout)
        size, sha = file_digest(picture)
    except OSError as problem:
        raise StepFailed(f"cannot write {shown(problem.filename or folder)}: {problem.strerror}")
    return {"size": size, "sha256": sha}


def make_one(making: Making, folder: str, test: Test, watch: Watch | None = None) -> Record:
    """Writes test NN and NN.a (and NN.svg) into folder; returns its manifest record."""
    number, name, args = test
    stream_path, answer_path = os.path.join(folder, name), os.path.join(folder, name + ".a")
    hand, program = hand_file(args), program_of(args)
    bounds = making.held_to.validator_args() if making.held_to is not None else []
    try:
        if hand is not None:
            source = os.path.join(making.hand_folder, hand)
            reach = make_hand_test(making.programs, source, bounds, stream_path, answer_path, making.timeout, watch)
        elif program is not None:
            assert making.setter is not None
            if watch:
                watch.running.append(program)
            try:
                generate(making.setter, args, stream_path, making.timeout)
            except GeneratorFailed as failed:
                raise StepFailed(f"{program} {failed}")
            finally:
                if watch:
                    watch.running.remove(program)
            reach = check_and_answer(making.programs, bounds, stream_path, answer_path, making.timeout, watch)
        else:
            reach = make_test(making.programs, args, stream_path, answer_path, making.timeout, watch)
        test_file, facts = stream_facts(stream_path)
        reached = parse_reach(reach)
        answer_size, answer_sha = file_digest(answer_path)
    except OSError as problem:
        raise StepFailed(f"cannot write {shown(problem.filename or folder)}: {problem.strerror}")
    except ValueError as problem:
        raise StepFailed(f"the accepted stream cannot be read back: {problem}")
    record = {
        "name": name,
        "line": number,
        "arguments": args,
        "test": test_file,
        "answer": {"size": answer_size, "sha256": answer_sha},
        **facts,
        "reach": reached,
        **({"program": making.setter.digest(program)} if program is not None and making.setter else {}),
    }
    if making.visualizer:
        record["picture"] = draw_one(making, folder, test)
    return record


Result = TypeVar("Result")


def each_line(jobs: int, tests: list[Test], work: Callable[[Test, Watch], Result]) -> list[Result]:
    """work(test, its watch) for every test, with progress; a failing line is one error and exit status 1."""
    shown_progress = Progress(len(tests))

    def watched(test: Test) -> Result:
        watch = Watch("")
        key = threading.get_ident()
        with shown_progress.lock:
            shown_progress.making[key] = (time.monotonic(), test[0], watch)
        try:
            return work(test, watch)
        finally:
            with shown_progress.lock:
                del shown_progress.making[key]

    try:
        return parallel(tests, jobs, watched, done=lambda count: shown_progress.show(count))
    except ItemFailed as failed:
        shown_progress.stop()
        number, _, args = failed.item
        shown_args = shown(" ".join(args)) or "no arguments"
        raise Failure(f"line {number} ({shown_args}): {failed.problem}", FAILED)
    finally:
        shown_progress.stop()


def make_all(making: Making, folder: str, tests: list[Test]) -> list[Record]:
    """Every test made into folder, or the failing line as one error and exit status 1."""
    setter = Programs(making.generators_folder)
    making = dataclasses.replace(making, setter=setter)

    def work(test: Test, watch: Watch) -> Record:
        watch.stream_path = os.path.join(folder, test[1])
        return make_one(making, folder, test, watch)

    try:
        return each_line(making.jobs, tests, work)
    finally:
        setter.close()


def matches(path: str, recorded: dict[str, object]) -> bool:
    try:
        info = os.lstat(path)
        return (
            stat.S_ISREG(info.st_mode)
            and info.st_size == recorded["size"]
            and file_digest(path) == (recorded["size"], recorded["sha256"])
        )
    except OSError:
        return False


def file_names(tests: list[Test], pictures: bool) -> set[str]:
    """The files of these tests: NN and NN.a, and NN.svg with pictures."""
    suffixes = ("", ".a", ".svg") if pictures else ("", ".a")
    return {name + suffix for _, name, _ in tests for suffix in suffixes}


def survey(
    folder: str, old: dict[str, object], tests: list[Test], script: str | None, force: bool, pictures: bool = False
) -> tuple[set[str], set[str]]:
    """Which old records are intact; stops before anything is written when DIR holds a file
    make-tests did not write (unless --force), a changed one (unless --force), or a foreign
    file at a name the new set needs or the script under a test's name (always)."""
    entries = set(os.listdir(folder)) - {MANIFEST, STAGING}
    recorded = {}
    for record in old.get("tests", []):  # type: ignore[attr-defined]
        recorded[record["name"]] = record["test"]
        recorded[record["name"] + ".a"] = record["answer"]
        if "picture" in record:
            recorded[record["name"] + ".svg"] = record["picture"]
    intact = {name for name in recorded if name in entries and matches(os.path.join(folder, name), recorded[name])}
    changed = {name for name in entries & (set(recorded) - intact) if os.path.isfile(os.path.join(folder, name))}
    foreign = entries - intact - changed
    needed = file_names(tests, pictures)
    where = shown(folder)

    if script is not None:
        script_info = os.stat(script)
        for name in entries & (needed | set(recorded)):
            try:
                if os.path.samestat(script_info, os.stat(os.path.join(folder, name))):
                    raise Failure(
                        f"the script {shown(script)} is {where}/{shown(name)}, a test's name; "
                        "keep it outside the folder or under another name"
                    )
            except OSError:
                pass
    if foreign & needed:
        raise Failure(
            f"{where} holds files make-tests did not write at names of tests: {listing(foreign & needed)}; "
            "move them away"
        )
    if foreign and not force:
        raise Failure(
            f"{where} holds files make-tests did not write: {listing(foreign)}; "
            "move them away, or keep them beside the tests with --force"
        )
    if changed and not force:
        raise Failure(
            f"{where} holds tests changed since make-tests wrote them: {listing(changed)}; " "remake them with --force"
        )
    return intact, intact | changed


def hand_files(base: str, script: str | None, tests: list[Test], generators: str = ".") -> dict[int, str]:
    """The sha-256 of each hand-made test's file, or of a `gen` line's program, by its line; a
    usage failure for a line whose path leads outside base (generators) or to no file."""
    digests = {}
    where = f"{shown(script)}: " if script else ""
    for wrong in program_errors(generators, [(number, words) for number, _, words in tests]):
        raise Failure(f"{where}line {wrong.line}: {shown(wrong.why)}")
    for number, _, words in tests:
        program = program_of(words)
        if program is not None:
            try:
                digests[number] = file_digest(os.path.join(generators, program))[1]
            except OSError as unreadable:
                raise Failure(f"{where}line {number}: cannot read {shown(program)}: {unreadable.strerror}")
            continue
        path = hand_file(words)
        if path is None:
            continue
        problem = path_problem(base, path)
        if problem is None:
            try:
                digests[number] = file_digest(os.path.join(base, path))[1]
            except OSError as unreadable:
                problem = f"cannot read {path}: {unreadable.strerror}"
        if problem is not None:
            raise Failure(f"{shown(script) + ': ' if script else ''}line {number}: {shown(problem)}")
    return digests


def reuse_key(words: Sequence[str], sha: str) -> tuple[str, ...]:
    """What a kept test must share with a line: its words, and for a hand-made test its file's
    bytes, for a setter's generator's its program's source (sha, their sha-256). A line of the
    kit's programs (the generator's, a shape) needs its words alone: the programs' own hashes
    are the manifest's."""
    return tuple(words) if kit_program(words) is not None else (*words, sha)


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
            if {record["name"], record["name"] + ".a"} <= intact:
                made_from = record.get("program", record["test"]["sha256"])
                reusable.setdefault(reuse_key(record["arguments"], made_from), record)
    return reusable


@dataclasses.dataclass
class Staged:
    """The set as staged: a record per test, the files staged for the commit, the kept tests whose
    pictures are still to be drawn (the record's index, the test, the folder its files are in), and
    how many kept tests moved to another number."""

    records: list[Record] = dataclasses.field(default_factory=list)
    files: list[str] = dataclasses.field(default_factory=list)
    to_draw: list[tuple[int, Test, str]] = dataclasses.field(default_factory=list)
    moved: int = 0


def _stage(
    folder: str,
    staging: str,
    tests: list[Test],
    kept_of: Callable[[Test], Record | None],
    made: Iterator[Record],
    drawing: tuple[bool, set[str], bool],
) -> Staged:
    """Every test's record in the set's order, each made one from made, each kept one linked into
    staging where its number changed. drawing: whether the set has pictures, the intact files,
    whether the earlier pictures were drawn by this visualizer."""
    pictures, intact, same_visualizer = drawing
    staged = Staged()
    for test in tests:
        number, name, _ = test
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
            for suffix in ("", ".a"):
                link_or_copy(os.path.join(folder, kept["name"] + suffix), os.path.join(staging, name + suffix))
            staged.files += [name, name + ".a"]
        if not pictures:
            continue
        # The title names the test, so a test that moved is drawn again.
        if not moved and name + ".svg" in intact and same_visualizer:
            staged.records[-1]["picture"] = kept["picture"]
        else:
            staged.to_draw.append((len(staged.records) - 1, test, staging if moved else folder))
    return staged


def _draw(making: Making, staging: str, staged: Staged) -> None:
    """The pictures of the kept tests that need one, into staging and their records."""
    sources = {test[1]: source for _, test, source in staged.to_draw}
    drawn = each_line(
        making.jobs,
        [test for _, test, _ in staged.to_draw],
        lambda test, _: draw_one(making, staging, test, sources[test[1]]),
    )
    for (index, test, _), picture in zip(staged.to_draw, drawn):
        staged.records[index]["picture"] = picture
        staged.files.append(test[1] + ".svg")


def build(
    folder: str, script: str | None, lines: Sequence[Line], making: Making, rebuild: bool = False, force: bool = False
) -> tuple[list[Test], list[Record], Changes]:
    """Makes the set of lines in folder's staging, reusing intact unchanged tests, and commits it;
    returns the tests, their manifest records and how they were come by. script, when named, must
    not be a test's file."""
    tests = numbered(lines)
    with signals.held_signals():
        made = make_folder(folder)
        lock_folder(folder)
    staging = os.path.join(folder, STAGING)
    global committed
    committed = False
    try:
        old = read_manifest(folder)
        pictures = making.visualizer is not None
        intact, own = survey(folder, old, tests, script, force, pictures)
        hashes = {name: file_digest(path)[1] for name, path in making.programs.items()}
        drawn_by = file_digest(making.visualizer)[1] if making.visualizer else None
        hand_digests = hand_files(making.hand_folder, script, tests, making.generators_folder)
        reusable = {} if rebuild else _reusable(old, intact, hashes)

        def kept_of(test: Test) -> Record | None:
            return reusable.get(reuse_key(test[2], hand_digests.get(test[0], "")))

        shutil.rmtree(staging, ignore_errors=True)  # left by a run that was killed outright
        os.mkdir(staging)
        to_make = [test for test in tests if kept_of(test) is None]
        made_records = iter(make_all(making, staging, to_make))
        drawing = (pictures, intact, old.get("visualizer") == drawn_by)
        staged = _stage(folder, staging, tests, kept_of, made_records, drawing)
        _draw(making, staging, staged)
        if making.held_to is not None:
            broken = broken_records(staged.records, making.held_to, os.path.basename(script or "the script"))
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
    except OSError as problem:
        raise Failure(f"cannot write {shown(problem.filename or folder)}: {problem.strerror}")
    finally:
        with signals.held_signals():
            shutil.rmtree(staging, ignore_errors=True)
            if not committed:
                for path in made:
                    try:
                        os.rmdir(path)
                    except OSError:
                        break
    return tests, staged.records, Changes(len(to_make), len(tests) - len(to_make) - staged.moved, staged.moved)
