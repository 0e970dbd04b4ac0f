"""make-package DIR [OUT] or SCRIPT OUT: a problem package, OUT/ and OUT.zip.

From a problem folder (new-problem's): its problem.yaml as the setter left it, its statement/,
submissions/ and the tests of its tests.txt (samples from the `# sample` section), made in DIR/tests/
by make-tests' functions, so that an unchanged test is kept. From a script: a quick package with the
kit's own submissions and the samples "6 2" and "9 3".

The package follows the problem package format, version 2025-09: problem.yaml, statement/,
data/sample/ and data/secret/ (NN.in, NN.ans, NN.yaml with the validator's bounds, the test's
description and the visualizer's arguments, NN.svg), data/invalid_input/ (one broken stream per kind
of rule the validator enforces), input_validators/validator/ and input_visualizer/ (one-file sources
with build and run scripts), submissions/ and generators/. The packaged validator is built and run
through its own scripts on every test and invalid input before anything is written.
"""
from __future__ import annotations

import dataclasses
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import uuid
import zipfile
from typing import Any, Sequence

from kit import PROJECT_ROOT, brokenstreams, cli, newproblem, onefile, runner, signals, yamlfile
from kit.expectations import KIT_ENTRIES
from kit.files import file_digest, link_or_copy
from kit.maketests import Making, build
from kit.output import FAILED, USAGE, emit, end_progress, error, finish_output, first_line, progress, shown
from kit.output import signal_name, status_text
from kit.parallel import ItemFailed, parallel
from kit.script import Line, line_form, line_form_problem, read_script, test_names
from kit.streamformat import default_bounds
from kit.testset import validator_args

FORMAT_VERSION = "2025-09"
SAMPLE_LINES = [["6", "2"], ["9", "3"]]  # a script's quick package has these samples
MARKER = ".make-package"  # in OUT/: what this tool wrote there, so that its next run may replace it
ZIP_COMMENT = b"written by tools/make-package"
ZIP_TIME = (1980, 1, 1, 0, 0, 0)
LARGE = 100 * 1024 * 1024

# In a problem folder: make-tests' folder of the script's tests, kept between runs (never shipped:
# the package holds links or copies of its files), and where OUT goes unless named.
TESTS_FOLDER = "tests"
PACKAGE_FOLDER = "package"

# The format's verdict folders; a folder not among them is copied with a warning.
VERDICT_FOLDERS = {"accepted", "rejected", "wrong_answer", "time_limit_exceeded", "run_time_error", "brute_force"}
KIT_ACCEPTED = os.path.join(PROJECT_ROOT, newproblem.ACCEPTED_SOURCE)

VALIDATOR_BUILD = """#!/bin/sh
# Builds the input validator from its one-file source, in this folder.
set -e
c++ -std=c++17 -O2 -o validator-program validator.cpp
"""

# The validator answers 0 for a valid test and 3 for an invalid one; the format wants 42 and 43.
# Any other status (2: a wrong command line) is passed on, which the format takes as an error.
VALIDATOR_RUN = """#!/bin/sh
# Runs the input validator on the test on standard input, with the test's bounds as arguments.
"$(dirname "$0")/validator-program" "$@"
status=$?
case $status in
  0) exit 42 ;;
  3) exit 43 ;;
  *) exit $status ;;
esac
"""

VALIDATOR_README = """# The input validator

`validator.cpp` (one file; it includes only the standard library) checks one test on standard
input against every rule of the input format: the layout, the command count, the command words
and their order, every value count and value, values never issued twice, "out" and "report"
values present, the set within the pool bound.

- Build: `./build` in this folder, which runs
  `c++ -std=c++17 -O2 -o validator-program validator.cpp` (a C++17 compiler named `c++`).
- Run: `./run [commandBound poolBound] < test.in`, the bounds being the test's
  `input_validator_args` (no arguments: 1000 and 100000). Exit status 42: valid; 43: invalid,
  with the first broken rule and its line on standard error; any other: a wrong command line
  (2) or a failure.

    ./build && ./run 6 2 < ../../data/sample/01.in; echo $?
"""

VISUALIZER_BUILD = """#!/bin/sh
# Builds the input visualizer from its one-file source, in this folder.
set -e
c++ -std=c++17 -O2 -o visualizer-program visualizer.cpp
"""

VISUALIZER_RUN = """#!/bin/sh
# Draws the test's shape as an SVG picture on standard output: run [inputfile] [answerfile] [arguments].
exec "$(dirname "$0")/visualizer-program" "$@"
"""

VISUALIZER_README = """# The input visualizer

`visualizer.cpp` (one file; it includes only the standard library) drew the illustration
`NN.svg` beside each test of `data/sample/` and `data/secret/`: the set's size after each command
against the command index, the pool bound as a dashed line, the values of each "in" and "out",
the value range used, and a title naming the test and its generator line. It reads the stream
once, in blocks, and writes plain SVG (no scripts, no external references).

- Build: `./build` in this folder, which runs
  `c++ -std=c++17 -O2 -o visualizer-program visualizer.cpp` (a C++17 compiler named `c++`).
- Run: `./run [inputfile] [answerfile] [arguments] > picture.svg`, the arguments being the
  test's `input_visualizer_args` (`--title TEXT`, `--pool-bound N`). Exit status 0: the picture
  is written; 1: a malformed stream; 2: a wrong command line; 4: a file that cannot be read.

    ./build && ./run ../data/sample/01.in ../data/sample/01.ans --title sample/01 --pool-bound 2 > 01.svg
"""

