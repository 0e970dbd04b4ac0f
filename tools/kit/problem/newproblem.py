"""new-problem [--name NAME] DIR: a problem folder for a setter to edit and keep under version control.

DIR gets problem.yaml (the name, a uuid drawn once, license, credits, limits, and the problem's
bounds as the constants commandBound and poolBound), statement/problem.en.md
(a skeleton that states the input and output exactly and leaves the story to the setter), tests.txt
(the generator lines, samples marked), submissions/<verdict>/ (the kit's accepted solution as a start)
and a README.md. The folder is written whole or not at all: built beside DIR, then renamed into place.
"""

from __future__ import annotations

import argparse
import os
import shutil
import sys
import unicodedata
import uuid
from typing import NoReturn, Optional, Sequence

from kit import PROJECT_ROOT
from kit.common import output, runner, signals
from kit.common.failure import Failure
from kit.common.output import OUTPUT, error, shown, signal_name
from kit.common.ownedfolder import stage_beside, swap_in
from kit.common.packageformat import ACCEPTED, PROBLEM_YAML, VERDICT_FOLDERS
from kit.common.problembounds import COMMAND_BOUND, POOL_BOUND
from kit.problem.layout import ACCEPTED_SOURCES, PLACEHOLDER, STATEMENT_PATH
from kit.problem.layout import problem_yaml as folder_problem_yaml
from kit.testset.script import GROUP_MARKER, SAMPLE_MARKER, SECRET_MARKER
from kit.testset.testfolder import SCRIPT_NAME
from kit.common.streamformat import StreamLimits, stream_limits
from kit.problem.statementskeleton import statement

TOOL = "new-problem"


# --- the folder's files ------------------------------------------------------------------------


def name_problem(name: str) -> Optional[str]:
    """Why name cannot be a problem's name, or None."""
    if not name.strip():
        return "the name is empty"
    for ch in name:
        if unicodedata.category(ch) in ("Cc", "Cs", "Zl", "Zp"):
            what = "a control character or line break"
            what = "a byte that is not UTF-8" if unicodedata.category(ch) == "Cs" else what
            return f"the name holds {what}; a name is one line of text"
    return None


def problem_yaml(name: str, problem_uuid: str, limits: StreamLimits) -> str:
    """The folder's problem.yaml, its constants the bounds of a generator line without arguments."""
    constants = {COMMAND_BOUND: limits.default_command_bound, POOL_BOUND: limits.default_pool_bound}
    return folder_problem_yaml(name, problem_uuid, constants)


def test_script() -> str:
    return f"""\
# The tests of the problem: one generator command line a line, the arguments only (commandBound,
# poolBound, then any seed words that make another test with the same bounds; both bounds plain
# decimal numbers). A line "file hand/max.in" makes a hand-made test of that file of this folder;
# a line "raw 010 2" gives the words after "raw" to the generator, read as it reads them; a line
# "gen fill.py 50 {{seed}}" runs the setter's own generator generators/fill.py (a source of a judged
# language, or an executable) with the words after it, {{seed}} a number the line decides; a line
# "shape NAME C B" is the kit's shapes program's test of that shape. make-tests makes a test of
# every line; the lines after "# {SAMPLE_MARKER}" are the samples (shown with the statement), the
# lines after "# {SECRET_MARKER}" the secret tests. Lines before either marker are secret. Keep
# every line within problem.yaml's constants commandBound and poolBound, or raise them there.
# "# {GROUP_MARKER} NAME" starts a group of secret tests (tests/secret/NAME/, the package's
# data/secret/NAME/), judged and reported by group; "# {GROUP_MARKER} small commandBound=100" narrows
# the bounds its tests are validated with and counted against. Once the script has a group, every
# secret test is in one.

# {SAMPLE_MARKER}
6 2
9 3

# {GROUP_MARKER} small commandBound=100 poolBound=100
1 1
10 3
100 10 a
# The kit's shapes ("shape NAME C B [SEED]": exactly C commands and a pool bound of B; the kit's
# shapes/README.md says what each is against): the bounds and orders random lines seldom reach.
shape minimal 3 1
shape extremes 100 100
shape extremes 2 100
shape full-churn 100 100
shape max-report 100 100

# {GROUP_MARKER} large
1000 100 b
1000 100000 c
shape extremes 1000 100000
shape full-churn 1000 1000
shape max-report 1000 100000
shape ascending 1000 100000
shape descending 1000 100000
# A set of poolBound values takes more commands than the starter bounds allow; once both constants
# are 1000000 (as below), these reach it: filled and emptied (21 MB), reported whole (21 MB), held
# full through every command (1 GB).
# shape fill-drain 20001 1000000
# shape max-report 10001 1000000
# shape full-churn 1000000 1000000
# The largest random test (359 MB; raise both constants in problem.yaml to 1000000 first). The kit's
# accepted solution takes about 16 s of processor time on it, beyond run-solutions' default cap of
# 10 s: choose the time limit with `run-solutions --time-cap 60 --repeat 3` once this line is in.
# 1000000 1000000
"""


