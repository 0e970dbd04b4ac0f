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
import os
import re
import shutil
import tempfile
from typing import Any

from kit.common import cli, runner, signals
from kit.common.failure import Failure, warning
from kit.common.files import file_digest
from kit.common.output import FAILED, USAGE, end_progress, error, progress, shown, signal_name
from kit.common.packageformat import CURRENT_LAYOUT, LAYOUTS, LEGACY, LEGACY_LAYOUT, MEMORY_MIB, VERSION
from kit.common.packageformat import PackageLayout
from kit.common.problembounds import Bounds
from kit.common.standardoutput import emit, finish_output
from kit.common import sourcefiles
from kit.onefile import inlined
from kit.package import current, legacy
from kit.package.checks import check_validator, draw_tests
from kit.package.contents import package_files, statement_files
from kit.package.judgelanguages import language_warnings
from kit.package.judged import recorded_of, with_limit
from kit.package.data import build_tests, plan_tests, read_invalid_inputs, test_groups
from kit.package.outfolder import owned_or_absent, place_zip, read_earlier, swap_into_place, warn_large, write_marker
from kit.package.plan import PackagedTest, PackagePlan
from kit.package.programs import checker_files, generator_files, setter_program_paths
from kit.package.record import Details, Earlier
from kit.package.source import Source, check_name, read_problem_folder, read_script_source
from kit.package.statementrender import LATEX, MARKDOWN, latex_statements
from kit.package.submissionfiles import plan_submissions
from kit.problem.layout import STATEMENT_PATH, with_agreeing_comments
from kit.testset.building import Making
from kit.testset.reach import rows_of_set, table_lines
from kit.testset.settergenerators import generators_folder
from kit.testset.testline import set_bounds

LAYOUT = CURRENT_LAYOUT  # the package every run writes and checks first

# Where a problem folder's package goes unless OUT is named.
PACKAGE_FOLDER = "package"


def plan_package(source: Source, making: Making, work: str) -> tuple[PackagePlan, dict[tuple[str, str], Any], int]:
    """The package's plan with its tests built, their make-tests records, and how many were made."""
    progress("building the tests")
    builds, tests = plan_tests(source, work)
    records, made = build_tests(builds, source.script_path if source.folder is not None else None, making)
    sources = {file: text.encode() for file, text in inlined.one_file_sources().items()}
    statement = statement_files(source.statement, source.constants) if source.statement is not None else {}
    if source.statement_text is not None:
        statement[os.path.basename(STATEMENT_PATH)] = source.statement_text.encode("utf-8")
    programs = {**checker_files(sources["validator-single.cpp"]), "generators": generator_files(source, sources)}
    submissions, expectations = plan_submissions(source, sources["solver-single.cpp"])
    plan = PackagePlan(
        problem=source.problem,
        problem_yaml=with_agreeing_comments(source.problem_yaml.decode("utf-8")),
        time_limit=source.time_limit,
        tests=tuple(tests),
        groups=tuple(test_groups(tests, source.bounds)),
        invalid=tuple(read_invalid_inputs()),
        statement=statement,
        programs=programs,
        submissions=submissions,
        submissions_yaml=expectations,
    )
    return plan, records, made


def reach_tables(plan: PackagePlan, records: dict[tuple[str, str], Any], source: Source) -> list[str]:
    """The table of the bounds the tests reach, then that of each group that narrows the bounds
    (as make-tests prints them)."""

    def table(tests: list[PackagedTest], bounds: Bounds) -> list[str]:
        reaches = [(test.name, records[(test.folder, test.built)]["reach"]) for test in tests]
        return table_lines(rows_of_set(reaches, bounds.commands, bounds.pool))

    lines = table(list(plan.tests), set_bounds([test.line for test in plan.tests], source.bounds))
    problem_args = tuple(source.bounds.validator_args()) if source.bounds is not None else ()
    for group in plan.groups:
        if len(group.folders) > 1 and group.validator_args != problem_args:
            commands, pool = (int(arg) for arg in group.validator_args)
            lines.append(f"group {group.folders[-1]}: commandBound {commands}, poolBound {pool}")
            lines += table([test for test in plan.tests if test.folders == group.folders], Bounds(commands, pool))
    return lines


