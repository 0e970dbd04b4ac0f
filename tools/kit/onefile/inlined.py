"""One-file sources of the kit's programs: the project's own files concatenated in include order.

A program's main file is followed through its `#include "folder/file.h"` lines: each project
header comes once, after the headers it includes, then the .cpp file beside each header reached
(stream/streamWriter.h -> stream/streamWriter.cpp), each after the headers it reaches, then main.
A file's text is copied as it stands, its include guard too; only its project includes leave it,
since their files come before it. "testlib.h", the one include found by name alone, stays an
include, and so do the standard library's <...> includes, so that the file builds with a genuine
testlib.h.

This needs no parse of the code, because no file keeps state at file scope and every helper sits
in its folder's namespace: helpers of the same name in two files of one folder would clash in the
one-file build, which builds warning-free in CI.
"""
import os

from kit import PROJECT_ROOT

# The one-file sources and the main file each is made from.
PROGRAMS = {
    "generator-single.cpp": "generator/main.cpp",
    "solver-single.cpp": "solver/main.cpp",
    "validator-single.cpp": "validator/main.cpp",
    "visualizer-single.cpp": "visualizer/main.cpp",
    "shapes-single.cpp": "shapes/main.cpp",
}

LIBRARY_HEADER = "testlib.h"


class SourceError(Exception):
    pass


def _read(root: str, relative: str) -> list[str]:
    try:
        with open(os.path.join(root, relative), encoding="utf-8") as source:
            return source.read().splitlines()
    except OSError as problem:
        raise SourceError(f"cannot read {relative}: {problem.strerror}")


def included(line: str) -> tuple[str, str] | None:
    """The bracket ('<' or '"') and the name of an #include directive, None for any other line."""
    text = line.strip()
    if not text.startswith("#"):
        return None
    text = text[1:].lstrip()
    if not text.startswith("include"):
        return None
    text = text[len("include") :].lstrip()
    closing = {"<": ">", '"': '"'}.get(text[:1])
    end = text.find(closing, 1) if closing else -1
    return (text[0], text[1:end]) if end > 0 else None


class _Joiner:
    """Collects each file after the project files it includes."""

    def __init__(self, root: str) -> None:
        self.root = root
        self.seen: set[str] = set()
        self.blocks: list[list[str]] = []
        self.pending_sources: list[str] = []  # .cpp files beside the headers reached, in the order reached

    def own_lines(self, relative: str, lines: list[str]) -> list[str]:
        """The file's lines less its project includes, whose files are joined first."""
        out: list[str] = []
        for number, line in enumerate(lines, 1):
            directive = included(line)
            if directive is None or directive[0] == "<" or directive[1] == LIBRARY_HEADER:
                out.append(line)
            elif "/" in directive[1] and os.path.isfile(os.path.join(self.root, directive[1])):
                self.header(directive[1])
            else:
                raise SourceError(
                    f'{relative}:{number}: "{directive[1]}" is neither "{LIBRARY_HEADER}" nor a file named '
                    f"from the project root"
                )
        return out

    def add_block(self, relative: str) -> None:
        self.seen.add(relative)
        self.blocks.append([f"// ---- {relative}", *_trimmed(self.own_lines(relative, _read(self.root, relative)))])

    def header(self, relative: str) -> None:
        if relative in self.seen:
            return
        self.add_block(relative)
        beside = os.path.splitext(relative)[0] + ".cpp"
        if os.path.isfile(os.path.join(self.root, beside)) and beside not in self.pending_sources:
            self.pending_sources.append(beside)


def _trimmed(lines: list[str]) -> list[str]:
    """Without blank lines at either end, and one blank line after: where a project include
    stood between blank lines, two blank lines become one."""
    out: list[str] = []
    for line in lines:
        if line.strip() or (out and out[-1].strip()):
            out.append(line)
    while out and not out[-1].strip():
        out.pop()
    return [*out, ""]


def _platform_headers(blocks: list[list[str]]) -> list[str]:
    """The <name.h> includes: the kit takes the standard library's headers in their C++ names
    (<cstring>), so a name in .h is a platform's own header, included behind an #if for it."""
    names = {directive[1] for block in blocks for directive in map(included, block) if directive}
    return sorted(name for name in names if name.endswith(".h") and name != LIBRARY_HEADER)


def one_file(root: str, main: str, output_name: str) -> str:
    """The text of the one-file source of the program whose main file is `main`: the headers it
    reaches, each after those it includes, then their .cpp files, then main itself."""
    joiner = _Joiner(root)
    main_lines = joiner.own_lines(main, _read(root, main))
    joiner.seen.add(main)
    # A .cpp file may reach further headers, and those their own .cpp files.
    done = 0
    while done < len(joiner.pending_sources):
        if joiner.pending_sources[done] not in joiner.seen:
            joiner.add_block(joiner.pending_sources[done])
        done += 1
    joiner.blocks.append([f"// ---- {main}", *_trimmed(main_lines)])
    # What the file includes, said from what the joining kept, so that the comment stays true.
    library = any(directive == ('"', LIBRARY_HEADER) for block in joiner.blocks for directive in map(included, block))
    includes = f'the standard library and "{LIBRARY_HEADER}"' if library else "the standard library"
    system = _platform_headers(joiner.blocks)
    banner = [
        f"// {output_name}: made by the kit's tools (tools/kit/onefile/inlined.py) from {main}",
        "// and the project files it includes, each once; do not edit it, edit those files.",
        f"// It includes only {includes}"
        + (f", and where a platform has them {', '.join(f'<{name}>' for name in system)}." if system else "."),
        "",
    ]
    lines = [*banner, *(line for block in joiner.blocks for line in block)]
    return "\n".join(lines).rstrip("\n") + "\n"


def one_file_sources() -> dict[str, str]:
    """The text of every one-file source, by file name."""
    return {name: one_file(PROJECT_ROOT, main, name) for name, main in PROGRAMS.items()}
