"""tools/kit's module index (its __init__'s docstring) names every module under its sub-package, in
the order of the layers; a module imports only from its own layer and those before it, and no module
imports a command's module."""

from __future__ import annotations

import ast
import re
from pathlib import Path

import kit
from kitmodules import TOOLS

KIT = Path(TOOLS) / "kit"
# The commands' own modules: each is imported by its command in tools/ alone.
COMMANDS = {"testset.maketests", "judging.runsolutions", "judging.stress", "problem.newproblem"}
COMMANDS |= {"onefile.singlesources", "package.makepackage", "mutants.command"}


def layers() -> list[tuple[str, str]]:
    """(sub-package, the text of its entry) in the index's order."""
    doc = kit.__doc__ or ""
    return re.findall(r"^- (\w+)[:,]((?:.|\n  )*)", doc, re.M)


def modules() -> dict[str, Path]:
    return {f"{path.parent.name}.{path.stem}": path for path in sorted(KIT.glob("*/*.py")) if path.stem != "__init__"}


def test_the_index_names_every_module_under_its_layer() -> None:
    entries = dict(layers())
    assert sorted(entries) == sorted({name.split(".")[0] for name in modules()})
    for name in modules():
        layer, module = name.split(".")
        assert re.search(rf"\b{module}\b", entries[layer]), f"kit/__init__.py does not name {name}"


def test_imports_run_down_the_layers() -> None:
    order = [layer for layer, _ in layers()]
    for name, path in modules().items():
        own = order.index(name.split(".")[0])
        for node in ast.walk(ast.parse(path.read_text())):
            if isinstance(node, ast.ImportFrom) and node.module and node.module.startswith("kit."):
                parts = node.module.split(".")
                targets = [".".join(parts[1:3])] if len(parts) > 2 else [f"{parts[1]}.{n.name}" for n in node.names]
                for target in targets:
                    assert order.index(target.split(".")[0]) <= own, f"{name} imports {target}, a later layer"
                    assert target not in COMMANDS, f"{name} imports the command module {target}"
