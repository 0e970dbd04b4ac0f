// testlib's random generator for the calls the generator makes, written the
// straightforward way: one step of the 48-bit generator per call, one division per draw.
// The reference that the fast source (fastRandom.h) is checked and measured against.
#ifndef LITERAL_RANDOM_H
#define LITERAL_RANDOM_H

#include <climits>

#include "random/failVerdict.h"

namespace literalRandom {

class random_t {
public:
    void setSeed(int argc, char* argv[]) {
        seed = initialSeed;
        for (int i = 1; i < argc; i++) {
            // Each byte as a signed char, as x86 has it, so that the seed is the same where
            // plain char is unsigned (ARM Linux, MSVC /J).
            for (const char* c = argv[i]; *c != 0; c++)
                seed = seed * multiplier + static_cast<unsigned int>(static_cast<signed char>(*c)) + addend;
            seed += multiplier / addend;
        }
        seed &= mask;
    }

    int next(int from, int to) { return static_cast<int>(nextBelow(static_cast<long long>(to) - from + 1) + from); }

private:
    static constexpr unsigned long long initialSeed = 3905348978240129619ULL;
    static constexpr unsigned long long multiplier = 0x5DEECE66DULL;
    static constexpr unsigned long long addend = 0xBULL;
    static constexpr unsigned long long mask = (1ULL << 48) - 1;

    unsigned long long seed = initialSeed;

    long long nextBits(int bits) {
        seed = (seed * multiplier + addend) & mask;
        return static_cast<long long>(seed >> (48 - bits));
    }

    long long next63() {
        long long high = nextBits(31);
        long long low = nextBits(32);
        return (high << 32) ^ low;
    }

    long long nextBelow(long long n) {
        if (n <= 0) failVerdict("random_t::next(long long n): n must be positive");
        long long limit = LLONG_MAX / n * n;
        long long r;
        do r = next63();
        while (r >= limit);
        return r % n;
    }
};

inline random_t rnd;

}  // namespace literalRandom

#endif
