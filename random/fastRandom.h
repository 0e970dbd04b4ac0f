// testlib's random generator for the calls the generator makes, made fast while giving
// exactly the draws of the literal form (literalRandom.h):
// - the 48-bit generator runs as sixteen interleaved chains, each jumping sixteen steps at
//   a time, so outputs are made eight at once without one long serial chain;
// - a draw over the same range as the previous one (every draw of a shuffle) reuses the
//   rejection limit and a reciprocal, so it needs no division;
// - forEachDraw, which the library does not have, makes many draws over one range eight at
//   a time with AVX-512 where the processor has it (and the IFMA multiplies).
#ifndef FAST_RANDOM_H
#define FAST_RANDOM_H

#include <climits>
#include <cstdint>
#include <cstring>

#include "random/failVerdict.h"

// The common path of a draw (same range, block not used up, no rejection) falls through.
#if defined(__GNUC__)
#define NOINLINE __attribute__((noinline))
#define UNLIKELY(condition) __builtin_expect(!!(condition), 0)
#else
#define NOINLINE
#define UNLIKELY(condition) (condition)
#endif

// Where the compiler can target AVX-512 for single functions, those run when the processor
// has it. FAST_RANDOM_PORTABLE keeps to the portable path (to test it).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(FAST_RANDOM_PORTABLE)
#define WIDE 1
#define WIDE_TARGET __attribute__((target("avx512f,avx512ifma")))
#include <immintrin.h>
#else
#define WIDE 0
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
    random_t() { startChains(initialSeed & mask); }

    void setSeed(int argc, char* argv[]) {
        std::uint64_t seed = initialSeed;
        for (int i = 1; i < argc; i++) {
            // Each byte as a signed char, as x86 has it, so that the seed is the same where
            // plain char is unsigned (ARM Linux, MSVC /J).
            for (const char* c = argv[i]; *c != 0; c++)
                seed = seed * multiplier + static_cast<unsigned int>(static_cast<signed char>(*c)) + addend;
            seed += multiplier / addend;
        }
        startChains(seed & mask);
    }

    int next(int from, int to) {
        long long n = static_cast<long long>(to) - from + 1;
        if (UNLIKELY(n != preparedRange)) prepareRange(n);
        std::uint64_t r = next63();
        while (UNLIKELY(r >= limit)) r = next63();
        return static_cast<int>(static_cast<long long>(remainder(r)) + from);
    }

    // Not in the library: use(t, draw) for t = 0, 1, ..., count - 1 in order, where the draws
    // are exactly what count calls of next(from, to) give. `use` must not draw itself. Where
    // the processor allows, eight draws are made at once, beside the use of earlier ones.
    template <typename Use>
    void forEachDraw(int from, int to, int count, Use use) {
        if (count <= 0) return;  // no draw, so not even an empty range fails
        int t = 0;
#if WIDE
        long long n = static_cast<long long>(to) - from + 1;
        if (n != preparedRange) prepareRange(n);
        if (n >= 2 && n <= wideRangeLimit && wideAvailable()) t = forEachDrawWide(from, to, count, use);
#endif
        for (; t < count; t++) use(t, next(from, to));
    }

