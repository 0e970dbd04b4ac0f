"""SIGINT, SIGTERM and SIGHUP for every tool: they end the running programs and raise
Interrupted in the main thread, once; inside `held_signals()` the raise waits for the step's end.

A tool calls `on_signals(runner.stop_running_programs)` first (what ends its programs, so that
this module needs no runner), catches Interrupted around its work, and returns
`exit_status_for(number)`; `run_tool(main)` runs it so that a late signal ends it quietly and a
Failure is its one error line and status.
"""

import contextlib
import os
import signal
from types import FrameType
from typing import Callable, Iterator

from kit.common.failure import Failure
from kit.common.output import end_progress, error

STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

_signal_number: int | None = None  # the signal that is stopping the tool, once one came
_held = 0
_stop_programs: Callable[[], None] = lambda: None  # set by on_signals


class Interrupted(BaseException):
    """SIGINT, SIGTERM or SIGHUP arrived; raised in the main thread."""

    def __init__(self, number: int) -> None:
        super().__init__(number)
        self.number = number


def _interrupt(number: int, _frame: FrameType | None) -> None:
    global _signal_number
    if _signal_number is not None:
        return  # already stopping: the clean-up must not be cut short
    _signal_number = number
    _stop_programs()
    if not _held:
        raise Interrupted(number)


def on_signals(stop_programs: Callable[[], None]) -> None:
    """From now on a stop signal calls stop_programs, then raises Interrupted."""
    global _stop_programs
    _stop_programs = stop_programs
    for number in STOP_SIGNALS:
        signal.signal(number, _interrupt)


def stopping_signal() -> int | None:
    """The signal that is stopping the tool, or None."""
    return _signal_number


def settled() -> None:
    """The tool's work is done and in place: signals from now on, and one held until now, are
    ignored, so that no message says the work was undone."""
    global _signal_number
    for number in STOP_SIGNALS:
        signal.signal(number, signal.SIG_IGN)
    _signal_number = None


@contextlib.contextmanager
def held_signals() -> Iterator[None]:
    """A step that must be whole (a commit, a clean-up): a signal inside it is acted on at its end."""
    global _held
    _held += 1
    try:
        yield
    finally:
        _held -= 1
        if not _held and _signal_number is not None:
            raise Interrupted(_signal_number)


def exit_status_for(number: int) -> int:
    return 128 + number


def run_tool(main: Callable[[], int | None]) -> int:
    """Runs a command's main and returns its exit status: main's own, or a Failure's after its
    one error line. Once main has ended, a signal only ends the process, as it would any
    program's: the tool's work is over, and a handler raising while the interpreter shuts down
    would print a traceback instead."""
    late = None
    status = 0
    try:
        try:
            status = main() or 0
        except Failure as failure:
            end_progress()
            if failure.message:
                error(failure.message)
            status = failure.status
    except Interrupted as stopped:  # after main's own handling, so its work was done
        late = stopped.number
    finally:
        # Held while the handlers are reset, so that none raises in the middle; one that came
        # meanwhile ends the process below, as the default action.
        signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
        for number in STOP_SIGNALS:
            signal.signal(number, signal.SIG_DFL)
    if late is not None:
        os.kill(os.getpid(), late)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOP_SIGNALS)
    return status
