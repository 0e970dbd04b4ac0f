// The shapes program: every shape's stream is valid under its own C and B, has exactly C
// commands and the same bytes on every run, and has the shape its name promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shapes/shapePlans.h"
#include "stream/streamFormat.h"
#include "tests/runProgram.h"
#include "validator/validate.h"

namespace {

using namespace validator;
using namespace shapes;
using namespace stream;

using Args = std::vector<std::string>;

struct Command {
    std::string word;
    std::vector<long long> values;
};

// A valid stream's commands, read as tokens.
std::vector<Command> commandsOf(const std::string& stream) {
    std::istringstream in(stream);
    long long count = 0, k = 0;
    in >> count;
    std::vector<Command> commands(count);
    for (Command& command : commands) {
        in >> command.word >> k;
        command.values.resize(k);
        for (long long& value : command.values) in >> value;
    }
    return commands;
}

struct Figures {
    long long largestSet = 0, finalSet = 0, reported = 0;
};

Figures figuresOf(const std::vector<Command>& commands) {
    Figures figures;
    long long present = 0;
    for (const Command& command : commands) {
        long long k = static_cast<long long>(command.values.size());
        present += command.word == inWord ? k : -k;
        if (command.word == reportWord) figures.reported = k;
        figures.largestSet = std::max(figures.largestSet, present);
    }
    figures.finalSet = present + figures.reported;
    return figures;
}

struct Bounds {
    int commands, poolBound;
};

// Edge sizes: one command, a pool of one, pools below, at and just past one command's 100 values,
// commands fewer than a fill needs, an odd and an even count of commands after a fill.
const std::vector<Bounds> boundsCases = {
    {1, 0},   {1, 7},     {2, 1},     {3, 1},     {4, 1},       {5, 2},         {6, 99},     {7, 100},
    {8, 101}, {12, 1000}, {13, 1000}, {14, 1000}, {40, 100000}, {1000, 100000}, {2001, 250},
};

std::string shown(const char* name, const Bounds& bounds) {
    return std::string(name) + " " + std::to_string(bounds.commands) + " " + std::to_string(bounds.poolBound);
}

ProgramRun runShape(const char* name, const Bounds& bounds, const Args& more = {}) {
    Args args = {name, std::to_string(bounds.commands), std::to_string(bounds.poolBound)};
    args.insert(args.end(), more.begin(), more.end());
    return runProgram(SHAPES_PATH, args);
}

TEST(ShapesStream, EveryShapeIsValidWithExactlyCCommandsAndTheSameBytesTwice) {
    for (const ShapeName& entry : shapeNames) {
        for (const Bounds& bounds : boundsCases) {
            ProgramRun run = runShape(entry.name, bounds, {"seed"});
            ASSERT_EQ(run.status, 0) << shown(entry.name, bounds) << ": " << run.err;
            EXPECT_EQ(run.err, "");
            std::stringbuf stream(run.out);
            EXPECT_EQ(validateStream(stream, bounds.commands, bounds.poolBound).fault, "") << shown(entry.name, bounds);
            EXPECT_EQ(commandsOf(run.out).size(), static_cast<size_t>(bounds.commands)) << shown(entry.name, bounds);
            EXPECT_EQ(runShape(entry.name, bounds, {"seed"}).out, run.out) << shown(entry.name, bounds);
        }
    }
}

TEST(ShapesStream, EveryArgumentFeedsTheSeed) {
    const Bounds bounds{20, 300};
    std::string plain = runShape("full-churn", bounds).out;
    EXPECT_NE(runShape("full-churn", bounds, {"1"}).out, plain);
    EXPECT_NE(runShape("full-churn", bounds, {"2"}).out, runShape("full-churn", bounds, {"1"}).out);
    EXPECT_NE(runShape("ascending", bounds).out, runShape("descending", bounds).out);
}

// Whether C leaves room to fill a set of B values as fast as k allows, with the report after it.
bool fillFits(const Bounds& bounds) { return bounds.commands - 1 >= fastestFill(bounds.poolBound); }

TEST(ShapesStream, FillShapesReachBWhereCAllows) {
    for (const char* name : {"fill-drain", "full-churn", "max-report", "ascending", "descending"}) {
        for (const Bounds& bounds : boundsCases) {
            Figures figures = figuresOf(commandsOf(runShape(name, bounds).out));
            long long expected = fillFits(bounds) ? bounds.poolBound : (bounds.commands - 1) * 100LL;
            EXPECT_EQ(figures.largestSet, expected) << shown(name, bounds);
        }
    }
}

TEST(ShapesStream, FillDrainEmptiesTheSetAfterFillingIt) {
    // 10 commands fill 1000 values and 10 empty them; the last command is the report.
    std::vector<Command> commands = commandsOf(runShape("fill-drain", {21, 1000}).out);
    for (int c = 0; c < 20; c++) {
        EXPECT_EQ(commands[c].word, c < 10 ? inWord : outWord) << c;
        EXPECT_EQ(commands[c].values.size(), 100u) << c;
    }
    EXPECT_EQ(figuresOf(commands).finalSet, 0);
}

TEST(ShapesStream, FullChurnChangesTheFullSetBy100AtATime) {
    std::vector<Command> commands = commandsOf(runShape("full-churn", {60, 1000}).out);
    long long present = 0;
    for (size_t c = 0; c + 1 < commands.size(); c++) {
        EXPECT_EQ(commands[c].values.size(), 100u) << c;
        present += commands[c].word == inWord ? 100 : -100;
        if (c >= 10) {
            EXPECT_GE(present, 900) << c;
        }
    }
}

TEST(ShapesStream, MaxReportTakesTheWholeSetOfBValues) {
    for (const Bounds& bounds : boundsCases) {
        Figures figures = figuresOf(commandsOf(runShape("max-report", bounds).out));
        EXPECT_EQ(figures.reported, figures.finalSet) << shown("max-report", bounds);
        // The set ends at B unless too few commands fill it, or a pool of one value, which
        // alternates in and out, is empty after an even count of changes.
        bool oddShort = bounds.poolBound == 1 && (bounds.commands - 1) % 2 == 0;
        if (fillFits(bounds) && !oddShort) {
            EXPECT_EQ(figures.reported, bounds.poolBound) << shown("max-report", bounds);
        }
    }
}

// The "in" values command after command, each command's own values in the order given (a command
// lists its values ascending).
std::vector<long long> issuedInOrder(const std::vector<Command>& commands, bool reversedInCommand) {
    std::vector<long long> issued;
    for (const Command& command : commands) {
        if (command.word != inWord) continue;
        if (reversedInCommand)
            issued.insert(issued.end(), command.values.rbegin(), command.values.rend());
        else
            issued.insert(issued.end(), command.values.begin(), command.values.end());
    }
    return issued;
}

TEST(ShapesStream, AscendingAndDescendingIssueSortedValuesAcrossTheStream) {
    for (const Bounds& bounds : {Bounds{1000, 100000}, Bounds{300, 150}}) {
        std::vector<long long> up = issuedInOrder(commandsOf(runShape("ascending", bounds).out), false);
        std::vector<long long> down = issuedInOrder(commandsOf(runShape("descending", bounds).out), true);
        EXPECT_TRUE(std::is_sorted(up.begin(), up.end())) << bounds.commands;
        EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend())) << bounds.commands;
        // Spread over the range, not bunched at one end.
        EXPECT_GT(up.back(), maxValue / 4);
        EXPECT_LT(down.back(), maxValue / 4 * 3);
    }
}

