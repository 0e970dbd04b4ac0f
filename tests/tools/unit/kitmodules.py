"""The modules of tools/kit/ for the tests, while tools/kit.py still shadows the folder of that name."""

import importlib
import importlib.util
import os
import sys
import types

TOOLS = os.path.join(
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))), "tools"
)


def load(name: str) -> types.ModuleType:
    try:
        return importlib.import_module(f"kit.{name}")
    except ImportError:  # kit is tools/kit.py, not yet the package
        spec = importlib.util.spec_from_file_location(f"kit_{name}", os.path.join(TOOLS, "kit", f"{name}.py"))
        assert spec is not None and spec.loader is not None
        module = importlib.util.module_from_spec(spec)
        sys.modules[spec.name] = module  # dataclasses look their module up by name
        spec.loader.exec_module(module)
        return module
