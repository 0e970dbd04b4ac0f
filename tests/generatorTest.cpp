// The generator: its streams byte for byte, its failures, and the pieces of its driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "generator/driver.h"
#include "tests/runProgram.h"

namespace {

using namespace generator;
using stream::defaultCommandBound;
using stream::defaultPoolBound;
using stream::maxValuesPerChange;
using Args = std::vector<std::string>;

const char* const failVerdict = "FAIL random_t::next(long long n): n must be positive\n";

struct GoldenCase {
    Args args;
    std::string stream;
};

const std::vector<GoldenCase> goldenCases = {
    {{"6", "2"}, "3\nin 2\n284243954 666389831\nout 1\n666389831\nreport 1\n284243954\n"},
    // The third command is an "out" forced by a full pool.
    {{"9", "3"},
     "5\nin 2\n184468855 307658321\nin 1\n372580968\nout 3\n184468855 307658321 372580968\n"
     "in 1\n846558960\nreport 0\n"},
    {{"3", "2"}, "3\nin 1\n136715961\nin 1\n539710740\nreport 2\n136715961 539710740\n"},
    // "10" and "010" give the same bound but different seeds.
    {{"10", "2"}, "1\nreport 0\n"},
    {{"010", "2"}, "3\nin 2\n70642841 150530066\nout 2\n70642841 150530066\nreport 0\n"},
    // One command is the count and "report 0", whatever the pool bound and the seed.
    {{"1", "0"}, "1\nreport 0\n"},
    {{"1", "5", "any", "seed"}, "1\nreport 0\n"},
    {{"1", "2000000000"}, "1\nreport 0\n"},
};

TEST(GeneratorStream, GoldenCommandLines) {
    for (const GoldenCase& c : goldenCases) {
        ProgramRun run = runProgram(GENERATOR_PATH, c.args);
        EXPECT_EQ(run.status, 0) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(run.out, c.stream) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(run.err, "");
    }
}

TEST(GeneratorStream, DefaultBoundsStreamBegins) {
    ProgramRun run = runProgram(GENERATOR_PATH, {});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("522\nin 26\n24979445 161735902 ", 0), 0u) << run.out.substr(0, 40);
}

TEST(GeneratorStream, SameArgumentsSameBytesAndExtraWordsOnlyChangeTheSeed) {
    ProgramRun first = runProgram(GENERATOR_PATH, {"200", "50", "seed"});
    ProgramRun second = runProgram(GENERATOR_PATH, {"200", "50", "seed"});
    EXPECT_EQ(first.out, second.out);
    EXPECT_NE(first.out, runProgram(GENERATOR_PATH, {"200", "50", "other"}).out);
    EXPECT_EQ(runProgram(GENERATOR_PATH, {"6", "2", "x"}).out.rfind("6\n", 0), 0u);
}

struct FailCase {
    Args args;
    std::string keptOutput;  // what standard output holds before the verdict
};

const std::vector<FailCase> failCases = {
    {{"0", "5"}, ""},      // the count draw itself is empty
    {{"-7", "5"}, ""},     // a negative one likewise
    {{"", "5"}, ""},       // an empty text is 0
    {{"5", "0"}, "3\n"},   // the first command's count draw, before its word
    {{"6", "-4"}, "4\n"},  // a negative pool bound: no pool, the draw rejects it
    {{"1", "-1"}, "1\n"},  // even the report cannot draw over 0..-1
};

TEST(GeneratorStream, EmptyDrawRangeEndsWithTheFailVerdict) {
    for (const FailCase& c : failCases) {
        ProgramRun run = runProgram(GENERATOR_PATH, c.args);
        EXPECT_EQ(run.status, 3) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(run.err, failVerdict) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(run.out, c.keptOutput) << c.args[0] << " " << c.args[1];
    }
}

