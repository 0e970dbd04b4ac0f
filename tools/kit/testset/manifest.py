"""A test set's manifest, DIR/.make-tests.json: read and written here only.

It says which files of DIR are make-tests's own. Its JSON, written last and read first:
    {"format": 1,
     "programs": {"generator": SHA256, "shapes": SHA256, "validator": SHA256, "solver": SHA256},
     "tests": [{"name": "01", "line": 2, "arguments": ["6", "2"],
                "test": {"size": 62, "sha256": SHA256}, "answer": {"size": 2, "sha256": SHA256},
                "commands": 3, "largest_set": 2, "largest_count": 2, "values": 4,
                "reach": {"commands": 3, "in": [2, 2], ...},
                "picture": {"size": 9000, "sha256": SHA256, "options": ["--title", ...]}}, ...],
     "visualizer": SHA256}
in the order of the tests; "name" is the test's path in DIR: NN, or in a problem folder its place
in the package, sample/NN, secret/NN or a group's secret/NAME/NN (kit.testset.script.named);
"picture" (NN.svg, with the visualizer's options it was drawn with: a picture whose options change
is drawn again) and "visualizer" only in a set made with pictures;
SHA256 is 64 lowercase hex digits. "arguments" holds the script line's words (kit.testset.testline:
["file", PATH] for a hand-made test, ["raw", ...] for a raw line, ["gen", PROGRAM, ...] for a setter's
generator's, its seeds filled in, whose record holds "program", its file's SHA256). "commands" is the stream's
command count, "largest_set" the most values present at once, "largest_count" the most values of
one "in" or "out" command, "values" the values written in all, "reach" how near the test comes to
each bound (kit.testset.reach; missing in a record of a kit that kept none, which is remade). An
argument that is not UTF-8 is kept as Python's surrogateescape ("\\udcff" for the byte 0xFF).
"""

import json
import os
import re
from typing import Any, Callable

from kit.common.failure import Failure
from kit.common.output import shown
from kit.testset.reachline import is_reach
from kit.testset.testline import TestLine

MANIFEST = ".make-tests.json"
STAGING = ".make-tests.staging"  # where a run makes its tests, inside DIR
FORMAT = 1  # the manifest's format, raised when its JSON changes in a way an older reader misreads
# How a manifest of an older format becomes one of the next, by its number (none yet: 1 is the first).
MIGRATIONS: dict[int, Callable[[dict[str, Any]], dict[str, Any]]] = {}

Record = dict[str, Any]  # one test's entry, as JSON holds it
# A test's name, a path in DIR that leads nowhere else: NN, or a problem's sample/NN, secret/NN or
# secret/GROUP/NN.
TEST_NAME = re.compile(r"(?:sample/|secret/(?:[A-Za-z0-9_][A-Za-z0-9_-]*/)?)?[0-9]+")
COUNTS = ("line", "commands", "largest_set", "largest_count", "values")


class NotAManifest(ValueError):
    pass


def _require(condition: bool) -> None:
    # Not assert: the checks must hold under python -O too, since a record names files to remove.
    if not condition:
        raise NotAManifest()


def _check_file(entry: object) -> None:
    _require(isinstance(entry, dict) and isinstance(entry.get("size"), int) and isinstance(entry.get("sha256"), str))


def _check_record(record: object) -> None:
    if not isinstance(record, dict):
        raise NotAManifest()
    name = record.get("name")
    _require(isinstance(name, str) and TEST_NAME.fullmatch(name) is not None)
    arguments = record.get("arguments")
    _require(isinstance(arguments, list) and all(isinstance(word, str) for word in arguments))
    _check_file(record.get("test"))
    _check_file(record.get("answer"))
    if "picture" in record:
        _check_file(record["picture"])
    if "reach" in record:
        _require(is_reach(record["reach"]))
    _require(all(isinstance(record.get(count), int) for count in COUNTS))


def record_line(record: Record) -> TestLine:
    """The test line a record was made from, named as the test it made."""
    return TestLine(record["line"], tuple(record["arguments"]), name=record["name"])


def _migrated(manifest: dict[str, Any], path: str) -> dict[str, Any]:
    """The manifest in this kit's format: an older one migrated step by step, a newer one refused."""
    number = manifest.get("format")
    if not isinstance(number, int) or isinstance(number, bool) or number < 1:
        raise NotAManifest()
    if number > FORMAT:
        raise Failure(
            f"{shown(path)} is of format {number}, newer than this kit's {FORMAT}: make the set with "
            "the kit that wrote it, or remove the folder to start afresh"
        )
    while number < FORMAT:
        manifest, number = MIGRATIONS[number](manifest), number + 1
    return manifest


def read_manifest(folder: str) -> dict[str, Any]:
    """{"programs": ..., "tests": [records]} of the manifest in folder ({} without one), checked
    enough to be trusted with file names; anything else is a usage failure."""
    path = os.path.join(folder, MANIFEST)
    try:
        with open(path, "rb") as source:
            manifest = json.load(source)
        _require(isinstance(manifest, dict))
        manifest = _migrated(manifest, path)
        _require(isinstance(manifest.get("programs"), dict))
        tests = manifest.get("tests")
        _require(isinstance(tests, list))
        for record in tests:
            _check_record(record)
        _require(isinstance(manifest.get("visualizer", ""), str))
        found = {"programs": manifest["programs"], "tests": tests}
        return found | ({"visualizer": manifest["visualizer"]} if "visualizer" in manifest else {})
    except FileNotFoundError:
        return {}
    except OSError as problem:
        raise Failure(f"cannot read {shown(path)}: {problem.strerror}")
    except ValueError:  # bad JSON, or NotAManifest
        raise Failure(f"{shown(path)} is not a manifest make-tests wrote; remove it to start afresh")


def manifest_text(hashes: dict[str, str], records: list[Record], visualizer: str | None = None) -> str:
    """The manifest's JSON, a test a line; visualizer, the hash of the program that drew the pictures."""
    tests = ",\n  ".join(json.dumps(record) for record in records)
    drawn = f',\n "visualizer": {json.dumps(visualizer)}' if visualizer else ""
    return f'{{"format": {FORMAT},\n "programs": {json.dumps(hashes)},\n "tests": [\n  {tests}\n ]{drawn}}}\n'


def write_manifest(folder: str, hashes: dict[str, str], records: list[Record], visualizer: str | None = None) -> None:
    with open(os.path.join(folder, MANIFEST), "w", encoding="ascii") as manifest:
        manifest.write(manifest_text(hashes, records, visualizer))
