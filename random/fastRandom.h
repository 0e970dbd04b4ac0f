// testlib's random generator for the calls the generator makes, made fast while giving
// exactly the draws of the literal form (literalRandom.h):
// - the 48-bit generator runs in `laneCount` interleaved chains, each jumping `laneCount`
//   steps at a time, so a block of 63-bit outputs is made without one long serial chain;
// - a draw over the same range as the previous one (every draw of a shuffle) reuses the
//   rejection limit and a reciprocal, so it needs no division.
#ifndef FAST_RANDOM_H
#define FAST_RANDOM_H

#include <climits>
#include <cstdint>

#include "failVerdict.h"

#if defined(__GNUC__)
#define NOINLINE __attribute__((noinline))
#else
#define NOINLINE
#endif

namespace fastRandom {

struct Jump {
    std::uint64_t multiplier, addend;
};

// The affine map of `steps` generator steps: seed -> seed * multiplier + addend (mod 2^48).
constexpr Jump jumpOf(int steps, std::uint64_t multiplier, std::uint64_t addend, std::uint64_t mask) {
    Jump jump{1, 0};
    for (int i = 0; i < steps; i++)
        jump = {(jump.multiplier * multiplier) & mask, (jump.addend * multiplier + addend) & mask};
    return jump;
}

class random_t {
public:
    void setSeed(int argc, char* argv[]) {
        std::uint64_t seed = initialSeed;
        for (int i = 1; i < argc; i++) {
            for (const char* c = argv[i]; *c != 0; c++)
                seed = seed * multiplier + static_cast<unsigned int>(*c) + addend;
            seed += multiplier / addend;
        }
        startChains(seed & mask);
    }

    int next(int from, int to) {
        long long n = static_cast<long long>(to) - from + 1;
        if (n != preparedRange) prepareRange(n);
        std::uint64_t r;
        do r = next63();
        while (r >= limit);
        return static_cast<int>(static_cast<long long>(remainder(r)) + from);
    }

private:
    static constexpr std::uint64_t initialSeed = 3905348978240129619ULL;
    static constexpr std::uint64_t multiplier = 0x5DEECE66DULL;
    static constexpr std::uint64_t addend = 0xBULL;
    static constexpr std::uint64_t mask = (1ULL << 48) - 1;

    // Each 63-bit output takes two steps, so an even lane count pairs the steps of one
    // output within a round.
    static constexpr int laneCount = 8;
    static constexpr int blockSize = 256;
    static_assert(laneCount == 8 && blockSize % 4 == 0, "fillBlock is written out for eight chains");

    static constexpr Jump laneJump = jumpOf(laneCount, multiplier, addend, mask);

    std::uint64_t lane[laneCount] = {};  // lane[i]: the state i + 1 steps after the block's start
    std::uint64_t block[blockSize] = {};
    const std::uint64_t* cursor = block + blockSize;  // a pointer: int stores cannot alias it

    long long preparedRange = LLONG_MIN;  // never a range: the first draw prepares
    std::uint64_t range = 1, limit = 0, reciprocal = 0;

public:
    random_t() { startChains(initialSeed & mask); }

private:
    void startChains(std::uint64_t seed) {
        for (int i = 0; i < laneCount; i++) {
            seed = (seed * multiplier + addend) & mask;
            lane[i] = seed;
        }
        cursor = block + blockSize;
    }

    static std::uint64_t stepLane(std::uint64_t state) {
        return (state * laneJump.multiplier + laneJump.addend) & mask;
    }

    static std::uint64_t outputOf(std::uint64_t first, std::uint64_t second) {
        return ((first >> 17) << 32) ^ (second >> 16);
    }

    // An output is a 31-bit step shifted up by 32, then combined with a 32-bit step.
    // Four pairs of chains, written out as scalars so that they stay in registers.
    // Kept out of line: inlined, it would crowd the registers of every draw's loop.
    NOINLINE void fillBlock() {
        std::uint64_t a0 = lane[0], b0 = lane[1], a1 = lane[2], b1 = lane[3];
        std::uint64_t a2 = lane[4], b2 = lane[5], a3 = lane[6], b3 = lane[7];
        for (int base = 0; base < blockSize; base += 4) {
            block[base] = outputOf(a0, b0);
            block[base + 1] = outputOf(a1, b1);
            block[base + 2] = outputOf(a2, b2);
            block[base + 3] = outputOf(a3, b3);
            a0 = stepLane(a0), b0 = stepLane(b0), a1 = stepLane(a1), b1 = stepLane(b1);
            a2 = stepLane(a2), b2 = stepLane(b2), a3 = stepLane(a3), b3 = stepLane(b3);
        }
        lane[0] = a0, lane[1] = b0, lane[2] = a1, lane[3] = b1;
        lane[4] = a2, lane[5] = b2, lane[6] = a3, lane[7] = b3;
        cursor = block;
    }

    std::uint64_t next63() {
        if (cursor == block + blockSize) fillBlock();
        return *cursor++;
    }

    void prepareRange(long long n) {
        if (n <= 0) failVerdict("random_t::next(long long n): n must be positive");
        preparedRange = n;
        range = static_cast<std::uint64_t>(n);
        limit = static_cast<std::uint64_t>(LLONG_MAX / n * n);
        reciprocal = UINT64_MAX / range;
    }

    // r mod range for r < 2^63: the reciprocal's quotient is exact or one too small.
    std::uint64_t remainder(std::uint64_t r) const {
#ifdef __SIZEOF_INT128__
        std::uint64_t quotient =
            static_cast<std::uint64_t>((static_cast<unsigned __int128>(r) * reciprocal) >> 64);
        std::uint64_t rest = r - quotient * range;
        return rest >= range ? rest - range : rest;
#else
        return r % range;
#endif
    }
};

inline random_t rnd;

}  // namespace fastRandom

#undef NOINLINE

#endif
