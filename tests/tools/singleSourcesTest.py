"""The one-file sources: made from the project's files alone, and built (generator-single against
the header with exactly the library's calls) they behave as the programs they come from."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ["KIT_BUILD"]
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))

from kit.onefile import inlined  # noqa: E402


def run(program, args=(), stdin=b""):
    done = subprocess.run([os.path.join(BUILD, program), *args], input=stdin, capture_output=True)
    return done.returncode, done.stdout, done.stderr


class OneFileSources(unittest.TestCase):
    def test_include_only_the_standard_library_and_testlib(self):
        for name, main in inlined.PROGRAMS.items():
            with self.subTest(name):
                text = inlined.one_file(ROOT, main, name)
                quoted = {found[1] for found in map(inlined.included, text.splitlines()) if found and found[0] == '"'}
                draws = name in ("generator-single.cpp", "shapes-single.cpp")
                self.assertEqual(quoted, {"testlib.h"} if draws else set())
                self.assertTrue(text.endswith("}\n") and "\r" not in text)

    def test_the_build_holds_what_the_tool_writes(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run(
                [sys.executable, os.path.join(ROOT, "tools", "make-single-sources"), "--out", out],
                check=True,
                capture_output=True,
            )
            for name in inlined.PROGRAMS:
                with open(os.path.join(out, name), "rb") as fresh, open(
                    os.path.join(BUILD, "single-sources", name), "rb"
                ) as built:
                    self.assertEqual(fresh.read(), built.read(), name)

    def test_generator_single_writes_the_generators_streams(self):
        lines = [
            "6 2",
            "9 3",
            "300 40 seed",
            "2000 5000",
            "1 0",
            "5 0",
            "0 5",
            "7",
            "",
            "010 2",
            "-5 3 x",
            "99999999999 0",
        ]
        for line in lines:
            with self.subTest(line):
                self.assertEqual(run("generator-single", line.split()), run("generator", line.split()))

    def test_shapes_single_writes_the_shapes_streams(self):
        for line in ("full-churn 300 250", "ascending 50 2000 seed", "extremes 40 150", "minimal 1 0", "spiral 3 3"):
            with self.subTest(line):
                self.assertEqual(run("shapes-single", line.split()), run("shapes", line.split()))

    def test_solver_and_validator_single_answer_as_theirs(self):
        streams = [run("generator", line.split())[1] for line in ("6 2", "9 3", "2000 5000", "300 40 seed")]
        streams += [b"1\nreport 0\n", b"2\nin 3\n1 5 9\nreport 1\n5\n", b"3\nin 2\n5", b"x", b"", b"1\nreport 1\n7\n"]
        for stream in streams:
            with self.subTest(stream[:30]):
                self.assertEqual(run("solver-single", stdin=stream), run("solver", stdin=stream))
                for bounds in ([], ["3", "2"], ["x"]):
                    self.assertEqual(run("validator-single", bounds, stream), run("validator", bounds, stream))

    def test_visualizer_single_draws_as_the_visualizer(self):
        streams = [run("generator", line.split())[1] for line in ("6 2", "2000 5000", "300 40 seed")]
        streams += [b"1\nreport 0\n", b"3\nin 2\n5", b"x", b""]
        for stream in streams:
            for options in ([], ["--title", "07: generator 6 2", "--pool-bound", "2"], ["--pool-bound", "x"]):
                with self.subTest(stream=stream[:30], options=options):
                    self.assertEqual(run("visualizer-single", options, stream), run("visualizer", options, stream))


class Concatenation(unittest.TestCase):
    """The one-file text is the files themselves, each once, every header after those it includes,
    then the .cpp files beside the headers, then main."""

    FILES = {
        "a/main.cpp": '#include <cstdio>\n\n#include "a/one.h"\n#include "a/two.h"\n#include "testlib.h"\n\n'
        'int main() { std::printf("%d%d%d\\n", a::one(), a::two(), a::three); }\n',
        "a/one.h": '#ifndef ONE_H\n#define ONE_H\n#include "b/three.h"\nnamespace a {\nint one();\n}\n#endif\n',
        "a/two.h": '#ifndef TWO_H\n#define TWO_H\n\n#include "b/three.h"\n\nnamespace a {\nint two();\n}\n#endif\n',
        "b/three.h": "#ifndef THREE_H\n#define THREE_H\nnamespace a {\ninline constexpr int three = 3;\n}\n#endif\n",
        "a/one.cpp": '#include "a/one.h"\n\nnamespace a {\nnamespace {\nint first() { return 1; }\n}  // namespace\n'
        "int one() { return first(); }\n}  // namespace a\n",
        "a/two.cpp": '#include "a/two.h"\n\nnamespace a {\nnamespace {\nint second() { return 2; }\n}  // namespace\n'
        "int two() { return second(); }\n}  // namespace a\n",
        "testlib.h": "#pragma once\n",
    }

    def write_tree(self, root):
        for path, text in self.FILES.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as out:
                out.write(text)

    def test_files_in_include_order_as_written(self):
        with tempfile.TemporaryDirectory() as root:
            self.write_tree(root)
            text = inlined.one_file(root, "a/main.cpp", "single.cpp")
            order = [line[len("// ---- ") :] for line in text.splitlines() if line.startswith("// ---- ")]
            self.assertEqual(order, ["b/three.h", "a/one.h", "a/two.h", "a/one.cpp", "a/two.cpp", "a/main.cpp"])
            blocks = dict(block.split("\n", 1) for block in text.split("// ---- ")[1:])
            for path in order:
                project_include = re.compile(r'#include "[ab]/')
                written = [line for line in self.FILES[path].splitlines() if line and not project_include.match(line)]
                self.assertEqual([line for line in blocks[path].splitlines() if line], written, path)
            program = os.path.join(root, "single")
            with open(os.path.join(root, "single.cpp"), "w") as out:
                out.write(text)
            subprocess.run(
                ["c++", "-std=c++17", "-Wall", "-Wextra", "-Werror", "-I", root, "-o", program, program + ".cpp"],
                check=True,
                capture_output=True,
            )
            self.assertEqual(subprocess.run([program], capture_output=True).stdout, b"123\n")

    def test_an_include_outside_the_project_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            self.write_tree(root)
            with open(os.path.join(root, "a", "two.h"), "a") as out:
                out.write('#include "elsewhere.h"\n')
            with self.assertRaisesRegex(inlined.SourceError, 'a/two.h:10: "elsewhere.h" is neither'):
                inlined.one_file(root, "a/main.cpp", "single.cpp")


if __name__ == "__main__":
    unittest.main()
