"""make-single-sources [--out DIR] [SCRIPT]: the programs as one file each, for platforms that
build tests from source.

Writes DIR/generator-single.cpp and DIR/shapes-single.cpp (the standard library and "testlib.h"
only), DIR/solver-single.cpp, DIR/validator-single.cpp and DIR/visualizer-single.cpp, made from
the project's sources; with
SCRIPT, also DIR/gen-script.txt, its test lines in the form `gen ARGS > $`.
"""

import os

from kit.common import cli, runner, signals
from kit.onefile import inlined
from kit.common.failure import Failure
from kit.common.output import FAILED, USAGE, error
from kit.common.standardoutput import emit, finish_output
from kit.testset.script import check_line_forms, line_form, read_script


def write_text(path: str, text: str) -> None:
    """Writes beside the final name, then renames: a reader never sees half a file."""
    part = path + ".part"
    try:
        with open(part, "w", encoding="utf-8", newline="\n") as out:
            out.write(text)
        os.replace(part, path)
    except OSError as problem:
        raise Failure(f"cannot write {path}: {problem.strerror}", USAGE)
    finally:
        if os.path.exists(part):
            os.remove(part)


def main() -> int:
    parser = cli.parser(" ".join(__doc__.split("\n\n")[0].split()).split(": ", 1)[1])
    parser.add_argument(
        "script", metavar="SCRIPT", nargs="?", help="a make-tests script, written out as `gen ARGS > $` lines"
    )
    parser.add_argument(
        "--out",
        metavar="DIR",
        default=os.path.join(cli.DEFAULT_BIN, "single-sources"),
        help="folder to write to (default: build/single-sources)",
    )
    options = parser.parse_args()
    signals.on_signals(runner.stop_running_programs)
    try:
        lines = read_script(options.script) if options.script else None
        if lines is not None:
            check_line_forms(options.script, lines)
        try:
            texts = inlined.one_file_sources()
        except inlined.SourceError as problem:
            raise Failure(str(problem), FAILED)
        if lines is not None:
            texts["gen-script.txt"] = line_form(lines)
        try:
            os.makedirs(options.out, exist_ok=True)
        except OSError as problem:
            raise Failure(f"cannot make {options.out}: {problem.strerror}", USAGE)
        for name, text in texts.items():
            write_text(os.path.join(options.out, name), text)
            emit(os.path.join(options.out, name))
    except signals.Interrupted as signal_caught:
        error("interrupted")
        return signals.exit_status_for(signal_caught.number)
    finish_output()
    return 0
