// testlib's random generator for the calls the generator makes, made fast while giving
// exactly the draws of the literal form (literalRandom.h). The common class is here; the
// arithmetic of each path is in a file of its own, and README.md argues why it is exact:
// - the 48-bit generator runs as sixteen interleaved chains, each jumping sixteen steps at
//   a time, so outputs are made eight at once without one long serial chain;
// - a draw over the same range as the previous one (every draw of a shuffle) reuses the
//   rejection limit and a reciprocal, so it needs no division;
// - forEachDraw, which the library does not have, makes many draws over one range a round
//   of eight at a time, ahead of their use, on the widest path the processor has.
#ifndef FAST_RANDOM_H
#define FAST_RANDOM_H

#include <algorithm>
#include <climits>
#include <cstdint>

#include "random/failVerdict.h"
#include "random/fastRandomAvx2.h"
#include "random/fastRandomChains.h"
#include "random/fastRandomIfma.h"
#include "random/fastRandomPortable.h"

// The widest path a build may take (portable, avx2 or ifma); it takes the widest the
// processor has up to this one.
#ifndef FAST_RANDOM_PATH
#define FAST_RANDOM_PATH ifma
#endif

namespace fastRandom {

enum class Path { portable, avx2, ifma };

inline const char* pathName(Path path) {
    switch (path) {
        case Path::avx2: return "avx2";
        case Path::ifma: return "ifma";
        default: return "portable";
    }
}

inline bool processorHas(Path path) {
#if FAST_RANDOM_X86
    __builtin_cpu_init();
    if (path == Path::avx2) return __builtin_cpu_supports("avx2");
    if (path == Path::ifma) return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma");
#endif
    return path == Path::portable;
}

inline Path& chosenPath() {
    static Path path = [] {
        Path widest = Path::FAST_RANDOM_PATH;
        for (Path p : {Path::ifma, Path::avx2})
            if (p <= widest && processorHas(p)) return p;
        return Path::portable;
    }();
    return path;
}

// For tests and benchmarks: every draw from now on takes `path`. False, and nothing changes,
// where the processor lacks it. (The draws are the same on every path.)
inline bool forcePath(Path path) {
    if (!processorHas(path)) return false;
    chosenPath() = path;
    return true;
}

class random_t {
public:
    random_t() : chains(chainsFrom(initialSeed & mask)) {}

    void setSeed(int argc, char* argv[]) {
        std::uint64_t seed = initialSeed;
        for (int i = 1; i < argc; i++) {
            // Each byte as a signed char, as x86 has it, so that the seed is the same where
            // plain char is unsigned (ARM Linux, MSVC /J).
            for (const char* c = argv[i]; *c != 0; c++)
                seed = seed * multiplier + static_cast<unsigned int>(static_cast<signed char>(*c)) + addend;
            seed += argumentEnd;
        }
        chains = chainsFrom(seed & mask);
        cursor = block + blockSize;
    }

    int next(int from, int to) {
        long long n = static_cast<long long>(to) - from + 1;
        if (FAST_RANDOM_UNLIKELY(n != preparedRange)) prepareRange(n);
        std::uint64_t r = next63();
        while (FAST_RANDOM_UNLIKELY(r >= limit)) r = next63();
        return static_cast<int>(static_cast<long long>(remainderOf(r, range, reciprocal)) + from);
    }

    // Not in the library: use(t, draw) for t = 0, 1, ..., count - 1 in order, where the draws
    // are exactly what count calls of next(from, to) give. `use` must not draw itself. The
    // draws are made straight from the chains, a few rounds ahead of their use.
    template <typename Use>
    void forEachDraw(int from, int to, int count, Use use) {
        if (count <= 0) return;  // no draw, so not even an empty range fails
        int t = 0;
        long long n = static_cast<long long>(to) - from + 1;
        if (n >= 2 && n <= static_cast<long long>(chainRangeLimit) && count >= roundOutputs) {
            if (n != preparedRange) prepareRange(n);
            const Reduction reduction = reductionOf(range, reciprocal, from);
            const std::uint64_t* blockEnd = block + blockSize;
            int oneByOne = 0;  // outputs of the block that must be drawn one at a time
            while (count - t >= roundOutputs) {
                if (cursor != blockEnd) {
                    // Up to a round's start, and over a round that may hold an output to
                    // reject, one at a time; what is left of the block then comes again
                    // from the chains, taken back to that round.
                    if (cursor - block < oneByOne || (cursor - block) % roundOutputs != 0) {
                        use(t++, next(from, to));
                        continue;
                    }
                    jumpBack(chains, static_cast<int>(blockEnd - cursor) / roundOutputs);
                    cursor = blockEnd;
                }
                int wanted = (count - t) / roundOutputs * roundOutputs;
                int made = useFromChains(reduction, t, wanted, use);
                t += made;
                if (made < wanted) {  // the chains stopped before a round that may hold an output to reject
                    fillBlock();
                    oneByOne = roundOutputs;
                }
            }
        }
        for (; t < count; t++) use(t, next(from, to));
    }

private:
    Chains chains;  // the states after the block
    // Outputs come from the block while the cursor is inside it; once it is used up, the
    // next outputs are made from the chains.
    std::uint64_t block[blockSize] = {};
    const std::uint64_t* cursor = block + blockSize;  // a pointer: int stores cannot alias it
    Ring ring = {};

    long long preparedRange = LLONG_MIN;  // never a range: the first draw prepares
    std::uint64_t range = 1, limit = 0, reciprocal = 0;

    // Kept out of line: inlined, it would crowd the registers of every draw's loop.
    FAST_RANDOM_NOINLINE void fillBlock() {
        switch (chosenPath()) {
#if FAST_RANDOM_X86
            case Path::ifma: ifma::fillBlock(chains, block); break;
            case Path::avx2: avx2::fillBlock(chains, block); break;
#endif
            default: portable::fillBlock(chains, block);
        }
        cursor = block;
    }

    template <typename Use>
    int useFromChains(const Reduction& reduction, int first, int count, Use& use) {
        switch (chosenPath()) {
#if FAST_RANDOM_X86
            case Path::ifma: return ifma::useFromChains(chains, reduction, ring, first, count, use);
            case Path::avx2: return avx2::useFromChains(chains, reduction, ring, first, count, use);
#endif
            default: return portable::useFromChains(chains, reduction, ring, first, count, use);
        }
    }

    std::uint64_t next63() {
        if (FAST_RANDOM_UNLIKELY(cursor == block + blockSize)) fillBlock();
        return *cursor++;
    }

    void prepareRange(long long n) {
        if (n <= 0) failVerdict("random_t::next(long long n): n must be positive");
        preparedRange = n;
        range = static_cast<std::uint64_t>(n);
        limit = limitOf(range);
        reciprocal = UINT64_MAX / range;
    }
};

inline random_t rnd;

}  // namespace fastRandom

#endif
