"""make-tests SCRIPT DIR: build a numbered test set from generator command lines.

    make-tests [--bin BUILD_DIR] [--jobs N] [--timeout SECONDS] [--pictures] [--rebuild] [--force] SCRIPT DIR
    make-tests --check [--bin BUILD_DIR] [--jobs N] [--timeout SECONDS] [--pictures] SCRIPT DIR

Each test line of SCRIPT (kit.script) holds the generator's arguments for one test. The n-th
test becomes DIR/NN (the stream) and DIR/NN.a (the solver's answer; the test fails unless the
validator accepts the stream), and with --pictures DIR/NN.svg (the visualizer's drawing of it).
A run without --pictures removes the pictures an earlier run drew, so that DIR holds what the
command line asks for and never a picture of an older test.

DIR holds exactly the script's tests after a run that exits 0, and the set it held before
after any other. Tests are made in DIR/.make-tests.staging and moved in at the end with the
signals held; the manifest (kit.manifest) is written last and read first: it says which files
are make-tests's own. Any other file in DIR stops the run before anything is written, unless
--force, which keeps it untouched (one at a name the set needs always stops the run). A test
whose arguments and programs are unchanged is kept, not remade (--rebuild remakes all).

Exit status: 0 done; 1 a line failed (or --check found a difference); 2 a wrong command line,
an unusable SCRIPT or DIR, files make-tests did not write, DIR in use; 4 standard output
refused the summary; 128 + N stopped by signal N (130 SIGINT, 143 SIGTERM).
"""

import dataclasses
import filecmp
import os
import shutil
import stat
import tempfile
import threading
import time
import sys
from typing import Callable, Sequence, TypeVar

from kit import cli, signals
from kit.files import commit_files, file_digest, link_or_copy, lock_folder, make_folder
from kit.manifest import MANIFEST, STAGING, Record, read_manifest, write_manifest
from kit.output import (
    FAILED,
    emit,
    end_progress,
    error,
    fail,
    finish_output,
    listing,
    progress,
    shown,
    signal_name,
    tool,
)
from kit.parallel import ItemFailed, parallel
from kit.script import Line, read_script, test_names
from kit.streamformat import max_values_per_change
from kit.testline import generator_args, hand_file, path_problem
from kit.testset import StepFailed, Watch, bounds_asked, draw_test, make_hand_test, make_test, stream_facts

Test = tuple[int, str, list[str]]  # (script line number, test name, the generator's arguments)

committed = False  # whether DIR holds the new set, for the line a signal prints


@dataclasses.dataclass(frozen=True)
class Making:
    """How the tests are made: the programs, tests at once, seconds each program may run."""

    programs: dict[str, str]
    jobs: int
    timeout: float | None = None
    visualizer: str | None = None  # its path when the tests are drawn too (NN.svg)
    hand_folder: str = "."  # the folder a `file PATH` line's PATH is relative to: the script's


SHOWN_AFTER = 1.0  # seconds a test runs before progress shows what it is doing
TICK = 0.5


def progress_text(made: int, total: int, inside: tuple[int, list[str], int] | None = None, name: str = tool) -> str:
    """The progress line: tests made, and for a long test (line, programs running, stream bytes)."""
    text = f"{name}: {made}/{total} tests"
    if inside and inside[1]:
        line, running, size = inside
        text += f"; line {line}: {', '.join(running)} running, {size / 1e6:.1f} MB of the stream written"
    return text


