"""Numbers as judges' statements set them in math: 10^9 for a power of ten, 2 \\cdot 10^5 for a
digit times one, thin spaces between groups of three digits otherwise (1\\,000 up from 10^4 only:
four digits read well as they are)."""

from __future__ import annotations

import re
from typing import Mapping

from kit.common.problembounds import substitute
from kit.common.yamlfiles import Value

_MATH = re.compile(r"(\$\$?)(.+?)\1", re.DOTALL)  # an inline $...$ or a display $$...$$ span


def math_number(value: int) -> str:
    """value as TeX math: 1000, 10^{4}, 2 \\cdot 10^{5}, 123\\,456."""
    digits = str(abs(value))
    sign = "-" if value < 0 else ""
    if len(digits) <= 4:
        return sign + digits
    zeros = len(digits) - len(digits.rstrip("0"))
    if zeros >= 4 and zeros == len(digits) - 1:
        lead = digits[0]
        return sign + ("" if lead == "1" else lead + " \\cdot ") + "10^{" + str(zeros) + "}"
    groups: list[str] = []
    while digits:
        groups.insert(0, digits[-3:])
        digits = digits[:-3]
    return sign + "\\,".join(groups)


def substitute_in_math(text: str, constants: Mapping[str, Value]) -> str:
    """text with every {{name}} of a defined constant replaced: inside math by its value set as
    math_number sets it, elsewhere by its plain value."""
    numbers = {name: math_number(value) for name, value in constants.items() if type(value) is int}
    in_math = _MATH.sub(lambda span: span.group(1) + substitute(span.group(2), numbers) + span.group(1), text)
    return substitute(in_math, constants)
