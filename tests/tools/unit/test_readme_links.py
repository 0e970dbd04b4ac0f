"""The project's Markdown pages link to each other by relative paths: each must name a file or folder
of the repository, and each #anchor a heading of the page it leads to (as GitHub makes anchors)."""

from __future__ import annotations

import os
import re
from pathlib import Path

import pytest

from kitmodules import TOOLS

PROJECT = Path(os.path.dirname(TOOLS))
LINK = re.compile(r"\]\(([^)\s]+)\)")


def pages() -> list[Path]:
    """Every Markdown page of the sources: none under a build folder or a hidden one."""
    found = []
    for path in PROJECT.rglob("*.md"):
        parts = path.relative_to(PROJECT).parts[:-1]
        if not any(part.startswith((".", "build")) for part in parts):
            found.append(path)
    return sorted(found)


def anchors(page: Path) -> set[str]:
    """The anchors of a page's headings: lowercase, punctuation dropped, spaces as hyphens."""
    names = set()
    for line in page.read_text(encoding="utf-8").splitlines():
        if line.startswith("#"):
            title = re.sub(r"[^\w\- ]", "", line.lstrip("#").strip().lower())
            names.add(title.replace(" ", "-"))
    return names


def links(page: Path) -> list[str]:
    """The page's links outside code: indented blocks and code spans show commands, not links."""
    text = "\n".join(line for line in page.read_text(encoding="utf-8").splitlines() if not line.startswith("    "))
    text = re.sub(r"`[^`]*`", "", text)
    return [target for target in LINK.findall(text) if not re.match(r"[a-z]+:", target)]


def test_the_pages_are_found() -> None:
    assert PROJECT / "README.md" in pages() and PROJECT / "tools" / "README.md" in pages()


def test_anchors_follow_the_headings() -> None:
    page = PROJECT / "stream" / "README.md"
    assert "the-streams-limits" in anchors(page)


@pytest.mark.parametrize("page", pages(), ids=lambda page: str(page.relative_to(PROJECT)))
def test_every_relative_link_resolves(page: Path) -> None:
    broken = []
    for target in links(page):
        name, _, anchor = target.partition("#")
        destination = (page.parent / name) if name else page
        if not destination.exists():
            broken.append(f"{target}: no such file")
        elif anchor:
            heading_page = destination / "README.md" if destination.is_dir() else destination
            if anchor not in anchors(heading_page):
                broken.append(f"{target}: no such heading")
    assert not broken, broken
