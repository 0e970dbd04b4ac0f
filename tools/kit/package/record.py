"""What make-package keeps of a package between runs (Earlier, read from the marker beside OUT),
and what one run reports and records (Details, LimitChoice): typed records in place of the
marker's JSON, read once."""
from __future__ import annotations

import dataclasses
from typing import Any

from kit.common.packageformat import PROBLEM_YAML
from kit.package.plan import PackagedTest

Digest = tuple[int, str]  # a file's size and sha-256


@dataclasses.dataclass(frozen=True)
class LimitChoice:
    """The submissions judged and the time limit, as the marker keeps them: what they depend on,
    the limit's line printed, the submissions left out, problem.yaml as written with the limit,
    and the rules broken under it."""

    key: str
    line: str
    left_out: list[str]
    problem_yaml: str
    broken: list[str]

    def to_json(self) -> dict[str, Any]:
        return {
            "key": self.key,
            "line": self.line,
            "left out": self.left_out,
            PROBLEM_YAML: self.problem_yaml,
            "broken": self.broken,
        }

    @staticmethod
    def from_json(data: Any) -> LimitChoice | None:
        """The record, or None for none or one that an earlier kit wrote without every field."""
        try:
            return LimitChoice(
                data["key"], data["line"], list(data["left out"]), data[PROBLEM_YAML], list(data["broken"])
            )
        except (TypeError, KeyError):
            return None


@dataclasses.dataclass(frozen=True)
class Earlier:
    """The marker's record of the package this tool wrote at OUT before (empty when none)."""

    files: dict[str, list[Any]] = dataclasses.field(default_factory=dict)
    zip: list[Any] | None = None
    pictures: dict[str, str] = dataclasses.field(default_factory=dict)
    validated: frozenset[str] = frozenset()
    time_limit: LimitChoice | None = None
    statement: Any = None  # the legacy statement's record (kit.package.legacy)

    @staticmethod
    def from_json(data: dict[str, Any]) -> Earlier:
        pictures = data.get("pictures")
        return Earlier(
            files=data.get("files") or {},
            zip=data.get("zip"),
            pictures=pictures if isinstance(pictures, dict) else {},
            validated=frozenset(data.get("validated") or ()),
            time_limit=LimitChoice.from_json(data.get("time limit")),
            statement=data.get("statement"),
        )


@dataclasses.dataclass
class Details:
    """What one run wrote: its summary's figures and the marker's records."""

    tests: list[PackagedTest]
    reach: list[str]  # the reach table's lines
    made: int  # tests made rather than kept
    invalid: int  # invalid inputs shipped
    digests: dict[str, Digest]
    validated: list[str]
    pictures: dict[str, str]
    time_limit: LimitChoice
    statement: dict[str, str] | None = None
