"""The texts a package ships beside its programs: build and run scripts and READMEs of
input_validators/validator/, input_visualizer/ and generators/."""

from typing import Sequence

from kit.common import languages

VALIDATOR_BUILD = """#!/bin/sh
# Builds the input validator from its one-file source, in this folder.
set -e
c++ -std=c++17 -O2 -o validator-program validator.cpp
"""

# The validator answers 0 for a valid test and 3 for an invalid one; the format wants 42 and 43.
# Any other status (2: a wrong command line) is passed on, which the format takes as an error.
VALIDATOR_RUN = """#!/bin/sh
# Runs the input validator on the test on standard input, with the test's bounds as arguments.
"$(dirname "$0")/validator-program" "$@"
status=$?
case $status in
  0) exit 42 ;;
  3) exit 43 ;;
  *) exit $status ;;
esac
"""

VALIDATOR_README = """# The input validator

`validator.cpp` (one file; the standard library, and `<sys/mman.h>` or `<malloc.h>` behind `#if`
for huge pages) checks one test on standard
input against every rule of the input format: the layout, the command count, the command words
and their order, every value count and value, values never issued twice, "out" and "report"
values present, the set within the pool bound.

- Build: `./build` in this folder, which runs
  `c++ -std=c++17 -O2 -o validator-program validator.cpp` (a C++17 compiler named `c++`).
- Run: `./run [commandBound poolBound] < test.in`, the bounds being the test's
  `input_validator_args` (no arguments: 1000 and 100000). Exit status 42: valid; 43: invalid,
  with the first broken rule and its line on standard error; any other: a wrong command line
  (2) or a failure.

    ./build && ./run 6 2 < ../../data/sample/01.in; echo $?
"""

VISUALIZER_BUILD = """#!/bin/sh
# Builds the input visualizer from its one-file source, in this folder.
set -e
c++ -std=c++17 -O2 -o visualizer-program visualizer.cpp
"""

VISUALIZER_RUN = """#!/bin/sh
# Draws the test's shape as an SVG picture on standard output: run [inputfile] [answerfile] [arguments].
exec "$(dirname "$0")/visualizer-program" "$@"
"""

VISUALIZER_README = """# The input visualizer

`visualizer.cpp` (one file; it includes only the standard library) drew the illustration
`NN.svg` beside each test of `data/sample/` and `data/secret/`: the set's size after each command
against the command index, the pool bound as a dashed line, the values of each "in" and "out",
the value range used, and a title naming the test and its generator line. It reads the stream
once, in blocks, and writes plain SVG (no scripts, no external references).

- Build: `./build` in this folder, which runs
  `c++ -std=c++17 -O2 -o visualizer-program visualizer.cpp` (a C++17 compiler named `c++`).
- Run: `./run [inputfile] [answerfile] [arguments] > picture.svg`, the arguments being the
  test's `input_visualizer_args` (`--title TEXT`, `--pool-bound N`). Exit status 0: the picture
  is written; 1: a malformed stream; 2: a wrong command line; 4: a file that cannot be read.

    ./build && ./run ../data/sample/01.in ../data/sample/01.ans --title sample/01 --pool-bound 2 > 01.svg
"""

STANDIN_NOTE = (
    "// The project's stand-in for testlib.h, not the genuine library: the random generator calls\n"
    "// that generator-single.cpp makes, with the draws of testlib 0.9.8.\n"
)

GENERATORS_README = """# How the tests were made

Each test of `data/sample/` and `data/secret/` is the standard output of the generator run with
the arguments of one line of `script.txt` (of a line `raw ARGS`, the words ARGS), of the shapes
program for a line `shape NAME C B [SEED]` (run with the words after "shape"), or for a line
`file PATH` the setter's hand-made file PATH as it is, or for a line `gen PROGRAM ARGS...` the
standard output of the setter's own program PROGRAM of this folder run with ARGS; its `NN.yaml`
says which line (`description`, a `gen` line's `{seed}` filled in with the number it was run
with). Its `NN.ans` is the answer of `solver-single.cpp` to it, with a final line feed
added. Blank lines and lines starting with "#" are skipped; in a problem folder's script the lines
after a line `# sample` are the samples, those after `# secret` (or before either) the secret tests.

- `generator-single.cpp`: the generator in one file; it includes the standard library, "testlib.h",
  and `<sys/mman.h>` or `<malloc.h>` behind `#if` for huge pages. It needs testlib version 0.9.8,
  whose random generator gives the streams; where no genuine header is at hand,
  `testlib-standin/testlib.h` is the project's own stand-in (the calls the generator makes, with
  the same draws; it includes only the standard library).
- `shapes-single.cpp`: the shapes program in one file, with the same includes: tests of a shape
  made for a purpose (`shapes --list` names them), exactly C commands and a pool bound of B.
- `solver-single.cpp`: the reference solver in one file (the standard library only).
- `script.txt`: the script of the tests, one test a line, of every kind above.
- `gen-script.txt`: the generator lines as `gen ARGS > $`, for platforms that build tests from a
  generator named gen (a hand-made test, a shape or a setter's program's test has no line there).

Build the generator in this folder, and write a test (here the stream of the line `6 2`):

    c++ -std=c++17 -O2 -I testlib-standin -o generator generator-single.cpp && ./generator 6 2 > 01.in

With a genuine testlib.h of version 0.9.8, name its folder instead: `-I /path/to/testlib`. The
streams are the same. A shape's test (here of the line `shape ascending 1000 100000`):

    c++ -std=c++17 -O2 -I testlib-standin -o shapes shapes-single.cpp && ./shapes ascending 1000 100000 > 02.in

The answers:

    c++ -std=c++17 -O2 -o solver solver-single.cpp && ./solver < 01.in > 01.ans
"""

SETTER_PROGRAMS_README = """
## The setter's programs

{programs}

Each is compiled and run as a submission of its language is (an executable as it is), with the
words after its name on the line as its arguments; it reads nothing and writes its test on
standard output, the same bytes on every run of a line. For example the line `{example}` is the
program {program} run with the arguments `{args}`.
"""


def setter_programs_readme(programs: Sequence[str], example: Sequence[str]) -> str:
    """The README's section on the setter's programs the `gen` lines name; example, one such line."""
    listed = []
    for path in programs:
        language = languages.of_path(path)
        listed.append(f"- `{path}`" + (f" ({language.name})" if language else " (an executable)"))
    return SETTER_PROGRAMS_README.format(
        programs="\n".join(listed), example=" ".join(example), program=f"`{example[1]}`", args=" ".join(example[2:])
    )