private:
    static constexpr std::uint64_t initialSeed = 3905348978240129619ULL;
    static constexpr std::uint64_t multiplier = 0x5DEECE66DULL;
    static constexpr std::uint64_t addend = 0xBULL;
    static constexpr std::uint64_t mask = (1ULL << 48) - 1;

    // Output i of a round is made from the states first[i] and second[i] (a 31-bit step, then
    // a 32-bit step); with eight outputs a round, each chain jumps sixteen steps a round.
    static constexpr int roundOutputs = 8;
    static constexpr int blockSize = 256;
    static_assert(blockSize % roundOutputs == 0);
    static constexpr Jump roundJump = jumpOf(2 * roundOutputs, multiplier, addend, mask);

    // The states of the outputs after the block. Outputs come from the block while the
    // cursor is inside it; once it is used up, the next outputs are made from these.
    std::uint64_t first[roundOutputs] = {}, second[roundOutputs] = {};
    std::uint64_t block[blockSize] = {};
    const std::uint64_t* cursor = block + blockSize;  // a pointer: int stores cannot alias it

    long long preparedRange = LLONG_MIN;  // never a range: the first draw prepares
    std::uint64_t range = 1, limit = 0, reciprocal = 0;

    void startChains(std::uint64_t seed) {
        for (int i = 0; i < roundOutputs; i++) {
            seed = (seed * multiplier + addend) & mask;
            first[i] = seed;
            seed = (seed * multiplier + addend) & mask;
            second[i] = seed;
        }
        cursor = block + blockSize;
    }

    static std::uint64_t jumpRound(std::uint64_t state) {
        return (state * roundJump.multiplier + roundJump.addend) & mask;
    }

    // An output: the 31-bit step shifted up by 32, then combined with the 32-bit step.
    static std::uint64_t outputOf(std::uint64_t firstState, std::uint64_t secondState) {
        return ((firstState >> 17) << 32) ^ (secondState >> 16);
    }

    void fillBlockPortable() {
        std::uint64_t f[roundOutputs], s[roundOutputs];
        std::memcpy(f, first, sizeof f);
        std::memcpy(s, second, sizeof s);
        for (int base = 0; base < blockSize; base += roundOutputs) {
            for (int i = 0; i < roundOutputs; i++) block[base + i] = outputOf(f[i], s[i]);
            for (int i = 0; i < roundOutputs; i++) f[i] = jumpRound(f[i]), s[i] = jumpRound(s[i]);
        }
        std::memcpy(first, f, sizeof f);
        std::memcpy(second, s, sizeof s);
    }

    // Kept out of line: inlined, it would crowd the registers of every draw's loop.
    NOINLINE void fillBlock() {
#if WIDE
        if (wideAvailable())
            fillBlockWide();
        else
#endif
            fillBlockPortable();
        cursor = block;
    }

    std::uint64_t next63() {
        if (UNLIKELY(cursor == block + blockSize)) fillBlock();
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
        std::uint64_t quotient = static_cast<std::uint64_t>((static_cast<unsigned __int128>(r) * reciprocal) >> 64);
        std::uint64_t rest = r - quotient * range;
        return rest >= range ? rest - range : rest;
#else
        return r % range;
#endif
    }

