"""run-solutions TESTS_DIR SOLUTION...: run candidate solutions over a test set, as a judge does.

Every solution runs on every test NN of TESTS_DIR and its output is checked token by token
against NN.a. It prints a matrix of verdicts and processor times, a line per solution, and
warnings where the time limit is fragile; a solution in a folder named after a verdict
(accepted/, wrong_answer/, ...) must get it, and the exit status says whether all did.
"""

import concurrent.futures
import os
import re
import sys
import tempfile

from kit import cli, judging, signals, solutions
from kit.judging import RunResult
from kit.output import FAILED, emit, end_progress, error, fail, finish_output, progress
from kit.verdicts import Verdict

TestFiles = tuple[str, str, str]  # (name, test path, answer path)
Runs = dict[str, dict[str, RunResult]]  # runs[solution][test name]


def read_tests(folder: str) -> list[TestFiles]:
    """The tests of folder, in the order of their numbers."""
    try:
        names = [name for name in os.listdir(folder) if re.fullmatch(r"[0-9]+", name)]
    except OSError as problem:
        fail(f"cannot read {folder}: {problem.strerror}")
    tests = []
    for name in sorted(names, key=int):
        path = os.path.join(folder, name)
        for readable in (path, path + ".a"):
            try:
                open(readable, "rb").close()
            except OSError as problem:
                fail(f"cannot read {'the answer ' if readable != path else ''}{readable}: {problem.strerror}")
        tests.append((name, path, path + ".a"))
    if not tests:
        fail(f"{folder} holds no tests (files 01, 01.a, ... as make-tests writes them)")
    return tests


def build_all(paths: list[str], folder: str) -> dict[str, list[str] | None]:
    """The command of each solution, or None where its source does not compile."""
    commands: dict[str, list[str] | None] = {}
    if any(solutions.is_source(path) for path in paths):
        progress("compiling")
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        futures = {pool.submit(solutions.command_for, path, folder): path for path in paths}
        for future in concurrent.futures.as_completed(futures):
            path = futures[future]
            try:
                commands[path] = future.result()
            except solutions.CompileError as problem:
                problem.report(path)
                commands[path] = None
    return commands


def run_all(
    commands: dict[str, list[str] | None], tests: list[TestFiles], limits: judging.Limits, jobs: int, scratch: str
) -> Runs:
    """Every solution on every test, one run at a time unless jobs > 1."""
    pairs = [(path, test) for path, command in commands.items() if command for test in tests]
    runs: Runs = {path: {} for path in commands}

    def one(pair: tuple[str, TestFiles]) -> RunResult:
        path, (_, test_path, answer_path) = pair
        with open(answer_path, "rb") as answer:
            expected = answer.read()
        return judging.judge(commands[path] or [], test_path, expected, limits, scratch)

    def record(pair: tuple[str, TestFiles], run: RunResult) -> None:
        runs[pair[0]][pair[1][0]] = run

    def show(pair: tuple[str, TestFiles], count: int, what: str) -> None:
        progress(f"[{count}/{len(pairs)}] {solutions.label(pair[0])} {what} {pair[1][0]}")

    if jobs == 1:
        for count, pair in enumerate(pairs, 1):
            show(pair, count, "on")
            record(pair, one(pair))
    else:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = {pool.submit(one, pair): pair for pair in pairs}
            try:
                for count, future in enumerate(concurrent.futures.as_completed(futures), 1):
                    record(futures[future], future.result())
                    show(futures[future], count, "done with")
            except signals.Interrupted:
                # The handler has ended the running programs and stopped new ones.
                pool.shutdown(wait=False, cancel_futures=True)
                raise
    end_progress()
    return runs