TEST(ShapesStream, ExtremesIssueTheRangeEndsAndTheirNeighbours) {
    std::vector<long long> issued = issuedInOrder(commandsOf(runShape("extremes", {4, 1000}).out), false);
    std::sort(issued.begin(), issued.end());
    ASSERT_EQ(issued.size(), 300u);
    for (long long i = 0; i < 150; i++) {
        EXPECT_EQ(issued[i], 1 + i);
        EXPECT_EQ(issued[299 - i], maxValue - i);
    }
}

TEST(ShapesStream, MinimalCarriesTheFewestValuesOfEachCommand) {
    EXPECT_EQ(runShape("minimal", {1, 0}).out, "1\nreport 0\n");
    std::vector<Command> commands = commandsOf(runShape("minimal", {6, 100000}).out);
    for (size_t c = 0; c + 1 < commands.size(); c++) {
        EXPECT_EQ(commands[c].word, c % 2 == 0 ? inWord : outWord);
        EXPECT_EQ(commands[c].values.size(), 1u);
    }
    EXPECT_EQ(commands.back().word, reportWord);
    EXPECT_TRUE(commands.back().values.empty());
}

// random walks as the generator does, in commands of drawn words and counts, and holds the set
// near B once it has filled it: within 300 below B from the first command that comes within 200.
TEST(ShapesStream, RandomWalksWithTheSetNearB) {
    for (const Bounds& bounds : std::vector<Bounds>{{3000, 20000}, {20000, 5000}, {2000, 150}}) {
        std::vector<Command> commands = commandsOf(runShape("random", bounds, {"x"}).out);
        ASSERT_EQ(commands.size(), static_cast<std::size_t>(bounds.commands));
        long long present = 0, filledAt = -1, lowest = bounds.poolBound, ins = 0, outs = 0;
        std::set<std::size_t> counts;
        for (std::size_t i = 0; i + 1 < commands.size(); i++) {
            long long k = static_cast<long long>(commands[i].values.size());
            present += commands[i].word == inWord ? k : -k;
            if (filledAt < 0 && present >= bounds.poolBound - 200) filledAt = static_cast<long long>(i);
            if (filledAt < 0) continue;
            lowest = std::min(lowest, present);
            (commands[i].word == inWord ? ins : outs)++;
            counts.insert(commands[i].values.size());
        }
        ASSERT_GE(filledAt, 0) << shown("random", bounds);
        EXPECT_LT(filledAt, bounds.poolBound / 20 + 10) << "the fill takes about B / 50 commands";
        EXPECT_GE(lowest, std::max(0, bounds.poolBound - 300)) << shown("random", bounds);
        EXPECT_GT(ins, bounds.commands / 4);
        EXPECT_GT(outs, bounds.commands / 4);
        EXPECT_GT(counts.size(), 50u) << "counts drawn, not fixed";
        const Command& report = commands.back();
        EXPECT_EQ(report.word, reportWord);
        EXPECT_LE(static_cast<long long>(report.values.size()), present);
    }
    EXPECT_NE(runShape("random", {300, 1000}, {"x"}).out, runShape("random", {300, 1000}, {"y"}).out);
}

