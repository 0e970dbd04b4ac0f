// The validator: one broken stream per rule (validator/brokenStreams.tsv), each naming its line, and the
// command line.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "stream/issuedValues.h"
#include "stream/streamFormat.h"
#include "tests/programFaults.h"
#include "tests/runProgram.h"
#include "validator/presentValues.h"
#include "validator/validate.h"

namespace {

using namespace validator;
using stream::maxValue;

std::string check(const std::string& stream, int commandBound = 1000, int poolBound = 100000) {
    std::stringbuf in(stream);
    return validateStream(in, commandBound, poolBound).fault;
}

const std::string validStream = "3\nin 2\n284243954 666389831\nout 1\n666389831\nreport 1\n284243954\n";

TEST(ValidatorAccepts, WellFormedStreams) {
    EXPECT_EQ(check(validStream, 6, 2), "");
    EXPECT_EQ(check("1\nreport 0\n", 1, 0), "");
    EXPECT_EQ(check("3\nin 2\n1 1000000000\nin 1\n7\nreport 3\n1 7 1000000000\n", 3, 3), "");
}

std::string reachOf(const std::string& stream, int commandBound, int poolBound) {
    std::stringbuf in(stream);
    Checked checked = validateStream(in, commandBound, poolBound);
    return checked.verdict == Verdict::valid ? reachLine(checked.reach) : checked.fault;
}

TEST(ValidatorReach, EachBoundAtBothEnds) {
    const std::string tail = " values-written=0 set-at-report=none answer=0 answer-values=none";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1\nreport 0\n", "commands=1 in=none out=none report=0/0 values=none largest-set=0" + tail},
        {validStream,
         "commands=3 in=2..2 out=1..1 report=1/1 values=284243954..666389831 largest-set=2 values-written=4 "
         "set-at-report=284243954..284243954 answer=0 answer-values=none"},
        // The largest set is the set after its fullest "in", not at the report; the extreme values
        // are the first and last of a line, of the lines of any "in".
        {"5\nin 3\n1 5 9\nout 2\n1 9\nin 1\n1000000000\nin 2\n3 4\nreport 4\n3 4 5 1000000000\n",
         "commands=5 in=1..3 out=2..2 report=4/4 values=1..1000000000 largest-set=4 values-written=12 "
         "set-at-report=3..1000000000 answer=0 answer-values=none"},
        {"4\nin 2\n7 8\nout 1\n7\nout 1\n8\nreport 0\n",
         "commands=4 in=2..2 out=1..1 report=0/0 values=7..8 largest-set=2 values-written=4 set-at-report=none "
         "answer=0 answer-values=none"},
        // The answer is what the report leaves: here both ends of the range, around the values it takes.
        {"3\nin 3\n1 5 1000000000\nin 1\n7\nreport 2\n5 7\n",
         "commands=3 in=1..3 out=none report=2/4 values=1..1000000000 largest-set=4 values-written=6 "
         "set-at-report=1..1000000000 answer=2 answer-values=1..1000000000"},
        // The report takes the set's ends, so the answer's ends lie inside the set's at the report.
        {"2\nin 4\n1 5 9 1000000000\nreport 2\n1 1000000000\n",
         "commands=2 in=4..4 out=none report=2/4 values=1..1000000000 largest-set=4 values-written=6 "
         "set-at-report=1..1000000000 answer=2 answer-values=5..9"},
        // 1 left the set before the report: the stream holds it, the answer does not.
        {"4\nin 2\n1 8\nout 1\n1\nin 1\n3\nreport 0\n",
         "commands=4 in=1..2 out=1..1 report=0/2 values=1..8 largest-set=2 values-written=4 "
         "set-at-report=3..8 answer=2 answer-values=3..8"},
    };
    for (const auto& [stream, line] : cases) EXPECT_EQ(reachOf(stream, 1000, 100000), line) << stream;
}

// The answer's figures are what the solver answers, on generated streams and on shapes whose
// reports take the whole set or nothing: the count, and the first and last value it writes.
TEST(ValidatorReach, TheAnswersFiguresAreTheSolversAnswer) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> makers = {
        {GENERATOR_PATH, {"6", "2"}},
        {GENERATOR_PATH, {"300", "40", "seed"}},
        {GENERATOR_PATH, {"2000", "5000"}},
        {SHAPES_PATH, {"extremes", "400", "300"}},
        {SHAPES_PATH, {"max-report", "50", "300"}},
        {SHAPES_PATH, {"minimal", "1", "5"}},
    };
    for (const auto& [program, args] : makers) {
        std::string stream = runProgram(program, args).out;
        std::istringstream answer(runProgram(SOLVER_PATH, {}, {stream, "", 0}).out);
        long long count = 0, value = 0, first = 0, last = 0;
        answer >> count;
        for (long long i = 0; i < count && answer >> value; i++) (i == 0 ? first : last) = value;
        if (count == 1) last = first;
        std::stringbuf in(stream);
        Checked checked = validateStream(in, INT_MAX, INT_MAX);
        ASSERT_EQ(checked.fault, "") << args[0];
        const Reach& reach = checked.reach;
        EXPECT_EQ(reach.presentAtReport - reach.reported, count) << args[0];
        EXPECT_EQ(reach.smallestAnswer, first) << args[0];
        EXPECT_EQ(reach.largestAnswer, last) << args[0];
    }
}

