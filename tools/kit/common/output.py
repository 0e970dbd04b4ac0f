"""One style of output for every tool: "TOOL: message" error lines, documented exit statuses,
text escaped for printing, progress on a terminal (standard output itself: standardoutput.py)."""

import os
import signal
import sys
from typing import Iterable

FAILED = 1  # the work failed: a line, a test or an expectation
USAGE = 2  # a wrong command line or an unusable file or folder
OUTPUT = 4  # standard output refused what the tool wrote

tool = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else "tool"


def error(message: str) -> None:
    """One "TOOL: message" line on standard error."""
    try:
        print(f"{tool}: {message}", file=sys.stderr, flush=True)
    except (OSError, ValueError):
        pass


# Characters that move the cursor, start a terminal's control sequence (U+009B is CSI) or
# reorder what follows (bidi overrides and isolates): never printed raw.
_BIDI = frozenset((0x061C, 0x200E, 0x200F, *range(0x202A, 0x202F), *range(0x2066, 0x206A)))
LINE_SEPARATORS = frozenset((0x2028, 0x2029, 0x0085))
SHOWN_LINE = 300  # characters of a program's message a line shows before it is cut


def _escape(ch: str) -> str:
    code = ord(ch)
    if 0xDC80 <= code <= 0xDCFF:  # a byte that was not UTF-8 (surrogateescape)
        return f"\\x{code - 0xDC00:02X}"
    if code < 0x20 or code == 0x7F:
        return f"\\x{code:02X}"
    if 0x80 <= code <= 0x9F or code in _BIDI or code in LINE_SEPARATORS:
        return f"\\u{code:04X}"
    return ch


def shown(text: str) -> str:
    """Text as it may be printed anywhere: bytes that are not UTF-8 as \\xNN, C0 controls as
    \\xNN, C1 controls, bidi controls and line separators as \\uNNNN."""
    return "".join(map(_escape, text))


def shown_cut(text: str, limit: int = SHOWN_LINE) -> str:
    """shown(text) in at most limit characters (an escape is never split), and how much was cut."""
    out: list[str] = []
    length = 0
    for index, ch in enumerate(text):
        piece = _escape(ch)
        if length + len(piece) > limit:
            return "".join(out) + f"... ({len(text) - index} more characters cut)"
        out.append(piece)
        length += len(piece)
    return "".join(out)


def listing(names: Iterable[str], limit: int = 8) -> str:
    """Names for a message, sorted and shown, the first `limit` of them."""
    every = [shown(name) for name in sorted(names)]
    return ", ".join(every[:limit]) + (f" and {len(every) - limit} more" if len(every) > limit else "")


_progress_shown = False


def progress(text: str) -> None:
    """A progress line that rewrites itself, on a terminal only."""
    global _progress_shown
    if sys.stderr is not None and sys.stderr.isatty():
        print(f"\r{text}\033[K", end="", file=sys.stderr, flush=True)
        _progress_shown = True


def end_progress() -> None:
    global _progress_shown
    if _progress_shown:
        print("\r\033[K", end="", file=sys.stderr, flush=True)
        _progress_shown = False


def signal_name(number: int) -> str:
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"


def status_text(returncode: int) -> str:
    """How a program ended, in words: "exited with status 3", "killed by SIGXFSZ"."""
    if returncode < 0:
        return f"killed by {signal_name(-returncode)}"
    return f"exited with status {returncode}"


def _lines(data: bytes | None) -> list[str]:
    """A program's message in lines; the separators that shown() escapes end a line too."""
    return (data or b"").decode("utf-8", "replace").strip().splitlines()


def last_line(data: bytes | None) -> str:
    """The last line of a program's standard error, as it may be shown, cut to SHOWN_LINE
    characters: where a crash says what happened (a Python traceback's exception, what() of a
    C++ exception)."""
    lines = _lines(data)
    return shown_cut(lines[-1].strip()) if lines else ""


def first_line(data: bytes | None) -> str:
    """The first line of a program's standard error, as it may be shown, cut to SHOWN_LINE characters."""
    lines = _lines(data)
    return shown_cut(lines[0]) if lines else ""
