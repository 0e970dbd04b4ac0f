// make-tests end to end: a small script to a numbered test set, and a failing line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/runProgram.h"

namespace {

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Each test in a fresh folder of its own, removed afterwards.
class MakeTests : public testing::Test {
protected:
    std::string folder = makeTempFolder();
    void TearDown() override { std::filesystem::remove_all(folder); }

    ProgramRun makeTests(const std::string& script) {
        writeFile(folder + "/script", script);
        return runProgram("/usr/bin/env",
                          {"python3", MAKE_TESTS_PATH, "--bin", BUILD_FOLDER, folder + "/script", folder + "/set"});
    }
};

TEST_F(MakeTests, BuildsNumberedTestsWithAnswersAndASummary) {
    ProgramRun run = makeTests("# samples\n6 2\n\n9 3 extra\n  \n010 2\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(folder + "/set/01"), runProgram(GENERATOR_PATH, {"6", "2"}).out);
    EXPECT_EQ(readFile(folder + "/set/02"), runProgram(GENERATOR_PATH, {"9", "3", "extra"}).out);
    EXPECT_EQ(readFile(folder + "/set/03"), "3\nin 2\n70642841 150530066\nout 2\n70642841 150530066\nreport 0\n");
    EXPECT_EQ(readFile(folder + "/set/01.a"), runProgram(SOLVER_PATH, {}, {readFile(folder + "/set/01"), "", 0}).out);
    EXPECT_EQ(readFile(folder + "/set/03.a"), "0\n");
    EXPECT_FALSE(exists(folder + "/set/04"));
    // test, arguments, commands, largest set, test bytes, answer bytes
    EXPECT_EQ(run.out.substr(0, run.out.find("02")),
              "test  arguments  commands  largest set  test bytes  answer bytes\n"
              "01    6 2               3            2          62             2\n")
        << run.out;

    ProgramRun again = makeTests("# samples\n6 2\n\n9 3 extra\n  \n010 2\n");
    EXPECT_EQ(again.out, run.out);
}

TEST_F(MakeTests, FailingLineStopsWithItsNumberAndLeavesNoPartFiles) {
    ProgramRun run = makeTests("6 2\n5 0\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("make-tests: line 2 (5 0): generator exited with status 3: FAIL random_t::next"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(exists(folder + "/set/02"));
    EXPECT_FALSE(exists(folder + "/set/02.part"));
    EXPECT_FALSE(exists(folder + "/set/02.a.part"));
}

}  // namespace
