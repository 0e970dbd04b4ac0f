"""make-package DIR [OUT] or SCRIPT OUT: a problem package, OUT/ and OUT.zip.

From a problem folder (new-problem's): its problem.yaml as the setter left it, its statement/,
submissions/ and the tests of its tests.txt (samples from the `# sample` section), made in DIR/tests/
by make-tests' functions, so that an unchanged test is kept. From a script: a quick package with the
kit's own submissions and the samples "6 2" and "9 3".

The package follows the problem package format (kit.common.packageformat): problem.yaml, statement/,
data/sample/ and data/secret/ (NN.in, NN.ans, NN.yaml with the validator's bounds, the test's
description and the visualizer's arguments, NN.svg), data/invalid_input/ (one broken stream per kind
of rule the validator enforces), input_validators/validator/ and input_visualizer/ (one-file sources
with build and run scripts), submissions/ and generators/. The packaged validator is built and run
through its own scripts on every test and invalid input before anything is written.
"""
from __future__ import annotations

import argparse
import hashlib
import json
import os
import re
import shutil
import tempfile
from typing import Any

from kit import PROJECT_ROOT
from kit.common import cli, problemyaml, runner, signals, yamlfiles
from kit.onefile import inlined
from kit.judging.expectations import KIT_ENTRIES
from kit.common.files import file_digest
from kit.common.packageformat import MEMORY_MIB, PROBLEM_YAML, VERDICT_FOLDERS, VERSION
from kit.testset.building import Making
from kit.common.output import (
    FAILED,
    USAGE,
    end_progress,
    error,
    progress,
    shown,
    signal_name,
)
from kit.common.standardoutput import emit, finish_output
from kit.package.checks import check_validator, draw_tests
from kit.package.data import build_tests, place_test, plan_tests, write_invalid_inputs, write_test_groups
from kit.package.legacy import LEGACY, write_legacy, zip_path
from kit.package.statementrender import LATEX, MARKDOWN, latex_statements
from kit.common.failure import Failure, warning
from kit.package.chosenlimit import choose_package_limit
from kit.package.contents import copy_statement, copy_tree, package_files, submission_files
from kit.package.contents import text_with_final_line_feed, write_file
from kit.package.outfolder import owned_or_absent, place_zip, read_marker, swap_into_place, warn_large, write_marker
from kit.problem.layout import STATEMENT_PATH, with_agreeing_comments
from kit.package.source import Source, check_name, read_problem_folder, read_script_source
from kit.package.texts import setter_programs_readme
from kit.package.texts import GENERATORS_README, STANDIN_NOTE, VALIDATOR_BUILD, VALIDATOR_README, VALIDATOR_RUN
from kit.package.texts import VISUALIZER_BUILD, VISUALIZER_README, VISUALIZER_RUN
from kit.judging.timelimitfile import with_time_limit
from kit.testset.reach import rows_of_set, table_lines
from kit.testset.script import line_form
from kit.testset.settergenerators import generators_folder
from kit.testset.testline import SAMPLE, set_bounds

# Where a problem folder's package goes unless OUT is named.
PACKAGE_FOLDER = "package"


# The names of the kit's own files in a package's generators/, which no setter's program may take.
KIT_GENERATOR_FILES = frozenset(
    {"generator-single.cpp", "solver-single.cpp", "testlib-standin", "script.txt", "gen-script.txt", "README.md"}
)


def setter_program_paths(source: Source) -> list[str]:
    """The setter's programs the script's `gen` lines name, once each; a Failure for one whose
    name is a kit file's of generators/."""
    paths = sorted({path for line in source.samples + source.secrets if (path := line.setter_program) is not None})
    for path in paths:
        if path.split("/")[0] in KIT_GENERATOR_FILES:
            raise Failure(
                f"the program {shown(path)} of a gen line has the name of the kit's own file of a package's "
                f"generators/; rename it",
                USAGE,
            )
    return paths


