// The AVX-512 IFMA path of the fast random source: eight 64-bit lanes and 52-bit multiplies,
// which hold a 48-bit step and the reduction of a draw exactly.
#ifndef FAST_RANDOM_IFMA_H
#define FAST_RANDOM_IFMA_H

#include "random/fastRandomChains.h"

#if FAST_RANDOM_X86
#include <immintrin.h>

#include <cstdint>

#define FAST_RANDOM_IFMA __attribute__((target("avx512f,avx512ifma")))

namespace fastRandom::ifma {

// (The zero-masking forms of shifts and conversions are used throughout because GCC warns
// about the plain forms' placeholder operands.)
constexpr __mmask8 all = 0xFF;

// x * a + b (mod 2^48) with a, b < 2^48 is the low 52 bits of the product plus b, masked.
FAST_RANDOM_IFMA inline __m512i jumpRound(__m512i states) {
    return _mm512_and_si512(_mm512_madd52lo_epu64(_mm512_set1_epi64(static_cast<long long>(roundJump.addend)), states,
                                                  _mm512_set1_epi64(static_cast<long long>(roundJump.multiplier))),
                            _mm512_set1_epi64(static_cast<long long>(mask)));
}

FAST_RANDOM_IFMA inline void fillBlock(Chains& chains, std::uint64_t* block) {
    __m512i f = _mm512_loadu_si512(chains.first), s = _mm512_loadu_si512(chains.second);
    for (int base = 0; base < blockSize; base += roundOutputs) {
        __m512i high = _mm512_maskz_slli_epi64(all, _mm512_maskz_srli_epi64(all, f, 17), 32);
        _mm512_storeu_si512(block + base, _mm512_xor_si512(high, _mm512_maskz_srli_epi64(all, s, 16)));
        f = jumpRound(f);
        s = jumpRound(s);
    }
    _mm512_storeu_si512(chains.first, f);
    _mm512_storeu_si512(chains.second, s);
}

// The portable path's useFromChains, eight lanes at a time. x = high * (2^32 mod n) + low is
// below 2^52; with m = ceil(2^52 / n), floor(x m / 2^52) is the quotient of x by n or one more,
// and one correction makes the remainder exact.
template <typename Use>
FAST_RANDOM_IFMA inline int useFromChains(Chains& chains, const Reduction& r, Ring& ring, int first, int count,
                                          Use& use) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i n = _mm512_set1_epi64(static_cast<long long>(r.n));
    const __m512i wrap = _mm512_set1_epi64(static_cast<long long>(r.wrap));
    const __m512i quotientFactor = _mm512_set1_epi64(static_cast<long long>(r.quotientFactor));
    const __m512i from = _mm512_set1_epi64(r.from);
    const __m512i highLimit = _mm512_set1_epi64(static_cast<long long>(r.highLimit));
    __m512i f = _mm512_loadu_si512(chains.first), s = _mm512_loadu_si512(chains.second);
    int made = 0, used = 0;
    for (; made < count; made += roundOutputs) {
        __m512i high = _mm512_maskz_srli_epi64(all, f, 17);
        if (_mm512_cmpge_epu64_mask(high, highLimit) != 0) break;
        __m512i x = _mm512_madd52lo_epu64(_mm512_maskz_srli_epi64(all, s, 16), high, wrap);
        __m512i quotient = _mm512_madd52hi_epu64(zero, x, quotientFactor);
        __m512i rest = _mm512_sub_epi64(x, _mm512_madd52lo_epu64(zero, quotient, n));
        rest = _mm512_mask_add_epi64(rest, _mm512_cmplt_epi64_mask(rest, zero), rest, n);
        makeRoom(ring, first, used, made, use);
        _mm256_store_si256(reinterpret_cast<__m256i*>(slotOf(ring, made)),
                           _mm512_maskz_cvtepi64_epi32(all, _mm512_add_epi64(rest, from)));
        f = jumpRound(f);
        s = jumpRound(s);
    }
    _mm512_storeu_si512(chains.first, f);
    _mm512_storeu_si512(chains.second, s);
    usePending(ring, first, used, made, use);
    return made;
}

}  // namespace fastRandom::ifma

#endif
#endif
