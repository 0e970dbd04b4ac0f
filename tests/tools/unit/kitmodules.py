"""The modules of tools/kit/ for the tests, by their path below kit ("package.newproblem")."""

import importlib
import os
import types

TOOLS = os.path.join(
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))), "tools"
)


def load(name: str) -> types.ModuleType:
    return importlib.import_module(f"kit.{name}")
