// The validator: one broken stream per rule, each naming its line, and the command line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/runProgram.h"
#include "validator/validate.h"

namespace {

std::string check(const std::string& stream, int commandBound = 1000, int poolBound = 100000) {
    std::stringbuf in(stream);
    return validateStream(in, commandBound, poolBound);
}

const std::string validStream = "3\nin 2\n284243954 666389831\nout 1\n666389831\nreport 1\n284243954\n";

TEST(ValidatorAccepts, WellFormedStreams) {
    EXPECT_EQ(check(validStream, 6, 2), "");
    EXPECT_EQ(check("1\nreport 0\n", 1, 0), "");
    EXPECT_EQ(check("3\nin 2\n1 1000000000\nin 1\n7\nreport 3\n1 7 1000000000\n", 3, 3), "");
}

struct BrokenCase {
    const char* rule;
    std::string stream;
    int commandBound, poolBound;
    std::string fault;
};

const std::vector<BrokenCase> brokenCases = {
    {"empty stream", "", 10, 10, "line 1: expected the command count, found end of input"},
    {"count not a number", "three\n", 10, 10, "line 1: expected the command count, found \"three\""},
    {"count with a sign", "+3\n", 10, 10, "line 1: expected the command count, found \"+3\""},
    {"leading zero", "03\n", 10, 10, "line 1: leading zero in \"03\""},
    {"count above the bound", "7\n", 6, 2, "line 1: command count 7 is not in 1..6"},
    {"count zero", "0\n", 6, 2, "line 1: command count 0 is not in 1..6"},
    {"carriage return", "1\r\nreport 0\n", 6, 2,
     "line 1: expected a line end after the command count, found \"\\x0D\""},
    {"trailing space", "1 \nreport 0\n", 6, 2, "line 1: expected a line end after the command count, found a space"},
    {"unknown word", "2\nIN 1\n5\nreport 0\n", 6, 2, "line 2: unknown command word \"IN\""},
    {"leading space", "2\n in 1\n5\nreport 0\n", 6, 2, "line 2: expected a command word, found a space"},
    {"two spaces", "2\nin  1\n5\nreport 0\n", 6, 2, "line 2: expected the value count, found a space"},
    {"report early", "3\nreport 0\nin 1\n5\nreport 0\n", 6, 2, "line 2: \"report\" before the last command"},
    {"no report last", "1\nin 1\n5\n", 6, 2, "line 2: the last command is \"in\", not \"report\""},
    {"commands missing", "3\nin 1\n5\n", 6, 2, "line 4: expected command 2 of 3, found end of input"},
    {"in of zero values", "2\nin 0\nreport 0\n", 6, 2, "line 2: value count 0 of \"in\" is not in 1..2"},
    {"in above 100", "2\nin 101\n", 1000, 1000, "line 2: value count 101 of \"in\" is not in 1..100"},
    {"in overfills", "3\nin 2\n1 2\nin 1\n3\nreport 0\n", 6, 2,
     "line 4: \"in\" with the set full (2 values, the bound is 2)"},
    {"out of an empty set", "2\nout 1\n5\nreport 0\n", 6, 2, "line 2: \"out\" with the set empty"},
    {"out of more than present", "3\nin 1\n5\nout 2\n5 6\nreport 0\n", 6, 2,
     "line 4: value count 2 of \"out\" is not in 1..1"},
    {"report of more than present", "2\nin 1\n5\nreport 2\n5 6\n", 6, 2,
     "line 4: value count 2 of \"report\" is not in 0..1"},
    {"value zero", "2\nin 1\n0\nreport 0\n", 6, 2, "line 3: value 0 is not in 1..1000000000"},
    {"value too large", "2\nin 1\n1000000001\nreport 0\n", 6, 2, "line 3: value 1000000001 is not in 1..1000000000"},
    {"not ascending", "2\nin 2\n9 5\nreport 0\n", 6, 2, "line 3: value 5 is not above the value before it, 9"},
    {"repeated in a line", "2\nin 2\n5 5\nreport 0\n", 6, 2, "line 3: value 5 is not above the value before it, 5"},
    {"reissued after leaving", "4\nin 1\n5\nout 1\n5\nin 1\n5\nreport 0\n", 6, 2, "line 7: value 5 was issued before"},
    {"out of an absent value", "3\nin 1\n5\nout 1\n6\nreport 0\n", 6, 2, "line 5: value 6 is not in the set"},
    {"report of a removed value", validStream.substr(0, validStream.size() - 10) + "666389831\n", 6, 2,
     "line 7: value 666389831 is not in the set"},
    {"too few values", "2\nin 2\n5\nreport 0\n", 6, 2, "line 3: expected 2 values, found 1"},
    {"too many values", "2\nin 1\n5 6\nreport 0\n", 6, 2, "line 3: expected a line end after 1 value, found a space"},
    {"values line for report 0", "2\nin 1\n5\nreport 0\n\n", 6, 2, "line 5: text after the last command: a line end"},
    {"no final line end", "2\nin 1\n5\nreport 1\n5", 6, 2,
     "line 5: expected a line end after 1 value, found end of input"},
    {"text after the end", validStream + "in 1\n", 6, 2, "line 8: text after the last command: \"in\""},
};

TEST(ValidatorRejects, OneBrokenStreamPerRule) {
    for (const BrokenCase& c : brokenCases) EXPECT_EQ(check(c.stream, c.commandBound, c.poolBound), c.fault) << c.rule;
}

TEST(ValidatorProgram, StatusAndMessage) {
    ProgramRun valid = runProgram(VALIDATOR_PATH, {"6", "2"}, {validStream, "", 0});
    EXPECT_EQ(valid.status, 0);
    EXPECT_EQ(valid.out + valid.err, "");

    ProgramRun invalid = runProgram(VALIDATOR_PATH, {"6", "1"}, {validStream, "", 0});
    EXPECT_EQ(invalid.status, 3);
    EXPECT_EQ(invalid.out, "");
    EXPECT_EQ(invalid.err, "validator: line 2: value count 2 of \"in\" is not in 1..1\n");

    ProgramRun defaults = runProgram(VALIDATOR_PATH, {}, {"1001\n", "", 0});
    EXPECT_EQ(defaults.status, 3);
    EXPECT_EQ(defaults.err, "validator: line 1: command count 1001 is not in 1..1000\n");
}

TEST(ValidatorProgram, WrongCommandLineIsAUsageError) {
    const std::vector<std::vector<std::string>> wrong = {{"6"},        {"6", "2", "x"}, {"-6", "2"},
                                                         {"6", "two"}, {"6", ""},       {"2147483648", "2"}};
    for (const auto& args : wrong) {
        ProgramRun run = runProgram(VALIDATOR_PATH, args, {validStream, "", 0});
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.err.rfind("validator: usage: validator [commandBound poolBound]", 0), 0u) << run.err;
    }
}

}  // namespace
