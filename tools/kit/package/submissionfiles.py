"""The submissions a package ships, planned as files: the setter's tree (dot files and links left
out, text given its final line feed), and submissions.yaml with the kit's entries for the kit's
folders it does not name (the setter's comments and order kept)."""
from __future__ import annotations

import os

from kit.common import yamlfiles
from kit.common.failure import Failure, warning
from kit.common.output import USAGE
from kit.common.packageformat import CURRENT_LAYOUT, VERDICT_FOLDERS
from kit.judging.expectations import KIT_ENTRIES
from kit.package.contents import submission_files, text_with_final_line_feed
from kit.package.plan import File
from kit.package.source import Source

YAML = os.path.basename(CURRENT_LAYOUT.submissions_yaml or "")


def tree_files(tree: str, left_out: frozenset[str]) -> dict[str, File]:
    files = {}
    for path in submission_files(tree):
        if path not in left_out and path != YAML:
            with open(os.path.join(tree, path), "rb") as data:
                files[path.replace(os.sep, "/")] = File(text_with_final_line_feed(data.read()))
    return files


def expectations_file(source: Source, verdicts: list[str]) -> bytes | None:
    """submissions.yaml as shipped: the setter's, with the kit's entries of the folders it names not."""
    path = os.path.join(source.submissions, YAML)
    shown_path = f"{CURRENT_LAYOUT.submissions}/{YAML}"  # as the setter's folder names it
    stated: yamlfiles.Value = None
    text = None
    if os.path.isfile(path):
        try:
            text = yamlfiles.read_text(path, shown_path)
            stated = yamlfiles.load(text, shown_path)
        except yamlfiles.YamlError as problem:
            raise Failure(str(problem), USAGE)
    named = stated if isinstance(stated, dict) else {}
    extra: dict[str, yamlfiles.Value] = {
        verdict: KIT_ENTRIES[verdict] for verdict in verdicts if verdict in KIT_ENTRIES and verdict not in named
    }
    if not extra:
        if text is None:
            return None
        with open(path, "rb") as data:
            return text_with_final_line_feed(data.read())
    if text is None or stated is None:
        return yamlfiles.dump(extra).encode()
    if not isinstance(stated, dict):
        raise Failure(f"{shown_path}: expected a mapping of submissions to their rules", USAGE)
    document = yamlfiles.edit_load(text, shown_path)
    document.update(extra)
    return yamlfiles.edit_dump(document).encode()


def plan_submissions(
    source: Source, solver: bytes, left_out: frozenset[str] = frozenset()
) -> tuple[dict[str, File], bytes | None]:
    """The submissions but left_out (paths under submissions/) by their paths, with the one-file
    solver among a quick package's accepted ones, and submissions.yaml (None: none). The first
    plan (nothing left out) warns of a folder the format does not know."""
    tree = source.submissions
    folders = sorted(d for d in os.listdir(tree) if os.path.isdir(os.path.join(tree, d)) and not d.startswith("."))
    for verdict in folders:
        if verdict not in VERDICT_FOLDERS and verdict not in KIT_ENTRIES and not left_out:
            warning(f"submissions/{verdict}/ is not a verdict folder of the format")
    files = tree_files(tree, left_out)
    if source.folder is None:
        files["accepted/solver-single.cpp"] = File(solver)
    shipped = sorted({path.split("/")[0] for path in files if "/" in path})
    return files, expectations_file(source, [verdict for verdict in folders if verdict in shipped])
