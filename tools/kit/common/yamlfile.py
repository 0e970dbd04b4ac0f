"""The part of YAML the package format's files use, read and written with the standard library.

problem.yaml, submissions.yaml and test_group.yaml hold block mappings and sequences, flow
sequences such as [AC, WA], simple flow mappings, quoted and plain scalars and comments. Anything
beyond that (anchors, aliases, tags, block scalars, multi-line scalars, several documents) is
refused with the file and line, rather than read differently from a real YAML parser. Plain
scalars resolve by YAML 1.2's core schema; mapping keys are always strings.
"""

from __future__ import annotations

import json
import math
import re
from dataclasses import dataclass
from typing import Union

Value = Union[None, bool, int, float, str, list["Value"], dict[str, "Value"]]


class YamlError(ValueError):
    """A file the reader refuses; str() is one line naming the file and line."""

    def __init__(self, source: str, line: int, what: str) -> None:
        super().__init__(f"{source}:{line}: {what}")


_INT = re.compile(r"[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+")
_FLOAT = re.compile(r"[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?")
_SPECIAL_FLOATS = {".inf": math.inf, "+.inf": math.inf, "-.inf": -math.inf, ".nan": math.nan}
_NULLS = ("null", "Null", "NULL", "~", "")
_BOOLS = {"true": True, "True": True, "TRUE": True, "false": False, "False": False, "FALSE": False}
# A plain scalar may not start with these; the constructs they start are not read here.
_REFUSED_STARTS = {
    "&": "anchors",
    "*": "aliases (quote a glob that starts with *)",
    "!": "tags",
    "|": "block scalars",
    ">": "block scalars",
    "%": "directives",
    "@": "reserved characters",
    "`": "reserved characters",
    "?": "complex keys",
}
_ESCAPES = {
    "0": "\0", "a": "\a", "b": "\b", "t": "\t", "\t": "\t", "n": "\n", "v": "\v", "f": "\f", "r": "\r",
    "e": "\x1b", " ": " ", '"': '"', "/": "/", "\\": "\\", "N": "\x85", "_": "\xa0",
}  # fmt: skip
_HEX_ESCAPES = {"x": 2, "u": 4, "U": 8}


def resolve_plain(text: str) -> Value:
    """A plain scalar's value by the core schema."""
    if text in _NULLS:
        return None
    if text in _BOOLS:
        return _BOOLS[text]
    if _INT.fullmatch(text):
        return int(text, 0) if text[:2] in ("0o", "0x") else int(text)
    if _FLOAT.fullmatch(text):
        return float(text)
    lowered = text.lower()
    if lowered in _SPECIAL_FLOATS and text in (lowered, lowered.title(), lowered.upper()):
        return _SPECIAL_FLOATS[lowered]
    return text


@dataclass
class _Line:
    number: int
    indent: int
    text: str


