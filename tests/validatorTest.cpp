// The validator: one broken stream per rule, each naming its line, and the command line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "stream/issuedValues.h"
#include "stream/streamFormat.h"
#include "tests/runProgram.h"
#include "validator/presentValues.h"
#include "validator/validate.h"

namespace {

std::string check(const std::string& stream, int commandBound = 1000, int poolBound = 100000) {
    std::stringbuf in(stream);
    return validateStream(in, commandBound, poolBound);
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    while (times-- > 0) text += piece;
    return text;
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
    {"Windows line end", "1\r\nreport 0\r\n", 6, 2,
     "line 1: expected a line end after the command count, found a Windows line end \"\\r\\n\" (lines end with "
     "\"\\n\" alone)"},
    {"carriage return alone", "1\rreport 0\n", 6, 2,
     "line 1: expected a line end after the command count, found \"\\x0Dreport\""},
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
    // A number beyond every bound shows as written, cut after 40 digits like every token.
    {"value of 20 digits", "2\nin 1\n12345678901234567890\nreport 0\n", 6, 2,
     "line 3: value 12345678901234567890 is not in 1..1000000000"},
    {"value of 60 digits", "2\nin 1\n" + std::string(60, '8') + "\nreport 0\n", 6, 2,
     "line 3: value " + std::string(40, '8') + "... is not in 1..1000000000"},
    {"count of 40 digits", std::string(40, '9') + "\n", 6, 2,
     "line 1: command count " + std::string(40, '9') + " is not in 1..6"},
    {"value count of 41 digits", "2\nout " + std::string(41, '9') + "\n", 6, 2, "line 2: \"out\" with the set empty"},
    {"value count of 30 digits", "2\nin 1\n5\nreport " + std::string(30, '9') + "\n", 6, 2,
     "line 4: value count " + std::string(30, '9') + " of \"report\" is not in 0..1"},
    {"long leading zero", std::string(50, '0') + "1\n", 6, 2,
     "line 1: leading zero in \"" + std::string(40, '0') + "\"..."},
    {"long unknown word", "2\n" + std::string(41, 'w') + " 1\n", 6, 2,
     "line 2: unknown command word \"" + std::string(40, 'w') + "\"..."},
    {"unknown word of 40 bytes", "2\n" + std::string(40, 'w') + " 1\n", 6, 2,
     "line 2: unknown command word \"" + std::string(40, 'w') + "\""},
    {"long token of raw bytes", "1\nreport 0\n" + std::string(45, '\x80'), 6, 2,
     "line 3: text after the last command: \"" + repeated("\\x80", 40) + "\"..."},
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

struct ProgramFaultCase {
    const char* name;
    std::string shell;  // how sh runs the validator ("$0"), with the input of `stream`
    std::string stream;
    long addressSpaceLimit;
    int status;
    std::string err;
};

const std::string hugeToken(40 << 20, '7');

const std::vector<ProgramFaultCase> programFaultCases = {
    {"a folder as input", "exec \"$0\" < /tmp", "", 0, 4, "validator: cannot read standard input: Is a directory\n"},
    {"no input at all", "exec \"$0\" <&-", "", 0, 4, "validator: cannot read standard input: Bad file descriptor\n"},
#ifndef SANITIZED_BUILD  // the sanitizers reserve far more address space than this
    // 40 MB tokens under a 32 MB limit: none of them is held whole.
    {"a huge number", "exec \"$0\"", "2\nin 1\n" + hugeToken, 32L << 20, 3,
     "validator: line 3: value " + hugeToken.substr(0, 40) + "... is not in 1..1000000000\n"},
    {"a huge command word", "exec \"$0\"", "2\n" + hugeToken + " 1\n", 32L << 20, 3,
     "validator: line 2: unknown command word \"" + hugeToken.substr(0, 40) + "\"...\n"},
#endif
};

TEST(ValidatorProgram, FaultsOfTheInputTable) {
    for (const ProgramFaultCase& c : programFaultCases) {
        ProgramRun run = runProgram("/bin/sh", {"-c", c.shell, VALIDATOR_PATH}, {c.stream, "", c.addressSpaceLimit});
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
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

// The set of present values changes its form past about eight million values; what it answers
// must not.
TEST(ValidatorPresentValues, AnswersHoldWhenTheBitmapTakesOver) {
    forgetPresentValues();
    long long added = 0;
    auto expectAnswers = [&added](int largest) {
        addPresent(2);     // present already
        removePresent(3);  // never present
        EXPECT_EQ(presentCount(), added) << largest;
        EXPECT_TRUE(isPresent(2) && isPresent(largest)) << largest;
        EXPECT_FALSE(isPresent(1) || isPresent(largest + 1) || isPresent(maxValue)) << largest;
    };
    for (int x = 2; x <= 20000000; x += 2) {
        addPresent(x);
        added++;
        if (x == 2000) expectAnswers(x);
    }
    expectAnswers(20000000);
    removePresent(20000000);
    addPresent(maxValue);
    EXPECT_FALSE(isPresent(20000000));
    EXPECT_TRUE(isPresent(maxValue));
    EXPECT_EQ(presentCount(), added);
    forgetPresentValues();
    EXPECT_EQ(presentCount(), 0);
    EXPECT_FALSE(isPresent(2));
}

}  // namespace

// The issued values answer the same in the table, in the bitmap taken at the start of a large
// stream, and in the bitmap taken once values were issued.
TEST(ValidatorIssuedValues, AnswersHoldWhateverFormTheSetTakes) {
    struct Form {
        const char* name;
        long long expectedAtStart, expectedAfterSome;
    };
    const std::vector<Form> forms = {{"table", 0, 0},
                                     {"bitmap from the start", 100000000, 0},
                                     {"bitmap after some values", 0, 100000000},
                                     {"a hint too small for the bitmap", 1000, 1000}};
    for (const Form& form : forms) {
        forgetIssuedValues();
        expectIssues(form.expectedAtStart);
        for (int x = 1; x <= 3000; x += 3) EXPECT_TRUE(issueValue(x)) << form.name << " " << x;
        expectIssues(form.expectedAfterSome);
        for (int x : {1, 4, 2998}) EXPECT_FALSE(issueValue(x)) << form.name << " " << x;
        for (int x : {2, 3, 3001, maxValue}) EXPECT_TRUE(issueValue(x)) << form.name << " " << x;
        EXPECT_FALSE(issueValue(maxValue)) << form.name;
        EXPECT_EQ(issuedValueCount(), 1000 + 4) << form.name;
    }
    forgetIssuedValues();
}