STANDIN_NOTE = (
    "// The project's stand-in for testlib.h, not the genuine library: the random generator calls\n"
    "// that generator-single.cpp makes, with the draws of testlib 0.9.8.\n"
)

GENERATORS_README = """# How the tests were made

Each test of `data/sample/` and `data/secret/` is the standard output of the generator run with
the arguments of one line of `script.txt`; its `NN.yaml` says which line (`description`). Its
`NN.ans` is the answer of `solver-single.cpp` to it, with a final line feed added. Blank lines and
lines starting with "#" are skipped; in a problem folder's script the lines after a line
`# sample` are the samples, those after `# secret` (or before either) the secret tests.

- `generator-single.cpp`: the generator in one file; it includes only the standard library and
  "testlib.h". It needs testlib version 0.9.8, whose random generator gives the streams; where no
  genuine header is at hand, `testlib-standin/testlib.h` is the project's own stand-in (the calls
  the generator makes, with the same draws; it includes only the standard library).
- `solver-single.cpp`: the reference solver in one file (the standard library only).
- `script.txt`: the generator's arguments, one test a line.
- `gen-script.txt`: the same lines as `gen ARGS > $`, for platforms that build tests from a
  generator named gen.

Build the generator in this folder, and write a test (here the stream of the line `6 2`):

    c++ -std=c++17 -O2 -I testlib-standin -o generator generator-single.cpp && ./generator 6 2 > 01.in

With a genuine testlib.h of version 0.9.8, name its folder instead: `-I /path/to/testlib`. The
streams are the same. The answers:

    c++ -std=c++17 -O2 -o solver solver-single.cpp && ./solver < 01.in > 01.ans
"""


class Failure(Exception):
    """Ends the run with status; the message, if any, is its error line."""

    def __init__(self, message: str, status: int) -> None:
        super().__init__(message)
        self.message, self.status = message, status


def warning(message: str) -> None:
    error(f"warning: {message}")


# --- what the package is made from ------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class PackagedTest:
    section: str  # "sample" or "secret"
    name: str  # NN within its section
    built: str  # the test's name in the make-tests folder it comes from
    folder: str  # that folder
    line: int  # the script's line
    args: tuple[str, ...]


@dataclasses.dataclass
class Source:
    """What one package is made from."""

    problem_yaml: bytes
    time_limit: float | None  # for .timelimit
    script_name: str  # as descriptions name it
    script_path: str
    script_bytes: bytes
    samples: list[Line]
    secrets: list[Line]
    statement: str | None  # the folder to ship as statement/, or None
    submissions: str  # the folder to ship as submissions/
    folder: str | None  # the problem folder, or None for a script's quick package


def yaml_text(value: object) -> str:
    """A YAML scalar or flow sequence, written as JSON, which YAML reads the same."""
    return json.dumps(value, ensure_ascii=False)


def problem_yaml(name: str, time_limit: float, memory_limit: int) -> str:
    """A quick package's problem.yaml; its uuid follows from the name, as it has nowhere to be kept."""
    return "".join(
        [
            f"problem_format_version: {yaml_text(FORMAT_VERSION)}\n",
            f"name: {yaml_text(name)}\n",
            f"uuid: {yaml_text(str(uuid.uuid5(uuid.NAMESPACE_URL, 'intset-testkit:' + name)))}\n",
            "limits:\n",
            f"  time_limit: {time_limit:g}\n",
            f"  memory: {memory_limit}\n",
        ]
    )


def check_name(name: str) -> None:
    if not name or any(ord(ch) < 0x20 or ord(ch) == 0x7F or 0xD800 <= ord(ch) <= 0xDFFF for ch in name):
        raise Failure(f"--name {shown(name)!r}: a problem name is printable text", USAGE)


def problem_metadata(data: yamlfile.Value, source: str) -> tuple[float | None, list[str]]:
    """The fixed time limit of a problem.yaml's value (or None) and the warnings it calls for.
    Raises Failure for what no package can carry: no mapping, no name, no uuid."""
    if not isinstance(data, dict):
        raise Failure(f"{source}: expected a mapping of keys such as name and uuid", USAGE)
    if not isinstance(data.get("uuid"), str) or not data["uuid"]:
        raise Failure(f"{source}: no uuid; a problem keeps the one new-problem drew (never make a new one)", USAGE)
    if not isinstance(data.get("name"), (str, dict)) or not data["name"]:
        raise Failure(f"{source}: no name", USAGE)
    warnings = []
    if data.get("problem_format_version") != FORMAT_VERSION:
        warnings.append(f"{source}: problem_format_version is not {FORMAT_VERSION!r}")
    if data.get("license", "unknown") == "unknown":
        warnings.append(
            f'{source}: license is "unknown", which in practice means that the problem can not be used; choose one'
        )
    limits = data.get("limits")
    time_limit = limits.get("time_limit") if isinstance(limits, dict) else None
    if isinstance(time_limit, bool) or not isinstance(time_limit, (int, float)):
        time_limit = None
    return (float(time_limit) if time_limit is not None else None), warnings


