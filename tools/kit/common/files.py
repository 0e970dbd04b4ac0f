"""Folders and files of the tools: locks, digests, folders made, links."""

import fcntl
import hashlib
import os
import shutil
import tempfile
from kit.common.failure import Failure
from kit.common.output import shown


def lock_folder(path: str, shared: bool = False) -> int:
    """Locks the folder for this process (flock, released at exit), so that a second run on it
    stops at once; shared for a run that only reads it. Returns the descriptor."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    except OSError as problem:
        raise Failure(f"cannot open the folder {shown(path)}: {problem.strerror}")
    try:
        fcntl.flock(fd, (fcntl.LOCK_SH if shared else fcntl.LOCK_EX) | fcntl.LOCK_NB)
    except BlockingIOError:
        os.close(fd)
        raise Failure(f"{shown(path)} is in use by another run; try again once it has ended")
    try:
        same = os.path.samestat(os.fstat(fd), os.stat(path))
    except OSError:
        same = False
    if not same:
        raise Failure(f"{shown(path)} was moved or removed while being opened")
    return fd


def file_digest(path: str) -> tuple[int, str]:
    """(size, sha-256 hex) of a file."""
    digest, size = hashlib.sha256(), 0
    with open(path, "rb") as source:
        while block := source.read(1 << 20):
            digest.update(block)
            size += len(block)
    return size, digest.hexdigest()


def make_folder(folder: str) -> list[str]:
    """Makes folder and its missing parents; returns the ones made, deepest first."""
    if os.path.lexists(folder) and not os.path.isdir(folder):
        raise Failure(f"{shown(folder)} is not a folder")
    made, path = [], os.path.abspath(folder)
    while not os.path.lexists(path):
        made.append(path)
        path = os.path.dirname(path)
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as problem:
        raise Failure(f"cannot make the folder {shown(folder)}: {problem.strerror}")
    return made


def link_or_copy(source: str, target: str) -> None:
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


def replace_file(path: str, text: str, mode: int) -> None:
    """path holds text, replaced whole: written to a temporary file beside it, renamed over it, so a
    reader sees the old file or the new one and never a part. Raises OSError."""
    folder = os.path.dirname(os.path.abspath(path))
    prefix = "." + os.path.basename(path) + "."
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", dir=folder, prefix=prefix, delete=False) as out:
        temporary = out.name
        try:
            out.write(text)
        except BaseException:
            out.close()
            os.remove(temporary)
            raise
    os.chmod(temporary, mode)
    os.replace(temporary, path)


def path_problem(base: str, path: str, what: str = "file", where: str = "the script's folder") -> str | None:
    """Why a line's PATH cannot name a file (what it must be) of the folder base (as where names
    it), or None: it must be relative, with no "..", and lead to a regular file inside base,
    symlinks resolved. A `file` line's PATH, and a `gen` line's PROGRAM."""
    if os.path.isabs(path):
        return f"{path} is an absolute path; name a {what} of {where} relative to it"
    if ".." in path.split("/"):
        return f'{path} holds "..", which may lead out of {where}; name a {what} inside it'
    root = os.path.realpath(base)
    resolved = os.path.realpath(os.path.join(base, path))
    if os.path.commonpath([root, resolved]) != root:
        return f"{path} leads out of {where} (a symbolic link); name a {what} inside it"
    if not os.path.isfile(resolved):
        return f"{path} is not a {what} of {where}" if not os.path.exists(resolved) else f"{path} is not a {what}"
    return None
