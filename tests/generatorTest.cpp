// The generator: its streams byte for byte, its failures, and the pieces of its driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/driver.h"
#include "tests/runProgram.h"

namespace {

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

TEST(GeneratorCommandLine, UnwritableOutputIsAFailure) {
    ProgramRun run = runProgram(GENERATOR_PATH, {"6", "2"}, {"", "/dev/full", 0});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, "generator: cannot write the stream to standard output\n");
}

#ifndef SANITIZED_BUILD  // the sanitizers reserve far more address space than this
TEST(GeneratorCommandLine, HugePoolBoundNeedsNoHugePool) {
    ProgramRun run = runProgram(GENERATOR_PATH, {"3", "2000000000"}, {"", "", 64L << 20});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, runProgram(GENERATOR_LITERAL_PATH, {"3", "2000000000"}).out);
}
#endif

// The driver's globals as a run starts, again after each test, even one that failed midway.
class GeneratorGlobals : public testing::Test {
protected:
    void TearDown() override {
        commandBound = defaultCommandBound;
        poolBound = defaultPoolBound;
        valueBound = maxValue;
        forgetIssuedValues();
    }
};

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

TEST_F(GeneratorGlobals, ReadCommandLineSeedsAndSetsTheBounds) {
    std::vector<std::string> words = {"generator", "6", "2", "x"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    EXPECT_FALSE(readCommandLine(2, argv.data()));
    ASSERT_TRUE(readCommandLine(4, argv.data()));
    EXPECT_EQ(commandBound, 6);
    EXPECT_EQ(poolBound, 2);
    EXPECT_EQ(rnd.next(1, 6), 6);  // "6 2 x" opens with a count of 6
    ASSERT_TRUE(readCommandLine(1, argv.data()));
    EXPECT_EQ(commandBound, defaultCommandBound);
    EXPECT_EQ(poolBound, defaultPoolBound);
}

TEST_F(GeneratorGlobals, PoolIsSizedByWhatTheCommandsCanBring) {
    poolBound = 2000000000;
    EXPECT_EQ(poolCapacity(3), 200u);
    EXPECT_EQ(poolCapacity(1), 0u);
    poolBound = 50;
    EXPECT_EQ(poolCapacity(1000), 50u);
    poolBound = -3;
    EXPECT_EQ(poolCapacity(1000), 0u);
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

TEST_F(GeneratorGlobals, FreshValuesNeverRepeat) {
    forgetIssuedValues();
    valueBound = 3000;  // small, so that rejections happen and the issued values fill up
    std::vector<int> seen(valueBound + 1, 0);
    for (int i = 0; i < valueBound; i++) {
        int x = freshValue();
        ASSERT_GE(x, 1);
        ASSERT_LE(x, valueBound);
        ASSERT_EQ(seen[x]++, 0) << x;
    }
}

// With a small value range many draws are rejected, and the rounds must still take the
// draws in freshValue's order.
TEST_F(GeneratorGlobals, FreshValuesInRoundsEqualOneByOne) {
    char name[] = "generator";
    char* argv[] = {name};
    valueBound = 500;
    std::vector<int> oneByOne, inRounds;
    forgetIssuedValues();
    rnd.setSeed(1, argv);
    for (int i = 0; i < 450; i++) oneByOne.push_back(freshValue());
    int after = rnd.next(1, 1000000);

    forgetIssuedValues();
    rnd.setSeed(1, argv);
    for (int k : {1, 16, 17, 100, 3, 99, 100, 50, 64}) {
        std::vector<int> batch(k);
        freshValues(batch.data(), k);
        inRounds.insert(inRounds.end(), batch.begin(), batch.end());
    }
    EXPECT_EQ(inRounds, oneByOne);
    EXPECT_EQ(rnd.next(1, 1000000), after);
}

}  // namespace
