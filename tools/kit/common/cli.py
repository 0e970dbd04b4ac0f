"""The command line of every tool: a parser whose errors are one line and status 2, the option
types, the shared options and the built programs."""

import argparse
import os
import sys
from typing import Callable, NoReturn, Optional, Sequence, TypeVar

from kit import PROJECT_ROOT
from kit.common.packageformat import MEMORY_MIB, TIME_LIMIT
from kit.common.failure import Failure
from kit.common.output import USAGE, tool

# The programs a test is made with, in the order a test needs them.
PROGRAMS = ("generator", "shapes", "validator", "solver")
VISUALIZER = "visualizer"  # draws a test's picture (make-tests --pictures)
DEFAULT_BIN = os.path.join(PROJECT_ROOT, "build")
RUN_INIT = "run-init"  # the first process of a sandboxed run (sandbox/)
_given_bin = DEFAULT_BIN  # the folder the last find_programs looked in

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


def add_limit_options(
    options: argparse.ArgumentParser, time_default: Optional[str] = None, memory_default: Optional[str] = None
) -> None:
    """--time-limit and --memory-limit. Without a described default, an absent option is the kit's
    default (TIME_LIMIT, MEMORY_MIB); with one, it is None and the tool applies what it describes."""
    options.add_argument(
        "--time-limit",
        type=positive_float,
        default=TIME_LIMIT if time_default is None else None,
        metavar="SECONDS",
        help=f"processor time per test (default: {time_default or f'{TIME_LIMIT:g}'})",
    )
    options.add_argument(
        "--memory-limit",
        type=positive_int,
        default=MEMORY_MIB if memory_default is None else None,
        metavar="MIB",
        help=f"memory per run, in MiB: its address space, for Java and Kotlin its resident memory "
        f"(default: {memory_default or MEMORY_MIB})",
    )


def add_sandbox_option(options: argparse.ArgumentParser) -> None:
    options.add_argument(
        "--no-sandbox",
        action="store_true",
        help="judge without the sandbox, where bwrap cannot make one (as root each run as a user of its own)",
    )


def find_programs(bin_dir: str, names: Sequence[str] = PROGRAMS) -> dict[str, str]:
    """The full paths of the built programs, or a usage failure naming the missing one."""
    global _given_bin
    if not bin_dir:
        raise Failure("--bin names no folder")
    _given_bin = os.path.abspath(bin_dir)
    paths = {}
    for name in names:
        path = os.path.join(os.path.abspath(bin_dir), name)
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            raise Failure(f"no {name} in {bin_dir} (build first, or name the folder with --bin)")
        paths[name] = path
    return paths


def find_run_init() -> str | None:
    """The built run-init: in the folder programs were last found in, else the kit's own build."""
    for folder in dict.fromkeys((_given_bin, DEFAULT_BIN)):
        path = os.path.join(folder, RUN_INIT)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return None
