"""The validator's broken streams (validator/brokenStreams.tsv): one stream per rule it enforces.

The file's head describes its lines; the validator's tests read the same file, so a package's invalid
inputs are exactly the streams those tests prove the validator rejects.
"""

from __future__ import annotations

import dataclasses
import os
import re

from kit import PROJECT_ROOT

PATH = os.path.join(PROJECT_ROOT, "validator", "brokenStreams.tsv")

_ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "\\": b"\\"}
_BOUND = re.compile(r"[0-9]{1,9}")


@dataclasses.dataclass(frozen=True)
class BrokenStream:
    rule: str
    stream: bytes
    bounds: tuple[int, int]  # commandBound, poolBound: the validator's arguments for the stream
    fault: str  # the validator's message after "validator: "


class BrokenStreamsError(ValueError):
    def __init__(self, line: int, reason: str) -> None:
        super().__init__(f"line {line}: {reason}")
        self.line, self.reason = line, reason


def unescape(text: str) -> bytes:
    """The bytes of a stream field: \\n, \\r, \\t, \\\\ and \\xHH; anything else printable ASCII."""
    out = bytearray()
    i = 0
    while i < len(text):
        ch = text[i]
        if not " " <= ch <= "~":
            raise ValueError(f"the character {ch!r} is not printable ASCII")
        if ch != "\\":
            out += ch.encode("ascii")
            i += 1
            continue
        code = text[i + 1 : i + 2]
        if code in _ESCAPES:
            out += _ESCAPES[code]
            i += 2
        elif code == "x" and re.fullmatch(r"[0-9A-Fa-f]{2}", text[i + 2 : i + 4]):
            out.append(int(text[i + 2 : i + 4], 16))
            i += 4
        else:
            raise ValueError(f"the escape {text[i : i + 4]!r} is none of \\n \\r \\t \\\\ \\xHH")
    return bytes(out)


def parse(text: str) -> list[BrokenStream]:
    """The cases of the file's text, in its order. Raises BrokenStreamsError naming the line."""
    cases: list[BrokenStream] = []
    rules: set[str] = set()
    for number, line in enumerate(text.split("\n"), 1):
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 5:
            raise BrokenStreamsError(number, f"{len(fields)} fields separated by tabs, not 5")
        rule, command_bound, pool_bound, stream, fault = fields
        if not rule or not fault:
            raise BrokenStreamsError(number, "the rule and the fault must not be empty")
        if rule in rules:
            raise BrokenStreamsError(number, f"a second rule named {rule!r}")
        if not (_BOUND.fullmatch(command_bound) and _BOUND.fullmatch(pool_bound)):
            raise BrokenStreamsError(number, "the bounds are not decimal numbers")
        try:
            data = unescape(stream)
        except ValueError as problem:
            raise BrokenStreamsError(number, f"the stream: {problem}") from None
        rules.add(rule)
        cases.append(BrokenStream(rule, data, (int(command_bound), int(pool_bound)), fault))
    return cases


def read(path: str = PATH) -> list[BrokenStream]:
    """The cases of the file (the kit's by default). Raises OSError, UnicodeError or BrokenStreamsError."""
    with open(path, encoding="utf-8") as source:
        return parse(source.read())
