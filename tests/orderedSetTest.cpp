// The solver's ordered set against std::set, through patterns that split, merge and
// rebalance nodes on every level of a bucket's tree, fill one bucket whole, and cross the
// buckets' borders (negative values, 0, INT_MIN and INT_MAX).
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "solver/orderedSet.h"

namespace {

using namespace solver;

std::vector<int> valuesOf(const OrderedSet& set) {
    std::vector<int> values;
    forEachValue(set, [&values](int x) { values.push_back(x); });
    return values;
}

struct Pattern {
    const char* name;
    int steps;
    // The step-th operation: the value and whether it is inserted (else erased).
    std::function<std::pair<int, bool>(int step, unsigned& random)> operation;
};

unsigned nextRandom(unsigned& random) { return random = random * 1103515245u + 12345u; }

const std::vector<Pattern> patterns = {
    {"ascending inserts, then ascending erases", 400000,
     [](int step, unsigned&) { return std::make_pair(step % 200000, step < 200000); }},
    {"descending inserts, then descending erases", 400000,
     [](int step, unsigned&) { return std::make_pair(step < 200000 ? -step : step - 400000, step < 200000); }},
    {"random churn around a few thousand values", 300000,
     [](int, unsigned& random) {
         int x = static_cast<int>(nextRandom(random) >> 20);
         return std::make_pair(x, (nextRandom(random) >> 16) % 2 == 0);
     }},
    {"growth and shrinking over the whole int range", 600000,
     [](int step, unsigned& random) {
         int x = static_cast<int>(nextRandom(random) ^ (nextRandom(random) << 16));
         bool grows = step < 300000 ? (nextRandom(random) >> 16) % 4 != 0 : (nextRandom(random) >> 16) % 4 == 0;
         return std::make_pair(step % 1000 == 0 ? INT_MIN : step % 1000 == 1 ? INT_MAX : x, grows);
     }},
    {"the top bucket filled whole up to INT_MAX, then emptied from the top", 2 << 16,
     [](int step, unsigned&) {
         int offset = step < (1 << 16) ? step : (2 << 16) - 1 - step;
         return std::make_pair(INT_MAX - 0xFFFF + offset, step < (1 << 16));
     }},
    {"the bottom bucket from INT_MIN, in random order", 200000,
     [](int, unsigned& random) {
         int x = INT_MIN + static_cast<int>(nextRandom(random) >> 16);
         return std::make_pair(x, (nextRandom(random) >> 16) % 3 != 0);
     }},
    {"churn across the borders of buckets around 0", 300000,
     [](int, unsigned& random) {
         int x = static_cast<int>(nextRandom(random) % 400000) - 200000;
         return std::make_pair(x, (nextRandom(random) >> 16) % 2 == 0);
     }},
    {"erases of absent values and repeated inserts", 100000,
     [](int step, unsigned& random) {
         return std::make_pair(static_cast<int>(nextRandom(random) % 3000) * 2 + (step % 2), step % 3 != 0);
     }},
};

TEST(OrderedSet, AgreesWithStdSet) {
    for (const Pattern& pattern : patterns) {
        OrderedSet set;
        std::set<int> literal;
        unsigned random = 7;
        for (int step = 0; step < pattern.steps; step++) {
            auto [x, inserts] = pattern.operation(step, random);
            bool changed = inserts ? insertValue(set, x) : eraseValue(set, x);
            bool literalChanged = inserts ? literal.insert(x).second : literal.erase(x) == 1;
            ASSERT_EQ(changed, literalChanged) << pattern.name << ", step " << step;
            if (step % 25000 == 0 || step == pattern.steps - 1) {
                ASSERT_EQ(valuesOf(set), std::vector<int>(literal.begin(), literal.end()))
                    << pattern.name << ", step " << step;
                ASSERT_EQ(set.valueCount, static_cast<long long>(literal.size())) << pattern.name;
            }
        }
        // Emptied at the end: whatever is left goes, and the set stays usable.
        for (int x : std::vector<int>(literal.begin(), literal.end())) ASSERT_TRUE(eraseValue(set, x)) << pattern.name;
        EXPECT_EQ(valuesOf(set), std::vector<int>()) << pattern.name;
        EXPECT_TRUE(insertValue(set, 5)) << pattern.name;
        EXPECT_EQ(valuesOf(set), std::vector<int>{5}) << pattern.name;
        clearValues(set);
        EXPECT_EQ(valuesOf(set), std::vector<int>()) << pattern.name;
        EXPECT_EQ(set.valueCount, 0) << pattern.name;
    }
}

}  // namespace
