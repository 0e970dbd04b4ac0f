"""The programs a package ships, planned as files: the input validator and the visualizer (one-file
sources with build and run scripts and a README), and generators/ (the programs that make the
tests, the stand-in testlib.h, the script in both forms, the setter's own programs, the README)."""
from __future__ import annotations

import os

from kit import PROJECT_ROOT
from kit.common.failure import Failure
from kit.common.output import USAGE, shown
from kit.onefile import inlined
from kit.package.contents import text_with_final_line_feed
from kit.package.plan import File
from kit.package.source import Source
from kit.package.texts import GENERATORS_README, STANDIN_NOTE, VALIDATOR_BUILD, VALIDATOR_README, VALIDATOR_RUN
from kit.package.texts import VISUALIZER_BUILD, VISUALIZER_README, VISUALIZER_RUN, setter_programs_readme
from kit.testset.script import line_form
from kit.testset.settergenerators import generators_folder

# The names of the kit's own files in a package's generators/, which no setter's program may take.
KIT_GENERATOR_FILES = frozenset(
    {"generator-single.cpp", "solver-single.cpp", "testlib-standin", "script.txt", "gen-script.txt", "README.md"}
)


def setter_program_paths(source: Source) -> list[str]:
    """The setter's programs the script's `gen` lines name, once each; a Failure for one whose
    name is a kit file's of generators/."""
    paths = sorted({path for line in source.samples + source.secrets for path in line.stream.setter_programs})
    for path in paths:
        if path.split("/")[0] in KIT_GENERATOR_FILES:
            raise Failure(
                f"the program {shown(path)} of a gen line has the name of the kit's own file of a package's "
                f"generators/; rename it",
                USAGE,
            )
    return paths


def checker_files(validator_source: bytes) -> dict[str, dict[str, File]]:
    """The validator's and the visualizer's folders, by the PackageLayout field of each."""
    visualizer_source = inlined.one_file(PROJECT_ROOT, "visualizer/main.cpp", "visualizer.cpp").encode()
    return {
        "validator": {
            "validator.cpp": File(validator_source),
            "build": File(VALIDATOR_BUILD.encode(), executable=True),
            "run": File(VALIDATOR_RUN.encode(), executable=True),
            "README.md": File(VALIDATOR_README.encode()),
        },
        "visualizer": {
            "visualizer.cpp": File(visualizer_source),
            "build": File(VISUALIZER_BUILD.encode(), executable=True),
            "run": File(VISUALIZER_RUN.encode(), executable=True),
            "README.md": File(VISUALIZER_README.encode()),
        },
    }


def generator_files(source: Source, sources: dict[str, bytes]) -> dict[str, File]:
    """generators/: the programs that make the tests as one file each, the stand-in testlib.h, the
    script as written and in `gen ARGS > $` form, the setter's own programs, and the README."""
    standin = STANDIN_NOTE.encode() + inlined.one_file(PROJECT_ROOT, "random/literal/testlib.h", "testlib.h").encode()
    files = {name: File(sources[name]) for name in ("generator-single.cpp", "shapes-single.cpp", "solver-single.cpp")}
    files["testlib-standin/testlib.h"] = File(standin)
    files["script.txt"] = File(text_with_final_line_feed(source.script_bytes))
    script_lines = (
        sorted(source.samples + source.secrets, key=lambda line: line.number)
        if source.folder is not None
        else source.secrets
    )
    files["gen-script.txt"] = File(line_form(script_lines).encode())
    shipped = setter_program_paths(source)
    folder = generators_folder(os.path.dirname(os.path.abspath(source.script_path)), source.folder is not None)
    for path in shipped:
        original = os.path.join(folder, path)
        with open(original, "rb") as program:
            files[path] = File(program.read(), executable=os.access(original, os.X_OK))
    readme = GENERATORS_README
    if shipped:
        example = next(line.words for line in script_lines if line.stream.setter_programs)
        readme += setter_programs_readme(shipped, example)
    files["README.md"] = File(readme.encode())
    return files
