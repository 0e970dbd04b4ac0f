// testlib's random generator for the calls the generator makes, made fast while giving
// exactly the draws of the literal form (literalRandom.h):
// - the 48-bit generator runs in sixteen interleaved chains, each jumping sixteen steps at a
//   time, so a block of 63-bit outputs is made without one long serial chain (with AVX-512
//   where the processor has it);
// - a draw over the same range as the previous one (every draw of a shuffle) reuses the
//   rejection limit and a reciprocal, so it needs no division.
#ifndef FAST_RANDOM_H
#define FAST_RANDOM_H

#include <climits>
#include <cstdint>
#include <cstring>

#include "failVerdict.h"

// The common path of a draw (same range, block not used up, no rejection) falls through.
#if defined(__GNUC__)
#define NOINLINE __attribute__((noinline))
#define UNLIKELY(condition) __builtin_expect(!!(condition), 0)
#else
#define NOINLINE
#define UNLIKELY(condition) (condition)
#endif

// Where the compiler can target AVX-512 for one function, blocks are made with it when the
// processor has it. FAST_RANDOM_PORTABLE keeps to the portable path (to test it).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(FAST_RANDOM_PORTABLE)
#define WIDE_FILL 1
#include <immintrin.h>
#else
#define WIDE_FILL 0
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
        if (UNLIKELY(n != preparedRange)) prepareRange(n);
        std::uint64_t r = next63();
        while (UNLIKELY(r >= limit)) r = next63();
        return static_cast<int>(static_cast<long long>(remainder(r)) + from);
    }

    // Not in the library: use(t, draw) for t = 0, 1, ..., count - 1 in order, where the draws
    // are exactly what count calls of next(from, to) give. Where the processor allows, eight
    // draws are made at once, and `use` runs beside the making of the next eight.
    template <typename Use>
    void forEachDraw(int from, int to, int count, Use use) {
        if (count <= 0) return;  // no draw, so not even an empty range fails
        int t = 0;
#if WIDE_FILL
        long long n = static_cast<long long>(to) - from + 1;
        if (n != preparedRange) prepareRange(n);
        if (wideDrawsAllowed()) t = forEachDrawWide(from, to, count, use);
#endif
        for (; t < count; t++) use(t, next(from, to));
    }

private:
    static constexpr std::uint64_t initialSeed = 3905348978240129619ULL;
    static constexpr std::uint64_t multiplier = 0x5DEECE66DULL;
    static constexpr std::uint64_t addend = 0xBULL;
    static constexpr std::uint64_t mask = (1ULL << 48) - 1;

    // Output i of a round is made from the states first[i] and second[i]; with eight
    // outputs a round the chains jump sixteen steps each round.
    static constexpr int roundOutputs = 8;
    static constexpr int blockSize = 256;
    static_assert(blockSize % roundOutputs == 0);
    static constexpr Jump roundJump = jumpOf(2 * roundOutputs, multiplier, addend, mask);
    static constexpr long long wideRangeLimit = 1LL << 21;

    std::uint64_t first[roundOutputs] = {}, second[roundOutputs] = {};
    std::uint64_t block[blockSize] = {};
    const std::uint64_t* cursor = block + blockSize;  // a pointer: int stores cannot alias it

    long long preparedRange = LLONG_MIN;  // never a range: the first draw prepares
    std::uint64_t range = 1, limit = 0, reciprocal = 0;
    double inverse = 1;     // 1 / range, for the wide draws
    std::uint64_t wrap = 0; // 2^32 mod range, for the wide draws

public:
    random_t() { startChains(initialSeed & mask); }

