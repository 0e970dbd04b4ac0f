// Fresh values and shuffled picks: every random choice about values. Header-only because
// a genuine testlib.h may be included by one translation unit only.
#ifndef VALUE_SOURCES_H
#define VALUE_SOURCES_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "stream/exitStatus.h"
#include "stream/issuedValues.h"
#include "stream/streamFormat.h"
#include "testlib.h"

inline int valueBound = maxValue;

// The stream needs a fresh value and none is left: no draw could ever find one. Ends the run
// the way the fail verdict does (the exit flushes what was written).
[[noreturn]] inline void valuesRunOut() {
    std::fprintf(stderr, "generator: the stream needs more values than 1..%d holds\n", valueBound);
    std::exit(exitNoTest);
}

// A value in 1..valueBound never returned before in this run; each rejected try costs a draw.
inline int freshValue() {
    if (issuedValueCount() >= valueBound) valuesRunOut();
    for (;;) {
        int x = rnd.next(1, valueBound);
        if (issueValue(x)) return x;
    }
}

// k fresh values into out, the same as k calls of freshValue: the draws are taken in the same
// order, a few at a time, so that the memory that checks each one is fetched while the others
// are drawn. A round draws only as many as are still missing, so no draw is made too many.
inline void freshValues(int* out, int k) {
    if (k > valueBound - issuedValueCount()) valuesRunOut();
    constexpr int roundSize = 16;
    int candidates[roundSize];
    for (int accepted = 0; accepted < k;) {
        int round = std::min(roundSize, k - accepted);
        for (int i = 0; i < round; i++) {
            candidates[i] = rnd.next(1, valueBound);
            prepareIssue(candidates[i]);
        }
        for (int i = 0; i < round; i++)
            if (issueValue(candidates[i])) out[accepted++] = candidates[i];
    }
}

// Exactly count draws, each over the whole range 0..count-1 (not a Fisher-Yates shuffle):
// the draws are part of the stream's definition.
inline void shufflePool(int* values, int count) {
#ifdef TESTLIB_STANDIN_FOR_EACH_DRAW
    // The project's random source makes the draws in groups, beside the swaps.
    rnd.forEachDraw(0, count - 1, count, [values](int i, int j) { std::swap(values[i], values[j]); });
#else
    for (int i = 0; i < count; i++) {
        int j = rnd.next(0, count - 1);
        std::swap(values[i], values[j]);
    }
#endif
}

#endif
