"""The kit's tools as one package; the commands in tools/ are thin entry points over it.

Where things are:
- output: the tool's name, error lines, standard output, progress, the exit statuses;
- cli: the command-line parser, option types, the built programs;
- signals: SIGINT, SIGTERM and SIGHUP, and steps that a signal must not split;
- runner: every program the tools start, in a process group of its own, under limits or not;
- parallel: work on threads that the first failure stops;
- files: folder locks, digests, commits of staged files;
- streamformat: the stream's constants, read from the C++ headers that define them;
- script: script lines, their numbering and their `gen ARGS > $` form;
- testset: one test made from a line, the validator's bounds for it;
- manifest: a test set's manifest, read and written;
- testfolder: the tests a judge runs, from a make-tests folder or a package;
- expectations, timelimit, matrix, report: the format's rules, the time limit, the matrix, the HTML report;
- verdicts, judging, solutions: a run's verdict, and the solutions under judgement;
- maketests, runsolutions, stress, package, singlesources: the commands' work;
- template, onefile: stress's templates, the one-file sources.
- packagesource, packagedata, packagechecks, packagefolder: make-package's source read, its data/ (tests,
  NN.yaml, invalid inputs), the packaged validator's checks and the pictures, OUT and OUT.zip;
- packagefiles, packagetexts, packagefailure: a package's files as written, the texts it ships, and
  how its steps fail.
"""

import os

PROJECT_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