def script_sections(data: bytes, source: str) -> tuple[list[Line], list[Line]]:
    """The sample and secret lines of a problem folder's script, each one a `gen ARGS > $` line can carry."""
    try:
        script = newproblem.parse_script(data)
    except newproblem.ScriptError as refused:
        raise Failure(f"{source}: {refused}", USAGE)
    samples = [(line.line, list(line.words)) for line in script.samples]
    secrets = [(line.line, list(line.words)) for line in script.secrets]
    if not secrets:
        raise Failure(f"{source} holds no secret test line", USAGE)
    for number, args in sorted(samples + secrets):
        problem = line_form_problem(args)
        if problem:
            raise Failure(f"{source}: line {number}: {problem}", USAGE)
    return samples, secrets


def statement_warnings(folder: str) -> list[str]:
    """What a problem folder's statement/ lacks: a statement, or one past new-problem's skeleton."""
    statement = os.path.join(folder, "statement")
    try:
        names = sorted(os.listdir(statement))
    except OSError:
        names = []
    statements = [name for name in names if re.fullmatch(r"problem\.[A-Za-z-]+\.(md|tex|pdf)", name)]
    if not statements:
        return ["no statement (statement/problem.en.md): the format requires one"]
    found = []
    for name in statements:
        if name.endswith(".md"):
            with open(os.path.join(statement, name), encoding="utf-8", errors="replace") as text:
                if newproblem.is_untouched_skeleton(text.read()):
                    found.append(f"statement/{name} is new-problem's untouched skeleton: write the story in it")
    return found


def submission_files(folder: str) -> list[str]:
    """The submissions a tree holds, as paths inside it: no dot files, no links."""
    found = []
    for top, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for file in sorted(files):
            path = os.path.join(top, file)
            if not file.startswith(".") and not os.path.islink(path) and os.path.isfile(path):
                found.append(os.path.relpath(path, folder))
    return found


def only_the_kits_solution(folder: str) -> bool:
    """Whether the setter's submissions are nothing but the kit's accepted solution."""
    with open(KIT_ACCEPTED, "rb") as kit:
        kits = kit.read()
    for file in submission_files(folder):
        if file == "submissions.yaml":
            continue
        with open(os.path.join(folder, file), "rb") as data:
            if data.read() != kits:
                return False
    return True


def read_problem_folder(folder: str) -> Source:
    path = os.path.join(folder, "problem.yaml")
    if not os.path.isfile(path):
        raise Failure(f"{shown(folder)} holds no problem.yaml: a problem folder is made by new-problem", USAGE)
    try:
        data = yamlfile.load_file(path)
        with open(path, "rb") as source:
            yaml_bytes = source.read()
    except yamlfile.YamlError as problem:
        raise Failure(shown(str(problem)), USAGE)
    except OSError as problem:
        raise Failure(f"cannot read {shown(path)}: {problem.strerror}", USAGE)
    time_limit, warnings = problem_metadata(data, "problem.yaml")
    script_path = os.path.join(folder, newproblem.SCRIPT_NAME)
    try:
        with open(script_path, "rb") as script:
            script_bytes = script.read()
    except OSError as problem:
        raise Failure(f"cannot read {shown(script_path)}: {problem.strerror}", USAGE)
    samples, secrets = script_sections(script_bytes, shown(script_path))
    submissions = os.path.join(folder, "submissions")
    if not any(file.startswith("accepted" + os.sep) for file in submission_files(submissions)):
        raise Failure(f"{shown(submissions)}/accepted/ holds no solution; the format requires one", USAGE)
    warnings += statement_warnings(folder)
    if only_the_kits_solution(submissions):
        warnings.append("submissions/ holds no solution of the setter's, only the kit's accepted one")
    for message in warnings:
        warning(message)
    statement = os.path.join(folder, "statement")
    return Source(
        problem_yaml=text_with_final_line_feed(yaml_bytes),
        time_limit=time_limit,
        script_name=newproblem.SCRIPT_NAME,
        script_path=script_path,
        script_bytes=script_bytes,
        samples=samples,
        secrets=secrets,
        statement=statement if os.path.isdir(statement) else None,
        submissions=submissions,
        folder=folder,
    )


def read_script_source(path: str, name: str, time_limit: float, memory_limit: int) -> Source:
    lines = read_script(path)
    if not lines:
        raise Failure(f"{path} holds no test line", USAGE)
    for number, args in lines:
        problem = line_form_problem(args)
        if problem:
            raise Failure(f"{path}: line {number}: {problem}", USAGE)
    with open(path, "rb") as script:
        script_bytes = script.read()
    warning(
        "a quick package from a script: no statement, license unknown, the kit's own submissions; "
        "a problem folder (new-problem) holds the setter's"
    )
    return Source(
        problem_yaml=problem_yaml(name, time_limit, memory_limit).encode(),
        time_limit=time_limit,
        script_name=os.path.basename(path),
        script_path=path,
        script_bytes=script_bytes,
        samples=[(0, args) for args in SAMPLE_LINES],
        secrets=lines,
        statement=None,
        submissions=os.path.join(PROJECT_ROOT, "submissions"),
        folder=None,
    )