def ship_setter_programs(source: Source, generators: str) -> list[str]:
    """The setter's programs copied into the package's generators/, at their paths; those paths."""
    paths = setter_program_paths(source)
    folder = generators_folder(os.path.dirname(os.path.abspath(source.script_path)), source.folder is not None)
    for path in paths:
        original = os.path.join(folder, path)
        with open(original, "rb") as program:
            write_file(os.path.join(generators, path), program.read(), executable=os.access(original, os.X_OK))
    return paths


def copy_submissions(source: Source, package: str, left_out: frozenset[str] = frozenset()) -> None:
    """The submissions tree but left_out (paths under it), and submissions.yaml with the kit's
    entries for folders it names not."""
    tree, target = source.submissions, os.path.join(package, "submissions")
    verdicts = sorted(d for d in os.listdir(tree) if os.path.isdir(os.path.join(tree, d)) and not d.startswith("."))
    for verdict in verdicts:
        if verdict not in VERDICT_FOLDERS and verdict not in KIT_ENTRIES and not left_out:
            warning(f"submissions/{verdict}/ is not a verdict folder of the format")
    copy_tree(tree, target, left_out)
    verdicts = [verdict for verdict in verdicts if submission_files(os.path.join(target, verdict))]
    yaml_path = os.path.join(target, "submissions.yaml")
    shown_path = "submissions/submissions.yaml"  # as the setter's folder names it
    stated: yamlfiles.Value = None
    text = None
    if os.path.isfile(yaml_path):
        try:
            text = yamlfiles.read_text(yaml_path, shown_path)
            stated = yamlfiles.load(text, shown_path)
        except yamlfiles.YamlError as problem:
            raise Failure(str(problem), USAGE)
    named = stated if isinstance(stated, dict) else {}
    extra: dict[str, yamlfiles.Value] = {
        verdict: KIT_ENTRIES[verdict] for verdict in verdicts if verdict in KIT_ENTRIES and verdict not in named
    }
    if not extra:
        return
    if text is None or stated is None:
        write_file(yaml_path, yamlfiles.dump(extra).encode())
        return
    if not isinstance(stated, dict):
        raise Failure(f"{shown_path}: expected a mapping of submissions to their rules", USAGE)
    # The setter's file with the kit's entries added, its comments and order kept.
    document = yamlfiles.edit_load(text, shown_path)
    document.update(extra)
    write_file(yaml_path, yamlfiles.edit_dump(document).encode())


def limit_key(source: Source, package: str) -> str:
    """What a chosen time limit depends on: problem.yaml, the tests and the submissions."""
    files = [
        file
        for file in package_files(package)
        if file.startswith(("data/sample/", "data/secret/", "submissions/")) and not file.endswith(".yaml")
    ]
    return json.dumps(
        [
            hashlib.sha256(source.problem_yaml).hexdigest(),
            *[[file, file_digest(os.path.join(package, file))[1]] for file in files],
        ]
    )


def ship_submissions(source: Source, package: str, solver: bytes, left_out: frozenset[str] = frozenset()) -> None:
    """submissions/ as copy_submissions writes it (anew), with the one-file solver among a quick
    package's accepted ones."""
    shutil.rmtree(os.path.join(package, "submissions"), ignore_errors=True)
    copy_submissions(source, package, left_out)
    if source.folder is None:
        write_file(os.path.join(package, "submissions", "accepted", "solver-single.cpp"), solver)


CHOSEN_NOTE = "from the submissions' times by the time rule (make-package prints the figures)"


