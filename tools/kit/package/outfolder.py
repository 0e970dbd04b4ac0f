"""OUT and OUT.zip: the marker of what this tool wrote, the refusal to replace anything else, the
zip with fixed bytes, and the swap of the new package into place."""
from __future__ import annotations

import contextlib
import json
import os
import shutil
import struct
import zipfile
from typing import IO, Any

from kit.common import signals
from kit.common.ownedfolder import swap_in
from kit.common.files import file_digest, link_or_copy
from kit.common.packageformat import LARGE_FILE_MIB, MIB
from kit.common.output import USAGE, shown
from kit.common.failure import Failure, warning
from kit.package.contents import package_files, write_file
from kit.package.record import Details, Digest, Earlier

# What this tool wrote as OUT, so that its next run may replace it: beside OUT, not in it, since a
# legacy reader refuses a dot file in a package. A kit before kept it in OUT/ as MARKER.
MARKER = ".make-package"


def marker_path(out: str) -> str:
    return os.path.join(os.path.dirname(os.path.abspath(out)), f".{os.path.basename(out)}{MARKER}")


ZIP_COMMENT = b"written by tools/make-package"
ZIP_TIME = (1980, 1, 1, 0, 0, 0)
LOCAL_HEADER = 30  # bytes of a zip entry's local header before its name and extra field


def folder_identity(folder: str) -> list[int]:
    """What names the folder itself, also after a rename: a marker beside OUT belongs to that OUT only."""
    info = os.stat(folder)
    return [info.st_dev, info.st_ino]


def read_earlier(out: str) -> Earlier:
    """The marker's record of the package at out (empty where none can be read)."""
    try:
        return Earlier.from_json(read_marker(out)) if os.path.isdir(out) else Earlier()
    except (OSError, ValueError):
        return Earlier()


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
    present = [file for file in package_files(out) if file != MARKER]
    foreign = [file for file in present if list(file_digest(os.path.join(out, file))) != written.get(file)]
    if written and present and len(foreign) == len(present):
        # Not one file as the marker lists it: a new folder that got a removed package's inode.
        raise ValueError("the marker of another folder")
    return foreign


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


def _entry_of(package: str, file: str) -> tuple[zipfile.ZipInfo, bool]:
    """The archive's entry for a package file, with fixed time and permissions, and whether it
    needs the zip64 extension (as ZipFile.open(entry, "w") decides it)."""
    path = os.path.join(package, file)
    entry = zipfile.ZipInfo(file, ZIP_TIME)
    entry.create_system = 3
    entry.compress_type = zipfile.ZIP_DEFLATED
    entry.external_attr = (0o100755 if os.stat(path).st_mode & 0o100 else 0o100644) << 16
    entry.file_size = os.path.getsize(path)
    return entry, entry.file_size >= zipfile.ZIP64_LIMIT


def _copy_entry(
    out: zipfile.ZipFile, entry: zipfile.ZipInfo, zip64: bool, earlier: IO[bytes], was: zipfile.ZipInfo
) -> None:
    """Writes entry with the earlier archive's compressed bytes of the same file: the local header
    and data that ZipFile.open(entry, "w") writes for it, without compressing it again (the
    zipfile module has no call for this, so its list of entries is kept here as it keeps it)."""
    earlier.seek(was.header_offset)
    name_length, extra_length = struct.unpack("<HH", earlier.read(LOCAL_HEADER)[26:LOCAL_HEADER])
    earlier.seek(was.header_offset + LOCAL_HEADER + name_length + extra_length)
    entry.CRC, entry.compress_size, entry.flag_bits = was.CRC, was.compress_size, 0
    assert out.fp is not None
    entry.header_offset = out.fp.tell()
    out.fp.write(entry.FileHeader(zip64))
    left = was.compress_size
    while left:
        block = earlier.read(min(left, 1 << 20))
        if not block:
            raise OSError(f"the earlier archive ends inside {was.filename}")
        out.fp.write(block)
        left -= len(block)
    out.start_dir = out.fp.tell()
    out.filelist.append(entry)
    out.NameToInfo[entry.filename] = entry
    out._didModify = True  # type: ignore[attr-defined]


def write_zip(package: str, archive: str, earlier: str | None = None, unchanged: set[str] | None = None) -> None:
    """The package's files at the archive's root, with fixed times, order and permissions, so that
    the same package always gives the same bytes. A file in unchanged, which the earlier archive
    holds as it is now, keeps that archive's compressed bytes: a rerun beside a large test does
    not compress it again, and writes the same bytes as a fresh run."""
    with contextlib.ExitStack() as stack:
        out = stack.enter_context(zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=6))
        entries: dict[str, zipfile.ZipInfo] = {}
        if earlier is not None and unchanged:
            old_zip = stack.enter_context(zipfile.ZipFile(earlier))
            entries = {info.filename: info for info in old_zip.infolist()}
            raw = stack.enter_context(open(earlier, "rb"))
        for file in package_files(package):
            if file == MARKER:
                continue
            entry, zip64 = _entry_of(package, file)
            was = entries.get(file) if file in (unchanged or ()) else None
            if was is not None and was.compress_type == zipfile.ZIP_DEFLATED and was.file_size == entry.file_size:
                _copy_entry(out, entry, zip64, raw, was)
                continue
            with open(os.path.join(package, file), "rb") as data, out.open(entry, "w", force_zip64=zip64) as dst:
                shutil.copyfileobj(data, dst, 1 << 20)
        out.comment = ZIP_COMMENT


def place_zip(package: str, digests: dict[str, Digest], old: Earlier, archive: str, part: str) -> bool:
    """Writes the archive at part; the earlier one, when its package had the same files (the same
    files give the same bytes), is linked there instead, and otherwise lends its compressed
    entries of the files that have not changed. Returns whether it was reused whole."""
    files = {file: list(digest) for file, digest in digests.items()}
    try:
        intact = bool(old.zip) and list(file_digest(archive)) == old.zip
    except OSError:
        intact = False
    if intact and old.files == files:
        try:
            link_or_copy(archive, part)
            return True
        except OSError:
            pass
    unchanged = {file for file, digest in files.items() if intact and old.files.get(file) == digest}
    try:
        write_zip(package, part, archive if unchanged else None, unchanged)
    except (zipfile.BadZipFile, OSError):
        write_zip(package, part)  # the earlier archive cannot lend its entries: compress afresh
    return False


def write_marker(marker_file: str, package: str, zip_digest: Digest, details: Details) -> None:
    entries = ",\n".join(
        f"  {json.dumps(file)}: {json.dumps(list(digest))}" for file, digest in details.digests.items()
    )
    pictures = ",\n".join(f"  {json.dumps(path)}: {json.dumps(key)}" for path, key in details.pictures.items())
    validated = ",\n".join(f"  {json.dumps(key)}" for key in details.validated)
    limit = details.time_limit.to_json() if details.time_limit is not None else None
    marker = (
        '{"written by": "tools/make-package; its next run replaces this folder",\n'
        f' "folder": {json.dumps(folder_identity(package))},\n'
        f' "files": {{\n{entries}}},\n "zip": {json.dumps(list(zip_digest))},\n'
        f' "pictures": {{\n{pictures}}},\n "validated": [\n{validated}],\n'
        f' "time limit": {json.dumps(limit)},\n'
        f' "statement": {json.dumps(details.statement)}}}\n'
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