# --- the broken streams that data/invalid_input/ ships -----------------------------------------


def rule_kind(fault: str) -> str:
    """The validator's message without what the stream fills in (its numbers, and the tokens it
    quotes after "found", "in", "word" or "command:"; a quoted command word elsewhere names the
    rule): two cases of one kind break one rule in two ways."""
    kind = re.sub(r'\b(found|in|word|command:) "(?:[^"\\]|\\.)*"(\.\.\.)?', r"\1 TOKEN", fault)
    return re.sub(r"[0-9]+(\.\.\.)?", "N", kind)


def slug(text: str) -> str:
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")


def invalid_inputs(cases: Sequence[brokenstreams.BrokenStream]) -> list[tuple[str, brokenstreams.BrokenStream]]:
    """One case per kind of rule, the first of each in the table's order, named NN-rule."""
    chosen: dict[str, brokenstreams.BrokenStream] = {}
    for case in cases:
        chosen.setdefault(rule_kind(case.fault), case)
    names = test_names(len(chosen))
    return [(f"{name}-{slug(case.rule)}", case) for name, case in zip(names, chosen.values())]


# --- the tests ---------------------------------------------------------------------------------


def description(script_name: str, line: int, args: Sequence[str]) -> str:
    shown_args = " ".join(args) or "(no arguments)"
    return f"generator {shown_args}" if line == 0 else f"{script_name} line {line}: generator {shown_args}"


def pool_bound(args: Sequence[str]) -> int | None:
    """The pool bound the validator checks the line's test with, when the line names it plainly."""
    bounds = validator_args(args)
    if not bounds:
        return default_bounds()[1]
    return int(bounds[1]) if bounds == list(args[:2]) else None


def visualizer_args(test: PackagedTest) -> list[str]:
    title = f"{test.section}/{test.name}: generator {' '.join(test.args)}".rstrip()
    bound = pool_bound(test.args)
    return ["--title", title] + (["--pool-bound", str(bound)] if bound is not None else [])


def test_yaml(test: PackagedTest, script_name: str) -> str:
    config: dict[str, yamlfile.Value] = {}
    bounds = validator_args(test.args)
    if bounds:
        config["input_validator_args"] = list(bounds)
    config["description"] = description(script_name, test.line, test.args)
    config["input_visualizer_args"] = list(visualizer_args(test))
    return yamlfile.dump(config)


def plan_tests(source: Source, work: str) -> tuple[list[tuple[str, list[Line]]], list[PackagedTest]]:
    """The make-tests folders to build (folder, lines) and the package's tests from them."""
    if source.folder is not None:
        folder = os.path.join(source.folder, TESTS_FOLDER)
        every = sorted(source.samples + source.secrets)
        built = dict(zip([number for number, _ in every], test_names(len(every))))
        builds = [(folder, every)]
        origin = {number: (folder, built[number]) for number, _ in every}
        sections = [("sample", source.samples), ("secret", source.secrets)]
        return builds, [
            PackagedTest(section, name, origin[number][1], origin[number][0], number, tuple(args))
            for section, lines in sections
            for name, (number, args) in zip(test_names(len(lines)), lines)
        ]
    builds, tests = [], []
    for section, lines in (("sample", source.samples), ("secret", source.secrets)):
        folder = os.path.join(work, "built-" + section)  # a test set of its own, as make-tests makes it
        numbered = [(number or index, args) for index, (number, args) in enumerate(lines, 1)]
        builds.append((folder, numbered))
        for name, (number, args) in zip(test_names(len(lines)), lines):
            tests.append(PackagedTest(section, name, name, folder, number, tuple(args)))
    return builds, tests


def inodes(folder: str) -> set[tuple[int, int]]:
    found = set()
    try:
        for entry in os.scandir(folder):
            found.add((entry.inode(), entry.stat(follow_symlinks=False).st_dev))
    except OSError:
        pass
    return found


def build_tests(builds: Sequence[tuple[str, list[Line]]], script: str | None, making: Making) -> tuple[dict, int]:
    """Makes each folder's set as make-tests does; returns the records by (folder, name) and how
    many tests were made rather than kept."""
    records: dict[tuple[str, str], Any] = {}
    made = 0
    for folder, lines in builds:
        before = inodes(folder)
        _, built = build(folder, script, lines, making)
        for record in built:
            records[(folder, record["name"])] = record
            info = os.stat(os.path.join(folder, record["name"]))
            made += (info.st_ino, info.st_dev) not in before
    return records, made