def problem_yaml_with_limit(source: Source, package: str, old: dict[str, Any], solver: bytes) -> tuple[bytes, Any]:
    """problem.yaml with a time limit: the one it gives, else the one the package's submissions
    choose (a quick package leaving out the kit's submissions whose rule does not hold here),
    kept from the earlier package when the problem.yaml, tests and submissions are the same.
    Also what the marker keeps of the choice."""
    quick = source.folder is None
    if source.time_limit is not None and not quick:
        return source.problem_yaml, None
    key = limit_key(source, package)
    earlier = old.get("time limit")
    if isinstance(earlier, dict) and earlier.get("key") == key:
        if earlier["line"]:
            emit(earlier["line"])
        left_out = earlier["left out"]
        if left_out:
            warning(left_out_warning(left_out))
            ship_submissions(source, package, solver, frozenset(left_out))
        return earlier[PROBLEM_YAML].encode("utf-8"), earlier
    text = source.problem_yaml.decode("utf-8")
    progress("judging the submissions for the time limit")
    given = source.time_limit
    chosen = choose_package_limit(package, source.problem, quick, given)
    if chosen.left_out:
        warning(left_out_warning(chosen.left_out))
        ship_submissions(source, package, solver, frozenset(chosen.left_out))
    for line in chosen.broken:
        warning(line)
    # The figures go to the output (chosen.line): a package's bytes hold nothing measured.
    written = text if given is not None else with_time_limit(text, chosen.limit, CHOSEN_NOTE, by="make-package")
    return written.encode("utf-8"), {
        "key": key,
        "line": chosen.line,
        "left out": chosen.left_out,
        PROBLEM_YAML: written,
    }


def left_out_warning(left_out: list[str]) -> str:
    names = ", ".join(f"submissions/{name}" for name in left_out)
    return f"left out of the package, as their folder's rule does not hold on these tests: {names}"


def write_checkers(package: str, validator_source: bytes) -> None:
    """input_validators/validator/ and input_visualizer/: each program's one-file source with its
    build and run scripts and README."""
    validator = os.path.join(package, "input_validators", "validator")
    write_file(os.path.join(validator, "validator.cpp"), validator_source)
    write_file(os.path.join(validator, "build"), VALIDATOR_BUILD.encode(), executable=True)
    write_file(os.path.join(validator, "run"), VALIDATOR_RUN.encode(), executable=True)
    write_file(os.path.join(validator, "README.md"), VALIDATOR_README.encode())
    drawer = os.path.join(package, "input_visualizer")
    visualizer_source = inlined.one_file(PROJECT_ROOT, "visualizer/main.cpp", "visualizer.cpp").encode()
    write_file(os.path.join(drawer, "visualizer.cpp"), visualizer_source)
    write_file(os.path.join(drawer, "build"), VISUALIZER_BUILD.encode(), executable=True)
    write_file(os.path.join(drawer, "run"), VISUALIZER_RUN.encode(), executable=True)
    write_file(os.path.join(drawer, "README.md"), VISUALIZER_README.encode())


def write_generators(source: Source, package: str, sources: dict[str, bytes]) -> None:
    """generators/: the programs that make the tests as one file each, the stand-in testlib.h, the
    script as written and in `gen ARGS > $` form, the setter's own programs, and the README."""
    generators = os.path.join(package, "generators")
    standin = STANDIN_NOTE.encode() + inlined.one_file(PROJECT_ROOT, "random/literal/testlib.h", "testlib.h").encode()
    write_file(os.path.join(generators, "generator-single.cpp"), sources["generator-single.cpp"])
    write_file(os.path.join(generators, "shapes-single.cpp"), sources["shapes-single.cpp"])
    write_file(os.path.join(generators, "solver-single.cpp"), sources["solver-single.cpp"])
    write_file(os.path.join(generators, "testlib-standin", "testlib.h"), standin)
    write_file(os.path.join(generators, "script.txt"), text_with_final_line_feed(source.script_bytes))
    script_lines = (
        sorted(source.samples + source.secrets, key=lambda line: line.number)
        if source.folder is not None
        else source.secrets
    )
    write_file(os.path.join(generators, "gen-script.txt"), line_form(script_lines).encode())
    shipped = ship_setter_programs(source, generators)
    readme = GENERATORS_README
    if shipped:
        example = next(line.words for line in script_lines if line.setter_program is not None)
        readme += setter_programs_readme(shipped, example)
    write_file(os.path.join(generators, "README.md"), readme.encode())


