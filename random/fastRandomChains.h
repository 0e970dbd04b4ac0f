// What every path of the fast random source shares: the 48-bit generator's constants, its
// outputs made by sixteen interleaved chains, and the constants of a draw over one range.
// The arithmetic is argued in README.md in this folder.
#ifndef FAST_RANDOM_CHAINS_H
#define FAST_RANDOM_CHAINS_H

#include <array>
#include <climits>
#include <cstdint>

#if defined(__GNUC__)
#define FAST_RANDOM_NOINLINE __attribute__((noinline))
#define FAST_RANDOM_UNLIKELY(condition) __builtin_expect(!!(condition), 0)
#else
#define FAST_RANDOM_NOINLINE
#define FAST_RANDOM_UNLIKELY(condition) (condition)
#endif

// Where the compiler can target single functions at wider instruction sets, the wide paths
// are built and run when the processor has them.
#if defined(__GNUC__) && defined(__x86_64__)
#define FAST_RANDOM_X86 1
#else
#define FAST_RANDOM_X86 0
#endif

namespace fastRandom {

constexpr std::uint64_t initialSeed = 3905348978240129619ULL;
constexpr std::uint64_t multiplier = 0x5DEECE66DULL;
constexpr std::uint64_t addend = 0xBULL;
// The library's seed hash closes each argument with this step, so that "ab" differs from "a b".
constexpr std::uint64_t argumentEnd = multiplier / addend;
constexpr std::uint64_t mask = (1ULL << 48) - 1;

struct Jump {
    std::uint64_t multiplier, addend;
};

// The affine map of `steps` generator steps: seed -> seed * multiplier + addend (mod 2^48).
constexpr Jump jumpOf(int steps) {
    Jump jump{1, 0};
    for (int i = 0; i < steps; i++)
        jump = {(jump.multiplier * multiplier) & mask, (jump.addend * multiplier + addend) & mask};
    return jump;
}

// Output i of a round is made from the states first[i] and second[i] (a 31-bit step, then a
// 32-bit step); with eight outputs a round, each chain jumps sixteen steps a round.
constexpr int roundOutputs = 8;
constexpr Jump roundJump = jumpOf(2 * roundOutputs);

// The states of the next round's outputs.
struct Chains {
    std::uint64_t first[roundOutputs], second[roundOutputs];
};

inline Chains chainsFrom(std::uint64_t seed) {
    Chains chains;
    for (int i = 0; i < roundOutputs; i++) {
        seed = (seed * multiplier + addend) & mask;
        chains.first[i] = seed;
        seed = (seed * multiplier + addend) & mask;
        chains.second[i] = seed;
    }
    return chains;
}

inline std::uint64_t jumpRound(std::uint64_t state) { return (state * roundJump.multiplier + roundJump.addend) & mask; }

// The output's two halves: a 31-bit step above a 32-bit step, r = high * 2^32 + low.
inline std::uint64_t highOf(std::uint64_t firstState) { return firstState >> 17; }
inline std::uint64_t lowOf(std::uint64_t secondState) { return secondState >> 16; }
inline std::uint64_t outputOf(std::uint64_t firstState, std::uint64_t secondState) {
    return (highOf(firstState) << 32) ^ lowOf(secondState);
}

// The outputs of one refill, kept for the draws that are made one at a time.
constexpr int blockSize = 256;
static_assert(blockSize % roundOutputs == 0);
constexpr int blockRounds = blockSize / roundOutputs;

// The inverse of an odd number mod 2^64: each step of Newton's iteration doubles the number
// of correct low bits, and a itself is right in three (a a = 1 mod 8).
constexpr std::uint64_t inverseOf(std::uint64_t a) {
    std::uint64_t x = a;
    for (int i = 0; i < 5; i++) x *= 2 - a * x;
    return x;
}

// backJumps[k] takes the chains back k rounds: the inverse of s -> s A + C is
// s -> s A^-1 - C A^-1 (mod 2^48).
constexpr std::array<Jump, blockRounds + 1> backJumps = [] {
    std::array<Jump, blockRounds + 1> jumps{};
    for (int k = 0; k <= blockRounds; k++) {
        Jump forward = jumpOf(2 * roundOutputs * k);
        std::uint64_t inverse = inverseOf(forward.multiplier) & mask;
        jumps[k] = {inverse, (mask + 1 - ((inverse * forward.addend) & mask)) & mask};
    }
    return jumps;
}();

inline void jumpBack(Chains& chains, int rounds) {
    const Jump back = backJumps[rounds];
    for (int i = 0; i < roundOutputs; i++) {
        chains.first[i] = (chains.first[i] * back.multiplier + back.addend) & mask;
        chains.second[i] = (chains.second[i] * back.multiplier + back.addend) & mask;
    }
}

// A draw over 1..n outputs r below limit (the largest multiple of n not above 2^63 - 1),
// rejecting and drawing again otherwise, and gives r mod n.
inline std::uint64_t limitOf(std::uint64_t n) { return static_cast<std::uint64_t>(LLONG_MAX) / n * n; }

// r mod n for r < 2^63 with reciprocal = floor((2^64 - 1) / n): the quotient estimate is exact
// or one too small.
inline std::uint64_t remainderOf(std::uint64_t r, std::uint64_t n, std::uint64_t reciprocal) {
#ifdef __SIZEOF_INT128__
    std::uint64_t quotient = static_cast<std::uint64_t>((static_cast<unsigned __int128>(r) * reciprocal) >> 64);
    std::uint64_t rest = r - quotient * n;
    return rest >= n ? rest - n : rest;
#else
    (void)reciprocal;
    return r % n;
#endif
}

// r mod n for r < 2^63 and 2^k < n <= 2^(k + 1), with factor = ceil(2^(64 + k) / n): the
// quotient floor(r factor / 2^(64 + k)) is exact, so no correction follows.
inline std::uint64_t exactRemainderOf(std::uint64_t r, std::uint64_t n, std::uint64_t factor, int k) {
#ifdef __SIZEOF_INT128__
    std::uint64_t quotient = static_cast<std::uint64_t>((static_cast<unsigned __int128>(r) * factor) >> 64) >> k;
    return r - quotient * n;
#else
    (void)factor, (void)k;
    return r % n;
#endif
}

// Draws over one range made many at a time straight from the chains, for 2 <= n <= 2^20:
// there x = high * (2^32 mod n) + low is r mod n and below 2^52.
constexpr std::uint64_t chainRangeLimit = 1ULL << 20;

struct Reduction {
    std::uint64_t n, reciprocal;
    std::uint64_t exactFactor;     // ceil(2^(64 + exactShift) / n)
    int exactShift;                // ceil(log2 n) - 1
    std::uint64_t highLimit;       // limit >> 32: an output whose high half is below it is kept
    std::uint64_t wrap;            // 2^32 mod n
    std::uint64_t quotientFactor;  // ceil(2^52 / n)
    double inverse;                // 1 / n, rounded
    int from;
};

// For 2^k < n <= 2^(k + 1), ceil(2^(64 + k) / n), made from 2^64 = q n + rest without a
// wider division; it is below 2^64 since 2^k < n, and rest 2^k < n^2 fits for n <= 2^32.
inline std::uint64_t exactFactorOf(std::uint64_t n, int k) {
    std::uint64_t q = UINT64_MAX / n, rest = UINT64_MAX % n + 1;
    if (rest == n) q++, rest = 0;
    std::uint64_t scaled = rest << k;
    return (q << k) + scaled / n + (scaled % n != 0 ? 1 : 0);
}

inline int exactShiftOf(std::uint64_t n) {
    int k = 0;
    while ((2ULL << k) < n) k++;
    return k;
}

inline Reduction reductionOf(std::uint64_t n, std::uint64_t reciprocal, int from) {
    int k = exactShiftOf(n);
    return {n,
            reciprocal,
            exactFactorOf(n, k),
            k,
            limitOf(n) >> 32,
            (1ULL << 32) % n,
            ((1ULL << 52) + n - 1) / n,
            1.0 / static_cast<double>(n),
            from};
}

// Rounds of draws made and waiting for their use, each in the slot of its first draw. The use
// reads each draw with a plain load instead of taking it out of a vector register, and a
// round is used only when the ring is full, long after its store: a load right behind a wide
// store waits for the store to finish, and while one round is used the next ones are made.
constexpr int ringRounds = 4;

struct Ring {
    alignas(64) int rounds[ringRounds][roundOutputs];
};

inline int* slotOf(Ring& ring, int drawn) { return ring.rounds[(drawn / roundOutputs) % ringRounds]; }

// use(first + drawn + k, draw k of the round drawn), k = 0..7, and drawn moves on.
template <typename Use>
inline void useRound(Ring& ring, int first, int& drawn, Use& use) {
    const int* round = slotOf(ring, drawn);
    for (int k = 0; k < roundOutputs; k++) use(first + drawn + k, round[k]);
    drawn += roundOutputs;
}

// Frees the slot for the round `made`.
template <typename Use>
inline void makeRoom(Ring& ring, int first, int& used, int made, Use& use) {
    if (made - used == roundOutputs * ringRounds) useRound(ring, first, used, use);
}

template <typename Use>
inline void usePending(Ring& ring, int first, int& used, int made, Use& use) {
    while (used != made) useRound(ring, first, used, use);
}

}  // namespace fastRandom

#endif
