// The portable path of the fast random source: plain 64-bit arithmetic, for every processor.
#ifndef FAST_RANDOM_PORTABLE_H
#define FAST_RANDOM_PORTABLE_H

#include <cstdint>

#include "random/fastRandomChains.h"

namespace fastRandom::portable {

inline void fillBlock(Chains& chains, std::uint64_t* block) {
    Chains c = chains;
    for (int base = 0; base < blockSize; base += roundOutputs) {
        for (int i = 0; i < roundOutputs; i++) block[base + i] = outputOf(c.first[i], c.second[i]);
        for (int i = 0; i < roundOutputs; i++) c.first[i] = jumpRound(c.first[i]), c.second[i] = jumpRound(c.second[i]);
    }
    chains = c;
}

// use(first + t, draw t) for draws over one range made straight from the chains, a round of
// eight at a time, until count (a multiple of eight) or a round that may hold an output to
// reject. Returns how many were used. The draws of a round wait neither for each other nor
// for the use of the rounds before.
template <typename Use>
inline int useFromChains(Chains& chains, const Reduction& r, Ring& ring, int first, int count, Use& use) {
    // Only the first states are kept, in the top 48 bits: the second is one step on, and a
    // step of a state so placed needs no mask.
    std::uint64_t s[roundOutputs];
    for (int i = 0; i < roundOutputs; i++) s[i] = chains.first[i] << 16;
    constexpr std::uint64_t stepAddend = addend << 16, jumpAddend = roundJump.addend << 16;
    // Copies, so that the stores of the draws cannot be taken to change them. A high half
    // s >> 33 is below highLimit exactly when s is below highLimit << 33.
    const std::uint64_t topLimit = r.highLimit << 33, n = r.n, factor = r.exactFactor;
    const int shift = r.exactShift, from = r.from;
    int made = 0, used = 0;
    for (; made < count; made += roundOutputs) {
        bool kept = true;
        for (int i = 0; i < roundOutputs; i++) kept &= s[i] < topLimit;
        if (!kept) break;
        makeRoom(ring, first, used, made, use);
        int* round = slotOf(ring, made);
        for (int i = 0; i < roundOutputs; i++) {
            std::uint64_t second = s[i] * multiplier + stepAddend;
            std::uint64_t output = ((s[i] >> 33) << 32) | (second >> 32);
            round[i] = static_cast<int>(static_cast<long long>(exactRemainderOf(output, n, factor, shift)) + from);
            s[i] = s[i] * roundJump.multiplier + jumpAddend;
        }
    }
    for (int i = 0; i < roundOutputs; i++) {
        chains.first[i] = s[i] >> 16;
        chains.second[i] = (chains.first[i] * multiplier + addend) & mask;
    }
    usePending(ring, first, used, made, use);
    return made;
}

}  // namespace fastRandom::portable

#endif
