"""An output folder a tool writes whole or not at all, and never a file in it that the tool did not write.

The tool checks first that the folder is absent, empty or its own (by the marker it leaves there:
make-package's .make-package, stress's .written-by-stress, make-tests' manifest); then it writes the
new content in a staging folder beside it (one file system, so every move is a rename) and puts it in
place in one step that signals do not split. A folder is swapped whole (`stage_beside`, `swap_in`);
make-tests' folder, which it locks and where --force keeps other files, takes its files one by one
(`commit_files`).
"""

import os
import shutil
import tempfile
from typing import Callable, Iterable

from kit.common import signals


def stage_beside(folder: str, tool: str) -> str:
    """A new empty folder beside folder for its next content, named after both, with the
    permissions of an ordinary folder (mkdtemp's are private). Raises OSError."""
    parent = os.path.dirname(os.path.abspath(folder))
    staging = tempfile.mkdtemp(prefix=f".{os.path.basename(os.path.abspath(folder))}.{tool}.", dir=parent)
    umask = os.umask(0)
    os.umask(umask)
    os.chmod(staging, 0o777 & ~umask)
    return staging


def swap_in(
    staging: str, folder: str, beside: Iterable[tuple[str, str]] = (), then: Callable[[], None] | None = None
) -> None:
    """Puts staging where folder is, with the signals held: an earlier folder, which the caller has
    checked is the tool's own or empty, is moved aside and removed after. `beside` are further
    (staged file, its place) renames of the same step, and `then` runs inside it, once all is in
    place (what a signal's message must know, or signals.settled). Raises OSError, the folder as it
    was."""
    aside = None
    with signals.held_signals():
        if os.path.isdir(folder) and not os.path.islink(folder):
            aside = tempfile.mkdtemp(prefix=".earlier.", dir=os.path.dirname(os.path.abspath(folder)))
            os.rename(folder, os.path.join(aside, "earlier"))
        try:
            os.rename(staging, folder)
            try:
                for part, place in beside:
                    os.replace(part, place)
            except OSError:
                os.rename(folder, staging)  # the caller removes its staging folder
                raise
        except OSError:
            if aside is not None:
                os.rename(os.path.join(aside, "earlier"), folder)
                os.rmdir(aside)
            raise
        if then is not None:
            then()
    if aside is not None:
        shutil.rmtree(aside, ignore_errors=True)


def _remove_empty_parents(folder: str, name: str) -> None:
    """The folders between folder and the file name once held, each removed if it is left empty."""
    parent = os.path.dirname(name)
    while parent:
        try:
            os.rmdir(os.path.join(folder, parent))
        except OSError:
            return  # not empty, or gone
        parent = os.path.dirname(parent)


def commit_files(
    folder: str, staging: str, names: Iterable[str], removed: Iterable[str] = (), last: str | None = None
) -> None:
    """Moves the staged files (paths in staging) into folder and removes the `removed` ones
    (and the folders they leave empty), then moves `last`
    (a manifest, written last so that it only ever describes finished files), all with the
    signals held: a SIGINT or SIGTERM cannot split the change. Files and staging share one
    file system (staging inside or beside folder), so every move is a rename."""
    with signals.held_signals():
        for name in names:
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)  # a name may be a path
            os.replace(os.path.join(staging, name), os.path.join(folder, name))
        for name in removed:
            try:
                os.remove(os.path.join(folder, name))
            except FileNotFoundError:
                pass
            _remove_empty_parents(folder, name)
        if last:
            os.replace(os.path.join(staging, last), os.path.join(folder, last))
