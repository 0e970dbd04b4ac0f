"""How a tool's steps end its run (Failure: its one error line and exit status) and warn."""
from __future__ import annotations

from kit.common.output import USAGE, error


class Failure(Exception):
    """Ends the run with status; the message, if any, is its error line."""

    def __init__(self, message: str, status: int = USAGE) -> None:
        super().__init__(message)
        self.message, self.status = message, status


def warning(message: str) -> None:
    error(f"warning: {message}")
