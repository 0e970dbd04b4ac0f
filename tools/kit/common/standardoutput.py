"""Standard output for every tool: a refused write (a closed pipe, a full disk) ends the tool
with status 4 through a Failure, so that clean-up still runs."""

import os
import sys
from typing import NoReturn

from kit.common.failure import Failure
from kit.common.output import OUTPUT


def emit(text: str = "") -> None:
    """A line on standard output; a closed pipe or a full disk is a Failure with status 4."""
    try:
        sys.stdout.buffer.write((text + "\n").encode("utf-8", "backslashreplace"))
        sys.stdout.flush()
    except (OSError, ValueError, AttributeError):
        _refused()


def finish_output() -> None:
    """Flushes standard output before a normal exit, with the same Failure (status 4)."""
    try:
        sys.stdout.flush()
    except (OSError, ValueError, AttributeError):
        _refused()


def _refused() -> NoReturn:
    # What is left in the buffer goes nowhere, so that the flush at exit is quiet.
    try:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, sys.stdout.fileno())
        os.close(null)
    except (OSError, ValueError, AttributeError):
        pass
    raise Failure("cannot write to standard output", OUTPUT)
