// The shapes program's driver: one command stream of a shape, its commands from the plan
// (shapes/shapePlans.h), its values from the value orders (shapes/valueOrders.h).
#ifndef SHAPES_DRIVER_H
#define SHAPES_DRIVER_H

#include <algorithm>
#include <vector>

#include "generator/streamWriter.h"
#include "shapes/shapePlans.h"
#include "shapes/valueOrders.h"
#include "stream/streamFormat.h"

// Writes the values in ascending order, as every command lists them, and the line end.
inline void writeSorted(int* values, long long k) {
    std::sort(values, values + k);
    writeValues(values, static_cast<int>(k));
    writeChar(lineEnd);
}

// Writes the stream of a plan that can give its C commands and whose "in" commands issue `issued`
// values; rnd is seeded.
inline void writeShape(const Plan& plan, long long issued) {
    startValues(plan.shape, issued);
    writeNumber(plan.commands);
    writeChar(lineEnd);

    std::vector<int> present;  // grows with the set: its memory follows the stream, not B
    std::vector<int> batch(maxValuesPerChange);
    PlanState state;
    while (state.made < plan.commands - 1) {
        Step step = nextStep(plan, state);
        if (step.adds) {
            for (long long i = 0; i < step.k; i++) batch[i] = nextValue();
            present.insert(present.end(), batch.begin(), batch.begin() + step.k);
        } else {
            pickValues(present, batch.data(), step.k);
        }
        writeHeader(step.adds ? inWord : outWord, static_cast<int>(step.k));
        writeSorted(batch.data(), step.k);
    }

    long long k = reportCount(plan, state);
    std::vector<int> reported(k);
    pickValues(present, reported.data(), k);
    writeHeader(reportWord, static_cast<int>(k));
    if (k != 0) writeSorted(reported.data(), k);
}

#endif