def setter_readme() -> str:
    return f"""\
# A problem folder

new-problem wrote this folder; edit it and keep it under version control. KIT below is the test kit's
folder, built once with `cmake -S KIT -B KIT/build && cmake --build KIT/build -j8`.

- `problem.yaml`: the name, the uuid (drawn once: never change or copy it), the license, credits and
  source to fill in, the limits (time from the submissions' times, memory in MiB), and the
  constants commandBound and poolBound: the problem's bounds, which every test of `{SCRIPT_NAME}` keeps.
- `{STATEMENT_PATH}`: the statement. Its Input and Output sections state the tests exactly; write
  the story in place of the paragraph marked STORY. It names the bounds as `{{{{commandBound}}}}` and
  `{{{{poolBound}}}}`, problem.yaml's constants; make-package writes their values into the package.
- `{SCRIPT_NAME}`: the generator lines of the tests. A comment line `# {SAMPLE_MARKER}` starts the
  samples, `# {SECRET_MARKER}` the secret tests, `# {GROUP_MARKER} NAME` a group of secret tests (with
  the bounds it narrows: `# {GROUP_MARKER} small commandBound=100`); lines before any are secret.
- `submissions/<verdict>/`: solutions by the verdict they are written to get, in C, C++, Java,
  Kotlin or Python 3, by file ending (`accepted/` starts with the kit's own in C++, Java and Python
  3, so that the time limit leaves room for each); `{PLACEHOLDER}` only keeps an empty folder in git.
- `.gitignore`: keeps what the tools make (`tests/`, `package/`, stress's `stress-found/`, run-solutions'
  `.runs.json`) out of version control.

Make the tests, then judge the solutions on them:

    KIT/tools/make-tests {SCRIPT_NAME} tests
    KIT/tools/run-solutions .

(the folder's own tests/ and every submission of submissions/, whatever its language).

Record the time limit the submissions give (in problem.yaml, as limits.time_limit):

    KIT/tools/run-solutions --write-time-limit .

Make the package from this folder: `package/NAME/` and `package/NAME.zip` for Kattis (and with
`--statement tex`, the LaTeX statement BAPCtools reads), `package/legacy/NAME/` and
`NAME-legacy.zip` for DOMjudge and problemtools, NAME being this folder's name in lowercase letters
and digits. It makes the tests in `tests/` as make-tests does, so a test made once is not made
again:

    KIT/tools/make-package .
    KIT/tools/make-package --statement tex .
    KIT/tools/make-package --format legacy .
"""


def folder_files(name: str, problem_uuid: str, limits: StreamLimits, accepted: dict[str, bytes]) -> dict[str, bytes]:
    """Every file of a new problem folder, by its path inside it."""
    files = {
        PROBLEM_YAML: problem_yaml(name, problem_uuid, limits).encode("utf-8"),
        STATEMENT_PATH: statement(limits).encode("utf-8"),
        SCRIPT_NAME: test_script().encode("utf-8"),
        "README.md": setter_readme().encode("utf-8"),
        ".gitignore": b"/tests/\n/package/\n/stress-found/\n/.runs.json\n",
        **accepted,
    }
    for verdict in (folder for folder in VERDICT_FOLDERS if folder != ACCEPTED):
        files[os.path.join("submissions", verdict, PLACEHOLDER)] = b""
    return files