TEST(GeneratorCommandLine, OneArgumentIsAUsageError) {
    ProgramRun run = runProgram(GENERATOR_PATH, {"6"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("second bound is missing"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage: generator"), std::string::npos) << run.err;
}

const char* const writeFailure = "generator: cannot write the stream to standard output\n";

struct UnwritableCase {
    Args args;
    long addressSpaceLimit;
    std::string err;
};

const std::vector<UnwritableCase> unwritableCases = {
    {{"6", "2"}, 0, writeFailure},
    // The stream before the verdict cannot be written: that is told, and the draw is not made.
    {{"5", "0"}, 0, writeFailure},
#ifndef SANITIZED_BUILD  // the sanitizers reserve far more address space than this
    // The pool grows with the values that arrive, so the largest bounds take no memory up front:
    // the run gets as far as its first full buffer.
    {{"2147483647", "2147483647"}, 64L << 20, writeFailure},
#endif
};

TEST(GeneratorCommandLine, UnwritableOutputIsAFailure) {
    for (const UnwritableCase& c : unwritableCases) {
        ProgramRun run = runProgram(GENERATOR_PATH, c.args, {"", "/dev/full", c.addressSpaceLimit});
        EXPECT_EQ(run.status, 4) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(run.err, c.err) << c.args[0] << " " << c.args[1];
    }
}

#ifndef SANITIZED_BUILD
TEST(GeneratorCommandLine, HugePoolBoundNeedsNoHugePool) {
    ProgramRun run = runProgram(GENERATOR_PATH, {"3", "2000000000"}, {"", "", 64L << 20});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, runProgram(GENERATOR_LITERAL_PATH, {"3", "2000000000"}).out);
}

// A run that never ends (over two billion commands) runs out of memory for its issued values
// within a few megabytes: it says so, and the stream up to there is written whole.
TEST(GeneratorCommandLine, OutOfMemoryKeepsTheStreamSoFar) {
    const Args args = {"2147483647", "200", "oom"};
    ProgramRun tight = runProgram(GENERATOR_PATH, args, {"", "", 16L << 20});
    ProgramRun looser = runProgram(GENERATOR_PATH, args, {"", "", 32L << 20});
    for (const ProgramRun* run : {&tight, &looser}) {
        EXPECT_EQ(run->status, 5);
        EXPECT_EQ(run->err, "generator: out of memory\n");
    }
    ASSERT_GT(tight.out.size(), 1u << 16) << "more than one buffer of stream";
    EXPECT_GT(looser.out.size(), tight.out.size());
    EXPECT_EQ(looser.out.compare(0, tight.out.size(), tight.out), 0) << "the same stream, cut later";
    EXPECT_EQ(tight.out.back(), '\n') << "cut after a whole line: the buffer's tail was flushed";
}
#endif

TEST(GeneratorDriver, DecimalValueReadsDigitsWithoutChecks) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"0", 0},
        {"", 0},
        {"1000", 1000},
        {"010", 10},
        {"-5", -25},
        {"2147483647", 2147483647},
        {"2147483648", -2147483647 - 1},
        {"99999999999", 1215752191},
        {"a", 49},
        {"\xff", -49},  // a byte above 0x7F counts as a negative code
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(decimalValue(text.c_str()), value) << text;
}

TEST(GeneratorDriver, ReadCommandLineSeedsAndSetsTheBounds) {
    std::vector<std::string> words = {"generator", "6", "2", "x"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    Bounds bounds{1, 1};
    EXPECT_FALSE(readCommandLine(2, argv.data(), bounds));
    ASSERT_TRUE(readCommandLine(4, argv.data(), bounds));
    EXPECT_EQ(bounds.commandBound, 6);
    EXPECT_EQ(bounds.poolBound, 2);
    EXPECT_EQ(rnd.next(1, 6), 6);  // "6 2 x" opens with a count of 6
    ASSERT_TRUE(readCommandLine(1, argv.data(), bounds));
    EXPECT_EQ(bounds.commandBound, defaultCommandBound);
    EXPECT_EQ(bounds.poolBound, defaultPoolBound);
}

// The next draw after `shuffle` equals the draw after `draws` plain draws from the same seed.
void expectDrawsUsed(int count, int draws) {
    char name[] = "generator";
    char* argv[] = {name};
    std::vector<int> values(count);
    for (int i = 0; i < count; i++) values[i] = 10 * i;
    rnd.setSeed(1, argv);
    shufflePool(values.data(), count);
    int afterShuffle = rnd.next(1, 1000000);
    rnd.setSeed(1, argv);
    for (int i = 0; i < draws; i++) rnd.next(0, 0);
    EXPECT_EQ(rnd.next(1, 1000000), afterShuffle) << count << " values";
    if (count <= 1) {
        EXPECT_EQ(values, std::vector<int>(count, 0));
    }
}

TEST(GeneratorValueSources, ShuffleDrawsOncePerValue) {
    expectDrawsUsed(0, 0);
    expectDrawsUsed(1, 1);
    expectDrawsUsed(57, 57);
}

TEST(GeneratorValueSources, ShuffleKeepsTheValues) {
    std::vector<int> values = {5, 1, 9, 3, 7};
    shufflePool(values.data(), 5);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<int>{1, 3, 5, 7, 9}));
}