class _Reader:
    def __init__(self, text: str, source: str) -> None:
        self.source = source
        self.lines: list[_Line] = []
        for number, raw in enumerate(text.split("\n"), 1):
            if raw.endswith("\r"):
                raw = raw[:-1]
            body = raw.lstrip(" ")
            if body.startswith("\t") or (body and raw[: len(raw) - len(body)].count("\t")):
                raise self.error(number, "a tab in indentation")
            content = self.strip_comment(body, number).rstrip(" \t")
            if not content:
                continue
            if content in ("---", "...") or content.startswith("--- ") or content.startswith("%"):
                if content == "---" and not self.lines:
                    continue  # one document may say where it starts
                raise self.error(number, "several documents or directives")
            self.lines.append(_Line(number, len(raw) - len(body), content))
        self.at = 0

    def error(self, line: int, what: str) -> YamlError:
        return YamlError(self.source, line, what)

    def strip_comment(self, body: str, number: int) -> str:
        quote = ""
        index = 0
        while index < len(body):
            char = body[index]
            if quote == '"':
                if char == "\\":
                    index += 1
                elif char == '"':
                    quote = ""
            elif quote == "'":
                if char == "'" and body[index + 1 : index + 2] == "'":
                    index += 1
                elif char == "'":
                    quote = ""
            elif char in "'\"" and (index == 0 or body[index - 1] in " [{,"):
                quote = char
            elif char == "#" and (index == 0 or body[index - 1] in " \t"):
                return body[:index]
            index += 1
        if quote:
            raise self.error(number, "a quoted scalar must end on its line")
        return body

    def document(self) -> Value:
        if not self.lines:
            return None
        first = self.lines[0]
        value = self.block(first.indent)
        if self.at < len(self.lines):
            raise self.error(self.lines[self.at].number, "unexpected indentation")
        return value

    def block(self, indent: int) -> Value:
        line = self.lines[self.at]
        if line.text == "-" or line.text.startswith("- "):
            return self.sequence(indent)
        if _key_end(line.text) is None:
            if len(self.lines) > self.at + 1 and self.lines[self.at + 1].indent > indent:
                raise self.error(self.lines[self.at + 1].number, "multi-line scalars are not read")
            self.at += 1
            return self.inline(line.text, line.number)
        return self.mapping(indent)

    def mapping(self, indent: int) -> dict[str, Value]:
        result: dict[str, Value] = {}
        while self.at < len(self.lines) and self.lines[self.at].indent == indent:
            line = self.lines[self.at]
            end = _key_end(line.text)
            if end is None:
                raise self.error(line.number, "expected a key followed by ': '")
            key = self.key(line.text[:end], line.number)
            if key in result:
                raise self.error(line.number, f"the key {key!r} appears twice")
            rest = line.text[end + 1 :].strip(" ")
            self.at += 1
            result[key] = self.value_after(rest, indent, line.number, in_mapping=True)
        return result

    def sequence(self, indent: int) -> list[Value]:
        result: list[Value] = []
        while self.at < len(self.lines) and self.lines[self.at].indent == indent:
            line = self.lines[self.at]
            if not (line.text == "-" or line.text.startswith("- ")):
                break
            rest = line.text[1:].lstrip(" ")
            if rest and (rest == "-" or rest.startswith("- ") or _key_end(rest) is not None):
                # "- key: value" or "- - item": the rest is a block at its own column
                line.indent += len(line.text) - len(rest)
                line.text = rest
                result.append(self.block(line.indent))
                continue
            self.at += 1
            result.append(self.value_after(rest, indent, line.number, in_mapping=False))
        return result

    def value_after(self, rest: str, indent: int, number: int, in_mapping: bool) -> Value:
        following = self.lines[self.at] if self.at < len(self.lines) else None
        if rest:
            value = self.inline(rest, number)
            if following is not None and following.indent > indent:
                raise self.error(following.number, "multi-line scalars are not read")
            return value
        if following is None:
            return None
        if following.indent > indent:
            return self.block(following.indent)
        if in_mapping and following.indent == indent and (following.text == "-" or following.text.startswith("- ")):
            return self.sequence(indent)
        return None

    def key(self, text: str, number: int) -> str:
        text = text.strip(" ")
        if text[:1] in "'\"":
            value, end = self.quoted(text, 0, number)
            if text[end:].strip(" "):
                raise self.error(number, "text after a quoted key")
            return value
        if text[:1] in "[{":
            raise self.error(number, "complex keys are not read")
        self.check_plain(text, number)
        return text

    def check_plain(self, text: str, number: int) -> None:
        if text[:1] in _REFUSED_STARTS:
            raise self.error(number, f"{_REFUSED_STARTS[text[0]]} are not read: {text!r}")

    def inline(self, text: str, number: int) -> Value:
        if text[:1] in "[{":
            value, end = self.flow(text, 0, number)
            if text[end:].strip(" "):
                raise self.error(number, f"text after a flow collection: {text[end:].strip()!r}")
            return value
        if text[:1] in "'\"":
            value, end = self.quoted(text, 0, number)
            if text[end:].strip(" "):
                raise self.error(number, f"text after a quoted scalar: {text[end:].strip()!r}")
            return value
        self.check_plain(text, number)
        if _key_end(text) is not None:
            raise self.error(number, "a mapping cannot start inside a value")
        return resolve_plain(text)

    def quoted(self, text: str, start: int, number: int) -> tuple[str, int]:
        """The string of the quoted scalar at text[start] and the index after it."""
        quote = text[start]
        out: list[str] = []
        index = start + 1
        while index < len(text):
            char = text[index]
            if quote == "'" and char == "'":
                if text[index + 1 : index + 2] == "'":
                    out.append("'")
                    index += 2
                    continue
                return "".join(out), index + 1
            if quote == '"' and char == '"':
                return "".join(out), index + 1
            if quote == '"' and char == "\\":
                code = text[index + 1 : index + 2]
                if code in _ESCAPES:
                    out.append(_ESCAPES[code])
                    index += 2
                    continue
                if code in _HEX_ESCAPES:
                    digits = text[index + 2 : index + 2 + _HEX_ESCAPES[code]]
                    if len(digits) == _HEX_ESCAPES[code] and all(d in "0123456789abcdefABCDEF" for d in digits):
                        out.append(chr(int(digits, 16)))
                        index += 2 + len(digits)
                        continue
                raise self.error(number, f"an unknown escape \\{code} in a double-quoted scalar")
            out.append(char)
            index += 1
        raise self.error(number, "a quoted scalar must end on its line")

    def flow(self, text: str, start: int, number: int) -> tuple[Value, int]:
        """The flow collection at text[start] and the index after it."""
        closing = "]" if text[start] == "[" else "}"
        items: list[Value] = []
        pairs: dict[str, Value] = {}
        index = start + 1
        while True:
            index = _skip_spaces(text, index)
            if index >= len(text):
                raise self.error(number, "a flow collection must close on its line")
            if text[index] == closing:
                return (items if closing == "]" else pairs), index + 1
            if closing == "]":
                value, index = self.flow_item(text, index, number, "],")
                items.append(value)
            else:
                key_value, index = self.flow_item(text, index, number, ":},")
                index = _skip_spaces(text, index)
                if text[index : index + 1] != ":":
                    raise self.error(number, "a flow mapping entry needs 'key: value'")
                if isinstance(key_value, (list, dict)):
                    raise self.error(number, "complex keys are not read")
                key = _key_text(key_value)
                if key in pairs:
                    raise self.error(number, f"the key {key!r} appears twice")
                value, index = self.flow_item(text, index + 1, number, "},")
                pairs[key] = value
            index = _skip_spaces(text, index)
            if index >= len(text):
                raise self.error(number, "a flow collection must close on its line")
            if text[index] == ",":
                index += 1
            elif text[index : index + 1] != closing:
                raise self.error(number, f"expected ',' or '{closing}' in a flow collection")

    def flow_item(self, text: str, index: int, number: int, stops: str) -> tuple[Value, int]:
        index = _skip_spaces(text, index)
        if text[index : index + 1] in ("[", "{"):
            return self.flow(text, index, number)
        if text[index : index + 1] in ("'", '"'):
            return self.quoted(text, index, number)
        end = index
        while end < len(text) and text[end] not in stops.replace(":", "") + "[]{}":
            if ":" in stops and text[end] == ":" and text[end + 1 : end + 2] in ("", " ", ",", "}"):
                break
            end += 1
        plain = text[index:end].strip(" ")
        self.check_plain(plain, number)
        return resolve_plain(plain), end


