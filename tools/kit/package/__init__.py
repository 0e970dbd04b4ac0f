"""The problem folder (new-problem) and the package made from it (make-package), with the one-file
sources both ship. The top layer: imports any other sub-package, and none imports it."""