// One case of validator/brokenStreams.tsv; a line the reader cannot take becomes a case that fails with
// `fileFault`, so a fault of the data shows as a failing test rather than a crash at discovery.
struct BrokenCase {
    std::string name;  // the rule as a test name
    std::string rule;
    std::string stream;
    int commandBound = 0, poolBound = 0;
    std::string fault;
    std::string fileFault;
};

// A failure and the test list then name the rule, not the struct's bytes.
void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.rule; }

bool readBound(const std::string& text, int& bound) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    bound = std::stoi(text);
    return true;
}

// The stream field's escapes: \n, \r, \t, \\ and \xHH; every other character printable ASCII.
bool unescape(const std::string& text, std::string& bytes) {
    for (std::size_t i = 0; i < text.size(); i++) {
        char ch = text[i];
        if (ch < 0x20 || ch > 0x7E) return false;
        if (ch != '\\') {
            bytes += ch;
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
            case 'n': bytes += '\n'; break;
            case 'r': bytes += '\r'; break;
            case 't': bytes += '\t'; break;
            case '\\': bytes += '\\'; break;
            case 'x': {
                std::string hex = text.substr(i + 1, 2);
                if (hex.size() != 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
                    !std::isxdigit(static_cast<unsigned char>(hex[1])))
                    return false;
                bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
                i += 2;
                break;
            }
            default: return false;
        }
    }
    return true;
}

std::string testName(const std::string& rule) {
    std::string name;
    for (char ch : rule) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

std::vector<BrokenCase> readBrokenCases() {
    std::vector<BrokenCase> cases;
    std::ifstream file(BROKEN_STREAMS_PATH);
    if (!file) return {{"unreadable", "unreadable", "", 0, 0, "", "cannot read " BROKEN_STREAMS_PATH}};
    std::set<std::string> names;
    std::string line;
    for (int number = 1; std::getline(file, line); number++) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (line.back() == '\t') fields.push_back("");
        BrokenCase c;
        bool whole = fields.size() == 5 && !fields[0].empty() && readBound(fields[1], c.commandBound) &&
                     readBound(fields[2], c.poolBound) && unescape(fields[3], c.stream);
        c.rule = whole ? fields[0] : "line " + std::to_string(number);
        c.name = testName(c.rule);
        if (!whole) c.fileFault = "line " + std::to_string(number) + " does not read as the head of the file describes";
        if (!names.insert(c.name).second) {
            c.name += "_line" + std::to_string(number);
            c.fileFault = "line " + std::to_string(number) + ": a second rule named " + c.rule;
        }
        if (whole) c.fault = fields[4];
        cases.push_back(c);
    }
    return cases;
}

class BrokenStream : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenStream, NamesItsFault) {
    const BrokenCase& c = GetParam();
    ASSERT_EQ(c.fileFault, "") << BROKEN_STREAMS_PATH;
    EXPECT_EQ(check(c.stream, c.commandBound, c.poolBound), c.fault);
}