def place_test(test: PackagedTest, package: str, script_name: str) -> None:
    """NN.in as a link to make-tests' file (a copy across file systems), NN.ans a copy with a final
    line feed (the solver writes none), and NN.yaml."""
    target = os.path.join(package, "data", test.section)
    os.makedirs(target, exist_ok=True)
    stream, answer = os.path.join(test.folder, test.built), os.path.join(test.folder, test.built + ".a")
    link_or_copy(stream, os.path.join(target, test.name + ".in"))
    with open(answer, "rb") as data, open(os.path.join(target, test.name + ".ans"), "wb") as out:
        shutil.copyfileobj(data, out, 1 << 20)
        last = b""
        if out.tell():
            data.seek(-1, os.SEEK_END)
            last = data.read(1)
        if last != b"\n":
            out.write(b"\n")
    os.chmod(os.path.join(target, test.name + ".ans"), 0o644)
    write_file(os.path.join(target, test.name + ".yaml"), test_yaml(test, script_name).encode())


# --- the package's files -----------------------------------------------------------------------


def text_with_final_line_feed(data: bytes) -> bytes:
    """Text with line feeds only and one at its end, as the format asks; other data as it is."""
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return data
    if b"\0" in data:
        return data
    data = data.replace(b"\r\n", b"\n")
    return data if not data or data.endswith(b"\n") else data + b"\n"


def write_file(path: str, data: bytes, executable: bool = False) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    os.chmod(path, 0o755 if executable else 0o644)


def copy_tree(source: str, target: str) -> None:
    """The tree's files but dot files and links, text given its final line feed."""
    for file in submission_files(source):
        with open(os.path.join(source, file), "rb") as data:
            write_file(os.path.join(target, file), text_with_final_line_feed(data.read()))


def copy_submissions(source: Source, package: str) -> None:
    """The submissions tree, and submissions.yaml with the kit's entries for folders it names not."""
    tree, target = source.submissions, os.path.join(package, "submissions")
    verdicts = sorted(d for d in os.listdir(tree) if os.path.isdir(os.path.join(tree, d)) and not d.startswith("."))
    for verdict in verdicts:
        if verdict not in VERDICT_FOLDERS and verdict not in KIT_ENTRIES:
            warning(f"submissions/{verdict}/ is not a verdict folder of the format")
    copy_tree(tree, target)
    yaml_path = os.path.join(target, "submissions.yaml")
    stated: yamlfile.Value = None
    if os.path.isfile(yaml_path):
        try:
            stated = yamlfile.load_file(yaml_path)
        except yamlfile.YamlError as problem:
            raise Failure(f"submissions/{problem}", USAGE)
    named = stated if isinstance(stated, dict) else {}
    extra: dict[str, yamlfile.Value] = {
        verdict: KIT_ENTRIES[verdict]
        for verdict in verdicts
        if verdict in KIT_ENTRIES and verdict not in named and submission_files(os.path.join(tree, verdict))
    }
    if extra:
        before = b""
        if os.path.isfile(yaml_path):
            with open(yaml_path, "rb") as data:
                before = data.read()
        write_file(yaml_path, before + yamlfile.dump(extra).encode())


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
        place_test(test, package, source.script_name)
    write_file(os.path.join(package, "problem.yaml"), source.problem_yaml)
    if source.time_limit is not None:
        write_file(os.path.join(package, ".timelimit"), f"{source.time_limit:g}\n".encode())
    if source.statement is not None:
        copy_tree(source.statement, os.path.join(package, "statement"))
    sources = {file: text.encode() for file, text in onefile.one_file_sources().items()}
    visualizer_source = onefile.one_file(PROJECT_ROOT, "visualizer/main.cpp", "visualizer.cpp").encode()
    standin = STANDIN_NOTE.encode() + onefile.one_file(PROJECT_ROOT, "random/literal/testlib.h", "testlib.h").encode()
    validator = os.path.join(package, "input_validators", "validator")
    write_file(os.path.join(validator, "validator.cpp"), sources["validator-single.cpp"])
    write_file(os.path.join(validator, "build"), VALIDATOR_BUILD.encode(), executable=True)
    write_file(os.path.join(validator, "run"), VALIDATOR_RUN.encode(), executable=True)
    write_file(os.path.join(validator, "README.md"), VALIDATOR_README.encode())
    drawer = os.path.join(package, "input_visualizer")
    write_file(os.path.join(drawer, "visualizer.cpp"), visualizer_source)
    write_file(os.path.join(drawer, "build"), VISUALIZER_BUILD.encode(), executable=True)
    write_file(os.path.join(drawer, "run"), VISUALIZER_RUN.encode(), executable=True)
    write_file(os.path.join(drawer, "README.md"), VISUALIZER_README.encode())
    copy_submissions(source, package)
    if source.folder is None:
        write_file(os.path.join(package, "submissions", "accepted", "solver-single.cpp"), sources["solver-single.cpp"])
    generators = os.path.join(package, "generators")
    write_file(os.path.join(generators, "generator-single.cpp"), sources["generator-single.cpp"])
    write_file(os.path.join(generators, "solver-single.cpp"), sources["solver-single.cpp"])
    write_file(os.path.join(generators, "testlib-standin", "testlib.h"), standin)
    write_file(os.path.join(generators, "script.txt"), text_with_final_line_feed(source.script_bytes))
    script_lines = sorted(source.samples + source.secrets) if source.folder is not None else source.secrets
    write_file(os.path.join(generators, "gen-script.txt"), line_form(script_lines).encode())
    write_file(os.path.join(generators, "README.md"), GENERATORS_README.encode())
    invalid = write_invalid_inputs(package)

    # Digests of every file; a test's stream is make-tests' file, whose digest its manifest holds.
    known = {
        f"data/{test.section}/{test.name}.in": (
            records[(test.folder, test.built)]["test"]["size"],
            records[(test.folder, test.built)]["test"]["sha256"],
        )
        for test in tests
    }
    digests = {file: known.get(file) or file_digest(os.path.join(package, file)) for file in package_files(package)}
    progress("checking the tests with the packaged validator")
    validated = check_validator(package, tests, invalid, digests, making.jobs, work, old)
    progress("drawing the tests")
    pictures = draw_tests(package, tests, digests, visualizer, making.jobs, out, old)
    for path in pictures:
        digests[path] = file_digest(os.path.join(package, path))
    return package, {
        "tests": tests,
        "made": made,
        "invalid": len(invalid),
        "digests": dict(sorted(digests.items())),
        "validated": validated,
        "pictures": pictures,
    }