def write_package(
    source: Source, making: Making, visualizer: str, out: str, work: str, old: Earlier, options: argparse.Namespace
) -> tuple[str, PackagePlan, Details]:
    """The 2025-09 package in work/package, checked (its submissions judged by the rules of the
    layout to be shipped), its plan and what its summary and marker need."""
    package = os.path.join(work, "package")
    os.mkdir(package)
    plan, records, made = plan_package(source, making, work)
    progress("writing the package")
    current.write(plan, package)
    recorded = recorded_of(source, plan, records)
    legacy_rules = options.layout == LEGACY_LAYOUT
    plan, limit_choice = with_limit(plan, source, package, old, recorded, legacy_rules, options.allow_broken)
    current.write_problem_yaml(plan, package)
    # Digests of every file; a test's stream is make-tests' file, whose digest its manifest holds.
    known = {f"{test.base}.in": records[(test.folder, test.built)]["test"] for test in plan.tests}
    digests = {
        file: (known[file]["size"], known[file]["sha256"])
        if file in known
        else file_digest(os.path.join(package, file))
        for file in package_files(package)
    }
    progress("checking the tests with the packaged validator")
    validated = check_validator(package, plan, digests, making.jobs, work, old)
    progress("drawing the tests")
    pictures = draw_tests(package, plan, digests, visualizer, making.jobs, out, old)
    for path in pictures:
        digests[path] = file_digest(os.path.join(package, path))
    reached = reach_tables(plan, records, source)
    details = Details(
        tests=list(plan.tests),
        reach=reached,
        made=made,
        invalid=len(plan.invalid),
        digests=dict(sorted(digests.items())),
        validated=validated,
        pictures=pictures,
        time_limit=limit_choice,
    )
    return package, plan, details


def default_out(folder: str, layout: PackageLayout = CURRENT_LAYOUT) -> str:
    """A problem folder's package: DIR/package/NAME (the legacy one DIR/package/legacy/NAME), NAME
    its folder's name as the format's package names are (lowercase letters and digits)."""
    name = re.sub(r"[^a-z0-9]", "", os.path.basename(os.path.abspath(folder)).lower()) or "problem"
    return os.path.join(folder, PACKAGE_FOLDER, *layout.folder, name)