TEST(GeneratorValueSources, FreshValuesNeverRepeat) {
    ValueSource source;
    source.valueBound = 3000;  // small, so that rejections happen and the issued values fill up
    std::vector<int> seen(source.valueBound + 1, 0);
    for (int i = 0; i < source.valueBound; i++) {
        ASSERT_TRUE(valuesLeft(source, 1));
        int x = freshValue(source);
        ASSERT_GE(x, 1);
        ASSERT_LE(x, source.valueBound);
        ASSERT_EQ(seen[x]++, 0) << x;
    }
    EXPECT_FALSE(valuesLeft(source, 1));
}

// A batch that would need more fresh values than are left is refused before its first draw;
// one that takes exactly the rest is not.
TEST(GeneratorValueSources, FreshValuesStopWhenTheRangeRunsOut) {
    ValueSource source;
    source.valueBound = 100;
    std::vector<int> batch(maxValuesPerChange);
    freshValues(source, batch.data(), 60);
    EXPECT_TRUE(valuesLeft(source, 40));
    freshValues(source, batch.data(), 40);
    EXPECT_EQ(issuedValueCount(source.issuedValues), 100);
    EXPECT_FALSE(valuesLeft(source, 1));
}

// The stream stops at the first "in" whose values are not all left, after its header, and
// everything before it is a correct stream.
TEST(GeneratorDriver, RunOutOfValuesKeepsTheStreamSoFar) {
    std::vector<std::string> words = {"generator", "1000", "100000", "exhaust"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    std::ostringstream sink;
    Generator g(sink);
    ASSERT_TRUE(readCommandLine(4, argv.data(), g.bounds));
    g.values.valueBound = 300;
    EXPECT_EQ(writeTest(g).stop, Stop::valuesRunOut);
    ASSERT_TRUE(flushStream(g.writer));

    std::string text = sink.str();
    ASSERT_GT(text.size(), 2u);
    std::size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
    std::istringstream last(text.substr(lastLine)), before(text.substr(0, lastLine));
    std::string word;
    int k = 0, commands = 0;
    last >> word >> k;
    EXPECT_EQ(word, "in");
    before >> commands;
    std::set<int> issued;
    for (int count; before >> word >> count;)
        for (int x; count-- > 0 && before >> x;)
            if (word == "in") {
                EXPECT_TRUE(x >= 1 && x <= 300 && issued.insert(x).second) << x;
            }
    EXPECT_GT(k, 300 - static_cast<int>(issued.size())) << "stopped while values were left";
    EXPECT_GT(issued.size(), 200u);
}

// An empty draw stops the run before it, with the range the library is to refuse, and the
// stream so far written.
TEST(GeneratorDriver, AnEmptyDrawStopsTheRunBeforeIt) {
    const std::vector<std::pair<Bounds, std::string>> cases = {{{0, 5}, ""}, {{5, 0}, "2\n"}, {{1, -1}, "1\n"}};
    for (const auto& [bounds, kept] : cases) {
        char name[] = "generator";
        char* argv[] = {name};
        rnd.setSeed(1, argv);
        std::ostringstream sink;
        Generator g(sink);
        g.bounds = bounds;
        Outcome outcome = writeTest(g);
        EXPECT_EQ(outcome.stop, Stop::emptyDraw) << bounds.commandBound << " " << bounds.poolBound;
        EXPECT_LT(outcome.hi, outcome.lo);
        ASSERT_TRUE(flushStream(g.writer));
        EXPECT_EQ(sink.str(), kept);
    }
}

// With a small value range many draws are rejected, and the rounds must still take the
// draws in freshValue's order.
TEST(GeneratorValueSources, FreshValuesInRoundsEqualOneByOne) {
    char name[] = "generator";
    char* argv[] = {name};
    std::vector<int> oneByOne, inRounds;
    ValueSource single;
    single.valueBound = 500;
    rnd.setSeed(1, argv);
    for (int i = 0; i < 450; i++) oneByOne.push_back(freshValue(single));
    int after = rnd.next(1, 1000000);

    ValueSource rounds;
    rounds.valueBound = 500;
    rnd.setSeed(1, argv);
    for (int k : {1, 16, 17, 100, 3, 99, 100, 50, 64}) {
        std::vector<int> batch(k);
        freshValues(rounds, batch.data(), k);
        inRounds.insert(inRounds.end(), batch.begin(), batch.end());
    }
    EXPECT_EQ(inRounds, oneByOne);
    EXPECT_EQ(rnd.next(1, 1000000), after);
}

}  // namespace