def write_package(
    source: Source, making: Making, visualizer: str, out: str, work: str, old: dict[str, Any]
) -> tuple[str, dict[str, Any]]:
    """The package in work/package and what its summary and marker need."""
    package = os.path.join(work, "package")
    os.mkdir(package)
    progress("building the tests")
    builds, tests = plan_tests(source, work)
    records, made = build_tests(builds, source.script_path if source.folder is not None else None, making)
    progress("writing the package")
    for test in tests:
        place_test(test, package, source.script_name, source.bounds)
    if source.bounds is not None:
        write_test_groups(package, tests, source.bounds)
    if source.statement is not None:
        copy_statement(source.statement, os.path.join(package, "statement"), source.constants)
    if source.statement_text is not None:
        write_file(os.path.join(package, STATEMENT_PATH), source.statement_text.encode("utf-8"))
    sources = {file: text.encode() for file, text in inlined.one_file_sources().items()}
    write_checkers(package, sources["validator-single.cpp"])
    ship_submissions(source, package, sources["solver-single.cpp"])
    problem_yaml, limit_choice = problem_yaml_with_limit(source, package, old, sources["solver-single.cpp"])
    write_file(os.path.join(package, PROBLEM_YAML), with_agreeing_comments(problem_yaml.decode()).encode())
    write_generators(source, package, sources)
    invalid = write_invalid_inputs(package)
    # Digests of every file; a test's stream is make-tests' file, whose digest its manifest holds.
    known = {f"{test.base}.in": records[(test.folder, test.built)]["test"] for test in tests}
    digests = {
        file: (known[file]["size"], known[file]["sha256"])
        if file in known
        else file_digest(os.path.join(package, file))
        for file in package_files(package)
    }
    progress("checking the tests with the packaged validator")
    validated = check_validator(package, tests, invalid, digests, making.jobs, work, old, source.bounds)
    progress("drawing the tests")
    pictures = draw_tests(package, tests, digests, visualizer, making.jobs, out, old, source.bounds)
    for path in pictures:
        digests[path] = file_digest(os.path.join(package, path))
    named = [(f"{test.line.section}/{test.line.name}", records[(test.folder, test.built)]) for test in tests]
    bounds = set_bounds([test.line for test in tests], source.bounds)
    reached = table_lines(rows_of_set([(name, r["reach"]) for name, r in named], bounds.commands, bounds.pool))
    return package, {
        "tests": tests,
        "reach": reached,
        "made": made,
        "invalid": len(invalid),
        "digests": dict(sorted(digests.items())),
        "validated": validated,
        "pictures": pictures,
        "time limit": limit_choice,
    }


def default_out(folder: str, layout: str = VERSION) -> str:
    """A problem folder's package: DIR/package/NAME (the legacy one DIR/package/legacy/NAME), NAME
    its folder's name as the format's package names are (lowercase letters and digits)."""
    name = re.sub(r"[^a-z0-9]", "", os.path.basename(os.path.abspath(folder)).lower()) or "problem"
    return os.path.join(folder, PACKAGE_FOLDER, *([LEGACY] if layout == LEGACY else []), name)


def as_legacy(source: Source, package: str, work: str, details: dict[str, Any], out: str, old: dict[str, Any]) -> str:
    """The legacy package made from the 2025-09 one, its files' digests in details."""
    progress("writing the legacy package")
    with open(os.path.join(package, PROBLEM_YAML), encoding="utf-8") as text:
        problem = problemyaml.parse(text.read())
    time_limit = problem.timing.time_limit
    assert time_limit is not None  # the package's problem.yaml holds one
    legacy = os.path.join(work, "legacy")
    details["statement"] = write_legacy(
        package, legacy, dict(problem.data), float(time_limit), source.bounds, out, old.get("statement")
    )
    details["digests"] = {file: file_digest(os.path.join(legacy, file)) for file in package_files(legacy)}
    details["invalid"] = 0  # checked, but legacy readers take every folder of data/ as tests
    return legacy


