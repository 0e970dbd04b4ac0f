"""The package made from a problem folder or a script (make-package). The top layer: imports any other
sub-package, and none imports it."""