def as_legacy(plan: PackagePlan, work: str, details: Details, out: str, old: Earlier) -> str:
    """The legacy package written from the plan, its files' digests in details."""
    progress("writing the legacy package")
    folder = os.path.join(work, "legacy")
    details.statement = legacy.write(plan, folder, out, old.statement)
    details.digests = {file: file_digest(os.path.join(folder, file)) for file in package_files(folder)}
    details.invalid = 0  # checked, but legacy readers take every folder of data/ as tests
    return folder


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
    sourcefiles.add_option(parser)
    cli.add_limit_options(  # a script's limits; a problem folder's are its problem.yaml's
        parser,
        time_default="chosen by the rule from the kit's submissions on the script's tests",
        memory_default=f"{MEMORY_MIB}; a problem folder's limits are its problem.yaml's",
    )
    parser.add_argument(
        "--allow-broken",
        action="store_true",
        help="ship the package although a submission breaks its expectation or the limit breaks the rule "
        "(a warning; by default the run stops with status 1)",
    )
    parser.add_argument("--name", metavar="NAME", help="a script's problem name (default: the name of OUT)")
    parser.add_argument(
        "--format",
        choices=tuple(LAYOUTS),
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
    options.layout = LAYOUTS[options.format]
    if options.statement == LATEX and options.layout != CURRENT_LAYOUT:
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
        return read_problem_folder(options.source, sourcefiles.limit_bytes(options))
    name = options.name if options.name is not None else os.path.basename(out)
    check_name(name)
    memory_limit = options.memory_limit if options.memory_limit is not None else MEMORY_MIB
    # A script's time limit, when none is given, is chosen from the kit's submissions on its tests.
    return read_script_source(options.source, name, options.time_limit, memory_limit)


def making_of(options: argparse.Namespace, source: Source) -> tuple[Making, str]:
    """How the tests are made, and the visualizer that draws them."""
    programs = cli.find_programs(options.bin, (*cli.PROGRAMS, "visualizer"))
    hand_folder = os.path.dirname(os.path.abspath(source.script_path))
    setter_program_paths(source)  # refused before anything is built
    making = Making(
        {name: programs[name] for name in cli.PROGRAMS},
        os.cpu_count() or 1,
        held_to=source.bounds,
        hand_folder=hand_folder,
        generators_folder=generators_folder(hand_folder, source.folder is not None),
    )
    return making, programs["visualizer"]


def earlier_package(out: str, archive: str) -> Earlier:
    """The marker's record of the package this tool wrote at out before (empty if none); out and
    the zip must be absent or this tool's."""
    owned_or_absent(out, archive)
    if not all(ch.isascii() and (ch.islower() or ch.isdigit()) for ch in os.path.basename(out)):
        warning(
            f"the format asks for a package name of lowercase letters and digits, not {shown(os.path.basename(out))!r}"
        )
    return read_earlier(out)


def summary(written: str, layout: PackageLayout, details: Details, archive: str, reused_zip: bool) -> str:
    """The line on what was written: its tests, invalid inputs, files and zip."""
    samples = sum(test.is_sample for test in details.tests)
    secrets = len(details.tests) - samples
    return (
        f"{shown(written)}/ and {shown(layout.zip_of(written))}: {secrets} "
        f"secret test{'s' if secrets != 1 else ''}, "
        f"{samples} sample{'s' if samples != 1 else ''} ({details.made} made, "
        f"{len(details.tests) - details.made} kept), {details.invalid} invalid inputs, "
        f"{len(details.digests)} files, {os.path.getsize(archive)} bytes zipped"
        + (" (the zip of the unchanged package kept)" if reused_zip else "")
    )


def make(
    options: argparse.Namespace,
    source: Source,
    making: Making,
    visualizer: str,
    old: Earlier,
    out: str,
    work: str,
) -> tuple[Details, bool]:
    """The package written in work and swapped into out and its zip; its details, and whether the
    earlier zip was kept."""
    layout: PackageLayout = options.layout
    archive = layout.zip_of(out)
    package, plan, details = write_package(source, making, visualizer, out, work, old, options)
    if layout == LEGACY_LAYOUT:
        package = as_legacy(plan, work, details, out, old)
    elif options.statement == LATEX:
        latex_statements(package, source.problem.data.get("name"), work, details.digests)
    shipped = [file for file in details.digests if file.count("/") >= 2 and file.startswith(layout.submissions + "/")]
    for line in language_warnings(layout, shipped):
        warning(line)
    warn_large(package)
    archive_part = os.path.join(work, "package.zip")
    reused_zip = place_zip(package, details.digests, old, archive, archive_part)
    marker = os.path.join(work, "marker")
    write_marker(marker, package, file_digest(archive_part), details)
    end_progress()
    swap_into_place(package, archive_part, marker, out, archive)
    return details, reused_zip


def main() -> int:
    options = parse_options()
    written = (
        options.out.rstrip("/") or options.out
        if options.out is not None
        else default_out(options.source, options.layout)
    )
    out = os.path.abspath(written)
    archive = options.layout.zip_of(out)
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
        emit(summary(written, options.layout, details, archive, reused_zip))
        for line in details.reach:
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
