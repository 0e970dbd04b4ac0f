// The values a shape issues, in the order it issues them, and its picks of values to remove.
// Header-only because a genuine testlib.h may be included by one translation unit only.
#ifndef VALUE_ORDERS_H
#define VALUE_ORDERS_H

#include <vector>

#include "shapes/shapePlans.h"
#include "stream/issuedValues.h"
#include "stream/streamFormat.h"
#include "testlib.h"

namespace shapes {

enum class ValueOrder {
    random,      // fresh values drawn over the whole range
    ascending,   // each value above every value before it
    descending,  // each value below every value before it
    fromTheEnds  // 1, 1000000000, 2, 999999999, ...: inwards from both ends, alternately
};

// Where a shape's values stand: their order, how many are made, and the values issued.
struct Values {
    ValueOrder order = ValueOrder::random;
    // Ascending and descending: each value lies 1..largestGap past the one before, so that the
    // values spread over the range however many there are.
    int largestGap = 1;
    long long made = 0;
    long long lastStep = 0;  // ascending and descending: the distance from the range's end
    stream::IssuedValues issuedValues;
};

inline ValueOrder valueOrderOf(Shape shape) {
    switch (shape) {
        case Shape::ascending: return ValueOrder::ascending;
        case Shape::descending: return ValueOrder::descending;
        case Shape::extremes: return ValueOrder::fromTheEnds;
        default: return ValueOrder::random;
    }
}

// Prepares the values of a shape whose "in" commands issue `total` values, at most maxValue.
inline void startValues(Values& values, Shape shape, long long total) {
    values.order = valueOrderOf(shape);
    values.largestGap = total == 0 ? 1 : static_cast<int>(stream::maxValue / total);
    if (values.order == ValueOrder::random) expectIssues(values.issuedValues, total);
}

// The next value to issue. Only the random order can meet a value twice: it draws again then.
// Ascending values stay within the range since total * largestGap <= maxValue; the two ends meet
// only past maxValue values.
inline int nextValue(Values& values) {
    long long made = values.made++;
    switch (values.order) {
        case ValueOrder::ascending: return static_cast<int>(values.lastStep += rnd.next(1, values.largestGap));
        case ValueOrder::descending:
            return static_cast<int>(stream::maxValue + 1 - (values.lastStep += rnd.next(1, values.largestGap)));
        case ValueOrder::fromTheEnds:
            return static_cast<int>(made % 2 == 0 ? 1 + made / 2 : stream::maxValue - made / 2);
        default:
            for (;;) {
                int x = rnd.next(1, stream::maxValue);
                if (issueValue(values.issuedValues, x)) return x;
            }
    }
}

// Moves k values chosen at random among the present ones into out[0..k-1].
inline void pickValues(std::vector<int>& present, int* out, long long k) {
    for (long long t = 0; t < k; t++) {
        int j = rnd.next(0, static_cast<int>(present.size()) - 1);
        out[t] = present[j];
        present[j] = present.back();
        present.pop_back();
    }
}

}  // namespace shapes

#endif
