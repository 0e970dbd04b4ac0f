"""make-package SCRIPT OUT: the tests of SCRIPT as a problem package, OUT/ and OUT.zip.

The tests are built by make-tests' functions (the same checks, the same errors); the package follows the
problem package format, version 2025-09, that DOMjudge and Kattis import: problem.yaml,
data/sample/ and data/secret/ (NN.in, NN.ans, NN.yaml with the test's validator bounds),
input_validators/validator/ (its source with build and run scripts, exit status 42 or 43),
submissions/ and generators/ (the one-file generator, the script and its `gen ARGS > $` form).
"""
import argparse
import json
import os
import shutil
import sys
import tempfile
import uuid
import zipfile
from typing import Sequence

from kit import PROJECT_ROOT, cli, onefile, signals
from kit.files import file_digest
from kit.maketests import Making, build
from kit.output import FAILED, USAGE, emit, end_progress, error, finish_output, progress, shown, signal_name
from kit.script import Line, line_form, line_form_problem, read_script, test_names
from kit.testset import validator_args

FORMAT_VERSION = "2025-09"
SAMPLE_LINES = [["6", "2"], ["9", "3"]]
MARKER = ".make-package"  # in OUT/: what this tool wrote there, so that its next run may replace it
ZIP_COMMENT = b"written by tools/make-package"
ZIP_TIME = (1980, 1, 1, 0, 0, 0)
LARGE = 100 * 1024 * 1024

# The format's verdict folders; a folder not among them is copied with a warning.
VERDICT_FOLDERS = {"accepted", "rejected", "wrong_answer", "time_limit_exceeded", "run_time_error", "brute_force"}
# The format judges exhausted memory as a run-time error.
EXTRA_VERDICTS = {"memory_limit_exceeded": {"permitted": ["AC", "RTE"], "required": ["RTE"]}}

VALIDATOR_BUILD = """#!/bin/sh
# Builds the input validator from its one-file source.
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

GENERATORS_README = """# How the tests were made

Test NN of data/secret/ is the standard output of the generator run with the arguments of the
NN-th test line of `script.txt` (blank lines and lines starting with "#" are skipped), and
NN.ans is the reference solution's answer to it.

- `generator-single.cpp`: the generator in one file; it includes the standard library and
  "testlib.h" only, and builds with a genuine testlib.h.
- `script.txt`: the generator's arguments, one test a line.
- `gen-script.txt`: the same lines as `gen ARGS > $`, for platforms that build tests from a
  generator named gen.
"""


class Failure(Exception):
    """Ends the run with status; the message, if any, is its error line."""

    def __init__(self, message: str, status: int) -> None:
        super().__init__(message)
        self.message, self.status = message, status


def yaml_text(value: object) -> str:
    """A YAML scalar or flow sequence, written as JSON, which YAML reads the same."""
    return json.dumps(value, ensure_ascii=False)


def problem_yaml(name: str, time_limit: float, memory_limit: int) -> str:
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


def foreign_files(out: str) -> list[str]:
    """The files in OUT that the marker does not list as written there, as they are."""
    with open(os.path.join(out, MARKER), encoding="utf-8") as marker:
        written = json.load(marker)["files"]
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


def read_lines(path: str) -> tuple[list[Line], bytes]:
    """The script's test lines, each one that a `gen ARGS > $` line can carry, and its bytes."""
    lines = read_script(path)
    if not lines:
        raise Failure(f"{path} holds no test line", USAGE)
    for number, args in lines:
        problem = line_form_problem(args)
        if problem:
            raise Failure(f"{path}: line {number}: {problem}", USAGE)
    with open(path, "rb") as script:
        return lines, script.read()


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


