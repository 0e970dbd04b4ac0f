// The random source against values worked out by hand from the generator's definition,
// and the fast source against the literal one draw for draw, on every path.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "random/fastRandom.h"
#include "random/literalRandom.h"
#include "tests/everyPath.h"

namespace {

using RandomSource = EveryPath;

std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return argv;
}

template <typename Random>
Random seeded(std::vector<std::string> args) {
    std::vector<char*> argv = argvOf(args);
    Random random;
    random.setSeed(static_cast<int>(argv.size()), argv.data());
    return random;
}

template <typename Random>
std::vector<int> firstDraws(const std::vector<std::string>& args) {
    Random random = seeded<Random>(args);
    std::vector<int> draws;
    for (int i = 0; i < 3; i++) draws.push_back(random.next(1, 1000));
    draws.push_back(random.next(5, 5));
    draws.push_back(random.next(-5, 5));
    draws.push_back(random.next(INT_MIN, INT_MAX));
    return draws;
}

struct SeedCase {
    std::vector<std::string> args;  // the program name first
    std::vector<int> draws;         // three over 1..1000, then 5..5, -5..5, the whole int range
};

// Worked out from the definition: the seed after hashing the arguments, then each draw's
// two generator steps and its bounded reduction.
const std::vector<SeedCase> seedCases = {
    {{"generator"}, {522, 575, 426, 5, -3, 383616352}},
    {{"generator", "a"}, {645, 910, 871, 5, 2, -72842835}},
    {{"generator", "6", "2"}, {763, 713, 300, 5, -2, -1212705286}},
    // A byte above 0x7F is a negative plain char: it adds 0xFFFFFFFF - 0xFF + byte.
    {{"generator", "\xff"}, {401, 17, 197, 5, 2, -32769043}},
};

TEST_P(RandomSource, DrawsMatchHandWorkedValues) {
    for (const SeedCase& c : seedCases) {
        EXPECT_EQ(firstDraws<fastRandom::random_t>(c.args), c.draws) << c.args.size() << " arguments";
        EXPECT_EQ(firstDraws<literalRandom::random_t>(c.args), c.draws) << c.args.size() << " arguments";
    }
}

TEST_P(RandomSource, FreshGeneratorWithoutSeedingUsesTheDefaultSeed) {
    fastRandom::random_t fast;
    literalRandom::random_t literal;
    EXPECT_EQ(fast.next(1, 1000), 522);
    EXPECT_EQ(literal.next(1, 1000), 522);
}

TEST_P(RandomSource, EmptyRangeEndsWithTheFailVerdict) {
    const char* expected = "FAIL random_t::next\\(long long n\\): n must be positive";
    EXPECT_EXIT(fastRandom::random_t().next(1, 0), testing::ExitedWithCode(3), expected);
    EXPECT_EXIT(fastRandom::random_t().next(INT_MAX, INT_MIN), testing::ExitedWithCode(3), expected);
    EXPECT_EXIT(literalRandom::random_t().next(1, 0), testing::ExitedWithCode(3), expected);
}

// Ranges as the generator meets them (1, small, up to a million) and the extremes.
int rangeLength(unsigned pick) {
    switch (pick % 8) {
        case 0: return 1;
        case 1: return 2 + static_cast<int>(pick % 7);
        case 2: return 1000000;
        case 3: return static_cast<int>(pick % 1000003) + 1;
        case 4: return INT_MAX;
        default: return 6;
    }
}

TEST_P(RandomSource, FastAndLiteralAgreeOverMillionsOfDraws) {
    const std::vector<std::string> args = {"generator", "differential"};
    fastRandom::random_t fast = seeded<fastRandom::random_t>(args);
    literalRandom::random_t literal = seeded<literalRandom::random_t>(args);
    unsigned pick = 12345;
    for (int i = 0; i < 3000000; i++) {
        pick = pick * 1103515245u + 12345u;
        int length = rangeLength(pick >> 8);
        int repeats = 1 + static_cast<int>((pick >> 4) % 16);  // shuffles repeat one range
        for (int r = 0; r < repeats; r++, i++) {
            int from = (pick & 1) ? -length / 2 : 0;
            int to = from + (length - 1);
            ASSERT_EQ(fast.next(from, to), literal.next(from, to)) << "draw " << i << " over " << length;
        }
    }
    ASSERT_EQ(fast.next(INT_MIN, INT_MAX), literal.next(INT_MIN, INT_MAX));
}

