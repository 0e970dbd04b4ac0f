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
    Chains c = chains;
    std::uint64_t limit = r.highLimit << 32;
    int made = 0, used = 0;
    for (; made < count; made += roundOutputs) {
        std::uint64_t outputs[roundOutputs];
        bool kept = true;
        for (int i = 0; i < roundOutputs; i++) {
            outputs[i] = outputOf(c.first[i], c.second[i]);
            kept &= outputs[i] < limit;
        }
        if (!kept) break;
        makeRoom(ring, first, used, made, use);
        int* round = slotOf(ring, made);
        for (int i = 0; i < roundOutputs; i++)
            round[i] = static_cast<int>(static_cast<long long>(remainderOf(outputs[i], r.n, r.reciprocal)) + r.from);
        for (int i = 0; i < roundOutputs; i++) c.first[i] = jumpRound(c.first[i]), c.second[i] = jumpRound(c.second[i]);
    }
    chains = c;
    usePending(ring, first, used, made, use);
    return made;
}

}  // namespace fastRandom::portable

#endif