struct RefusedCase {
    Args args;
    int status;
    std::string err;  // the start of the message
};

TEST(ShapesCommandLine, RefusedLinesSayWhyWithTheirStatus) {
    const std::string usage = "shapes: usage: shapes NAME C B [SEED], NAME one of fill-drain full-churn";
    const std::vector<RefusedCase> cases = {
        {{}, 2, usage},
        {{"spiral", "5", "5"}, 2, usage},
        {{"minimal", "5"}, 2, usage},
        {{"minimal", "5", "5", "seed", "more"}, 2, usage},
        {{"minimal", "x", "5"}, 2, usage},
        {{"minimal", "5", "-1"}, 2, usage},
        {{"minimal", "2147483648", "5"}, 2, usage},
        {{"minimal", "0", "5"}, 3, "shapes: a stream has at least 1 command, not 0\n"},
        {{"fill-drain", "2", "0"},
         3,
         "shapes: 2 commands need a pool bound of at least 1; with 0 only \"report 0\" fits\n"},
        {{"full-churn", "30000000", "1000"},
         3,
         "shapes: full-churn 30000000 1000 issues 1500000400 values, more than 1..1000000000 holds\n"},
        {{"random", "20000000", "1000"},
         3,
         "shapes: random 20000000 1000 may issue 1999999900 values, more than 1..1000000000 holds\n"},
    };
    for (const RefusedCase& c : cases) {
        ProgramRun run = runProgram(SHAPES_PATH, c.args);
        std::string line = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(run.status, c.status) << line;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "") << line;
    }
}

TEST(ShapesCommandLine, ListNamesEveryShapeOneALine) {
    ProgramRun run = runProgram(SHAPES_PATH, {"--list"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "fill-drain\nfull-churn\nmax-report\nascending\ndescending\nextremes\nminimal\nrandom\n");
    EXPECT_EQ(run.err, "");
    ProgramRun extra = runProgram(SHAPES_PATH, {"--list", "x"});
    EXPECT_EQ(extra.status, 2);
    ProgramRun unwritable = runProgram(SHAPES_PATH, {"--list"}, {"", "/dev/full", 0});
    EXPECT_EQ(unwritable.status, 4);
    EXPECT_EQ(unwritable.err, "shapes: cannot write the list to standard output\n");
}

TEST(ShapesCommandLine, UnwritableOutputIsAFailure) {
    ProgramRun run = runProgram(SHAPES_PATH, {"full-churn", "1000", "100000"}, {"", "/dev/full", 0});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, "shapes: cannot write the stream to standard output\n");
}

}  // namespace