def place_tests(built: str, names: list[str], lines: Sequence[Line], target: str) -> None:
    """Moves make-tests' NN and NN.a into target as NN.in and NN.ans (with a final line feed),
    and gives each test its validator bounds in NN.yaml."""
    os.makedirs(target, exist_ok=True)
    for name, (_, args) in zip(names, lines):
        test, answer = os.path.join(built, name), os.path.join(built, name + ".a")
        if not (os.path.isfile(test) and os.path.isfile(answer)):
            raise Failure(f"make-tests left no {name} and {name}.a in its folder", FAILED)
        os.replace(test, os.path.join(target, name + ".in"))
        os.replace(answer, os.path.join(target, name + ".ans"))
        size = os.path.getsize(os.path.join(target, name + ".ans"))
        with open(os.path.join(target, name + ".ans"), "rb+") as ans:
            ans.seek(max(size - 1, 0))
            if ans.read(1) != b"\n":
                ans.write(b"\n")
        for file in (name + ".in", name + ".ans"):
            os.chmod(os.path.join(target, file), 0o644)
        bounds = validator_args(args)
        if bounds:
            write_file(os.path.join(target, name + ".yaml"), f"input_validator_args: {yaml_text(bounds)}\n".encode())


def build_tests(making: Making, lines: Sequence[Line], work: str, target: str) -> None:
    built = os.path.join(work, "built-" + os.path.basename(target))  # a test set of its own, as make-tests makes it
    build(built, None, lines, making)
    place_tests(built, test_names(len(lines)), lines, target)


def copy_submissions(package: str, solver_source: bytes) -> None:
    """The kit's own submissions/ tree as it stands, and the reference solution in one file."""
    tree = os.path.join(PROJECT_ROOT, "submissions")
    verdicts = (
        sorted(d for d in os.listdir(tree) if os.path.isdir(os.path.join(tree, d))) if os.path.isdir(tree) else []
    )
    for verdict in verdicts:
        if verdict not in VERDICT_FOLDERS and verdict not in EXTRA_VERDICTS:
            error(f"warning: submissions/{verdict}/ is not a verdict folder of the format")
        for folder, dirs, files in os.walk(os.path.join(tree, verdict)):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for file in sorted(files):
                source = os.path.join(folder, file)
                if file.startswith(".") or os.path.islink(source) or not os.path.isfile(source):
                    continue
                with open(source, "rb") as data:
                    write_file(
                        os.path.join(package, "submissions", os.path.relpath(source, tree)),
                        text_with_final_line_feed(data.read()),
                    )
    write_file(os.path.join(package, "submissions", "accepted", "solver-single.cpp"), solver_source)
    extra = [verdict for verdict in verdicts if verdict in EXTRA_VERDICTS]
    if extra:
        yaml = "".join(
            f"{verdict}:\n"
            + "".join(f"  {key}: {yaml_text(value)}\n" for key, value in EXTRA_VERDICTS[verdict].items())
            for verdict in extra
        )
        write_file(os.path.join(package, "submissions", "submissions.yaml"), yaml.encode())


def write_package(
    options: argparse.Namespace, making: Making, name: str, lines: list[Line], script_bytes: bytes, work: str
) -> str:
    package = os.path.join(work, "package")
    os.mkdir(package)
    progress("building the tests")
    build_tests(making, lines, work, os.path.join(package, "data", "secret"))
    progress("building the samples")
    build_tests(making, list(enumerate(SAMPLE_LINES, 1)), work, os.path.join(package, "data", "sample"))
    progress("writing the package")
    write_file(
        os.path.join(package, "problem.yaml"), problem_yaml(name, options.time_limit, options.memory_limit).encode()
    )
    write_file(os.path.join(package, ".timelimit"), f"{options.time_limit:g}\n".encode())
    sources = {file: text.encode() for file, text in onefile.one_file_sources().items()}
    validator = os.path.join(package, "input_validators", "validator")
    write_file(os.path.join(validator, "validator.cpp"), sources["validator-single.cpp"])
    write_file(os.path.join(validator, "build"), VALIDATOR_BUILD.encode(), executable=True)
    write_file(os.path.join(validator, "run"), VALIDATOR_RUN.encode(), executable=True)
    copy_submissions(package, sources["solver-single.cpp"])
    generators = os.path.join(package, "generators")
    write_file(os.path.join(generators, "generator-single.cpp"), sources["generator-single.cpp"])
    write_file(os.path.join(generators, "script.txt"), text_with_final_line_feed(script_bytes))
    write_file(os.path.join(generators, "gen-script.txt"), line_form(lines).encode())
    write_file(os.path.join(generators, "README.md"), GENERATORS_README.encode())
    written = {file: list(file_digest(os.path.join(package, file))) for file in package_files(package)}
    entries = ",\n".join(f"  {json.dumps(file)}: {json.dumps(digest)}" for file, digest in written.items())
    marker = f'{{"written by": "tools/make-package; its next run replaces this folder",\n "files": {{\n{entries}}}}}\n'
    write_file(os.path.join(package, MARKER), marker.encode())
    return package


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