class Progress:
    """The progress line on a terminal, rewritten as tests finish and, inside a long test,
    at least once a second."""

    def __init__(self, total: int) -> None:
        self.total, self.made = total, 0
        self.lock = threading.Lock()
        self.making: dict[int, tuple[float, int, Watch]] = {}  # thread id: (started, line, watch)
        self.done = threading.Event()
        self.ticker: threading.Thread | None = None
        if sys.stderr is not None and sys.stderr.isatty():
            self.ticker = threading.Thread(target=self.tick, daemon=True)
            self.ticker.start()

    def tick(self) -> None:
        while not self.done.wait(TICK):
            self.show()

    def show(self, made: int | None = None) -> None:
        with self.lock:
            if made is not None:
                self.made = made
            now, inside = time.monotonic(), None
            if self.ticker and self.making:
                started, line, watch = min(self.making.values(), key=lambda entry: entry[0])
                if now - started >= SHOWN_AFTER:
                    running = sorted(watch.running, key=(*cli.PROGRAMS, cli.VISUALIZER).index)
                    inside = (line, running, watch.stream_bytes())
            progress(progress_text(self.made, self.total, inside))

    def stop(self) -> None:
        self.done.set()
        if self.ticker:
            self.ticker.join()
        end_progress()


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
    hand = hand_file(args)
    try:
        if hand is None:
            make_test(making.programs, generator_args(args), stream_path, answer_path, making.timeout, watch)
        else:
            source = os.path.join(making.hand_folder, hand)
            make_hand_test(making.programs, source, stream_path, answer_path, making.timeout, watch)
        test_file, facts = stream_facts(stream_path)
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
        error(f"line {number} ({shown_args}): {failed.problem}")
        raise SystemExit(FAILED)
    finally:
        shown_progress.stop()


def make_all(making: Making, folder: str, tests: list[Test]) -> list[Record]:
    """Every test made into folder, or the failing line as one error and exit status 1."""

    def work(test: Test, watch: Watch) -> Record:
        watch.stream_path = os.path.join(folder, test[1])
        return make_one(making, folder, test, watch)

    return each_line(making.jobs, tests, work)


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
                    fail(
                        f"the script {shown(script)} is {where}/{shown(name)}, a test's name; "
                        "keep it outside the folder or under another name"
                    )
            except OSError:
                pass
    if foreign & needed:
        fail(
            f"{where} holds files make-tests did not write at names of tests: {listing(foreign & needed)}; "
            "move them away"
        )
    if foreign and not force:
        fail(
            f"{where} holds files make-tests did not write: {listing(foreign)}; "
            "move them away, or keep them beside the tests with --force"
        )
    if changed and not force:
        fail(
            f"{where} holds tests changed since make-tests wrote them: {listing(changed)}; " "remake them with --force"
        )
    return intact, intact | changed


def hand_files(base: str, script: str | None, tests: list[Test]) -> dict[int, str]:
    """The sha-256 of each hand-made test's file by its line; a usage failure for a line whose
    path leads outside base or to no file."""
    digests = {}
    for number, _, words in tests:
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
            fail(f"{shown(script) + ': ' if script else ''}line {number}: {shown(problem)}")
    return digests


def reuse_key(words: Sequence[str], test_sha: str) -> tuple[str, ...]:
    """What a kept test must share with a line: its words, and for a hand-made test its file's bytes."""
    return (*words, test_sha) if hand_file(words) is not None else tuple(words)


