"""The progress line of a long piece of work: rewritten as the work reaches a point and, by a thread
of its own, every TICK seconds between, so that a long step shows that it goes on. On a terminal
only; elsewhere nothing is shown or computed."""

import sys
import threading
from typing import Callable, Optional

from kit.common.output import end_progress, progress

TICK = 0.5  # seconds between rewrites


class Ticker:
    """Shows text() as the progress line. text() runs under lock, which the owner holds too while it
    changes what text() reads."""

    def __init__(self, text: Callable[[], str]) -> None:
        self.text = text
        self.lock = threading.Lock()
        self.stopped = threading.Event()
        self.thread: Optional[threading.Thread] = None
        if sys.stderr is not None and sys.stderr.isatty():
            self.thread = threading.Thread(target=self._tick, daemon=True)
            self.thread.start()

    def _tick(self) -> None:
        while not self.stopped.wait(TICK):
            self.show()

    def show(self) -> None:
        if self.thread is not None:
            with self.lock:
                progress(self.text())

    def stop(self) -> None:
        self.stopped.set()
        if self.thread is not None:
            self.thread.join()
        end_progress()
