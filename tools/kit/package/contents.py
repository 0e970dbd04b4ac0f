"""A package's files as written: text with line feeds and a final one, fixed modes, trees copied
without dot files and links, and the file list in a fixed order."""
from __future__ import annotations

import os
import re
from typing import Mapping

from kit.common.yamlfiles import Value
from kit.problem.mathnumbers import substitute_in_math
from kit.problem.statementskeleton import SKELETON_COMMENT


def text_with_final_line_feed(data: bytes) -> bytes:
    """Text with line feeds only and one at its end, as the format asks; other data as it is."""
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return data
    if b"\0" in data:
        return data
    data = data.replace(b"\r\n", b"\n")
    return data if not data or data.endswith(b"\n") else data + b"\n"


def write_file(path: str, data: bytes, executable: bool = False) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    os.chmod(path, 0o755 if executable else 0o644)


def submission_files(folder: str) -> list[str]:
    """The submissions a tree holds, as paths inside it: no dot files, no links."""
    found = []
    for top, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for file in sorted(files):
            path = os.path.join(top, file)
            if not file.startswith(".") and not os.path.islink(path) and os.path.isfile(path):
                found.append(os.path.relpath(path, folder))
    return found


def copy_tree(source: str, target: str, left_out: frozenset[str] = frozenset()) -> None:
    """The tree's files but dot files, links and left_out (paths inside it), text given its final line feed."""
    for file in submission_files(source):
        if file in left_out:
            continue
        with open(os.path.join(source, file), "rb") as data:
            write_file(os.path.join(target, file), text_with_final_line_feed(data.read()))


def without_skeleton_note(markdown: str) -> str:
    """The Markdown without new-problem's note to the setter (an HTML comment, and the line ends
    after it): it is for the setter, not for contestants."""
    return re.sub(re.escape(SKELETON_COMMENT) + r".*?-->\n*", "", markdown, count=1, flags=re.DOTALL)


def statement_files(source: str, constants: Mapping[str, Value]) -> dict[str, bytes]:
    """The statement folder's files as copy_tree copies them, the constants' values written into
    each Markdown file (in math as judges set numbers): not every judge replaces the constant
    sequences itself."""
    files = {}
    for file in submission_files(source):
        with open(os.path.join(source, file), "rb") as data:
            content = text_with_final_line_feed(data.read())
        if file.endswith(".md"):
            text = without_skeleton_note(content.decode("utf-8", "surrogateescape"))
            content = substitute_in_math(text, constants).encode("utf-8", "surrogateescape")
        files[file.replace(os.sep, "/")] = content
    return files


def package_files(package: str) -> list[str]:
    """Every file of the package, as its path inside it, in a fixed order."""
    files = []
    for folder, dirs, names in os.walk(package):
        dirs.sort()
        for file in sorted(names):
            files.append(os.path.relpath(os.path.join(folder, file), package).replace(os.sep, "/"))
    return sorted(files)
