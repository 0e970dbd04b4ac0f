// Fresh values and shuffled picks: every random choice about values. Header-only because
// a genuine testlib.h may be included by one translation unit only.
#ifndef VALUE_SOURCES_H
#define VALUE_SOURCES_H

#include <algorithm>
#include <utility>

#include "stream/issuedValues.h"
#include "stream/issuedValuesLiteral.h"
#include "stream/streamFormat.h"
#include "testlib.h"

namespace generator {

// generator-literal keeps the issued values in one ordered set, as its random source is literal.
#ifdef LITERAL_ISSUED_VALUES
using IssuedValues = stream::LiteralIssuedValues;
#else
using IssuedValues = stream::IssuedValues;
#endif

// Where fresh values come from: their range 1..valueBound and the values issued so far.
struct ValueSource {
    int valueBound = stream::maxValue;
    IssuedValues issuedValues;
};

// Whether k more fresh values exist: no draw could ever find one past the last.
inline bool valuesLeft(const ValueSource& source, long long k) {
    return k <= source.valueBound - issuedValueCount(source.issuedValues);
}

// A value in 1..valueBound never returned before in this run; each rejected try costs a draw.
// Only while valuesLeft(source, 1).
inline int freshValue(ValueSource& source) {
    for (;;) {
        int x = rnd.next(1, source.valueBound);
        if (issueValue(source.issuedValues, x)) return x;
    }
}

// k fresh values into out, the same as k calls of freshValue: the draws are taken in the same
// order, a few at a time, so that the memory that checks each one is fetched while the others
// are drawn. A round draws only as many as are still missing, so no draw is made too many.
// Only while valuesLeft(source, k).
inline void freshValues(ValueSource& source, int* out, int k) {
    constexpr int roundSize = 16;
    int candidates[roundSize];
    for (int accepted = 0; accepted < k;) {
        int round = std::min(roundSize, k - accepted);
        for (int i = 0; i < round; i++) {
            candidates[i] = rnd.next(1, source.valueBound);
            prepareIssue(source.issuedValues, candidates[i]);
        }
        for (int i = 0; i < round; i++)
            if (issueValue(source.issuedValues, candidates[i])) out[accepted++] = candidates[i];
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

}  // namespace generator

#endif