def print_matrix(paths: list[str], tests: list[TestFiles], runs: Runs, commands: dict[str, list[str] | None]) -> None:
    header = ["test"] + [solutions.label(path) for path in paths]
    rows = [header]
    for name, _, _ in tests:
        rows.append([name] + [runs[path][name].cell() if commands[path] else solutions.COMPILE_ERROR for path in paths])
    widths = [max(len(row[i]) for row in rows) for i in range(len(header))]
    for row in rows:
        emit("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())


def summarize(path: str, tests: list[TestFiles], runs: Runs, compiled: bool) -> tuple[str, str | None]:
    """The solution's line, and the broken expectation (or None)."""
    name, expected = solutions.label(path), solutions.expected_verdict(path)
    wanted = f"expected {expected}" if expected else "no expectation"
    broken: str | None
    if not compiled:
        broken = f"{name}: expected {expected}, but it does not compile" if expected else None
        return f"{name}: does not compile; {wanted}" + (": not held" if expected else ""), broken
    of = runs[path]
    slowest = max(tests, key=lambda test: of[test[0]].seconds)[0]
    failing = next((test[0] for test in tests if of[test[0]].verdict is not Verdict.AC), None)
    peak = max(of.values(), key=lambda run: (run.peak_bytes, not run.peak_is_floor))
    timing = f"slowest {slowest} at {of[slowest].seconds:.2f} s, peak {peak.peak()}"
    if failing is None:
        got = "AC on every test"
        broken = None if expected in (None, Verdict.AC) else f"{name}: expected {expected}, but every test is AC"
    else:
        first = of[failing]
        got = f"{first.verdict} on {failing} ({first.detail})"
        if expected is Verdict.AC:
            broken = f"{name}: expected AC on every test, but {failing} is {first.verdict}"
        elif expected and first.verdict is not expected:
            broken = f"{name}: expected {expected}, but the first failing test, {failing}, is {first.verdict}"
        else:
            broken = None
    held = "" if not expected else ": not held" if broken else ": held"
    return f"{name}: {got}; {timing}; {wanted}{held}", broken


def fragile(path: str, tests: list[TestFiles], runs: Runs, limits: judging.Limits) -> list[str]:
    """Warnings where the time limit barely separates the solution's verdict."""
    expected, of, name = solutions.expected_verdict(path), runs[path], solutions.label(path)
    warnings = []
    if expected is Verdict.AC:
        slow = [
            test[0] for test in tests if of[test[0]].verdict is Verdict.AC and of[test[0]].seconds > limits.seconds / 2
        ]
        if slow:
            worst = max(slow, key=lambda test: of[test].seconds)
            warnings.append(
                f"warning: {name} takes {of[worst].seconds:.2f} s on {worst}, above half the "
                f"time limit of {limits.seconds:g} s"
            )
    if expected is Verdict.TLE:
        late = [test[0] for test in tests if of[test[0]].verdict is Verdict.TLE]
        if (
            late
            and all(of[test].passes_with_slack for test in late)
            and all(of[test[0]].verdict in (Verdict.AC, Verdict.TLE) for test in tests)
        ):
            worst = max(late, key=lambda test: of[test].seconds)
            warnings.append(
                f"warning: {name} would pass with {judging.SLACK_FACTOR:g} times the time limit "
                f"(its slowest, {worst}, takes {of[worst].seconds:.2f} s)"
            )
    return warnings


def main() -> None:
    parser = cli.parser(__doc__.splitlines()[0])
    parser.add_argument("tests", metavar="TESTS_DIR")
    parser.add_argument("solutions", metavar="SOLUTION", nargs="+")
    cli.add_limit_options(parser)
    parser.add_argument(
        "--jobs",
        type=cli.positive_int,
        default=1,
        metavar="N",
        help="runs at once (default: 1; more disturb the times)",
    )
    options = parser.parse_args()

    tests = read_tests(options.tests)
    paths = list(dict.fromkeys(options.solutions))
    for path in paths:
        solutions.check_solution(path)
    limits = judging.Limits(
        options.time_limit, options.memory_limit, judging.output_limit(os.path.getsize(t[2]) for t in tests)
    )
    signals.on_signals()
    try:
        with tempfile.TemporaryDirectory(prefix="run-solutions.") as scratch:
            commands = build_all(paths, scratch)
            runs = run_all(commands, tests, limits, options.jobs, scratch)
    except signals.Interrupted as interrupted:
        end_progress()
        error("interrupted")
        sys.exit(signals.exit_status_for(interrupted.number))

    emit(f"{len(tests)} tests of {options.tests}; {limits.describe()}")
    for note in judging.sandbox_notes(limits):
        emit(note)
    if options.jobs > 1:
        emit(f"note: {options.jobs} runs at once, so the times are less exact than one run at a time")
    emit()
    print_matrix(paths, tests, runs, commands)
    emit()
    broken, warnings = [], []
    for path in paths:
        line, problem = summarize(path, tests, runs, commands[path] is not None)
        emit(line)
        if problem:
            broken.append(problem)
        if commands[path]:
            warnings += fragile(path, tests, runs, limits)
    for warning in warnings:
        emit(warning)
    finish_output()
    for problem in broken:
        error(problem)
    sys.exit(FAILED if broken else 0)
