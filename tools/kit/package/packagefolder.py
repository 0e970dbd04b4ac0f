"""OUT and OUT.zip: the marker of what this tool wrote, the refusal to replace anything else, the
zip with fixed bytes, and the swap of the new package into place."""
from __future__ import annotations

import json
import os
import shutil
import zipfile
from typing import Any

from kit.common import signals
from kit.common.ownedfolder import swap_in
from kit.common.files import file_digest, link_or_copy
from kit.common.packageformat import LARGE_FILE_MIB, MIB
from kit.common.output import USAGE, shown
from kit.common.failure import Failure, warning
from kit.package.packagefiles import package_files, write_file

# What this tool wrote as OUT, so that its next run may replace it: beside OUT, not in it, since a
# legacy reader refuses a dot file in a package. A kit before kept it in OUT/ as MARKER.
MARKER = ".make-package"


def marker_path(out: str) -> str:
    return os.path.join(os.path.dirname(os.path.abspath(out)), f".{os.path.basename(out)}{MARKER}")


ZIP_COMMENT = b"written by tools/make-package"
ZIP_TIME = (1980, 1, 1, 0, 0, 0)


def folder_identity(folder: str) -> list[int]:
    """What names the folder itself, also after a rename: a marker beside OUT belongs to that OUT only."""
    info = os.stat(folder)
    return [info.st_dev, info.st_ino]


def read_marker(out: str) -> dict[str, Any]:
    path = marker_path(out)
    beside = os.path.isfile(path) or not os.path.isfile(os.path.join(out, MARKER))
    with open(path if beside else os.path.join(out, MARKER), encoding="utf-8") as marker:
        data = json.load(marker)
    if not isinstance(data, dict) or not isinstance(data.get("files"), dict):
        raise ValueError("not a marker")
    if beside and data.get("folder") != folder_identity(out):
        raise ValueError("the marker of another folder")  # one left by a package since removed
    return data


def foreign_files(out: str) -> list[str]:
    """The files in OUT that the marker does not list as written there, as they are."""
    written = read_marker(out)["files"]
    return [
        file
        for file in package_files(out)
        if file != MARKER and list(file_digest(os.path.join(out, file))) != written.get(file)
    ]


def owned_or_absent(out: str, archive: str) -> None:
    """Refuses to replace anything but this tool's own earlier package, as it wrote it."""
    if os.path.lexists(out):
        try:
            foreign = foreign_files(out) if os.path.isdir(out) and not os.path.islink(out) else None
        except (OSError, ValueError, KeyError, TypeError):
            foreign = None
        if foreign is None:
            raise Failure(f"{out} exists and is not a package that make-package wrote; not replacing it", USAGE)
        if foreign:
            named = ", ".join(shown(file) for file in foreign[:5]) + (", ..." if len(foreign) > 5 else "")
            raise Failure(
                f"{out} holds files that make-package did not write or that were changed since: {named}; "
                f"not replacing it",
                USAGE,
            )
    if os.path.lexists(archive):
        try:
            with zipfile.ZipFile(archive) as old:
                ours = old.comment == ZIP_COMMENT and not os.path.islink(archive)
        except (OSError, zipfile.BadZipFile):
            ours = False
        if not ours:
            raise Failure(f"{archive} exists and is not a package that make-package wrote; not replacing it", USAGE)


def write_zip(package: str, archive: str) -> None:
    """The package's files at the archive's root, with fixed times, order and permissions, so that
    the same package always gives the same bytes."""
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as out:
        for file in package_files(package):
            if file == MARKER:
                continue
            path = os.path.join(package, file)
            entry = zipfile.ZipInfo(file, ZIP_TIME)
            entry.create_system = 3
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = (0o100755 if os.stat(path).st_mode & 0o100 else 0o100644) << 16
            size = os.path.getsize(path)
            entry.file_size = size
            with open(path, "rb") as data, out.open(entry, "w", force_zip64=size >= zipfile.ZIP64_LIMIT) as dst:
                shutil.copyfileobj(data, dst, 1 << 20)
        out.comment = ZIP_COMMENT


def place_zip(package: str, digests: dict[str, Any], old: dict[str, Any], archive: str, part: str) -> bool:
    """Writes the archive at part; the earlier one, when its package had the same files (the same
    files give the same bytes), is linked there instead. Returns whether it was reused."""
    if old.get("files") == {file: list(digest) for file, digest in digests.items()} and old.get("zip"):
        try:
            if list(file_digest(archive)) == old["zip"]:
                link_or_copy(archive, part)
                return True
        except OSError:
            pass
    write_zip(package, part)
    return False


def write_marker(
    marker_file: str, package: str, digests: dict[str, Any], zip_digest: tuple[int, str], details: dict[str, Any]
) -> None:
    entries = ",\n".join(f"  {json.dumps(file)}: {json.dumps(list(digest))}" for file, digest in digests.items())
    pictures = ",\n".join(f"  {json.dumps(path)}: {json.dumps(key)}" for path, key in details["pictures"].items())
    validated = ",\n".join(f"  {json.dumps(key)}" for key in details["validated"])
    marker = (
        '{"written by": "tools/make-package; its next run replaces this folder",\n'
        f' "folder": {json.dumps(folder_identity(package))},\n'
        f' "files": {{\n{entries}}},\n "zip": {json.dumps(list(zip_digest))},\n'
        f' "pictures": {{\n{pictures}}},\n "validated": [\n{validated}],\n'
        f' "time limit": {json.dumps(details.get("time limit"))},\n'
        f' "statement": {json.dumps(details.get("statement"))}}}\n'
    )
    write_file(marker_file, marker.encode())


def warn_large(package: str) -> None:
    for file in package_files(package):
        size = os.path.getsize(os.path.join(package, file))
        if size > LARGE_FILE_MIB * MIB:
            warning(f"{file} is {size / MIB:.0f} MiB; the format recommends no file over {LARGE_FILE_MIB} MiB")


def swap_into_place(package: str, archive_part: str, marker: str, out: str, archive: str) -> None:
    """Puts the new package, its zip and its marker where the old ones were. Signals wait until
    the names are settled and are then ignored: the work is done."""
    swap_in(package, out, [(archive_part, archive), (marker, marker_path(out))], then=signals.settled)