INSTANTIATE_TEST_SUITE_P(ValidatorRejects, BrokenStream, testing::ValuesIn(readBrokenCases()),
                         [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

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

TEST(ValidatorProgram, ReachIsOneLineOfAValidStreamOnly) {
    const std::string line =
        "commands=3 in=2..2 out=1..1 report=1/1 values=284243954..666389831 largest-set=2 values-written=4 "
        "set-at-report=284243954..284243954 answer=0 answer-values=none\n";
    ProgramRun bounded = runProgram(VALIDATOR_PATH, {"--reach", "6", "2"}, {validStream, "", 0});
    ProgramRun defaults = runProgram(VALIDATOR_PATH, {"--reach"}, {validStream, "", 0});
    for (const ProgramRun* run : {&bounded, &defaults}) {
        EXPECT_EQ(run->status, 0);
        EXPECT_EQ(run->out, line);
        EXPECT_EQ(run->err, "");
    }
    ProgramRun invalid = runProgram(VALIDATOR_PATH, {"--reach", "6", "1"}, {validStream, "", 0});
    EXPECT_EQ(invalid.status, 3);
    EXPECT_EQ(invalid.out, "");
    ProgramRun unwritable = runProgram(VALIDATOR_PATH, {"--reach"}, {validStream, "/dev/full", 0});
    EXPECT_EQ(unwritable.status, 4);
    EXPECT_EQ(unwritable.err, "validator: cannot write the reach to standard output\n");
}

const std::vector<ProgramFaultCase> programFaultCases = {
    {"a folder as input", "exec \"$0\" < /tmp", "", 0, 4, "",
     "validator: cannot read standard input: Is a directory\n"},
    {"no input at all", "exec \"$0\" <&-", "", 0, 4, "",
     "validator: cannot read standard input: Bad file descriptor\n"},
#ifndef SANITIZED_BUILD  // the sanitizers reserve far more address space than this
    // 40 MB tokens under a 32 MB limit: none of them is held whole.
    {"a huge number", "exec \"$0\"", "2\nin 1\n" + hugeToken, 32L << 20, 3, "",
     "validator: line 3: value " + hugeToken.substr(0, 40) + "... is not in 1..1000000000\n"},
    {"a huge command word", "exec \"$0\"", "2\n" + hugeToken + " 1\n", 32L << 20, 3, "",
     "validator: line 2: unknown command word \"" + hugeToken.substr(0, 40) + "\"...\n"},
#endif
};

TEST(ValidatorProgram, FaultsOfTheInputTable) { expectProgramFaults(VALIDATOR_PATH, programFaultCases); }

TEST(ValidatorProgram, LimitsAreTheStreamsConstantsOneALine) {
    ProgramRun run = runProgram(VALIDATOR_PATH, {"--limits"}, {"", "", 0});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "maxValue=1000000000\nmaxValuesPerChange=100\ndefaultCommandBound=1000\ndefaultPoolBound=100000\n"
              "largestBound=2147483647\nlongestShownToken=40\n");
    EXPECT_EQ(run.err, "");
    ProgramRun unwritable = runProgram(VALIDATOR_PATH, {"--limits"}, {"", "/dev/full", 0});
    EXPECT_EQ(unwritable.status, 4);
    EXPECT_EQ(unwritable.err, "validator: cannot write the limits to standard output\n");
}

TEST(ValidatorProgram, WrongCommandLineIsAUsageError) {
    const std::vector<std::vector<std::string>> wrong = {{"6"},
                                                         {"6", "2", "x"},
                                                         {"-6", "2"},
                                                         {"6", "two"},
                                                         {"6", ""},
                                                         {"2147483648", "2"},
                                                         {"--reach", "6"},
                                                         {"6", "2", "--reach"},
                                                         {"--reach", "--reach"},
                                                         {"--limits", "6", "2"},
                                                         {"--reach", "--limits"}};
    for (const auto& args : wrong) {
        ProgramRun run = runProgram(VALIDATOR_PATH, args, {validStream, "", 0});
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.err.rfind("validator: usage: validator [--reach] [commandBound poolBound]", 0), 0u) << run.err;
    }
}

// The set of present values changes its form past about eight million values; what it answers
// must not.
TEST(ValidatorPresentValues, AnswersHoldWhenTheBitmapTakesOver) {
    PresentValues present;
    long long added = 0;
    auto expectAnswers = [&present, &added](int largest) {
        addPresent(present, 2);     // present already
        removePresent(present, 3);  // never present
        EXPECT_EQ(presentCount(present), added) << largest;
        EXPECT_TRUE(isPresent(present, 2) && isPresent(present, largest)) << largest;
        EXPECT_FALSE(isPresent(present, 1) || isPresent(present, largest + 1) || isPresent(present, maxValue))
            << largest;
        int smallest = 0, top = 0;
        presentEnds(present, smallest, top);
        EXPECT_EQ(smallest, 2) << largest;
        EXPECT_EQ(top, largest);
    };
    for (int x = 2; x <= 20000000; x += 2) {
        addPresent(present, x);
        added++;
        if (x == 2000) expectAnswers(x);
    }
    expectAnswers(20000000);
    removePresent(present, 20000000);
    addPresent(present, maxValue);
    EXPECT_FALSE(isPresent(present, 20000000));
    EXPECT_TRUE(isPresent(present, maxValue));
    EXPECT_EQ(presentCount(present), added);
    int smallest = 0, largest = 0;
    presentEnds(present, smallest, largest);
    EXPECT_EQ(largest, maxValue);
    present = PresentValues();
    EXPECT_EQ(presentCount(present), 0);
    EXPECT_FALSE(isPresent(present, 2));
    presentEnds(present, smallest, largest);
    EXPECT_EQ(smallest + largest, 0);
}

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
        stream::IssuedValues issued;
        expectIssues(issued, form.expectedAtStart);
        for (int x = 1; x <= 3000; x += 3) EXPECT_TRUE(issueValue(issued, x)) << form.name << " " << x;
        expectIssues(issued, form.expectedAfterSome);
        for (int x : {1, 4, 2998}) EXPECT_FALSE(issueValue(issued, x)) << form.name << " " << x;
        for (int x : {2, 3, 3001, maxValue}) EXPECT_TRUE(issueValue(issued, x)) << form.name << " " << x;
        EXPECT_FALSE(issueValue(issued, maxValue)) << form.name;
        EXPECT_EQ(issuedValueCount(issued), 1000 + 4) << form.name;
    }
}

}  // namespace
