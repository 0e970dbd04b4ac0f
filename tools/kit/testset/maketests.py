"""make-tests SCRIPT DIR: build a numbered test set from generator command lines.

    make-tests [--bin BUILD_DIR] [--jobs N] [--timeout SECONDS] [--pictures] [--rebuild] [--force] SCRIPT DIR
    make-tests --check [--bin BUILD_DIR] [--jobs N] [--timeout SECONDS] [--pictures] SCRIPT DIR

Each test line of SCRIPT (kit.testset.script) holds the generator's arguments for one test. The n-th
test becomes DIR/NN (the stream) and DIR/NN.a (the solver's answer; the test fails unless the
validator accepts the stream), and with --pictures DIR/NN.svg (the visualizer's drawing of it).
A SCRIPT beside problem.yaml is a problem folder's: its tests keep the problem's bounds, narrowed by
their groups, and are named and placed by its markers as its package names them (DIR/sample/01,
DIR/secret/01, DIR/secret/NAME/01 for `# group NAME [BOUND=VALUE ...]`; kit.testset.script).
A run without --pictures removes the pictures an earlier run drew, so that DIR holds what the
command line asks for and never a picture of an older test.

DIR holds exactly the script's tests after a run that exits 0, and the set it held before
after any other. Tests are made in DIR/.make-tests.staging and moved in at the end with the
signals held; the manifest (kit.testset.manifest) is written last and read first: it says which files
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
from typing import Callable, Sequence

from kit.common import cli, runner, signals
from kit.common.files import file_digest, lock_folder
from kit.common.failure import Failure, warning
from kit.common.output import FAILED, end_progress, error, shown, signal_name
from kit.common.standardoutput import emit, finish_output
from kit.common import problemyaml
from kit.common.problembounds import Bounds, TestsOutOfBounds
from kit.common.packageformat import LARGE_FILE_MIB, MIB
from kit.common.streamformat import stream_limits
from kit.testset import building
from kit.testset.building import Changes, Making, build, input_digests, make_all, programs_for
from kit.testset.setfiles import file_names, files_in
from kit.testset.manifest import MANIFEST, Record, read_manifest, record_line
from kit.testset.script import group_marker_lines, groups_of, named, numbered, read_script
from kit.testset.settergenerators import generators_folder
from kit.testset.reach import set_table
from kit.testset.testline import SECRET, TestLine, package_name, set_bounds
from kit.common.scratch import new_folder


def check(folder: str, script: str, lines: Sequence[TestLine], making: Making) -> int:
    """Remakes every test into a temporary folder and compares it with DIR byte for byte, the
    pictures too when DIR's manifest records them (or --pictures asks)."""
    if not os.path.isdir(folder):
        raise Failure(f"{shown(folder)} is not a folder")
    lock_folder(folder, shared=True)
    tests = list(lines)
    input_digests(making, script, tests)
    manifest = read_manifest(folder) if os.path.isfile(os.path.join(folder, MANIFEST)) else {}
    if "visualizer" in manifest and making.visualizer is None:
        bin_dir = os.path.dirname(making.programs["validator"])
        making = dataclasses.replace(making, visualizer=cli.find_programs(bin_dir, (cli.VISUALIZER,))[cli.VISUALIZER])
    pictures = making.visualizer is not None
    scratch = new_folder("make-tests-check.")
    try:
        records = make_all(making, scratch, tests)
        problems = []
        for test in tests:
            for file in sorted(file_names([test], pictures)):
                mine, theirs = os.path.join(scratch, file), os.path.join(folder, file)
                what = f"line {test.number} ({shown(test.text) or 'no arguments'})"
                if not os.path.isfile(theirs):
                    problems.append(f"{shown(folder)}/{file} is missing ({what})")
                elif not filecmp.cmp(mine, theirs, shallow=False):
                    problems.append(f"{shown(folder)}/{file} differs from what {what} makes")
        expected = file_names(tests, pictures)
        for extra in sorted(files_in(folder, expected) - expected):
            problems.append(f"{shown(folder)}/{shown(extra)} is extra: no line of the script makes it")
        hashes = {name: file_digest(path)[1] for name, path in making.programs.items()}
        drawn = {"visualizer": file_digest(making.visualizer)[1]} if making.visualizer else {}
        if manifest != {"programs": hashes, "tests": records, **drawn}:
            problems.append(f"{shown(folder)}/{MANIFEST} does not describe this set made by these programs")
    except OSError as problem:
        raise Failure(f"cannot read {shown(problem.filename or folder)}: {problem.strerror}")
    finally:
        with signals.held_signals():
            shutil.rmtree(scratch, ignore_errors=True)
    for problem_line in problems:
        error(problem_line)
    if problems:
        return FAILED
    emit(f"{shown(folder)}: the {len(tests)} tests agree with {shown(script)} byte for byte")
    return 0


