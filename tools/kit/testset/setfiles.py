"""The files of a make-tests folder: the set's own by its manifest (intact or changed since),
the foreign ones, and a test's files; a name is a path in the folder (a problem's secret/small/01)."""

import os
import stat
from typing import Sequence

from kit.common.failure import Failure
from kit.common.files import file_digest
from kit.common.output import listing, shown
from kit.testset.manifest import MANIFEST, STAGING
from kit.testset.testline import TestLine


def matches(path: str, recorded: dict[str, object]) -> bool:
    try:
        info = os.lstat(path)
        return (
            stat.S_ISREG(info.st_mode)
            and info.st_size == recorded["size"]
            and file_digest(path) == (recorded["size"], recorded["sha256"])
        )
    except OSError:
        return False


def file_names(tests: Sequence[TestLine], pictures: bool) -> set[str]:
    """The files of these tests: NN and NN.a, and NN.svg with pictures."""
    suffixes = ("", ".a", ".svg") if pictures else ("", ".a")
    return {test.name + suffix for test in tests for suffix in suffixes}


def old_names(old: dict[str, object]) -> set[str]:
    """The names of the files an earlier manifest records."""
    return {record["name"] + suffix for record in old.get("tests", []) for suffix in ("", ".a")}  # type: ignore


def _folders_of(names: set[str]) -> set[str]:
    """The folders the names lie in, inside the set's folder: secret/ and secret/small/."""
    folders = set()
    for name in names:
        while "/" in name:
            name = os.path.dirname(name)
            folders.add(name)
    return folders


def files_in(folder: str, names: set[str]) -> set[str]:
    """The entries of folder but the manifest and the staging folder, by their paths in it; a
    folder (never a symbolic link) that holds one of names, a problem's secret/ or a group's, is
    entered."""
    parents = _folders_of(names)
    found = set()
    for entry in os.listdir(folder):
        if entry in (MANIFEST, STAGING):
            continue
        path = os.path.join(folder, entry)
        if entry in parents and os.path.isdir(path) and not os.path.islink(path):
            found |= {f"{entry}/{inner}" for inner in files_in(path, _below(entry, names))}
        else:
            found.add(entry)
    return found


def _below(part: str, names: set[str]) -> set[str]:
    return {name[len(part) + 1 :] for name in names if name.startswith(part + "/")}


def survey(
    folder: str,
    old: dict[str, object],
    tests: list[TestLine],
    script: str | None,
    force: bool,
    pictures: bool = False,
) -> tuple[set[str], set[str]]:
    """Which old records are intact; stops before anything is written when DIR holds a file
    make-tests did not write (unless --force), a changed one (unless --force), or a foreign
    file at a name the new set needs or the script under a test's name (always)."""
    entries = files_in(folder, old_names(old) | file_names(tests, pictures))
    recorded = {}
    for record in old.get("tests", []):  # type: ignore[attr-defined]
        recorded[record["name"]] = record["test"]
        recorded[record["name"] + ".a"] = record["answer"]
        if "picture" in record:
            recorded[record["name"] + ".svg"] = record["picture"]
    intact = {name for name in recorded if name in entries and matches(os.path.join(folder, name), recorded[name])}
    changed = {name for name in entries & (set(recorded) - intact) if os.path.isfile(os.path.join(folder, name))}
    foreign = entries - intact - changed
    needed = file_names(tests, pictures)
    needed |= _folders_of(needed)  # a file or a symbolic link at a group's folder never stays in the way
    where = shown(folder)

    if script is not None:
        script_info = os.stat(script)
        for name in entries & (needed | set(recorded)):
            try:
                if os.path.samestat(script_info, os.stat(os.path.join(folder, name))):
                    raise Failure(
                        f"the script {shown(script)} is {where}/{shown(name)}, a test's name; "
                        "keep it outside the folder or under another name"
                    )
            except OSError:
                pass
    if foreign & needed:
        raise Failure(
            f"{where} holds files make-tests did not write at names of tests: {listing(foreign & needed)}; "
            "move them away"
        )
    if foreign and not force:
        raise Failure(
            f"{where} holds files make-tests did not write: {listing(foreign)}; "
            "move them away, or keep them beside the tests with --force"
        )
    if changed and not force:
        raise Failure(
            f"{where} holds tests changed since make-tests wrote them: {listing(changed)}; " "remake them with --force"
        )
    return intact, intact | changed