def parse_options() -> argparse.Namespace:
    parser = cli.parser(__doc__.splitlines()[0].split(": ", 1)[1])
    parser.add_argument("source", metavar="DIR|SCRIPT", help="a problem folder (new-problem's), or a script")
    parser.add_argument(
        "out",
        metavar="OUT",
        nargs="?",
        help="the package folder to write, OUT.zip beside it (default for DIR: DIR/package/NAME)",
    )
    cli.add_bin_option(parser)
    cli.add_limit_options(  # a script's limits; a problem folder's are its problem.yaml's
        parser,
        time_default="chosen by the rule from the kit's submissions on the script's tests",
        memory_default=f"{MEMORY_MIB}; a problem folder's limits are its problem.yaml's",
    )
    parser.add_argument("--name", metavar="NAME", help="a script's problem name (default: the name of OUT)")
    parser.add_argument(
        "--format",
        choices=(VERSION, LEGACY),
        default=VERSION,
        help=f"the package format (default: {VERSION}; {LEGACY} for DOMjudge and problemtools)",
    )
    parser.add_argument(
        "--statement",
        choices=(MARKDOWN, LATEX),
        default=MARKDOWN,
        help=f"the {VERSION} package's statement: the Markdown as written (default), or {LATEX} for "
        "BAPCtools, which reads LaTeX statements only (the legacy package has both)",
    )
    options = parser.parse_args()
    if options.statement == LATEX and options.format == LEGACY:
        parser.error(f"--statement is for the {VERSION} package: the legacy one always has problem.en.tex")
    if not os.path.exists(options.source):
        raise Failure(f"{shown(options.source)}: no such folder or script")
    is_folder = os.path.isdir(options.source)
    script_only = (options.name, options.time_limit, options.memory_limit)
    if is_folder and any(option is not None for option in script_only):
        parser.error(
            "--name, --time-limit and --memory-limit are for a script: a problem folder's problem.yaml says them"
        )
    if not is_folder and options.out is None:
        parser.error("a script's package needs OUT")
    return options


def source_of(options: argparse.Namespace, out: str) -> Source:
    """What the package is made from: the problem folder, or the script with the options' limits."""
    if os.path.isdir(options.source):
        return read_problem_folder(options.source)
    name = options.name if options.name is not None else os.path.basename(out)
    check_name(name)
    memory_limit = options.memory_limit if options.memory_limit is not None else MEMORY_MIB
    # A script's time limit, when none is given, is chosen from the kit's submissions on its tests.
    return read_script_source(options.source, name, options.time_limit, memory_limit)


def making_of(options: argparse.Namespace, source: Source) -> tuple[Making, str]:
    """How the tests are made, and the visualizer that draws them."""
    programs = cli.find_programs(options.bin, (*cli.PROGRAMS, "visualizer"))
    hand_folder = os.path.dirname(os.path.abspath(source.script_path))
    setter_program_paths(source)  # before anything is built
    making = Making(
        {name: programs[name] for name in cli.PROGRAMS},
        os.cpu_count() or 1,
        held_to=source.bounds,
        hand_folder=hand_folder,
        generators_folder=generators_folder(hand_folder, source.folder is not None),
    )
    return making, programs["visualizer"]


def earlier_package(out: str, archive: str) -> dict[str, Any]:
    """The marker's record of the package this tool wrote at out before (empty if none); out and
    the zip must be absent or this tool's."""
    owned_or_absent(out, archive)
    try:
        old = read_marker(out) if os.path.isdir(out) else {}
    except (OSError, ValueError):
        old = {}
    if not all(ch.isascii() and (ch.islower() or ch.isdigit()) for ch in os.path.basename(out)):
        warning(
            f"the format asks for a package name of lowercase letters and digits, not {shown(os.path.basename(out))!r}"
        )
    return old