def warn_large(package: str) -> None:
    for file in package_files(package):
        size = os.path.getsize(os.path.join(package, file))
        if size > LARGE:
            error(f"warning: {file} is {size / (1 << 20):.0f} MiB; the format recommends no file over 100 MiB")


def swap_into_place(package: str, archive_part: str, out: str, archive: str, work: str) -> None:
    """Puts the new package where the old one was. Signals wait until both names are settled and
    are then ignored: the work is done."""
    with signals.held_signals():
        if os.path.isdir(out):
            os.rename(out, os.path.join(work, "old-package"))
        os.rename(package, out)
        os.replace(archive_part, archive)
        signals.settled()


def main() -> None:
    parser = cli.parser(__doc__.splitlines()[0].split(": ", 1)[1])
    parser.add_argument("script", metavar="SCRIPT", help="generator lines, one a test")
    parser.add_argument("out", metavar="OUT", help="the package folder to write; OUT.zip is written beside it")
    cli.add_bin_option(parser)
    cli.add_limit_options(parser)  # the limits run-solutions judges with
    parser.add_argument("--name", metavar="NAME", help="the problem's name (default: the name of OUT)")
    options = parser.parse_args()

    out = os.path.abspath(options.out.rstrip("/") or options.out)
    archive = out + ".zip"
    name = options.name if options.name is not None else os.path.basename(out)
    signals.on_signals()
    work = None
    try:
        check_name(name)
        lines, script_bytes = read_lines(options.script)
        making = Making(cli.find_programs(options.bin), os.cpu_count() or 1)
        owned_or_absent(out, archive)
        if not all(ch.isascii() and (ch.islower() or ch.isdigit()) for ch in os.path.basename(out)):
            error(
                f"warning: the format asks for a package name of lowercase letters and digits, "
                f"not {shown(os.path.basename(out))!r}"
            )
        try:
            os.makedirs(os.path.dirname(out), exist_ok=True)
            work = tempfile.mkdtemp(prefix=f".{os.path.basename(out)}.make-package-", dir=os.path.dirname(out))
        except OSError as problem:
            raise Failure(f"cannot write beside {out}: {problem.strerror}", USAGE)
        package = write_package(options, making, name, lines, script_bytes, work)
        warn_large(package)
        archive_part = os.path.join(work, "package.zip")
        write_zip(package, archive_part)
        end_progress()
        swap_into_place(package, archive_part, out, archive, work)
        files = package_files(out)
        tests = f"{len(lines)} test" + ("s" if len(lines) != 1 else "")
        written = options.out.rstrip("/") or options.out
        emit(
            f"{written}/ and {written}.zip: {tests}, {len(SAMPLE_LINES)} samples, "
            f"{len(files) - 1} files, {os.path.getsize(archive)} bytes zipped"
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
            f"stopped by {signal_name(signal_caught.number)}: {shown(options.out)} and its .zip are "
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
