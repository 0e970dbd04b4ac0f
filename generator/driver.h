// The generator's driver: bounds from the command line and the drawing and writing of one
// command stream. Every random decision is one draw, in a fixed order, so the stream is a
// pure function of the command line.
#ifndef DRIVER_H
#define DRIVER_H

#include <algorithm>
#include <ostream>
#include <vector>

#include "generator/valueSources.h"
#include "stream/streamFormat.h"
#include "stream/streamWriter.h"
#include "testlib.h"

namespace generator {

struct Bounds {
    int commandBound = stream::defaultCommandBound;
    int poolBound = stream::defaultPoolBound;
};

// Everything a run keeps: its bounds, where its fresh values come from, where its text goes.
struct Generator {
    explicit Generator(std::ostream& sink) : writer(sink) {}

    Bounds bounds;
    ValueSource values;
    stream::StreamWriter writer;
};

// Why a stream ended before its last command, if it did.
enum class Stop { none, emptyDraw, valuesRunOut, unwritable, outOfMemory };

struct Outcome {
    Stop stop = Stop::none;
    int lo = 0, hi = 0;  // emptyDraw: the range of the draw, which the library refuses
};

// Decimal digits to int with no sign and no check: any other character adds its code
// minus 48, and the sum wraps as 32-bit two's complement.
inline int decimalValue(const char* text) {
    unsigned int value = 0;
    for (; *text != 0; text++) value = value * 10u + static_cast<unsigned int>(static_cast<signed char>(*text) - 48);
    return static_cast<int>(value);
}

// Seeds rnd from every argument and takes the bounds from the first two (the defaults
// without arguments). False for exactly one argument: a bound without its partner.
inline bool readCommandLine(int argc, char* argv[], Bounds& bounds) {
    if (argc == 2) return false;
    rnd.setSeed(argc, argv);
    bounds = argc >= 3 ? Bounds{decimalValue(argv[1]), decimalValue(argv[2])} : Bounds{};
    return true;
}

// A draw over lo..hi with hi < lo gets the library's fail verdict, which ends the process: the
// run stops before it, so that the stream so far is written first.
inline Outcome emptyDraw(int lo, int hi) { return {Stop::emptyDraw, lo, hi}; }

// Writes one command stream; rnd is seeded and the bounds are set. The outcome says where it
// stopped short, if it did.
inline Outcome writeTest(Generator& g) {
    const Bounds& bounds = g.bounds;
    stream::StreamWriter& writer = g.writer;
    if (bounds.commandBound < 1) return emptyDraw(1, bounds.commandBound);
    int commands = rnd.next(1, bounds.commandBound);
    writeNumber(writer, commands);
    writeChar(writer, stream::lineEnd);

    // The pool grows with the values that arrive: its memory follows the stream, not poolBound.
    std::vector<int> pool;
    std::vector<int> batch(stream::maxValuesPerChange);
    int poolSize = 0;
    // A command's kind is one draw in 1..kinds; the first half ask for "in", the rest for "out",
    // so both are even odds until a full or empty pool forces the other.
    constexpr int kinds = 6, lastInKind = 3;
    for (int c = 1; c < commands; c++) {
        if (writer.refused) return {Stop::unwritable};
        int kind = rnd.next(1, kinds);
        if ((kind <= lastInKind && poolSize != bounds.poolBound) || (kind > lastInKind && poolSize == 0)) {
            int most = std::min(bounds.poolBound - poolSize, stream::maxValuesPerChange);
            if (most < 1) return emptyDraw(1, most);
            int k = rnd.next(1, most);
            writeHeader(writer, stream::inWord, k);
            if (!valuesLeft(g.values, k)) return {Stop::valuesRunOut};
            freshValues(g.values, batch.data(), k);
            std::sort(batch.begin(), batch.begin() + k);
            writeValues(writer, batch.data(), k);
            writeChar(writer, stream::lineEnd);
            pool.insert(pool.end(), batch.begin(), batch.begin() + k);
            poolSize += k;
        } else {
            int most = std::min(poolSize, stream::maxValuesPerChange);
            if (most < 1) return emptyDraw(1, most);
            int k = rnd.next(1, most);
            writeHeader(writer, stream::outWord, k);
            shufflePool(pool.data(), poolSize);
            std::sort(pool.begin() + (poolSize - k), pool.begin() + poolSize);
            writeValues(writer, pool.data() + (poolSize - k), k);
            writeChar(writer, stream::lineEnd);
            poolSize -= k;
            pool.resize(poolSize);
        }
    }

    int most = std::min(poolSize, bounds.poolBound);
    if (most < 0) return emptyDraw(0, most);
    int k = rnd.next(0, most);
    writeHeader(writer, stream::reportWord, k);
    shufflePool(pool.data(), poolSize);
    std::sort(pool.begin(), pool.begin() + k);
    writeValues(writer, pool.data(), k);
    if (k != 0) writeChar(writer, stream::lineEnd);
    return {};
}

}  // namespace generator

#endif
