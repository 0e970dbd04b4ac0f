"""The command line of every tool: a parser whose errors are one line and status 2, the option
types, the shared options and the built programs."""

import argparse
import os
import sys
from typing import Callable, NoReturn, Sequence, TypeVar

from kit import PROJECT_ROOT
from kit.common.packageformat import MEMORY_MIB, TIME_LIMIT
from kit.common.failure import Failure
from kit.common.output import USAGE, tool

# The programs a test is made with, in the order a test needs them.
PROGRAMS = ("generator", "validator", "solver")
VISUALIZER = "visualizer"  # draws a test's picture (make-tests --pictures)
DEFAULT_BIN = os.path.join(PROJECT_ROOT, "build")

Number = TypeVar("Number", int, float)


def _positive(convert: Callable[[str], Number], kind: str, rule: str) -> Callable[[str], Number]:
    """An argparse type: `convert` of the text, finite and above 0."""

    def check(text: str) -> Number:
        try:
            value = convert(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not {kind}: {text!r}")
        if not 0 < value < float("inf"):  # also refuses nan
            raise argparse.ArgumentTypeError(f"{rule}: {text}")
        return value

    return check


positive_int = _positive(int, "a whole number", "must be at least 1")
positive_float = _positive(float, "a number", "must be above 0")


class Parser(argparse.ArgumentParser):
    """An argparse parser whose errors are one "TOOL: ..." line and exit status 2."""

    def error(self, message: str) -> NoReturn:
        self.print_usage(sys.stderr)
        raise Failure(message, USAGE)


def parser(description: str) -> Parser:
    return Parser(prog=tool, description=description)


def add_bin_option(options: argparse.ArgumentParser) -> None:
    options.add_argument(
        "--bin",
        default=DEFAULT_BIN,
        metavar="BUILD_DIR",
        help=f"folder of the built generator, validator and solver (default: the kit's own, {DEFAULT_BIN})",
    )


def add_limit_options(options: argparse.ArgumentParser) -> None:
    """The limits run-solutions judges with, which stress takes too."""
    options.add_argument(
        "--time-limit",
        type=positive_float,
        default=TIME_LIMIT,
        metavar="SECONDS",
        help=f"processor time per test (default: {TIME_LIMIT:g})",
    )
    options.add_argument(
        "--memory-limit",
        type=positive_int,
        default=MEMORY_MIB,
        metavar="MIB",
        help=f"address space per run (default: {MEMORY_MIB})",
    )


def add_sandbox_option(options: argparse.ArgumentParser) -> None:
    options.add_argument(
        "--no-sandbox",
        action="store_true",
        help="judge without the sandbox, where bwrap cannot make one (runs as nobody when root)",
    )


def find_programs(bin_dir: str, names: Sequence[str] = PROGRAMS) -> dict[str, str]:
    """The full paths of the built programs, or a usage failure naming the missing one."""
    if not bin_dir:
        raise Failure("--bin names no folder")
    paths = {}
    for name in names:
        path = os.path.join(os.path.abspath(bin_dir), name)
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            raise Failure(f"no {name} in {bin_dir} (build first, or name the folder with --bin)")
        paths[name] = path
    return paths
