"""limits.time_limit written into a problem.yaml a person keeps: a round trip through ruamel.yaml,
so that the setter's comments, order and layout stay, with a comment giving the figures. A file
that holds the limit already is left byte for byte as it is, so that a second run changes nothing."""

from __future__ import annotations

import io
import os
from fractions import Fraction
from typing import Any

from kit.common.files import replace_file
from kit.common.packageformat import PROBLEM_YAML
from kit.common.problemyaml import exact

# ruamel.yaml is imported where a file is written, as kit.common.yamlfiles imports it where one is
# read: a command that writes none starts without loading it.
KEY = "time_limit"


class TimeLimitFileError(ValueError):
    """A problem.yaml the limit cannot be written into; str() is one line."""


def _round_trip() -> Any:
    from ruamel.yaml import YAML

    yaml: Any = YAML()  # round trip: comments, order and quoting as they are
    yaml.preserve_quotes = True
    yaml.width = 4096  # a long line stays one line
    yaml.indent(mapping=2, sequence=4, offset=2)
    return yaml


def _trailing(mapping: Any, key: object) -> Any:
    """The comment token after key's value (its line's comment and the comment lines below), or None."""
    items = mapping.ca.items.get(key)
    return items[2] if items and len(items) > 2 else None


def _line_end(text: str) -> int:
    """Where the value's own line ends in a trailing comment's text: at its line feed."""
    end = text.find("\n")
    return len(text) if end < 0 else end


def with_time_limit(text: str, limit: Fraction, why: str, source: str = PROBLEM_YAML, by: str = "run-solutions") -> str:
    """text with limits.time_limit set to limit (seconds) and a comment after it saying why; text
    as it is where the limit is already that, so that a run that chooses it again changes nothing."""
    from ruamel.yaml.comments import CommentedMap
    from ruamel.yaml.error import YAMLError

    yaml = _round_trip()
    try:
        data = yaml.load(text)
    except YAMLError as problem:
        raise TimeLimitFileError(f"{source}: {' '.join(str(problem).split())}")
    if not isinstance(data, CommentedMap):
        raise TimeLimitFileError(f"{source}: expected a mapping")
    limits = data.get("limits")
    if limits is None:
        limits = CommentedMap()
        data["limits"] = limits
    if not isinstance(limits, CommentedMap):
        raise TimeLimitFileError(f"{source}: limits must be a mapping")
    comment = f"# chosen by {by}: {why}"
    if isinstance(limits.get(KEY), (int, float)) and exact(limits[KEY]) == limit:
        return text
    if KEY in limits:
        # The comment after the value, up to its line's end, is the earlier run's: replaced.
        limits[KEY] = float(limit)
        token = _trailing(limits, KEY)
        if token is None:
            limits.yaml_add_eol_comment(comment, KEY)
        else:
            token.value = comment + token.value[_line_end(token.value) :]
    else:
        # A new last key: what followed the old last value's line (the next section's comments)
        # moves below the new one.
        last = list(limits)[-1] if limits else None
        token = _trailing(limits, last) if last is not None else None
        limits[KEY] = float(limit)
        limits.yaml_add_eol_comment(comment, KEY)
        if token is not None:
            end = _line_end(token.value)
            mine = _trailing(limits, KEY)
            assert mine is not None
            mine.value = mine.value.rstrip("\n") + token.value[end:]
            if token.value[:end].strip():
                token.value = token.value[:end] + "\n"
            else:
                limits.ca.items[last][2] = None
    out = io.StringIO()
    yaml.dump(data, out)
    return out.getvalue()


def write_time_limit(path: str, limit: Fraction, why: str) -> bool:
    """path's limits.time_limit set, the file replaced whole (a temporary file renamed over it);
    False where it held that limit already, and is left as it was."""
    with open(path, encoding="utf-8", newline="") as file:
        text = file.read()
    written = with_time_limit(text, limit, why, path)
    if written == text:
        return False
    replace_file(path, written, os.stat(path).st_mode & 0o777)
    return True