private:
    void startChains(std::uint64_t seed) {
        for (int i = 0; i < roundOutputs; i++) {
            seed = (seed * multiplier + addend) & mask;
            first[i] = seed;
            seed = (seed * multiplier + addend) & mask;
            second[i] = seed;
        }
        cursor = block + blockSize;
    }

    // An output is a 31-bit step shifted up by 32, then combined with the next, 32-bit step.
    static std::uint64_t outputOf(std::uint64_t firstState, std::uint64_t secondState) {
        return ((firstState >> 17) << 32) ^ (secondState >> 16);
    }

    static std::uint64_t jumpRound(std::uint64_t state) {
        return (state * roundJump.multiplier + roundJump.addend) & mask;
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

#if WIDE_FILL
    // The same rounds with all eight chains of each kind in one 512-bit register.
    __attribute__((target("avx512f,avx512dq"))) void fillBlockWide() {
        typedef std::uint64_t Lanes __attribute__((vector_size(8 * roundOutputs)));
        Lanes f, s;
        std::memcpy(&f, first, sizeof f);
        std::memcpy(&s, second, sizeof s);
        for (int base = 0; base < blockSize; base += roundOutputs) {
            Lanes out = ((f >> 17) << 32) ^ (s >> 16);
            std::memcpy(block + base, &out, sizeof out);
            f = (f * roundJump.multiplier + roundJump.addend) & mask;
            s = (s * roundJump.multiplier + roundJump.addend) & mask;
        }
        std::memcpy(first, &f, sizeof f);
        std::memcpy(second, &s, sizeof s);
    }

    // Groups of eight draws from eight outputs at a time, for as long as whole groups are
    // wanted; a group with a rejected output, or one split by the block's end, goes through
    // next() one draw at a time. Each group is drawn one step ahead of its use, so that its
    // arithmetic runs while the previous group is used. Returns how many draws were used.
    template <typename Use>
    __attribute__((target("avx512f,avx512dq"))) int forEachDrawWide(int from, int to, int count, Use& use) {
        const __m512i n = _mm512_set1_epi64(static_cast<long long>(range));
        const __m512i rejected = _mm512_set1_epi64(static_cast<long long>(limit));
        const __m512i wrapped = _mm512_set1_epi64(static_cast<long long>(wrap));
        const __m512i offset = _mm512_set1_epi64(from);
        const __m512d inverseN = _mm512_set1_pd(inverse);
        int drawn = 0, used = 0;
        __m256i pending = _mm256_setzero_si256();  // drawn and not yet used when drawn > used
        while (drawn + 8 <= count) {
            __m512i r;
            if (block + blockSize - cursor < 8 ||
                _mm512_cmpge_epu64_mask(r = _mm512_loadu_si512(cursor), rejected) != 0) {
                if (drawn > used) useGroup(pending, used, use), used += 8;
                use(used++, next(from, to));
                drawn++;
                continue;
            }
            cursor += 8;
            __m256i group = drawGroup(r, n, wrapped, inverseN, offset);
            if (drawn > used) useGroup(pending, used, use), used += 8;
            pending = group;
            drawn += 8;
        }
        if (drawn > used) useGroup(pending, used, use), used += 8;
        return used;
    }

    // r mod n + offset for eight outputs r, through x = (r >> 32) * (2^32 mod n) + (r mod 2^32),
    // which is r modulo n and, for n <= 2^21, below 2^53: exact as a double. The quotient of x
    // by n taken from double arithmetic is then off by at most one either way, and one
    // correction each way makes the remainder exact. (The zero-masking forms are used because
    // GCC warns about the plain forms' placeholder operands.)
    __attribute__((target("avx512f,avx512dq"))) static __m256i drawGroup(__m512i r, __m512i n, __m512i wrapped,
                                                                       __m512d inverseN, __m512i offset) {
        const __mmask8 all = 0xFF;
        __m512i high = _mm512_maskz_srli_epi64(all, r, 32);
        __m512i low = _mm512_and_si512(r, _mm512_set1_epi64(0xFFFFFFFFLL));
        __m512i x = _mm512_add_epi64(_mm512_maskz_mul_epu32(all, high, wrapped), low);
        __m512i quotient = _mm512_cvttpd_epu64(_mm512_mul_pd(_mm512_cvtepu64_pd(x), inverseN));
        __m512i rest = _mm512_sub_epi64(x, _mm512_mullo_epi64(quotient, n));
        rest = _mm512_mask_add_epi64(rest, _mm512_cmplt_epi64_mask(rest, _mm512_setzero_si512()), rest, n);
        rest = _mm512_mask_sub_epi64(rest, _mm512_cmpge_epi64_mask(rest, n), rest, n);
        return _mm512_maskz_cvtepi64_epi32(all, _mm512_add_epi64(rest, offset));
    }

    template <typename Use>
    __attribute__((target("avx512f,avx512dq"))) static void useGroup(__m256i group, int first, Use& use) {
        alignas(32) int picks[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(picks), group);
        for (int k = 0; k < 8; k++) use(first + k, picks[k]);
    }

    bool wideDrawsAllowed() const { return range <= wideRangeLimit && wideFillAvailable(); }

    static bool wideFillAvailable() {
        static const bool available =
            (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"));
        return available;
    }
#endif

    // Kept out of line: inlined, it would crowd the registers of every draw's loop.
    NOINLINE void fillBlock() {
#if WIDE_FILL
        if (wideFillAvailable())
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
        inverse = 1.0 / static_cast<double>(n);
        wrap = n <= wideRangeLimit ? (1ULL << 32) % range : 0;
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
#undef UNLIKELY
#undef WIDE_FILL

#endif