def write_invalid_inputs(package: str) -> list[tuple[str, brokenstreams.BrokenStream]]:
    try:
        cases = brokenstreams.read()
    except (OSError, UnicodeError, brokenstreams.BrokenStreamsError) as problem:
        raise Failure(f"the kit's broken streams ({brokenstreams.PATH}): {problem}", FAILED)
    chosen = invalid_inputs(cases)
    target = os.path.join(package, "data", "invalid_input")
    for name, case in chosen:
        write_file(os.path.join(target, name + ".in"), case.stream)
        config = {
            "input_validator_args": [str(bound) for bound in case.bounds],
            "description": f"{case.rule}; the validator answers: {case.fault}",
        }
        write_file(os.path.join(target, name + ".yaml"), yamlfile.dump(config).encode())  # type: ignore[arg-type]
    return chosen


# --- the checks and pictures, each kept from the earlier package when its inputs are the same ------


def digest_of(digests: dict[str, tuple[int, str]], files: Sequence[str]) -> str:
    return "/".join(digests[file][1] for file in files)


def check_validator(
    package: str,
    tests: Sequence[PackagedTest],
    invalid: Sequence[tuple[str, brokenstreams.BrokenStream]],
    digests: dict[str, tuple[int, str]],
    jobs: int,
    work: str,
    old: dict[str, Any],
) -> list[str]:
    """Builds the packaged validator with its own build script and runs it with its run script on
    every test (status 42) and invalid input (43); a check whose validator, input and arguments an
    earlier run checked alike is not repeated. Returns the checks' keys."""
    own = digest_of(digests, [f"input_validators/validator/{file}" for file in ("validator.cpp", "build", "run")])
    checks = [(f"data/{test.section}/{test.name}.in", validator_args(test.args), 42) for test in tests] + [
        (f"data/invalid_input/{name}.in", [str(bound) for bound in case.bounds], 43) for name, case in invalid
    ]
    keys = [json.dumps([own, digests[path][1], args, status]) for path, args, status in checks]
    earlier = set(old.get("validated", []))
    to_run = [check for check, key in zip(checks, keys) if key not in earlier]
    if to_run:
        copy = os.path.join(work, "validator-check")
        shutil.copytree(os.path.join(package, "input_validators", "validator"), copy)
        built = runner.run_program(["sh", "-c", 'cd "$1" && exec ./build', "build", copy])
        if built.returncode != 0:
            message = first_line(built.err)
            raise Failure(
                f"the packaged validator does not build: ./build {status_text(built.returncode or 0)}"
                + (f": {message}" if message else ""),
                FAILED,
            )

        def run(check: tuple[str, list[str], int]) -> None:
            path, args, status = check
            with open(os.path.join(package, path), "rb") as stream:
                ended = runner.run_program([os.path.join(copy, "run"), *args], stdin=stream)
            if ended.returncode != status:
                what = "rejects" if status == 42 else "does not reject"
                message = first_line(ended.err)
                raise Failure(
                    f"the packaged validator {what} {path} (run {' '.join(args)}: {status_text(ended.returncode or 0)}"
                    + (f": {message}" if message else "")
                    + ")",
                    FAILED,
                )

        try:
            parallel(to_run, jobs, run)
        except ItemFailed as failed:
            if isinstance(failed.problem, Failure):
                raise failed.problem
            raise
    return sorted(keys)