def build(
    folder: str, script: str | None, lines: Sequence[Line], making: Making, rebuild: bool = False, force: bool = False
) -> tuple[list[Test], list[Record]]:
    """Makes the set of lines in folder's staging, reusing intact unchanged tests, and commits it;
    returns the tests and their manifest records. script, when named, must not be a test's file."""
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
        hand_digests = hand_files(making.hand_folder, script, tests)
        reusable: dict[tuple[str, ...], Record] = {}
        if not rebuild and old.get("programs") == hashes:
            for record in old["tests"]:
                if {record["name"], record["name"] + ".a"} <= intact:
                    reusable.setdefault(reuse_key(record["arguments"], record["test"]["sha256"]), record)

        def key(test: Test) -> tuple[str, ...]:
            return reuse_key(test[2], hand_digests.get(test[0], ""))

        shutil.rmtree(staging, ignore_errors=True)  # left by a run that was killed outright
        os.mkdir(staging)
        to_make = [test for test in tests if key(test) not in reusable]
        made_records = iter(make_all(making, staging, to_make))
        records, staged, to_draw = [], [], []
        for test in tests:
            number, name, args = test
            kept = reusable.get(key(test))
            if kept is None:
                records.append(next(made_records))
                staged += sorted(file_names([test], pictures))
                continue
            record = {key: value for key, value in kept.items() if key != "picture"}
            records.append({**record, "name": name, "line": number})
            if kept["name"] != name:
                for suffix in ("", ".a"):
                    link_or_copy(os.path.join(folder, kept["name"] + suffix), os.path.join(staging, name + suffix))
                staged += [name, name + ".a"]
            if not pictures:
                continue
            # The title names the test, so a test that moved is drawn again.
            if kept["name"] == name and name + ".svg" in intact and old.get("visualizer") == drawn_by:
                records[-1]["picture"] = kept["picture"]
            else:
                to_draw.append((len(records) - 1, test, staging if kept["name"] != name else folder))
        sources = {test[1]: source for _, test, source in to_draw}
        drawn = each_line(
            making.jobs,
            [test for _, test, _ in to_draw],
            lambda test, _: draw_one(making, staging, test, sources[test[1]]),
        )
        for (index, test, _), picture in zip(to_draw, drawn):
            records[index]["picture"] = picture
            staged.append(test[1] + ".svg")
        write_manifest(staging, hashes, records, drawn_by)
        keep = file_names(tests, pictures)
        try:
            commit_files(folder, staging, staged, sorted(own - keep), last=MANIFEST)
        except signals.Interrupted:
            committed = True  # the signal came during the commit, which it does not split
            raise
        committed = True
    except OSError as problem:
        fail(f"cannot write {shown(problem.filename or folder)}: {problem.strerror}")
    finally:
        with signals.held_signals():
            shutil.rmtree(staging, ignore_errors=True)
            if not committed:
                for path in made:
                    try:
                        os.rmdir(path)
                    except OSError:
                        break
    return tests, records


def check(folder: str, script: str, lines: Sequence[Line], making: Making) -> int:
    """Remakes every test into a temporary folder and compares it with DIR byte for byte, the
    pictures too when DIR's manifest records them (or --pictures asks)."""
    if not os.path.isdir(folder):
        fail(f"{shown(folder)} is not a folder")
    lock_folder(folder, shared=True)
    tests = numbered(lines)
    hand_files(making.hand_folder, script, tests)
    manifest = read_manifest(folder) if os.path.isfile(os.path.join(folder, MANIFEST)) else {}
    if "visualizer" in manifest and making.visualizer is None:
        bin_dir = os.path.dirname(making.programs["generator"])
        making = dataclasses.replace(making, visualizer=cli.find_programs(bin_dir, (cli.VISUALIZER,))[cli.VISUALIZER])
    pictures = making.visualizer is not None
    scratch = tempfile.mkdtemp(prefix="make-tests-check.")
    try:
        records = make_all(making, scratch, tests)
        problems = []
        for number, name, args in tests:
            for file in sorted(file_names([(number, name, args)], pictures)):
                mine, theirs = os.path.join(scratch, file), os.path.join(folder, file)
                what = f"line {number} ({shown(' '.join(args)) or 'no arguments'})"
                if not os.path.isfile(theirs):
                    problems.append(f"{shown(folder)}/{file} is missing ({what})")
                elif not filecmp.cmp(mine, theirs, shallow=False):
                    problems.append(f"{shown(folder)}/{file} differs from what {what} makes")
        expected = file_names(tests, pictures) | {MANIFEST}
        for extra in sorted(set(os.listdir(folder)) - expected):
            problems.append(f"{shown(folder)}/{shown(extra)} is extra: no line of the script makes it")
        hashes = {name: file_digest(path)[1] for name, path in making.programs.items()}
        drawn = {"visualizer": file_digest(making.visualizer)[1]} if making.visualizer else {}
        if manifest != {"programs": hashes, "tests": records, **drawn}:
            problems.append(f"{shown(folder)}/{MANIFEST} does not describe this set made by these programs")
    except OSError as problem:
        fail(f"cannot read {shown(problem.filename or folder)}: {problem.strerror}")
    finally:
        with signals.held_signals():
            shutil.rmtree(scratch, ignore_errors=True)
    for problem_line in problems:
        error(problem_line)
    if problems:
        return FAILED
    emit(f"{shown(folder)}: the {len(tests)} tests agree with {shown(script)} byte for byte")
    return 0


