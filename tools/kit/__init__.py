"""The kit's tools as one package of sub-packages; the commands in tools/ are thin entry points over it.

The layers, each importing only those before it (and none a command's module):
- common: output (the tool's name, error lines, progress, exit statuses), cli (the command line, the
  built programs), signals, files (locks, digests, folders made), parallel (threads that the
  first failure stops), streamformat (the stream's constants, read from the C++ headers), runner and
  sandbox (every program the tools start, and a solution's confinement), runuser (a run's own
  user), yamlfiles, verdicts, packageformat (the package format's facts), ownedfolder (an
  output folder replaced whole), failure, problembounds (the problem's bounds: problem.yaml's
  constants);
- testset: script (script lines and their `gen ARGS > $` form), testline (a line's kind: generator,
  raw or hand-made file), testset (one test made from a line),
  building (a test set built into a folder), maketests (make-tests' work), manifest, testfolder (the
  tests a judge runs), template (stress's);
- judging: solutions, compiling (a solution compiled in the sandbox), judging (one run judged),
  expectations, timelimit, timelimitfile (the limit written into a kept problem.yaml), matrix,
  report, selection (a part of a test set), and the work of run-solutions and stress;
- package: problemfolder (its layout and script sections), newproblem (new-problem's work), onefile
  and singlesources (the one-file sources), and make-package's modules: package, packagesource,
  packagedata, packagechecks, packagefolder, packagefiles, packagetexts, packagetimelimit (a limit
  chosen from the package's submissions), brokenstreams (the validator's broken streams).
"""

import os

PROJECT_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
