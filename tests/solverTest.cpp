// The solver: answers for streams, faults for broken ones, and a cross-check against the
// literal solver over generated streams.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "solver/solve.h"
#include "solver/solveLiteral.h"
#include "tests/programFaults.h"
#include "tests/runProgram.h"

namespace {

using namespace solver;

struct Solved {
    std::string fault, answer;
};

Solved solve(const std::string& stream) {
    std::stringbuf in(stream);
    Solved solved;
    Solver solver;
    solved.fault = faultText(applyStream(solver, in));
    if (solved.fault.empty()) {
        std::ostringstream out;
        writeAnswer(solver.presentValues, out);
        solved.answer = out.str();
    }
    return solved;
}

struct AnswerCase {
    const char* name;
    std::string stream, answer;
};

const std::vector<AnswerCase> answerCases = {
    {"one command", "1\nreport 0\n", "0\n"},
    {"report removes", "2\nin 3\n1 5 9\nreport 1\n5\n", "2\n1 9 "},
    {"other words remove", "3\nin 3\n1 2 3\nIN 1\n2\nout 1\n3\n", "1\n1 "},
    {"removing the absent leaves no trace", "2\nout 2\n7 8\nin 1\n4\n", "1\n4 "},
    {"inserting twice keeps one", "2\nin 2\n6 6\nin 1\n6\n", "1\n6 "},
    {"count 0 reads nothing more", "0\nin 1\n5\n", "0\n"},
    {"white space of any kind", "2\r\n\tin\v2 -3\f+4\nreport 0", "2\n-3 4 "},
    {"text after the last command is not read", "1\nin 1\n8\ngarbage", "1\n8 "},
    {"int extremes", "1\nin 2\n-2147483648 2147483647\n", "2\n-2147483648 2147483647 "},
    {"a number ends where its digits end", "2\nin 1\n5out 1\n5\n", "0\n"},
    {"leading zeros beyond any message's length", "1\nin 1\n" + std::string(100, '0') + "7\n", "1\n7 "},
    {"a word only starting like in", "3\nin 2\n1 2\ninx 1\n1\ni 1\n2\n", "0\n"},
    {"a long word", "2\nin 1\n1\n" + std::string(1000, 'w') + " 1\n1\n", "0\n"},
};

TEST(SolverAnswer, Table) {
    for (const AnswerCase& c : answerCases) {
        Solved solved = solve(c.stream);
        EXPECT_EQ(solved.fault, "") << c.name;
        EXPECT_EQ(solved.answer, c.answer) << c.name;
    }
}

struct FaultCase {
    std::string stream, fault;
};

const std::vector<FaultCase> faultCases = {
    {"", "expected the command count, found end of input"},
    {"x", "expected the command count, found \"x\""},
    {"-1\n", "the command count -1 is negative"},
    {"2\nin 1\n5\n", "command 2: expected a command word, found end of input"},
    {"1\nin\n", "command 1: expected the value count, found end of input"},
    {"1\nin many\n", "command 1: expected the value count, found \"many\""},
    {"1\nout -2\n", "command 1: the value count -2 is negative"},
    {"3\nin 2\n1 2\nin 2\n3 4\nout 2\n1", "command 3: expected a value, found end of input"},
    {"1\nin 2000000000\n", "command 1: expected a value, found end of input"},
    {"1\nin 1\n2147483648\n", "command 1: expected a value, found \"2147483648\""},
    {"1\nin 1\n-2147483649\n", "command 1: expected a value, found \"-2147483649\""},
    {"1\nin 1\n-\n", "command 1: expected a value, found \"-\""},
    {"1\nin 2\n5x 6\n", "command 1: expected a value, found \"x\""},
    {"99999999999\n", "expected the command count, found \"99999999999\""},
    // Every token is cut after 40 bytes, with "..." after the quotes; raw bytes show as \xNN.
    {"1\nin 1\n" + std::string(60, '9'), "command 1: expected a value, found \"" + std::string(40, '9') + "\"..."},
    {std::string(40, 'x'), "expected the command count, found \"" + std::string(40, 'x') + "\""},
    {std::string(41, 'x'), "expected the command count, found \"" + std::string(40, 'x') + "\"..."},
    {"1\nin 1\n+" + std::string(50, 'x'), "command 1: expected a value, found \"+" + std::string(39, 'x') + "\"..."},
    {"1\nout \xff\x01\x7f", "command 1: expected the value count, found \"\\xFF\\x01\\x7F\""},
};

TEST(SolverFault, Table) {
    for (const FaultCase& c : faultCases) EXPECT_EQ(solve(c.stream).fault, c.fault) << c.stream;
}

TEST(SolverProgram, AnswerOnStandardOutput) {
    ProgramRun run = runProgram(SOLVER_PATH, {}, {"2\nin 3\n1 5 9\nreport 1\n5\n", "", 0});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "2\n1 9 ");
    EXPECT_EQ(run.err, "");
}

TEST(SolverProgram, BrokenStreamGivesStatus1AndNoAnswer) {
    ProgramRun run = runProgram(SOLVER_PATH, {}, {"3\nin 2\n1 2\nin 1\n", "", 0});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "solver: command 2: expected a value, found end of input\n");
}

const std::vector<ProgramFaultCase> programFaultCases = {
    {"a folder as input", "exec \"$0\" < /tmp", "", 0, 4, "", "solver: cannot read standard input: Is a directory\n"},
    {"no input at all", "exec \"$0\" <&-", "", 0, 4, "", "solver: cannot read standard input: Bad file descriptor\n"},
#ifndef SANITIZED_BUILD  // the sanitizers reserve far more address space than this
    // 40 MB tokens under a 32 MB limit: none of them is held whole.
    {"a huge number", "exec \"$0\"", "1\nin 1\n" + hugeToken, 32L << 20, 1, "",
     "solver: command 1: expected a value, found \"" + hugeToken.substr(0, 40) + "\"...\n"},
    {"a huge command word", "exec \"$0\"", "2\nin 1\n5\n" + hugeToken + " 1\n5\n", 32L << 20, 0, "0\n", ""},
    {"huge leading zeros", "exec \"$0\"", "1\nin 1\n" + std::string(40 << 20, '0') + "5\n", 32L << 20, 0, "1\n5 ", ""},
#endif
};

TEST(SolverProgram, FaultsOfTheInputTable) { expectProgramFaults(SOLVER_PATH, programFaultCases); }

TEST(SolverProgram, UnwritableOutputIsAFailure) {
    ProgramRun run = runProgram(SOLVER_PATH, {}, {"1\nin 1\n5\n", "/dev/full", 0});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, "solver: cannot write the answer to standard output\n");
}

TEST(SolverCrossCheck, GeneratedStreamsAgreeWithTheLiteralSolver) {
    for (int i = 0; i < 60; i++) {
        std::vector<std::string> args = {std::to_string(1 + i * 37 % 500), std::to_string(1 + i * 53 % 400),
                                         "cross" + std::to_string(i)};
        std::string stream = runProgram(GENERATOR_PATH, args).out;
        ProgramRun run = runProgram(SOLVER_PATH, {}, {stream, "", 0});
        EXPECT_EQ(run.status, 0) << args[0] << " " << args[1];
        EXPECT_EQ(run.out, literalAnswer(stream)) << args[0] << " " << args[1];
    }
}

}  // namespace