def print_summary(records: list[Record]) -> None:
    header = ("test", "arguments", "commands", "largest set", "test bytes", "answer bytes")
    rows = [header] + [
        (
            r["name"],
            shown(" ".join(r["arguments"])) or "(none)",
            str(r["commands"]),
            str(r["largest_set"]),
            str(r["test"]["size"]),
            str(r["answer"]["size"]),
        )
        for r in records
    ]
    widths = [max(len(row[i]) for row in rows) for i in range(len(header))]
    for row in rows:
        cells = [cell.ljust(w) if i < 2 else cell.rjust(w) for i, (cell, w) in enumerate(zip(row, widths))]
        emit("  ".join(cells).rstrip())

    def warn(key: Callable[[Record], object], what: str) -> None:
        groups: dict[object, list[Record]] = {}
        for record in records:
            groups.setdefault(key(record), []).append(record)
        for group in groups.values():
            if len({tuple(r["arguments"]) for r in group}) > 1 or (
                len(group) > 1 and what == "have the same arguments"
            ):
                emit(
                    f"warning: tests {', '.join(r['name'] for r in group)} (lines "
                    f"{', '.join(str(r['line']) for r in group)}) {what}"
                )

    warn(lambda r: tuple(r["arguments"]), "have the same arguments")
    warn(lambda r: r["test"]["sha256"], "are the same stream")  # beyond lines that are the same
    if records:
        commands, pool = (max(bounds_asked(r["arguments"])[i] for r in records) for i in (0, 1))
        emit(
            f"largest: {max(r['commands'] for r in records)} commands (largest bound asked for {commands}), "
            f"{max(r['largest_set'] for r in records)} values present at once (bound {pool}), "
            f"{max(r['largest_count'] for r in records)} in one command (at most {max_values_per_change()}), "
            f"{max(r['values'] for r in records)} values in one test"
        )
    else:
        emit("no tests: the script has no test lines")


def main() -> None:
    parser = cli.parser(__doc__.splitlines()[0])
    parser.add_argument("script", metavar="SCRIPT")
    parser.add_argument("dir", metavar="DIR")
    cli.add_bin_option(parser)
    parser.add_argument(
        "--jobs",
        type=cli.positive_int,
        default=os.cpu_count() or 1,
        metavar="N",
        help="tests made at once (default: every core)",
    )
    parser.add_argument(
        "--timeout",
        type=cli.positive_float,
        default=None,
        metavar="SECONDS",
        help="seconds each program may run (default: no limit)",
    )
    parser.add_argument("--pictures", action="store_true", help="draw each test too, as NN.svg (the built visualizer)")
    parser.add_argument("--rebuild", action="store_true", help="remake every test, also unchanged ones")
    parser.add_argument(
        "--force", action="store_true", help="go ahead beside files make-tests did not write, keeping them"
    )
    parser.add_argument(
        "--check", action="store_true", help="remake every test elsewhere and compare with DIR; change nothing"
    )
    options = parser.parse_args()
    if options.check and (options.rebuild or options.force):
        parser.error("--check changes nothing, so --rebuild and --force do not apply")
    folder = options.dir.rstrip("/") or "/"

    signals.on_signals()
    try:
        lines = read_script(options.script)
        hand_folder = os.path.dirname(os.path.abspath(options.script))
        making = Making(cli.find_programs(options.bin), options.jobs, options.timeout, hand_folder=hand_folder)
        if options.pictures:
            making = dataclasses.replace(
                making, visualizer=cli.find_programs(options.bin, (cli.VISUALIZER,))[cli.VISUALIZER]
            )
        if options.check:
            raise SystemExit(check(folder, options.script, lines, making))
        _, records = build(folder, options.script, lines, making, options.rebuild, options.force)
    except signals.Interrupted as signal:
        end_progress()
        name = signal_name(signal.number)
        if committed:
            error(f"stopped by {name} as the set was complete: {shown(folder)} holds the new set")
        else:
            error(f"stopped by {name}: {shown(folder)} is as it was before the run")
        raise SystemExit(signals.exit_status_for(signal.number))
    print_summary(records)
    finish_output()