// Over the whole int range a draw is rejected when the top 31 bits of the 63-bit output
// are all ones. Seeded with these words, output 1900 is such a one (found by search).
TEST_P(RandomSource, FastAndLiteralAgreeAcrossARejectedDraw) {
    const std::vector<std::string> args = {"generator", "reject", "118412"};
    fastRandom::random_t fast = seeded<fastRandom::random_t>(args);
    literalRandom::random_t literal = seeded<literalRandom::random_t>(args);
    for (int i = 0; i < 4000; i++) ASSERT_EQ(fast.next(INT_MIN, INT_MAX), literal.next(INT_MIN, INT_MAX)) << i;

    // The rejection costs one output: draws 0..1899 and the one after take 1902 outputs,
    // so a range-1 draw count that ignored it would be one behind.
    literalRandom::random_t skipped = seeded<literalRandom::random_t>(args);
    literalRandom::random_t counted = seeded<literalRandom::random_t>(args);
    for (int i = 0; i < 1901; i++) skipped.next(INT_MIN, INT_MAX);
    for (int i = 0; i < 1902; i++) counted.next(0, 0);
    EXPECT_EQ(skipped.next(INT_MIN, INT_MAX), counted.next(INT_MIN, INT_MAX));
}

// The same output 1900 met by forEachDraw: the draws straight from the chains stop before
// its round, the outputs around it are drawn one at a time, and the chains take over again.
TEST_P(RandomSource, ForEachDrawAgreesAcrossAnOutputThatMayBeRejected) {
    const std::vector<std::string> args = {"generator", "reject", "118412"};
    for (int length : {2, 1000, 100000, (1 << 20)}) {
        fastRandom::random_t fast = seeded<fastRandom::random_t>(args);
        literalRandom::random_t literal = seeded<literalRandom::random_t>(args);
        std::vector<int> expected(4000), seen;
        for (int& draw : expected) draw = literal.next(0, length - 1);
        fast.forEachDraw(0, length - 1, 4000, [&seen](int, int draw) { seen.push_back(draw); });
        ASSERT_EQ(seen, expected) << "over " << length;
        EXPECT_EQ(fast.next(1, 6), literal.next(1, 6));
    }
}

// forEachDraw against plain draws of the literal source, with plain draws between the
// batches so that batches start anywhere in the fast source's blocks.
TEST_P(RandomSource, ForEachDrawGivesThePlainDrawsInOrder) {
    const std::vector<std::string> args = {"generator", "batches"};
    fastRandom::random_t fast = seeded<fastRandom::random_t>(args);
    literalRandom::random_t literal = seeded<literalRandom::random_t>(args);
    // 1 << 20, the widest range drawn eight at once, often leaves the chains for the block.
    const std::vector<int> lengths = {
        1, 2, 7, 8, 9, 100, 1000, 11000, 100000, (1 << 20), (1 << 21), (1 << 21) + 1, 1000000000};
    unsigned pick = 99;
    for (int round = 0; round < 400; round++) {
        pick = pick * 1103515245u + 12345u;
        int length = lengths[(pick >> 8) % lengths.size()];
        int count = static_cast<int>((pick >> 4) % 3000);
        int from = (pick & 1) ? -7 : 0;
        std::vector<int> expected(count), seen;
        for (int& draw : expected) draw = literal.next(from, from + length - 1);
        fast.forEachDraw(from, from + length - 1, count, [&seen](int t, int draw) {
            EXPECT_EQ(t, static_cast<int>(seen.size()));
            seen.push_back(draw);
        });
        ASSERT_EQ(seen, expected) << "round " << round << ": " << count << " draws over " << length;
        for (int i = 0; i < static_cast<int>(pick % 5); i++) ASSERT_EQ(fast.next(1, 6), literal.next(1, 6));
    }
}

TEST_P(RandomSource, ForEachDrawOfNothingDrawsNothing) {
    fastRandom::random_t fast;
    fast.forEachDraw(0, -1, 0, [](int, int) { FAIL() << "no draw expected"; });
    EXPECT_EQ(fast.next(1, 1000), 522);
}

TEST_P(RandomSource, ReseedingStartsTheSequenceAgain) {
    std::vector<std::string> args = {"generator", "6", "2"};
    std::vector<char*> argv = argvOf(args);
    fastRandom::random_t fast = seeded<fastRandom::random_t>(args);
    for (int i = 0; i < 1000; i++) fast.next(0, 9);
    fast.setSeed(3, argv.data());
    EXPECT_EQ(fast.next(1, 1000), 763);
}

// The portable path's reduction of a draw straight from the chains, against division, at the
// edges of its argument: the smallest and largest n, powers of two and their neighbours, and
// outputs up to the largest below 2^63.
TEST(ExactRemainder, AgreesWithDivision) {
    const std::vector<std::uint64_t> ns = {2, 3, 7, 1000, 11000, 100003, (1 << 19) + 1, (1 << 20) - 1, 1 << 20};
    for (std::uint64_t n : ns) {
        const fastRandom::Reduction r = fastRandom::reductionOf(n, UINT64_MAX / n, 0);
        const std::uint64_t top = (1ULL << 63) - 1, limit = fastRandom::limitOf(n);
        const std::vector<std::uint64_t> xs = {0,         n - 1, n,       2 * n - 1, (1ULL << 52) - 1,
                                               limit - 1, limit, top - n, top};
        for (std::uint64_t x : xs)
            ASSERT_EQ(fastRandom::exactRemainderOf(x, n, r.exactFactor, r.exactShift), x % n) << x << " mod " << n;
    }
}

INSTANTIATE_ON_EVERY_PATH(RandomSource);

}  // namespace