def _key_text(value: Value) -> str:
    """A flow key read as a scalar, back as the string it was written as."""
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def _skip_spaces(text: str, index: int) -> int:
    while index < len(text) and text[index] == " ":
        index += 1
    return index


def _key_end(text: str) -> int | None:
    """Where the ':' that ends a block mapping's key is, or None when the line holds no key."""
    if text[:1] in "'\"":
        quote = text[0]
        index = 1
        while index < len(text):
            if text[index] == "\\" and quote == '"':
                index += 2
                continue
            if text[index] == quote:
                if quote == "'" and text[index + 1 : index + 2] == "'":
                    index += 2
                    continue
                break
            index += 1
        found = re.compile(r":( |$)").search(text, index + 1)
        return found.start() if found and not text[index + 1 : found.start()].strip(" ") else None
    if text[:1] in "[{":
        return None
    found = re.search(r":( |$)", text)
    return found.start() if found else None


def load(text: str, source: str) -> Value:
    """The value of one YAML document; source names the file in errors."""
    return _Reader(text, source).document()


def load_file(path: str) -> Value:
    """The value of the YAML file at path; a file that cannot be read is a YamlError too."""
    try:
        with open(path, encoding="utf-8") as file:
            text = file.read()
    except OSError as problem:
        raise YamlError(path, 0, f"cannot read: {problem.strerror}") from None
    except UnicodeDecodeError:
        raise YamlError(path, 0, "not UTF-8 text") from None
    return load(text, path)


def _scalar_text(value: Value, in_flow: bool = False) -> str:
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        if math.isnan(value):
            return ".nan"
        if math.isinf(value):
            return ".inf" if value > 0 else "-.inf"
        return repr(value)
    if isinstance(value, str):
        return value if _plain_ok(value, in_flow) else json.dumps(value, ensure_ascii=False)
    raise TypeError(f"not a scalar: {value!r}")


def _plain_ok(text: str, in_flow: bool) -> bool:
    """Whether text written plain reads back as this same string."""
    if not text or text != text.strip(" ") or resolve_plain(text) != text or text[0] in "-[]{},#'\"":
        return False
    if text[0] in _REFUSED_STARTS or ": " in text or " #" in text or text.endswith(":"):
        return False
    if in_flow and any(char in text for char in ",[]{}:"):
        return False
    return text.isprintable()


def _is_scalar(value: Value) -> bool:
    return not isinstance(value, (list, dict))


def dump(value: Value) -> str:
    """Block YAML that load() reads back as value: mappings in blocks, lists of scalars in flow."""
    lines: list[str] = []
    if _is_scalar(value) or value in ([], {}):
        return _inline(value) + "\n"
    _dump_block(value, 0, lines)
    return "".join(line + "\n" for line in lines)


def _inline(value: Value) -> str:
    if isinstance(value, list):
        return "[" + ", ".join(_scalar_text(item, in_flow=True) for item in value) + "]"
    if isinstance(value, dict):
        return "{}"
    return _scalar_text(value)


def _fits_inline(value: Value) -> bool:
    return _is_scalar(value) or value == {} or (isinstance(value, list) and all(map(_is_scalar, value)))


def _dump_block(value: Value, indent: int, lines: list[str], first_prefix: str | None = None) -> None:
    pad = " " * indent
    prefixes = iter([first_prefix] if first_prefix is not None else [])
    if isinstance(value, dict):
        for key, item in value.items():
            head = next(prefixes, pad) + _scalar_text(str(key)) + ":"
            if _fits_inline(item):
                lines.append(head + " " + _inline(item))
            else:
                lines.append(head)
                _dump_block(item, indent + 2, lines)
    elif isinstance(value, list):
        for item in value:
            head = next(prefixes, pad) + "- "
            if _is_scalar(item) or item in ([], {}):
                lines.append(head + _inline(item))
            else:
                _dump_block(item, indent + 2, lines, first_prefix=head)
