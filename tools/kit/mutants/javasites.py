"""The mutation sites of a Java source, from javac's own parse tree: JavaSites.java beside this
module walks it (the JDK's compiler tree API, run as a source file by the JDK's java) and names
each site's range and replacement."""

from __future__ import annotations

import os

from kit.mutants import adapter
from kit.mutants.mutation import FAMILIES, Mutation, numbered

HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "JavaSites.java")
# The operator's own position is javac's tree's, which the tree API keeps in javac's own classes.
EXPORTS = "--add-exports=jdk.compiler/com.sun.tools.javac.tree=ALL-UNNAMED"
SECONDS = 120.0  # a parse of one source, the JVM's start and the helper's compile among it


class SourceError(ValueError):
    """The source does not parse as Java (or the JDK cannot run the helper)."""


def _unescaped(text: str) -> str:
    out, at = [], 0
    while at < len(text):
        if text[at] == "\\" and at + 1 < len(text):
            out.append({"n": "\n", "r": "\r"}.get(text[at + 1], text[at + 1]))
            at += 2
        else:
            out.append(text[at])
            at += 1
    return "".join(out)


def _byte_offsets(text: str) -> list[int]:
    """The byte offset in UTF-8 of each UTF-16 offset of text (as Java counts characters)."""
    offsets = [0]
    for character in text:
        size = len(character.encode("utf-8"))
        offsets += [offsets[-1] + size] * (2 if ord(character) > 0xFFFF else 1)
    return offsets


def mutations(source: bytes) -> list[Mutation]:
    """Every mutation of a Java source, numbered. Raises SourceError."""
    finished = adapter.run_kit_program([adapter.java(), EXPORTS, HELPER], source, SECONDS)
    if finished is None or finished.returncode != 0:
        why = (
            finished.err.decode(errors="replace").strip().splitlines()[-1:]
            if finished
            else ["the JDK's java is missing"]
        )
        raise SourceError(f"javac cannot parse it: {why[0] if why else 'no reason given'}")
    offsets = _byte_offsets(source.decode("utf-8", errors="replace"))
    found = []
    for line in (finished.out or b"").decode("utf-8").splitlines():
        place, _, replacement = line.partition("\t")
        start, end, family = place.split(" ", 2)
        if family in FAMILIES:
            found.append(Mutation(offsets[int(start)], offsets[int(end)], _unescaped(replacement).encode(), family))
    return numbered(found, source)
