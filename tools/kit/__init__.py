"""The kit's tools as one package of sub-packages; the commands in tools/ are thin entry points over it.

The layers, each importing only those before it (and none a command's module):
- common: output (the tool's name, error lines, progress, exit statuses), failure, standardoutput
  (standard output, refused with status 4), ticker (a progress line
  rewritten while work goes on), cli (the command line, the built programs), signals, files (locks,
  digests, folders made), parallel (threads that the first failure stops), streamformat (the
  stream's limits and the shapes, as the built validator and shapes program report them), runner
  (every program the tools start, each ended with the tool), scratch (the tools' scratch folders;
  those of a killed tool swept), sourcefiles (what a submissions
  tree's files may be: regular and small), languages (the languages by file ending: compile steps,
  runtime, how memory is counted, version), yamlfiles, verdicts, packageformat (the
  package format's facts), ownedfolder (an output folder replaced whole), problembounds
  (the problem's bounds: problem.yaml's constants),
  problemyaml (problem.yaml read and checked once);
- sandbox: a solution's confinement: limits (the rlimits of runs and compiles, one table), bwrap
  (what a run and a compile see), plan (what starts a run), watch (the poll of /proc), initreport
  (what a run's first process tells), outcome (how a run ended: the stop's type), mode (sandboxed
  or not), run (a solution run, polled and ended), compiling (a source compiled in a sandbox of its
  own: a solution, a setter's generator), runuser (a run's own user when the tool is root),
  runreaper (an unsandboxed run's first process, which ends all of it);
- testset: script (script lines and their `gen ARGS > $` form), testline (a test line, script to
  package), kinds (its kinds' rules: generator, raw, hand-made file, a setter's generator or a
  shape), streams (how a line's stream is made: a kit program, a file copied, a setter's program
  run), settergenerators (a `gen PROGRAM` line's program made ready and run), testset (one test made
  from a line), building (a test set built into a folder), setfiles (which files of its folder are
  the set's), progress (its progress line while tests are made), maketests (make-tests' work),
  manifest, reachline (a test's reach: the validator's line read), reach (which of the statement's
  bounds a set reaches, in the input and in the answer), testfolder (the tests a judge runs),
  template (stress's);
- judging: solutions, judging (one run judged), tokens (an output compared with its answer token
  by token, both read as streams), bounds (a run's time on the limit and a bound's side),
  expectations, timelimit (the time rule), timelimitfile (the limit written into a
  kept problem.yaml), matrix, report, bylanguage (the report's languages, their memory rule, the
  slowest accepted solution of each), selection (a part of a test set), running (runs made at
  once or alone), speed (the machine's speed: a short processor benchmark), alone (which runs are
  measured alone, and whether the limit is stable), batch (solutions compiled and run over a test
  folder, their verdicts and time limit), schedule (the order and caps of a judging's runs),
  howmeasured (the report's lines on how the times were measured), records (the runs kept
  in a problem folder for make-package), runsolutions (run-solutions'
  work), stressworker (a process of stress's search), stresssettings (what a stress run judges
  with: a problem folder's limits), stressfound (stress's found folder, and what counts as
  failing) and stress (stress's work);
- problem: layout (a problem folder's files and script sections), statementskeleton (the statement
  new-problem writes), mathnumbers (numbers as a statement sets them in math), newproblem
  (new-problem's work);
- onefile: inlined (a program's sources as one file), singlesources (make-single-sources' work);
- package, make-package's work: makepackage (the command's steps), source (a problem folder or a
  script read into what the package is made from), plan (what one package holds, before a layout
  places it), data (the tests with their settings, the groups, the invalid inputs), programs and
  submissionfiles (the programs and submissions shipped), current and legacy (each version's
  writer of the plan), judged (the submissions judged, the time limit), judgelanguages (the
  languages each judge takes by default), brokenstreams (the validator's broken streams), checks (the packaged
  validator and visualizer at work), chosenlimit (a limit chosen from the package's submissions),
  statementrender (the statement as HTML and PDF), contents (a package's files as written), texts
  (the scripts and READMEs it ships), outfolder (OUT and OUT.zip), record (the marker's records);
- mutants, how strong a test set is: mutation (a mutant as a source range replaced), pythonsites,
  csites and javasites (the sites of Python 3, of C and C++, and of Java sources, from their parse
  trees), making (each accepted solution's mutants), adapter (the one seam to the kit's tests,
  compiling and judging), cache (verdicts kept by content), killing (sources judged on every
  core), stressing (survivors against the solver), survey (the tool's steps), coverage (what the
  kill matrix says of the tests), report and htmlreport (the text and the page), command
  (mutants' work).
"""

import os

PROJECT_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
