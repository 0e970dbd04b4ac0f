"""mutants [PROBLEM | TESTS SOLUTION...]: how strong a test set is, by mutants of accepted solutions.

Each accepted solution (a problem folder's submissions/accepted/, or each SOLUTION) is mutated on
its parse tree (C and C++ by libclang, Python 3 by its ast, Java by javac): relational boundaries,
+ and -, one more and one less on literals and loop bounds, && and ||, a negated condition, a
deleted statement, 64-bit integers narrowed to 32, min and max swapped. Each mutant is judged as a solution is, and
stops at its first failing test; a survivor is stressed against the solver, and either a line
kills it (a hole in the set: the line is printed for tests.txt, and --add appends it) or none does
within the budget (likely equivalent). The score is the killed share of the mutants that are not
likely equivalent.
"""

from __future__ import annotations

import argparse
import os

from kit.common import cli, parallel, signals
from kit.common.failure import Failure
from kit.common.files import replace_file
from kit.common.output import FAILED, end_progress, error, shown
from kit.common.standardoutput import emit, finish_output
from kit.common import sourcefiles
from kit.mutants import adapter, htmlreport, report
from kit.mutants.cache import Cache, default_folder
from kit.mutants.making import subject_of
from kit.mutants.survey import SURVIVES, Options, Survey, survey
from kit.common.scratch import temporary_folder

DEFAULT_BUDGET = 20.0
DEFAULT_SEED = "mutants"
ADDED = "# mutants: kills {mutants}"


def parse_options() -> argparse.Namespace:
    parser = cli.parser(__doc__.splitlines()[0])
    parser.usage = "%(prog)s [options] PROBLEM | TESTS SOLUTION..."
    parser.add_argument(
        "paths",
        metavar="PATH",
        nargs="+",
        help="a problem folder (its accepted solutions mutated), or a test folder and the accepted solutions to mutate",
    )
    parser.add_argument(
        "--budget",
        type=cli.positive_float,
        default=DEFAULT_BUDGET,
        metavar="SECONDS",
        help=f"time to stress the survivors, all together (default: {DEFAULT_BUDGET:g})",
    )
    parser.add_argument("--seed", default=DEFAULT_SEED, metavar="WORD", help="seeds the stress lines' order")
    parser.add_argument("--add", action="store_true", help="append each survivor's killing line to tests.txt")
    parser.add_argument(
        "--matrix", action="store_true", help="run every killed mutant on every test: the kill matrix and what it shows"
    )
    parser.add_argument("--html", metavar="FILE", help="also write the report, with the kill matrix, as a page")
    parser.add_argument("--cache", metavar="DIR", help=f"the verdicts kept between runs (default: {default_folder()})")
    parser.add_argument("--time-limit", type=cli.positive_float, metavar="SECONDS", help="processor time per test")
    parser.add_argument("--memory-limit", type=cli.positive_int, metavar="MIB", help="memory per run, in MiB")
    cores = len(parallel.cores())
    parser.add_argument(
        "--jobs", type=cli.positive_int, default=cores, metavar="N", help=f"runs at once (default: every core, {cores})"
    )
    cli.add_bin_option(parser)
    cli.add_sandbox_option(parser)
    sourcefiles.add_option(parser)
    options = parser.parse_args()
    options.tests, options.solutions = options.paths[0], options.paths[1:]
    return options


def added_lines(survey_: Survey, script: str) -> list[str]:
    """The lines --add appends: each survivor's killing line, once, under a comment naming the
    mutants it kills; none the script holds already."""
    with open(script, encoding="utf-8", errors="surrogateescape") as file:
        held = {" ".join(line.split()) for line in file}
    kills: dict[str, list[str]] = {}
    for fate in survey_.fates:
        if fate.state == SURVIVES and fate.stressed is not None and fate.stressed.line not in held:
            kills.setdefault(fate.stressed.line, []).append(f"{fate.mutant.where} ({fate.mutant.describe()})")
    return [text for line, named in kills.items() for text in (ADDED.format(mutants=", ".join(named)), line)]


def append_to(script: str, lines: list[str]) -> None:
    """The script with the lines at its end, written whole (a file beside it renamed over it)."""
    try:
        with open(script, encoding="utf-8") as file:
            text = file.read()
        mode = os.stat(script).st_mode & 0o7777
        with signals.held_signals():  # renamed into place or removed, never left half-way
            replace_file(
                script, text + ("\n" if text and not text.endswith("\n") else "") + "\n".join(lines) + "\n", mode
            )
    except (OSError, UnicodeError) as problem:
        raise Failure(f"cannot append to {shown(script)}: {getattr(problem, 'strerror', None) or problem}")


def main() -> int:
    options = parse_options()
    setting = adapter.read_setting(options.tests)
    if options.solutions:
        paths = options.solutions
    elif setting.problem is not None:
        paths = adapter.accepted_solutions(setting.problem)
    else:
        raise Failure(f"{shown(options.tests)} is not a problem folder: name the accepted solutions to mutate")
    if options.add and setting.script is None:
        raise Failure("--add appends to a problem folder's tests.txt: give a problem folder")
    if not setting.cases:
        raise Failure(f"{shown(options.tests)} holds no test")
    sourcefiles.check_files(paths, sourcefiles.limit_bytes(options))
    subjects = [subject_of(path) for path in paths]
    programs = adapter.find_programs(options.bin)
    adapter.settle_sandbox(options.no_sandbox)
    cache = Cache(options.cache or default_folder())
    signals.on_signals(adapter.stop_programs)
    matrix = options.matrix or options.html is not None
    settings = Options(
        options.time_limit,
        options.memory_limit,
        options.budget,
        options.seed,
        options.jobs,
        matrix,
        not options.no_sandbox,
    )
    try:
        with temporary_folder("mutants.") as scratch:
            found = survey(setting, subjects, settings, cache, scratch, programs)
    except signals.Interrupted as interrupted:
        end_progress()
        error("interrupted: the verdicts judged so far are kept for the next run")
        return signals.exit_status_for(interrupted.number)
    where = shown(options.tests)
    lines = [report.heading(found, where), *report.score_lines(found), *report.survivor_lines(found)]
    lines += report.coverage_lines(found)
    ran = f"compiled {found.compiled} sources and made {found.ran} runs" if found.ran or found.compiled else ""
    spent = ", ".join(f"{name} {seconds:.1f} s" for name, seconds in found.times if seconds >= 0.05)
    lines.append(
        f"this run {ran or 'compiled and ran nothing'}"
        + (f" ({spent}), the rest from the cache" if ran else ": all from the cache")
    )
    if options.html:
        htmlreport.write(options.html, htmlreport.page(found, where))
        lines.append(f"wrote {shown(options.html)}")
    if options.add and setting.script is not None:
        additions = added_lines(found, setting.script)
        if additions:
            append_to(setting.script, adapter.markers_before_added(setting.script) + additions)
            lines.append(f"appended {len(additions) // 2} lines to {shown(setting.script)}; make the tests again")
    for line in lines:
        emit(line)
    finish_output()
    return FAILED if any(fate.state == SURVIVES for fate in found.fates) else 0
