// Over many command lines: every stream the generator writes is valid under its bounds,
// and the fast build writes the same bytes as the literal one, on every path.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/everyPath.h"
#include "tests/runProgram.h"
#include "validator/validate.h"

namespace {

using namespace validator;

struct CommandLine {
    int commandBound, poolBound;
    std::vector<std::string> args;
};

// Bounds from tiny to default-sized, pools from starved to ample, and seed words.
std::vector<CommandLine> commandLines() {
    std::vector<CommandLine> lines;
    unsigned pick = 2024;
    for (int i = 0; i < 300; i++) {
        pick = pick * 1103515245u + 12345u;
        int commandBound = 1 + static_cast<int>((pick >> 8) % (i % 3 == 0 ? 1000 : 60));
        const int poolRanges[] = {5, 300, 100000, 100000};
        int poolBound = static_cast<int>((pick >> 4) % poolRanges[i % 4]) + (i % 7 == 0 ? 0 : 1);
        if (i % 11 == 0) commandBound = 1;
        std::vector<std::string> args = {std::to_string(commandBound), std::to_string(poolBound)};
        if (i % 2 == 0) args.push_back("w" + std::to_string(i));
        lines.push_back({commandBound, poolBound, args});
    }
    lines.push_back({1000, 100000, {}});
    return lines;
}

// The generator built to take the path (it takes the path where the processor has it).
std::string generatorOn(fastRandom::Path path) {
    switch (path) {
        case fastRandom::Path::avx2: return GENERATOR_AVX2_PATH;
        case fastRandom::Path::ifma: return GENERATOR_IFMA_PATH;
        default: return GENERATOR_PORTABLE_PATH;
    }
}

using StreamProperty = EveryPath;

TEST_P(StreamProperty, EveryGeneratedStreamIsValidAndMatchesTheLiteralBuild) {
    std::string generator = generatorOn(GetParam());
    for (const CommandLine& line : commandLines()) {
        std::string shown = line.args.empty() ? "(no arguments)" : line.args[0] + " " + line.args[1];
        ProgramRun run = runProgram(generator, line.args);
        if (line.poolBound == 0 && run.status == 3) continue;  // an empty pool cannot take a command
        ASSERT_EQ(run.status, 0) << shown << ": " << run.err;
        std::stringbuf stream(run.out);
        EXPECT_EQ(validateStream(stream, line.commandBound, line.poolBound).fault, "") << shown;
        EXPECT_EQ(run.out, runProgram(GENERATOR_LITERAL_PATH, line.args).out) << shown;
    }
}

INSTANTIATE_ON_EVERY_PATH(StreamProperty);

}  // namespace
