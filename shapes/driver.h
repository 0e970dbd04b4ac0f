// The shapes program's driver: one command stream of a shape, its commands from the plan
// (shapes/shapePlans.h), its values from the value orders (shapes/valueOrders.h).
#ifndef SHAPES_DRIVER_H
#define SHAPES_DRIVER_H

#include <algorithm>
#include <vector>

#include "shapes/shapePlans.h"
#include "shapes/valueOrders.h"
#include "stream/streamFormat.h"
#include "stream/streamWriter.h"

namespace shapes {

// Writes the values in ascending order, as every command lists them, and the line end.
inline void writeSorted(stream::StreamWriter& writer, int* values, long long k) {
    std::sort(values, values + k);
    writeValues(writer, values, static_cast<int>(k));
    writeChar(writer, stream::lineEnd);
}

// Writes the stream of a plan that can give its C commands and whose "in" commands issue `issued`
// values; rnd is seeded. Stops early, false, once the writer's sink refuses the stream.
inline bool writeShape(stream::StreamWriter& writer, const Plan& plan, long long issued) {
    Values values;
    startValues(values, plan.shape, issued);
    writeNumber(writer, plan.commands);
    writeChar(writer, stream::lineEnd);

    std::vector<int> present;  // grows with the set: its memory follows the stream, not B
    std::vector<int> batch(stream::maxValuesPerChange);
    PlanState state;
    while (state.made < plan.commands - 1) {
        if (writer.refused) return false;
        Step step = nextStep(plan, state);
        if (step.adds) {
            for (long long i = 0; i < step.k; i++) batch[i] = nextValue(values);
            present.insert(present.end(), batch.begin(), batch.begin() + step.k);
        } else {
            pickValues(present, batch.data(), step.k);
        }
        writeHeader(writer, step.adds ? stream::inWord : stream::outWord, static_cast<int>(step.k));
        writeSorted(writer, batch.data(), step.k);
    }

    long long k = reportCount(plan, state);
    std::vector<int> reported(k);
    pickValues(present, reported.data(), k);
    writeHeader(writer, stream::reportWord, static_cast<int>(k));
    if (k != 0) writeSorted(writer, reported.data(), k);
    return !writer.refused;
}

}  // namespace shapes

#endif
