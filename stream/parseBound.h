// A bound on a command line (the validator's bounds, the visualizer's pool bound): plain
// decimal digits within the int range.
#ifndef PARSE_BOUND_H
#define PARSE_BOUND_H

#include <climits>

namespace stream {

// False for anything else: a sign, a space, an empty text, a value past INT_MAX.
inline bool parseBound(const char* text, int& bound) {
    long long value = 0;
    if (*text == 0) return false;
    for (; *text != 0; text++) {
        if (*text < '0' || *text > '9') return false;
        value = value * 10 + (*text - '0');
        if (value > INT_MAX) return false;
    }
    bound = static_cast<int>(value);
    return true;
}

}  // namespace stream

#endif
