// The generator's driver: bounds from the command line and the drawing and writing of one
// command stream. Every random decision is one draw, in a fixed order, so the stream is a
// pure function of the command line.
#ifndef DRIVER_H
#define DRIVER_H

#include <algorithm>
#include <vector>

#include "generator/streamWriter.h"
#include "generator/valueSources.h"
#include "stream/streamFormat.h"
#include "testlib.h"

inline int commandBound = defaultCommandBound;
inline int poolBound = defaultPoolBound;

// Decimal digits to int with no sign and no check: any other character adds its code
// minus 48, and the sum wraps as 32-bit two's complement.
inline int decimalValue(const char* text) {
    unsigned int value = 0;
    for (; *text != 0; text++) value = value * 10u + static_cast<unsigned int>(static_cast<signed char>(*text) - 48);
    return static_cast<int>(value);
}

// Seeds rnd from every argument and takes the bounds from the first two (the defaults
// without arguments). False for exactly one argument: a bound without its partner.
inline bool readCommandLine(int argc, char* argv[]) {
    if (argc == 2) return false;
    rnd.setSeed(argc, argv);
    commandBound = argc >= 3 ? decimalValue(argv[1]) : defaultCommandBound;
    poolBound = argc >= 3 ? decimalValue(argv[2]) : defaultPoolBound;
    return true;
}

// Writes one command stream; rnd is seeded and the bounds are set.
inline void writeTest() {
    int commands = rnd.next(1, commandBound);
    writeNumber(commands);
    writeChar(lineEnd);

    // The pool grows with the values that arrive: its memory follows the stream, not poolBound.
    std::vector<int> pool;
    std::vector<int> batch(maxValuesPerChange);
    int poolSize = 0;
    // A command's kind is one draw in 1..kinds; the first half ask for "in", the rest for "out",
    // so both are even odds until a full or empty pool forces the other.
    constexpr int kinds = 6, lastInKind = 3;
    for (int c = 1; c < commands; c++) {
        int kind = rnd.next(1, kinds);
        if ((kind <= lastInKind && poolSize != poolBound) || (kind > lastInKind && poolSize == 0)) {
            int k = rnd.next(1, std::min(poolBound - poolSize, maxValuesPerChange));
            writeHeader(inWord, k);
            freshValues(batch.data(), k);
            std::sort(batch.begin(), batch.begin() + k);
            writeValues(batch.data(), k);
            writeChar(lineEnd);
            pool.insert(pool.end(), batch.begin(), batch.begin() + k);
            poolSize += k;
        } else {
            int k = rnd.next(1, std::min(poolSize, maxValuesPerChange));
            writeHeader(outWord, k);
            shufflePool(pool.data(), poolSize);
            std::sort(pool.begin() + (poolSize - k), pool.begin() + poolSize);
            writeValues(pool.data() + (poolSize - k), k);
            writeChar(lineEnd);
            poolSize -= k;
            pool.resize(poolSize);
        }
    }

    int k = rnd.next(0, std::min(poolSize, poolBound));
    writeHeader(reportWord, k);
    shufflePool(pool.data(), poolSize);
    std::sort(pool.begin(), pool.begin() + k);
    writeValues(pool.data(), k);
    if (k != 0) writeChar(lineEnd);
}

#endif
