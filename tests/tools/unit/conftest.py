import pathlib
import sys

TOOLS = pathlib.Path(__file__).resolve().parents[3] / "tools"
sys.path.insert(0, str(TOOLS))

import kit  # noqa: E402

if not hasattr(kit, "__path__"):
    # tools/kit.py shadows the tools/kit/ folder until the package replaces it
    kit.__path__ = [str(TOOLS / "kit")]  # type: ignore[attr-defined]