def draw_tests(
    package: str,
    tests: Sequence[PackagedTest],
    digests: dict[str, tuple[int, str]],
    visualizer: str,
    jobs: int,
    out: str,
    old: dict[str, Any],
) -> dict[str, str]:
    """NN.svg beside each test, drawn by the built visualizer with the arguments NN.yaml gives it;
    a picture the earlier package holds for the same stream, answer, arguments and visualizer is
    taken from it. Returns each picture's key by its path."""
    program = file_digest(visualizer)[1]
    earlier = old.get("pictures", {})
    keys = {}
    to_draw = []
    for test in tests:
        base = f"data/{test.section}/{test.name}"
        args = visualizer_args(test)
        key = json.dumps([program, digests[base + ".in"][1], digests[base + ".ans"][1], args])
        keys[base + ".svg"] = key
        kept = os.path.join(out, base + ".svg")
        if earlier.get(base + ".svg") == key and os.path.isfile(kept) and not os.path.islink(kept):
            link_or_copy(kept, os.path.join(package, base + ".svg"))
        else:
            to_draw.append((base, args))

    def draw(item: tuple[str, list[str]]) -> None:
        base, args = item
        where = os.path.join(package, base)
        command = [visualizer, *args, "--out", where + ".svg", where + ".in", where + ".ans"]
        ended = runner.run_program(command, stdout=subprocess.DEVNULL)
        if ended.returncode != 0:
            message = first_line(ended.err)
            raise Failure(
                f"the visualizer {status_text(ended.returncode or 0)} on {base}.in"
                + (f": {message}" if message else ""),
                FAILED,
            )
        os.chmod(where + ".svg", 0o644)

    try:
        parallel(to_draw, jobs, draw)
    except ItemFailed as failed:
        if isinstance(failed.problem, Failure):
            raise failed.problem
        raise
    return keys


# --- OUT and OUT.zip ---------------------------------------------------------------------------


def read_marker(out: str) -> dict[str, Any]:
    with open(os.path.join(out, MARKER), encoding="utf-8") as marker:
        data = json.load(marker)
    if not isinstance(data, dict) or not isinstance(data.get("files"), dict):
        raise ValueError("not a marker")
    return data


def foreign_files(out: str) -> list[str]:
    """The files in OUT that the marker does not list as written there, as they are."""
    written = read_marker(out)["files"]
    return [
        file
        for file in package_files(out)
        if file != MARKER and list(file_digest(os.path.join(out, file))) != written.get(file)
    ]


def owned_or_absent(out: str, archive: str) -> None:
    """Refuses to replace anything but this tool's own earlier package, as it wrote it."""
    if os.path.lexists(out):
        try:
            foreign = foreign_files(out) if os.path.isdir(out) and not os.path.islink(out) else None
        except (OSError, ValueError, KeyError, TypeError):
            foreign = None
        if foreign is None:
            raise Failure(f"{out} exists and is not a package that make-package wrote; not replacing it", USAGE)
        if foreign:
            named = ", ".join(shown(file) for file in foreign[:5]) + (", ..." if len(foreign) > 5 else "")
            raise Failure(
                f"{out} holds files that make-package did not write or that were changed since: {named}; "
                f"not replacing it",
                USAGE,
            )
    if os.path.lexists(archive):
        try:
            with zipfile.ZipFile(archive) as old:
                ours = old.comment == ZIP_COMMENT and not os.path.islink(archive)
        except (OSError, zipfile.BadZipFile):
            ours = False
        if not ours:
            raise Failure(f"{archive} exists and is not a package that make-package wrote; not replacing it", USAGE)


def package_files(package: str) -> list[str]:
    """Every file of the package, as its path inside it, in a fixed order."""
    files = []
    for folder, dirs, names in os.walk(package):
        dirs.sort()
        for file in sorted(names):
            files.append(os.path.relpath(os.path.join(folder, file), package).replace(os.sep, "/"))
    return sorted(files)


def write_zip(package: str, archive: str) -> None:
    """The package's files at the archive's root, with fixed times, order and permissions, so that
    the same package always gives the same bytes."""
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as out:
        for file in package_files(package):
            if file == MARKER:
                continue
            path = os.path.join(package, file)
            entry = zipfile.ZipInfo(file, ZIP_TIME)
            entry.create_system = 3
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = (0o100755 if os.stat(path).st_mode & 0o100 else 0o100644) << 16
            size = os.path.getsize(path)
            entry.file_size = size
            with open(path, "rb") as data, out.open(entry, "w", force_zip64=size >= zipfile.ZIP64_LIMIT) as dst:
                shutil.copyfileobj(data, dst, 1 << 20)
        out.comment = ZIP_COMMENT


def place_zip(package: str, digests: dict[str, Any], old: dict[str, Any], archive: str, part: str) -> bool:
    """Writes the archive at part; the earlier one, when its package had the same files (the same
    files give the same bytes), is linked there instead. Returns whether it was reused."""
    if old.get("files") == {file: list(digest) for file, digest in digests.items()} and old.get("zip"):
        try:
            if list(file_digest(archive)) == old["zip"]:
                link_or_copy(archive, part)
                return True
        except OSError:
            pass
    write_zip(package, part)
    return False


def write_marker(package: str, digests: dict[str, Any], zip_digest: tuple[int, str], details: dict[str, Any]) -> None:
    entries = ",\n".join(f"  {json.dumps(file)}: {json.dumps(list(digest))}" for file, digest in digests.items())
    pictures = ",\n".join(f"  {json.dumps(path)}: {json.dumps(key)}" for path, key in details["pictures"].items())
    validated = ",\n".join(f"  {json.dumps(key)}" for key in details["validated"])
    marker = (
        '{"written by": "tools/make-package; its next run replaces this folder",\n'
        f' "files": {{\n{entries}}},\n "zip": {json.dumps(list(zip_digest))},\n'
        f' "pictures": {{\n{pictures}}},\n "validated": [\n{validated}]}}\n'
    )
    write_file(os.path.join(package, MARKER), marker.encode())