def summary(written: str, layout: str, details: dict[str, Any], archive: str, reused_zip: bool) -> str:
    """The line on what was written: its tests, invalid inputs, files and zip."""
    tests = details["tests"]
    samples = sum(test.line.section == SAMPLE for test in tests)
    secrets = len(tests) - samples
    return (
        f"{shown(written)}/ and {shown(zip_path(written, layout))}: {secrets} "
        f"secret test{'s' if secrets != 1 else ''}, "
        f"{samples} sample{'s' if samples != 1 else ''} ({details['made']} made, "
        f"{len(tests) - details['made']} kept), {details['invalid']} invalid inputs, "
        f"{len(details['digests'])} files, {os.path.getsize(archive)} bytes zipped"
        + (" (the zip of the unchanged package kept)" if reused_zip else "")
    )


def make(
    options: argparse.Namespace,
    source: Source,
    making: Making,
    visualizer: str,
    old: dict[str, Any],
    out: str,
    work: str,
) -> tuple[dict[str, Any], bool]:
    """The package written in work and swapped into out and its zip; its details, and whether the
    earlier zip was kept."""
    archive = zip_path(out, options.format)
    package, details = write_package(source, making, visualizer, out, work, old)
    if options.format == LEGACY:
        package = as_legacy(source, package, work, details, out, old)
    elif options.statement == LATEX:
        latex_statements(package, source.problem.data.get("name"), work, details["digests"])
    warn_large(package)
    archive_part = os.path.join(work, "package.zip")
    reused_zip = place_zip(package, details["digests"], old, archive, archive_part)
    marker = os.path.join(work, "marker")
    write_marker(marker, package, details["digests"], file_digest(archive_part), details)
    end_progress()
    swap_into_place(package, archive_part, marker, out, archive)
    return details, reused_zip


def main() -> int:
    options = parse_options()
    written = (
        options.out.rstrip("/") or options.out
        if options.out is not None
        else default_out(options.source, options.format)
    )
    out = os.path.abspath(written)
    archive = zip_path(out, options.format)
    signals.on_signals(runner.stop_running_programs)
    work = None
    made_parent = False
    status = FAILED
    try:
        source = source_of(options, out)
        making, visualizer = making_of(options, source)
        old = earlier_package(out, archive)
        try:
            made_parent = not os.path.isdir(os.path.dirname(out))
            os.makedirs(os.path.dirname(out), exist_ok=True)
            work = tempfile.mkdtemp(prefix=f".{os.path.basename(out)}.make-package-", dir=os.path.dirname(out))
        except OSError as problem:
            raise Failure(f"cannot write beside {out}: {problem.strerror}", USAGE)
        details, reused_zip = make(options, source, making, visualizer, old, out, work)
        emit(summary(written, options.format, details, archive, reused_zip))
        for line in details["reach"]:
            emit(line)
    except Failure as failure:
        end_progress()
        if failure.message:
            error(failure.message)
        status = failure.status
    except OSError as problem:
        end_progress()
        error(f"cannot write the package: {shown(problem.filename or '')}: {problem.strerror}")
        status = FAILED
    except inlined.SourceError as problem:
        end_progress()
        error(str(problem))
        status = FAILED
    except signals.Interrupted as signal_caught:
        end_progress()
        error(
            f"stopped by {signal_name(signal_caught.number)}: {shown(written)} and its .zip are "
            f"as they were before the run"
        )
        status = signals.exit_status_for(signal_caught.number)
    else:
        status = 0
    finally:
        if work:
            shutil.rmtree(work, ignore_errors=True)
        if status and made_parent:
            try:
                os.rmdir(os.path.dirname(out))  # the folder this run made for OUT, if still empty
            except OSError:
                pass
    finish_output()
    return status
