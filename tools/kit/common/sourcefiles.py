"""Files from a submissions tree, which may come from anyone: only regular files under a size
bound are taken, by every tool, and read without following a link.

A symbolic link (to a file or a folder), a device, a FIFO or a socket is refused with its path and
why before anything is read or copied, and so is a file over the bound (SOURCE_LIMIT_MIB, raised
by --source-limit): a link could show a host file in a compile error, a FIFO hang the tool, a
sparse file of gigabytes fill /tmp.
"""

from __future__ import annotations

import argparse
import os
import stat
from typing import Sequence

from kit.common.failure import Failure
from kit.common.output import shown
from kit.common.packageformat import MIB

SOURCE_LIMIT_MIB = 10
SOURCE_LIMIT_BYTES = SOURCE_LIMIT_MIB * MIB
SUBMISSIONS = "submissions"
COPY_BLOCK = 1 << 20
_KINDS = (
    (stat.S_ISLNK, "a symbolic link"),
    (stat.S_ISCHR, "a character device"),
    (stat.S_ISBLK, "a block device"),
    (stat.S_ISFIFO, "a FIFO"),
    (stat.S_ISSOCK, "a socket"),
)


class SourceRefused(OSError):
    pass


def add_option(options: argparse.ArgumentParser) -> None:
    options.add_argument(
        "--source-limit",
        type=int,
        default=SOURCE_LIMIT_MIB,
        metavar="MIB",
        help=f"the largest submission file taken, in MiB (default {SOURCE_LIMIT_MIB})",
    )


def limit_bytes(options: argparse.Namespace) -> int:
    return max(int(getattr(options, "source_limit", SOURCE_LIMIT_MIB)), 0) * MIB


def _why(found: os.stat_result, limit: int) -> str | None:
    """Why a file of these facts is refused, or None."""
    kind = next((words for test, words in _KINDS if test(found.st_mode)), None)
    if kind is not None:
        return f"is {kind}; only regular files are taken"
    if stat.S_ISDIR(found.st_mode):
        return "is a folder"
    if found.st_size > limit:
        return (
            f"is {found.st_size / MIB:.1f} MiB, over the {limit // MIB} MiB a source may be (--source-limit raises it)"
        )
    return None


def _tree_of(path: str) -> str | None:
    """The submissions folder that path lies in, if any."""
    folder = os.path.dirname(os.path.abspath(path))
    while os.path.dirname(folder) != folder:
        if os.path.basename(folder) == SUBMISSIONS:
            return folder
        folder = os.path.dirname(folder)
    return None


def refusal(path: str, limit: int) -> str | None:
    """Why the file at path is not taken as a source, or None: it, or a folder between it and its
    submissions tree, is no regular file or folder, or it is over limit bytes."""
    full = os.path.abspath(path)
    tree = _tree_of(full)
    if tree is not None:
        for folder in [tree, *_folders_between(tree, full)]:
            try:
                if stat.S_ISLNK(os.lstat(folder).st_mode):
                    return f"lies in {shown(folder)}, which is a symbolic link; only regular files are taken"
            except FileNotFoundError:
                return None
            except OSError as problem:
                return f"cannot be read: {problem.strerror}"
    try:
        return _why(os.lstat(full), limit)
    except FileNotFoundError:
        return None  # no such file: the tool's own message says so
    except OSError as problem:
        return f"cannot be read: {problem.strerror}"


def _folders_between(tree: str, path: str) -> list[str]:
    parts = os.path.relpath(os.path.dirname(path), tree).split(os.sep)
    return [os.path.join(tree, *parts[: index + 1]) for index in range(len(parts)) if parts[: index + 1] != ["."]]


def check_files(paths: Sequence[str], limit: int) -> None:
    """A usage failure naming every file of paths that is refused, and why."""
    refused = [f"{shown(path)} {why}" for path in paths if (why := refusal(path, limit)) is not None]
    if refused:
        raise Failure("\n".join(refused))


def refused_in_tree(tree: str, limit: int) -> list[str]:
    """The entries of a submissions tree that are refused (dot files aside), with why, in name order."""
    refused = []
    for where, folders, files in os.walk(tree):
        folders.sort()
        for name in [*folders, *sorted(files)]:
            if name.startswith("."):
                continue
            path = os.path.join(where, name)
            try:
                found = os.lstat(path)
            except OSError as problem:
                refused.append(f"{shown(path)} cannot be read: {problem.strerror}")
                continue
            why = None if stat.S_ISDIR(found.st_mode) else _why(found, limit)
            if why is not None:
                refused.append(f"{shown(path)} {why}")
        folders[:] = [name for name in folders if not name.startswith(".")]
    return refused


def check_tree(tree: str, limit: int) -> None:
    """A usage failure naming every entry of the tree that is refused, and why."""
    if os.path.islink(tree):
        raise Failure(f"{shown(tree)} is a symbolic link; only regular files and folders are taken")
    refused = refused_in_tree(tree, limit)
    if refused:
        raise Failure("\n".join(refused))


def open_source(path: str, limit: int) -> int:
    """The source opened for reading without following a link, and only once it is known to be a
    regular file within limit (opening a device or a FIFO may act or hang); raises SourceRefused or
    OSError."""
    place = os.open(path, os.O_PATH | os.O_NOFOLLOW | os.O_CLOEXEC)
    try:
        why = _why(os.fstat(place), limit)
        if why is not None:
            raise SourceRefused(f"{path} {why}")
        return os.open(f"/proc/self/fd/{place}", os.O_RDONLY | os.O_CLOEXEC)  # the same file, checked
    finally:
        os.close(place)


def copy_source(path: str, target: str, limit: int) -> None:
    """The source copied to a new file target, a block at a time and at most limit bytes (a file
    that grows past it while copied is refused); raises SourceRefused or OSError."""
    source = open_source(path, limit)
    try:
        out = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
        try:
            copied = 0
            while block := os.read(source, COPY_BLOCK):
                copied += len(block)
                if copied > limit:
                    raise SourceRefused(f"{path} grew over {limit // MIB} MiB while it was copied")
                view = memoryview(block)
                while view:
                    view = view[os.write(out, view) :]
        finally:
            os.close(out)
    finally:
        os.close(source)
