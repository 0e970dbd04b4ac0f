// The AVX2 path of the fast random source: four 64-bit lanes, no 64-bit multiply, so each
// 48-bit step is made of 32-bit multiplies and each draw is reduced in double precision.
#ifndef FAST_RANDOM_AVX2_H
#define FAST_RANDOM_AVX2_H

#include "random/fastRandomChains.h"

#if FAST_RANDOM_X86
#include <immintrin.h>

#include <cstdint>

#define FAST_RANDOM_AVX2 __attribute__((target("avx2")))

namespace fastRandom::avx2 {

// x * a + b mod 2^48 for 48-bit states x, with two multiplies: with x = xh 2^32 + xl and
// a = ah 2^32 + al, x a = xl al + 2^32 (xh al + xl ah) + 2^64 xh ah, the last term vanishes
// and only the low 16 bits of the middle one count, which one multiply-add of 16-bit halves
// gives: the state's 16-bit words w0..w3 (w3 = 0) become w0 w1 w2 w0, and times 0 0 al ah
// their upper pair sums to w2 al + w0 ah, the middle term mod 2^16, in the upper half.
FAST_RANDOM_AVX2 inline __m256i jumpRound(__m256i x) {
    constexpr std::uint64_t a = roundJump.multiplier;
    const __m256i low = _mm256_set1_epi64x(static_cast<long long>(a & 0xFFFFFFFF));
    const __m256i halves = _mm256_set1_epi64x(static_cast<long long>(((a >> 32) << 48) | ((a & 0xFFFF) << 32)));
    const __m256i wordsOf = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 0, 1, 8, 9, 10, 11, 12, 13, 8, 9, 0, 1, 2, 3, 4, 5, 0, 1,
                                             8, 9, 10, 11, 12, 13, 8, 9);
    __m256i middle = _mm256_madd_epi16(_mm256_shuffle_epi8(x, wordsOf), halves);
    __m256i product = _mm256_add_epi64(_mm256_mul_epu32(x, low), middle);
    return _mm256_and_si256(_mm256_add_epi64(product, _mm256_set1_epi64x(static_cast<long long>(roundJump.addend))),
                            _mm256_set1_epi64x(static_cast<long long>(mask)));
}

// Half a round: four chains of each kind.
struct Lanes {
    __m256i first, second;
};

FAST_RANDOM_AVX2 inline Lanes load(const Chains& chains, int half) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(chains.first + 4 * half)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chains.second + 4 * half))};
}

FAST_RANDOM_AVX2 inline void store(Chains& chains, int half, Lanes lanes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(chains.first + 4 * half), lanes.first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(chains.second + 4 * half), lanes.second);
}

FAST_RANDOM_AVX2 inline Lanes jumpRound(Lanes lanes) { return {jumpRound(lanes.first), jumpRound(lanes.second)}; }

FAST_RANDOM_AVX2 inline void storeOutputs(std::uint64_t* outputs, Lanes lanes) {
    __m256i high = _mm256_slli_epi64(_mm256_srli_epi64(lanes.first, 17), 32);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outputs),
                        _mm256_xor_si256(high, _mm256_srli_epi64(lanes.second, 16)));
}

FAST_RANDOM_AVX2 inline void fillBlock(Chains& chains, std::uint64_t* block) {
    Lanes a = load(chains, 0), b = load(chains, 1);
    for (int base = 0; base < blockSize; base += roundOutputs) {
        storeOutputs(block + base, a);
        storeOutputs(block + base + 4, b);
        a = jumpRound(a);
        b = jumpRound(b);
    }
    store(chains, 0, a);
    store(chains, 1, b);
}

struct Constants {
    __m256i wrap, n, highLimit, magicBits, order;
    __m256d inverse, magic;
    __m256i n32, from;
};

// (high * (2^32 mod n) + low) mod n, less than one n too small, for four outputs, in the low
// halves of the lanes: x below 2^52 becomes a double exactly (its bits or-ed into those of
// 2^52, then 2^52 taken away); the quotient x / n rounded (adding 2^52 rounds it to the
// nearest integer, in the low bits) is off by less than one, so x - q n lies in (-n, n), and
// the low 32 bits of the products give it exactly.
FAST_RANDOM_AVX2 inline __m256i roughRemainders(__m256i high, __m256i low, const Constants& k) {
    __m256i x = _mm256_add_epi64(_mm256_mul_epu32(high, k.wrap), low);
    __m256d exact = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, k.magicBits)), k.magic);
    __m256i quotient = _mm256_castpd_si256(_mm256_add_pd(_mm256_mul_pd(exact, k.inverse), k.magic));
    return _mm256_sub_epi64(x, _mm256_mul_epu32(quotient, k.n));
}

// The eight draws of a round, a's in the low halves and b's moved up into the high ones, then
// put in order; the negative ones corrected by n.
FAST_RANDOM_AVX2 inline __m256i drawRound(__m256i a, __m256i b, const Constants& k) {
    __m256i rests = _mm256_permutevar8x32_epi32(_mm256_blend_epi32(a, _mm256_slli_epi64(b, 32), 0xAA), k.order);
    rests = _mm256_add_epi32(rests, _mm256_and_si256(_mm256_srai_epi32(rests, 31), k.n32));
    return _mm256_add_epi32(rests, k.from);
}

// 2^52 and its bits as a double: or-ing x < 2^52 into those bits and subtracting 2^52 makes x
// a double, and adding 2^52 rounds a quotient to an integer (random/README.md, "The
// double-precision reduction").
constexpr long long twoTo52Bits = 0x4330000000000000LL;
constexpr double twoTo52 = 4503599627370496.0;

// The portable path's useFromChains, four lanes at a time.
template <typename Use>
FAST_RANDOM_AVX2 inline int useFromChains(Chains& chains, const Reduction& r, Ring& ring, int first, int count,
                                          Use& use) {
    const Constants k = {_mm256_set1_epi64x(static_cast<long long>(r.wrap)),
                         _mm256_set1_epi64x(static_cast<long long>(r.n)),
                         _mm256_set1_epi64x(static_cast<long long>(r.highLimit)),
                         _mm256_set1_epi64x(twoTo52Bits),
                         _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7),
                         _mm256_set1_pd(r.inverse),
                         _mm256_set1_pd(twoTo52),
                         _mm256_set1_epi32(static_cast<int>(r.n)),
                         _mm256_set1_epi32(r.from)};
    Lanes a = load(chains, 0), b = load(chains, 1);
    int made = 0, used = 0;
    for (; made < count; made += roundOutputs) {
        __m256i highA = _mm256_srli_epi64(a.first, 17), highB = _mm256_srli_epi64(b.first, 17);
        // All below 2^31, so the signed comparison serves; an output whose high half is not
        // below the limit's might be rejected.
        __m256i kept = _mm256_and_si256(_mm256_cmpgt_epi64(k.highLimit, highA), _mm256_cmpgt_epi64(k.highLimit, highB));
        if (_mm256_movemask_epi8(kept) != -1) break;
        makeRoom(ring, first, used, made, use);
        __m256i restsA = roughRemainders(highA, _mm256_srli_epi64(a.second, 16), k);
        __m256i restsB = roughRemainders(highB, _mm256_srli_epi64(b.second, 16), k);
        _mm256_store_si256(reinterpret_cast<__m256i*>(slotOf(ring, made)), drawRound(restsA, restsB, k));
        a = jumpRound(a);
        b = jumpRound(b);
    }
    store(chains, 0, a);
    store(chains, 1, b);
    usePending(ring, first, used, made, use);
    return made;
}

}  // namespace fastRandom::avx2

#endif
#endif