def warn_large(package: str) -> None:
    for file in package_files(package):
        size = os.path.getsize(os.path.join(package, file))
        if size > LARGE:
            warning(f"{file} is {size / (1 << 20):.0f} MiB; the format recommends no file over 100 MiB")


def swap_into_place(package: str, archive_part: str, out: str, archive: str, work: str) -> None:
    """Puts the new package where the old one was. Signals wait until both names are settled and
    are then ignored: the work is done."""
    with signals.held_signals():
        if os.path.isdir(out):
            os.rename(out, os.path.join(work, "old-package"))
        os.rename(package, out)
        os.replace(archive_part, archive)
        signals.settled()


def default_out(folder: str) -> str:
    """A problem folder's package: DIR/package/NAME, NAME its folder's name as the format's package
    names are (lowercase letters and digits)."""
    name = re.sub(r"[^a-z0-9]", "", os.path.basename(os.path.abspath(folder)).lower()) or "problem"
    return os.path.join(folder, PACKAGE_FOLDER, name)


def main() -> None:
    parser = cli.parser(__doc__.splitlines()[0].split(": ", 1)[1])
    parser.add_argument("source", metavar="DIR|SCRIPT", help="a problem folder (new-problem's), or a script")
    parser.add_argument(
        "out",
        metavar="OUT",
        nargs="?",
        help="the package folder to write, OUT.zip beside it (default for DIR: DIR/package/NAME)",
    )
    cli.add_bin_option(parser)
    cli.add_limit_options(parser)  # the limits run-solutions judges with
    parser.add_argument("--name", metavar="NAME", help="a script's problem name (default: the name of OUT)")
    parser.set_defaults(time_limit=None, memory_limit=None)
    options = parser.parse_args()
    is_folder = os.path.isdir(options.source)
    if is_folder and (options.name is not None or options.time_limit is not None or options.memory_limit is not None):
        parser.error(
            "--name, --time-limit and --memory-limit are for a script: a problem folder's problem.yaml says them"
        )
    if not is_folder and options.out is None:
        parser.error("a script's package needs OUT")
    written = options.out.rstrip("/") or options.out if options.out is not None else default_out(options.source)
    out = os.path.abspath(written)
    archive = out + ".zip"
    signals.on_signals()
    work = None
    try:
        if is_folder:
            source = read_problem_folder(options.source)
        else:
            name = options.name if options.name is not None else os.path.basename(out)
            check_name(name)
            time_limit = options.time_limit if options.time_limit is not None else 2.0
            memory_limit = options.memory_limit if options.memory_limit is not None else 256
            source = read_script_source(options.source, name, time_limit, memory_limit)
        programs = cli.find_programs(options.bin, (*cli.PROGRAMS, "visualizer"))
        making = Making({name: programs[name] for name in cli.PROGRAMS}, os.cpu_count() or 1)
        owned_or_absent(out, archive)
        try:
            old = read_marker(out) if os.path.isdir(out) else {}
        except (OSError, ValueError):
            old = {}
        if not all(ch.isascii() and (ch.islower() or ch.isdigit()) for ch in os.path.basename(out)):
            warning(
                f"the format asks for a package name of lowercase letters and digits, "
                f"not {shown(os.path.basename(out))!r}"
            )
        try:
            os.makedirs(os.path.dirname(out), exist_ok=True)
            work = tempfile.mkdtemp(prefix=f".{os.path.basename(out)}.make-package-", dir=os.path.dirname(out))
        except OSError as problem:
            raise Failure(f"cannot write beside {out}: {problem.strerror}", USAGE)
        package, details = write_package(source, making, programs["visualizer"], out, work, old)
        warn_large(package)
        archive_part = os.path.join(work, "package.zip")
        reused_zip = place_zip(package, details["digests"], old, archive, archive_part)
        write_marker(package, details["digests"], file_digest(archive_part), details)
        end_progress()
        swap_into_place(package, archive_part, out, archive, work)
        tests = details["tests"]
        samples = sum(test.section == "sample" for test in tests)
        secrets = len(tests) - samples
        emit(
            f"{shown(written)}/ and {shown(written)}.zip: {secrets} secret test{'s' if secrets != 1 else ''}, "
            f"{samples} sample{'s' if samples != 1 else ''} ({details['made']} made, "
            f"{len(tests) - details['made']} kept), {details['invalid']} invalid inputs, "
            f"{len(details['digests'])} files, {os.path.getsize(archive)} bytes zipped"
            + (" (the zip of the unchanged package kept)" if reused_zip else "")
        )
    except Failure as failure:
        end_progress()
        if failure.message:
            error(failure.message)
        status = failure.status
    except OSError as problem:
        end_progress()
        error(f"cannot write the package: {shown(problem.filename or '')}: {problem.strerror}")
        status = FAILED
    except onefile.SourceError as problem:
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
    finish_output()
    sys.exit(status)
