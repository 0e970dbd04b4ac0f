"""What every tool shares: output and errors, the command line, signals, files and owned folders,
threads, the stream's facts, the process runner and its sandbox, YAML files.

Nothing here imports from the other sub-packages."""