def print_summary(
    records: list[Record],
    changes: Changes | None = None,
    held_to: Bounds | None = None,
    tests: Sequence[TestLine] = (),
    folder: str | None = None,
) -> None:
    """The table of the tests, warnings, the largest figures and the table of the bounds reached,
    and that of each group that narrows the bounds (tests: the set's lines, with their groups);
    each test by its one name (secret/01), and where a plain set's files are (folder/01)."""
    plain = any("/" not in record["name"] for record in records)
    records = [{**record, "name": package_name(record["name"])} for record in records]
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
    if plain and folder is not None:
        emit(f"the tests' files: {SECRET}/NN is {shown(folder)}/NN")
    if changes is not None:
        emit(f"{len(records)} tests: {changes.text()}")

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
    for record in records:
        for what, size in (("", record["test"]["size"]), ("the answer of ", record["answer"]["size"])):
            if size > LARGE_FILE_MIB * MIB:
                emit(
                    f"warning: {what}test {record['name']} (line {record['line']}) is {size / MIB:.0f} MiB; "
                    f"the package format recommends no file over {LARGE_FILE_MIB} MiB"
                )
    if records:
        bounds = set_bounds([record_line(r) for r in records], held_to)
        asked = "commandBound" if held_to is not None else "largest bound asked for"
        per_change = stream_limits().max_values_per_change
        emit(
            f"largest: {max(r['commands'] for r in records)} commands ({asked} {bounds.commands}), "
            f"{max(r['largest_set'] for r in records)} values present at once (bound {bounds.pool}), "
            f"{max(r['largest_count'] for r in records)} in one command (at most {per_change}), "
            f"{max(r['values'] for r in records)} values in one test"
        )
        for line in set_table(records, bounds.commands, bounds.pool):
            emit(line)
        for group in groups_of(tests):
            if held_to is not None and (group.commands, group.pool) != (None, None):
                narrowed = group.bounds(held_to)
                emit(f"group {group.name}: commandBound {narrowed.commands}, poolBound {narrowed.pool}")
                members = [record for record in records if record["name"].startswith(f"{SECRET}/{group.name}/")]
                for line in set_table(members, narrowed.commands, narrowed.pool):
                    emit(line)
    else:
        emit("no tests: the script has no test lines")


def main() -> int:
    parser = cli.parser(__doc__.splitlines()[0])
    parser.add_argument(
        "script",
        metavar="SCRIPT",
        help="the tests, one a line: generator arguments, raw ..., file PATH, shape NAME C B [SEED], "
        "gen PROGRAM ARGS; # comments, and beside problem.yaml # sample, # secret and # group NAME [BOUND=N ...]",
    )
    parser.add_argument("dir", metavar="DIR", help="the folder the tests are written into, its unchanged tests kept")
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
    parent = os.path.dirname(os.path.abspath(folder))
    if not options.check and not os.path.lexists(parent):
        # As new-problem: a mistyped path must not become a new tree of folders.
        raise Failure(f"the folder {shown(parent)} does not exist; make-tests makes DIR, not its parents")

    signals.on_signals(runner.stop_running_programs)
    try:
        hand_folder = os.path.dirname(os.path.abspath(options.script))
        # A script beside problem.yaml is a problem folder's: its tests keep the problem's bounds,
        # narrowed by their groups, and are named by their places in its package (secret/03).
        problem = problemyaml.read_checked(hand_folder)
        held_to = problem.needed_bounds() if problem is not None else None
        lines = read_script(options.script, sections=held_to is not None)
        stray = group_marker_lines(options.script) if held_to is None else []
        if stray:
            warning(
                f"{shown(options.script)}: line {stray[0]}: a group marker groups tests only in a problem "
                "folder's script (beside problem.yaml); here it is a comment"
            )
        lines = named(lines) if held_to is not None else numbered(lines)
        making = Making(programs_for(options.bin, lines), options.jobs, options.timeout, hand_folder=hand_folder)
        if options.pictures:
            making = dataclasses.replace(
                making, visualizer=cli.find_programs(options.bin, (cli.VISUALIZER,))[cli.VISUALIZER]
            )
        generators = generators_folder(hand_folder, held_to is not None)
        making = dataclasses.replace(making, held_to=held_to, generators_folder=generators)
        if options.check:
            return check(folder, options.script, lines, making)
        tests, records, changes = build(folder, options.script, lines, making, options.rebuild, options.force)
    except TestsOutOfBounds as out_of_bounds:
        end_progress()
        for line in out_of_bounds.lines:
            error(line)
        error(f"{shown(folder)} is as it was before the run: keep the lines within the bounds, or raise them")
        return FAILED
    except signals.Interrupted as signal:
        end_progress()
        name = signal_name(signal.number)
        if isinstance(signal, building.InterruptedWhole):
            error(f"stopped by {name} as the set was complete: {shown(folder)} holds the new set")
        else:
            error(f"stopped by {name}: {shown(folder)} is as it was before the run")
        return signals.exit_status_for(signal.number)
    print_summary(records, changes, making.held_to, tests, folder)
    finish_output()
    return 0
