"""YAML files through libraries: the format's files read as plain data, the tools' own files written,
and a file a person keeps edited with its comments and key order.

Reading is ruamel.yaml's safe loader, YAML 1.2 as the format asks ("yes" and "no" are text);
a file it refuses is a YamlError whose text is one line naming the file and the line. The tools' own
files are written by PyYAML, which quotes what a YAML 1.1 reader would take for another type, so that
the judges' readers of either version read the same values. A person's file goes through
ruamel.yaml's round trip, which keeps its comments, key order and quoting.
"""

from __future__ import annotations

import datetime
import io
import sys
from typing import Any, Iterable, Union

from kit.common.failure import Failure

try:
    import yaml
    from ruamel.yaml import YAML
    from ruamel.yaml.error import MarkedYAMLError, YAMLError
    from ruamel.yaml.nodes import MappingNode
    from ruamel.yaml.reader import ReaderError
    from ruamel.yaml.scalarstring import DoubleQuotedScalarString
except ImportError as missing:  # one line, not a traceback, on a machine the set-up has not prepared
    raise Failure(
        f"{missing.name} is missing: install Debian's python3-ruamel.yaml and python3-yaml for {sys.executable}"
    )

Value = Union[None, bool, int, float, str, list["Value"], dict[str, "Value"]]


class YamlError(ValueError):
    """A file the tools cannot read; str() is one line naming the file and line."""

    def __init__(self, source: str, line: int, what: str) -> None:
        super().__init__(f"{source}:{line}: {what}")


def _refusal(problem: YAMLError, text: str, source: str) -> YamlError:
    """The library's error as one line: its first words, at the line its mark points to."""
    if isinstance(problem, MarkedYAMLError) and problem.problem_mark is not None:
        line = problem.problem_mark.line + 1
        what = problem.problem or problem.context or "not YAML"
    elif isinstance(problem, ReaderError):
        line = text.count("\n", 0, problem.position) + 1
        character = problem.character
        what = f"the character {chr(character) if isinstance(character, int) else character!r} is not allowed"
    else:
        line, what = 1, str(problem)
    return YamlError(source, line, " ".join(str(what).split()))


def _key(key: object) -> str:
    """A mapping key as the text it was written as: the format's keys are names and globs."""
    if key is None:
        return ""
    if isinstance(key, bool):
        return "true" if key else "false"
    return str(key)


def _plain(value: object) -> Value:
    """The loader's value as plain data; a date, which the format never means, as its text."""
    if isinstance(value, dict):
        return {_key(key): _plain(item) for key, item in value.items()}
    if isinstance(value, list):
        return [_plain(item) for item in value]
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    if isinstance(value, (datetime.date, datetime.datetime)):
        return value.isoformat()
    return str(value)


def load(text: str, source: str) -> Value:
    """The value of one YAML document; source names the file in errors."""
    try:
        return _plain(YAML(typ="safe", pure=True).load(text))
    except YAMLError as problem:
        raise _refusal(problem, text, source) from None


def key_lines(text: str) -> dict[tuple[str, ...], int]:
    """The line (from 1) of each key of the document's nested mappings, by its path of keys; the
    keys of mappings inside lists are left out. Text that load() refuses has none."""
    lines: dict[tuple[str, ...], int] = {}

    def walk(node: Any, path: tuple[str, ...]) -> None:
        if isinstance(node, MappingNode):
            for key, value in node.value:
                at = (*path, _key(key.value))
                lines.setdefault(at, key.start_mark.line + 1)
                walk(value, at)

    try:
        walk(YAML(typ="safe", pure=True).compose(text), ())
    except YAMLError:
        pass
    return lines


def read_text(path: str, source: str | None = None) -> str:
    """The text of the file at path (source, or path, names it in errors)."""
    try:
        with open(path, encoding="utf-8") as file:
            return file.read()
    except OSError as problem:
        raise YamlError(source or path, 0, f"cannot read: {problem.strerror}") from None
    except UnicodeDecodeError as problem:
        raise YamlError(source or path, 0, f"not UTF-8 text (byte {problem.start})") from None


def load_file(path: str) -> Value:
    """The value of the YAML file at path; a file that cannot be read is a YamlError too."""
    return load(read_text(path), path)


class _Dumper(yaml.SafeDumper):
    """Mappings in blocks, a list in flow ([AC, WA]) when it holds scalars only."""

    def represent_list(self, data: Iterable[Any]) -> yaml.SequenceNode:
        items = list(data)
        flow = not any(isinstance(item, (list, dict)) for item in items)
        return self.represent_sequence("tag:yaml.org,2002:seq", items, flow_style=flow)


_Dumper.add_representer(list, _Dumper.represent_list)


def dump(value: Value) -> str:
    """Block YAML of the value, keys in their order, lists of scalars in flow."""
    text: str = yaml.dump(
        value, Dumper=_Dumper, sort_keys=False, default_flow_style=False, allow_unicode=True, width=1 << 16
    )
    return text


def _round_trip() -> YAML:
    keeper = YAML(typ="rt")
    keeper.width = 1 << 16  # type: ignore[assignment]  # a person's long line stays one line
    keeper.preserve_quotes = True  # type: ignore[assignment]
    return keeper


def quoted(text: str) -> Any:
    """Text that an edited document writes in double quotes."""
    return DoubleQuotedScalarString(text)


def edit_load(text: str, source: str) -> Any:
    """A person's YAML document to edit: mappings and sequences that keep the comments, the order
    and the quoting, which edit_dump writes back."""
    try:
        return _round_trip().load(text)
    except YAMLError as problem:
        raise _refusal(problem, text, source) from None


def edit_dump(document: Any) -> str:
    """The text of a document from edit_load, as the person wrote it but for what was changed."""
    out = io.StringIO()
    _round_trip().dump(document, out)
    return out.getvalue()
