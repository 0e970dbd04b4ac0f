// The solver's and the validator's readers take a stream in blocks and parse whole tokens in
// them, falling back to byte-by-byte reading where a token meets a block's end or is unusual.
// Over generated streams and mutations of them: a source that hands out a few bytes at a time
// (a pipe), which sends every token through that fallback, gives the same faults, verdicts and
// answers as one that has the whole stream at hand; and where the validator accepts a stream,
// the solver's answer is the literal solver's.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "solver/solve.h"
#include "solver/solveLiteral.h"
#include "tests/runProgram.h"
#include "validator/validate.h"

namespace {

using namespace solver;
using namespace validator;

// A source that hands out 1 to 7 bytes at each read.
struct TrickleBuffer : std::streambuf {
    std::string text;
    std::size_t offered = 0;
    unsigned pick = 1;

    explicit TrickleBuffer(std::string stream) : text(std::move(stream)) {}

    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (offered == text.size()) return traits_type::eof();
        pick = pick * 1103515245u + 12345u;
        std::size_t bytes = std::min<std::size_t>(1 + (pick >> 16) % 7, text.size() - offered);
        char* start = text.data() + offered;
        setg(start, start, start + bytes);
        offered += bytes;
        return traits_type::to_int_type(*start);
    }
};

std::string solved(std::streambuf& in) {
    Solver solver;
    std::string fault = faultText(applyStream(solver, in));
    if (!fault.empty()) return "fault: " + fault;
    std::ostringstream answer;
    writeAnswer(solver.presentValues, answer);
    return answer.str();
}

// Streams of a few bytes to over a megabyte (many blocks), then mutations of each: a byte
// deleted, replaced or inserted (from the bytes that matter to the readers), or the end cut off.
std::vector<std::string> streams() {
    const std::vector<std::vector<std::string>> lines = {{"6", "2"},
                                                         {"9", "3"},
                                                         {"1", "1"},
                                                         {"300", "40", "a"},
                                                         {"3000", "1000"},
                                                         {"20000", "50", "b"},
                                                         {"5000", "100000", "c"}};
    const std::string bytes = " \n\r\t0123456789-+inoutreport\x80";
    std::vector<std::string> all;
    unsigned pick = 19;
    for (const std::vector<std::string>& args : lines) {
        std::string stream = runProgram(GENERATOR_PATH, args).out;
        all.push_back(stream);
        for (int mutation = 0; mutation < 40; mutation++) {
            pick = pick * 1103515245u + 12345u;
            std::size_t at = (pick >> 4) % (stream.size() + 1);
            char byte = bytes[(pick >> 20) % bytes.size()];
            std::string mutated = stream;
            switch (mutation % 4) {
                case 0: mutated.erase(at, 1); break;
                case 1: mutated.insert(at, 1, byte); break;
                case 2:
                    if (at < mutated.size()) mutated[at] = byte;
                    break;
                default: mutated.resize(at); break;
            }
            all.push_back(mutated);
        }
    }
    return all;
}

TEST(ReaderAgreement, TrickledAndWholeStreamsAgree) {
    for (const std::string& stream : streams()) {
        std::string shown = stream.substr(0, 30);
        std::stringbuf whole(stream);
        TrickleBuffer trickled(stream);
        std::string answer = solved(whole);
        EXPECT_EQ(solved(trickled), answer) << shown;

        for (int bound : {1000, INT_MAX}) {
            std::stringbuf wholeAgain(stream);
            TrickleBuffer trickledAgain(stream);
            std::string verdict = validateStream(wholeAgain, bound, bound).fault;
            EXPECT_EQ(validateStream(trickledAgain, bound, bound).fault, verdict) << shown;
            if (bound == INT_MAX && verdict.empty()) {
                EXPECT_EQ(answer, literalAnswer(stream)) << shown;
            }
        }
    }
}

}  // namespace