# --- the command -------------------------------------------------------------------------------


_written: list[str] = []  # the folder, once it is in place: what a late signal's message says


def write_folder(directory: str, files: dict[str, bytes]) -> None:
    """Writes files into directory, which must not exist or be an empty folder: in a folder beside it,
    renamed into place at the end, so that a failure or a signal leaves nothing behind."""
    parent = os.path.dirname(os.path.abspath(directory))
    if os.path.lexists(directory):
        if not os.path.isdir(directory) or os.path.islink(directory):
            raise Failure(f"{shown(directory)} exists and is not a folder")
        try:
            if os.listdir(directory):
                raise Failure(f"{shown(directory)} exists and is not empty; new-problem writes a new folder only")
        except OSError as problem:
            raise Failure(f"cannot read the folder {shown(directory)}: {problem.strerror}")
    elif not os.path.isdir(parent):
        raise Failure(f"the folder {shown(parent)} does not exist; new-problem makes DIR, not its parents")
    try:
        staging = stage_beside(directory, TOOL)
    except OSError as problem:
        raise Failure(f"cannot write in {shown(parent)}: {problem.strerror}")
    committed = False
    try:
        for path, data in files.items():
            os.makedirs(os.path.join(staging, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(staging, path), "wb") as out:
                out.write(data)
        for verdict in VERDICT_FOLDERS:
            os.makedirs(os.path.join(staging, "submissions", verdict), exist_ok=True)
        swap_in(staging, directory, then=lambda: _written.append(directory))  # in place and known to be so
        committed = True
    except OSError as problem:
        what = f"{problem.strerror}: {shown(problem.filename or directory)}" if problem.filename else problem.strerror
        raise Failure(f"cannot write {shown(directory)}: {what}")
    finally:
        if not committed:
            shutil.rmtree(staging, ignore_errors=True)


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        self.print_usage(sys.stderr)
        raise Failure(message)


def run(argv: Sequence[str]) -> int:
    parser = _Parser(prog=TOOL, description=__doc__.splitlines()[0] if __doc__ else None)
    parser.add_argument("dir", metavar="DIR", help="the problem folder to write: new, or an empty folder")
    parser.add_argument("--name", help="the problem's name as a judge shows it (default: the base name of DIR)")
    options = parser.parse_args(argv)
    directory = options.dir.rstrip("/") or "/"
    name = options.name if options.name is not None else os.path.basename(os.path.abspath(directory))
    fault = name_problem(name)
    if fault is not None:
        raise Failure(f"{fault} (--name)")
    limits = stream_limits()
    try:
        accepted = {}
        for path in ACCEPTED_SOURCES:
            with open(os.path.join(PROJECT_ROOT, path), "rb") as source:
                accepted[path] = source.read()
    except (OSError, UnicodeError, ValueError) as problem:
        raise Failure(f"the kit is incomplete: {getattr(problem, 'strerror', None) or problem}")
    problem_uuid = str(uuid.uuid4())
    write_folder(directory, folder_files(name, problem_uuid, limits, accepted))
    try:
        print(
            f"wrote {shown(directory)}: problem.yaml (uuid {problem_uuid}), {STATEMENT_PATH}, {SCRIPT_NAME}, "
            f"submissions/, README.md",
            flush=True,
        )
    except (OSError, ValueError):
        error("cannot write to standard output")
        return OUTPUT
    return 0


def main(argv: Optional[Sequence[str]] = None) -> int:
    """The command: its exit status. Errors are one "new-problem: message" line, never a traceback."""
    output.tool = TOOL  # also when called in-process, as the tests do
    _written.clear()
    signals.on_signals(runner.stop_running_programs)
    try:
        return run(sys.argv[1:] if argv is None else argv)
    except Failure as failure:
        error(str(failure))
        return failure.status
    except signals.Interrupted as stopped:
        name = signal_name(stopped.number)
        error(
            f"stopped by {name} once {shown(_written[0])} was written"
            if _written
            else f"stopped by {name}: nothing was written"
        )
        return signals.exit_status_for(stopped.number)