#if WIDE
    // The wide draws: for 2 <= n <= 2^20 and an output r = h * 2^32 + l (h < 2^31, l < 2^32),
    // x = h * (2^32 mod n) + l is r modulo n and below 2^52, so the 52-bit multiplies hold it
    // exactly; with m = ceil(2^52 / n), floor(x * m / 2^52) is the quotient of x by n or one
    // more, and one correction makes the remainder exact.
    static constexpr long long wideRangeLimit = 1LL << 20;

    static bool wideAvailable() {
        static const bool available =
            (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma"));
        return available;
    }

    // Eight states of each kind in one register; x * a + b (mod 2^48) with a, b < 2^48 is the
    // low 52 bits of the product plus b, masked.
    WIDE_TARGET static __m512i jumpRoundWide(__m512i states) {
        return _mm512_and_si512(
            _mm512_madd52lo_epu64(_mm512_set1_epi64(static_cast<long long>(roundJump.addend)), states,
                                  _mm512_set1_epi64(static_cast<long long>(roundJump.multiplier))),
            _mm512_set1_epi64(static_cast<long long>(mask)));
    }

    // (The zero-masking forms of shifts and conversions are used throughout because GCC
    // warns about the plain forms' placeholder operands.)
    WIDE_TARGET void fillBlockWide() {
        const __mmask8 all = 0xFF;
        __m512i f = _mm512_loadu_si512(first), s = _mm512_loadu_si512(second);
        for (int base = 0; base < blockSize; base += roundOutputs) {
            __m512i high = _mm512_maskz_slli_epi64(all, _mm512_maskz_srli_epi64(all, f, 17), 32);
            _mm512_storeu_si512(block + base, _mm512_xor_si512(high, _mm512_maskz_srli_epi64(all, s, 16)));
            f = jumpRoundWide(f);
            s = jumpRoundWide(s);
        }
        _mm512_storeu_si512(first, f);
        _mm512_storeu_si512(second, s);
    }

    struct WideRange {
        __m512i n, wrap, quotientFactor, offset;
    };

    // h * (2^32 mod n) + l mod n + from, for the eight outputs given by their halves. The
    // draws stay in 64-bit lanes: narrowing them to 32 bits cost more than the loads it saves.
    WIDE_TARGET static __m512i drawGroup(__m512i high, __m512i low, const WideRange& w) {
        const __m512i zero = _mm512_setzero_si512();
        __m512i x = _mm512_madd52lo_epu64(low, high, w.wrap);
        __m512i quotient = _mm512_madd52hi_epu64(zero, x, w.quotientFactor);
        __m512i rest = _mm512_sub_epi64(x, _mm512_madd52lo_epu64(zero, quotient, w.n));
        rest = _mm512_mask_add_epi64(rest, _mm512_cmplt_epi64_mask(rest, zero), rest, w.n);
        return _mm512_add_epi64(rest, w.offset);
    }

    // Groups drawn and waiting for their use, in a ring: the groups from draw `used` to draw
    // `drawn`, each in the slot of its first draw. The use reads each draw with a plain load
    // instead of extracting it from a vector register, and a group is used only when the ring
    // is full, long after its store: a load right behind a wide store waits for the store to
    // finish, so with a single pending group each group waited for the one before (shuffles
    // of up to 100000 values took 10 to 20% longer).
    static constexpr int ringSlots = 4;
    alignas(64) std::int64_t pendingGroups[ringSlots][8] = {};

    WIDE_TARGET void keepGroup(int firstDraw, __m512i group) {
        _mm512_store_si512(pendingGroups[(firstDraw >> 3) % ringSlots], group);
    }

    template <typename Use>
    void useOldest(int& used, Use& use) {
        const std::int64_t* group = pendingGroups[(used >> 3) % ringSlots];
        for (int k = 0; k < 8; k++) use(used + k, static_cast<int>(group[k]));
        used += 8;
    }

    // Frees a slot for the next group.
    template <typename Use>
    void makeRoom(int& used, int drawn, Use& use) {
        if (drawn - used == 8 * ringSlots) useOldest(used, use);
    }

    template <typename Use>
    void usePending(int& used, int drawn, Use& use) {
        while (used != drawn) useOldest(used, use);
    }

    WIDE_TARGET WideRange wideRange(int from) const {
        WideRange w;
        w.n = _mm512_set1_epi64(static_cast<long long>(range));
        w.wrap = _mm512_set1_epi64(static_cast<long long>((1ULL << 32) % range));
        w.quotientFactor = _mm512_set1_epi64(static_cast<long long>(((1ULL << 52) + range - 1) / range));
        w.offset = _mm512_set1_epi64(from);
        return w;
    }

    // Groups straight from the chains, until count is reached or an output of the next group
    // might be rejected. No call in the loop and the constants copied in, so they stay in
    // registers.
    template <typename Use>
    WIDE_TARGET void drawFromChains(const WideRange& constants, int count, int& drawn, int& used, Use& use) {
        const __mmask8 all = 0xFF;
        const WideRange w = constants;
        const __m512i highRejected = _mm512_set1_epi64(static_cast<long long>(limit >> 32));
        __m512i f = _mm512_loadu_si512(first), s = _mm512_loadu_si512(second);
        int made = drawn, done = used;
        while (made + 8 <= count) {
            __m512i high = _mm512_maskz_srli_epi64(all, f, 17);
            __m512i low = _mm512_maskz_srli_epi64(all, s, 16);
            if (_mm512_cmpge_epu64_mask(high, highRejected) != 0) break;
            f = jumpRoundWide(f);
            s = jumpRoundWide(s);
            __m512i group = drawGroup(high, low, w);
            makeRoom(done, made, use);
            keepGroup(made, group);
            made += 8;
        }
        _mm512_storeu_si512(first, f);
        _mm512_storeu_si512(second, s);
        drawn = made, used = done;
    }

    // Whole groups of eight draws, each drawn a few groups ahead of its use so that its
    // arithmetic runs while earlier groups are used. While the block lasts, groups come
    // from it; after it, straight from the chains. Anything else (a group split by the
    // block's end, a rejected output) goes through next() one draw at a time. Returns how
    // many draws were used.
    template <typename Use>
    WIDE_TARGET int forEachDrawWide(int from, int to, int count, Use& use) {
        const __mmask8 all = 0xFF;
        const WideRange w = wideRange(from);
        const __m512i rejected = _mm512_set1_epi64(static_cast<long long>(limit));
        const __m512i lowBits = _mm512_set1_epi64(0xFFFFFFFFLL);
        const std::uint64_t* blockEnd = block + blockSize;
        int drawn = 0, used = 0;
        while (drawn + 8 <= count) {
            if (cursor == blockEnd) {
                drawFromChains(w, count, drawn, used, use);
                if (drawn + 8 > count) break;
                fillBlock();  // the chains stopped at an output that may be rejected: check it here
            }
            __m512i r;
            if (blockEnd - cursor < 8 || _mm512_cmpge_epu64_mask(r = _mm512_loadu_si512(cursor), rejected) != 0) {
                usePending(used, drawn, use);
                use(used++, next(from, to));
                drawn++;
                continue;
            }
            cursor += 8;
            __m512i group = drawGroup(_mm512_maskz_srli_epi64(all, r, 32), _mm512_and_si512(r, lowBits), w);
            makeRoom(used, drawn, use);
            keepGroup(drawn, group);
            drawn += 8;
        }
        usePending(used, drawn, use);
        return drawn;
    }
#endif
};

inline random_t rnd;

}  // namespace fastRandom

#undef NOINLINE
#undef UNLIKELY
#undef WIDE
#undef WIDE_TARGET

#endif
