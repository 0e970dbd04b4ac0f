"""The progress line while a set's tests are made, and the loop that makes them on threads."""

import threading
import time
from typing import Callable, TypeVar

from kit.common import cli
from kit.common.failure import Failure
from kit.common.output import shown, tool, FAILED
from kit.common.parallel import ItemFailed, parallel
from kit.common.ticker import Ticker
from kit.testset.testline import TestLine
from kit.testset.testset import Watch

SHOWN_AFTER = 1.0  # seconds a test runs before progress shows what it is doing


def progress_text(made: int, total: int, inside: tuple[int, list[str], int] | None = None, name: str = tool) -> str:
    """The progress line: tests made, and for a long test (line, programs running, stream bytes)."""
    text = f"{name}: {made}/{total} tests"
    if inside and inside[1]:
        line, running, size = inside
        text += f"; line {line}: {', '.join(running)} running, {size / 1e6:.1f} MB of the stream written"
    return text


class Progress:
    """The progress line while tests are made: tests made, and for a long test what it is doing."""

    def __init__(self, total: int) -> None:
        self.total, self.made = total, 0
        self.making: dict[int, tuple[float, int, Watch]] = {}  # thread id: (started, line, watch)
        self.ticker = Ticker(self.text)
        self.lock = self.ticker.lock

    def text(self) -> str:
        now, inside = time.monotonic(), None
        if self.making:
            started, line, watch = min(self.making.values(), key=lambda entry: entry[0])
            if now - started >= SHOWN_AFTER:
                order = (*cli.PROGRAMS, cli.VISUALIZER)  # a setter's program first, as the generator
                running = sorted(watch.running, key=lambda name: order.index(name) if name in order else -1)
                inside = (line, running, watch.stream_bytes())
        return progress_text(self.made, self.total, inside)

    def show(self, made: int | None = None) -> None:
        if made is not None:
            with self.lock:
                self.made = made
        self.ticker.show()

    def stop(self) -> None:
        self.ticker.stop()


Result = TypeVar("Result")


def each_line(jobs: int, tests: list[TestLine], work: Callable[[TestLine, Watch], Result]) -> list[Result]:
    """work(test, its watch) for every test, with progress; a failing line is one error and exit status 1."""
    shown_progress = Progress(len(tests))

    def watched(test: TestLine) -> Result:
        watch = Watch("")
        key = threading.get_ident()
        with shown_progress.lock:
            shown_progress.making[key] = (time.monotonic(), test.number, watch)
        try:
            return work(test, watch)
        finally:
            with shown_progress.lock:
                del shown_progress.making[key]

    try:
        return parallel(tests, jobs, watched, done=lambda count: shown_progress.show(count))
    except ItemFailed as failed:
        shown_progress.stop()
        line = failed.item
        raise Failure(f"line {line.number} ({shown(line.text) or 'no arguments'}): {failed.problem}", FAILED)
    finally:
        shown_progress.stop()
