#include "validator/validate.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "stream/blockReader.h"
#include "stream/issuedValues.h"
#include "stream/shownToken.h"
#include "stream/streamFormat.h"
#include "stream/tokenReader.h"
#include "validator/presentValues.h"

namespace {

constexpr long long tooLarge = 1LL << 50;  // numbers are capped here: beyond any bound

BlockReader reader;
long long line = 1;
Reach reach;

// Thrown with the broken rule; caught once, in validateStream. A failure to read the input is
// another exception and passes on to the caller.
[[noreturn]] void fail(const std::string& what) {
    throw std::invalid_argument("line " + std::to_string(line) + ": " + what);
}

int peek() { return peekByte(reader); }

void advance() {
    if (peek() == lineEnd) line++;
    if (peek() != endOfInput) reader.at++;
}

// What stands at the current position, for messages: a token is read up to the next space
// or line end, or as far as a message shows it.
std::string found() {
    int c = peek();
    if (c == endOfInput) return "end of input";
    if (c == lineEnd) return "a line end";
    if (c == valueSeparator) return "a space";
    std::string token;
    readTokenStart<SpaceOrLineEnd>(reader, token);
    if (token == "\r" && peek() == lineEnd) return "a Windows line end \"\\r\\n\" (lines end with \"\\n\" alone)";
    return shownToken(token);
}

// Decimal digits without sign or leading zeros; `what` names the number for messages, and
// `shown` receives its text for them.
long long readNumberSlowly(const char* what, std::string& shown) {
    if (!isDigit(peek())) fail(std::string("expected ") + what + ", found " + found());
    std::string digits;
    long long value = readDigitsSlowly(reader, digits, tooLarge);
    if (digits.size() > 1 && digits[0] == '0') fail("leading zero in " + shownToken(digits));
    shown = digits.size() > longestShownToken ? digits.substr(0, longestShownToken) + "..." : digits;
    return value;
}

// readNumberSlowly's answer for a number that lies whole in the block, with 1 to mostFastDigits
// digits and no leading zero: the stream's own numbers. `shown` is left empty, as the number
// reads as written in its decimal form. Anything else is left to readNumberSlowly.
inline long long readNumber(const char* what, std::string& shown) {
    const char* p = reader.at;
    long long value;
    int digits = numberInBlock(reader, p, value);
    if (digits == 0 || (*reader.at == '0' && digits > 1)) return readNumberSlowly(what, shown);
    reader.at = p;
    shown.clear();
    return value;
}

// A number as readNumber read it, for a message.
std::string written(const std::string& shown, long long value) { return shown.empty() ? std::to_string(value) : shown; }

void expect(char c, const std::string& after) {
    if (peek() != c) {
        std::string wanted = c == lineEnd ? "a line end" : "one space";
        fail("expected " + wanted + " after " + after + ", found " + found());
    }
    advance();
}

// expect for the byte after a value, which comes before most bytes of a stream: checked in the
// block first, the message made only when it is wrong.
inline void expectAfterValue(char c, long long k) {
    if (reader.at != reader.end && *reader.at == c) {
        if (c == lineEnd) line++;
        reader.at++;
        return;
    }
    if (c == lineEnd)
        expect(lineEnd, std::to_string(k) + (k == 1 ? " value" : " values"));
    else
        expect(c, "a value");
}

// A command word, or as much of it as a message shows and one byte more.
std::string readWord() {
    std::string word;
    return readTokenStart<SpaceOrLineEnd>(reader, word);
}

std::string range(long long lo, long long hi) { return std::to_string(lo) + ".." + std::to_string(hi); }

// The most values a command word may carry, given how many values are present.
long long mostValues(const std::string& word, long long present, int poolBound) {
    if (word == inWord) return std::min<long long>(maxValuesPerChange, poolBound - present);
    if (word == outWord) return std::min<long long>(maxValuesPerChange, present);
    return present;
}

void checkCount(const std::string& word, long long k, const std::string& shownK, long long present, int poolBound) {
    long long lo = word == reportWord ? 0 : 1;
    long long hi = mostValues(word, present, poolBound);
    if (hi < lo && word == inWord)
        fail("\"in\" with the set full (" + std::to_string(present) + " values, the bound is " +
             std::to_string(poolBound) + ")");
    if (hi < lo) fail("\"out\" with the set empty");
    if (k < lo || k > hi)
        fail("value count " + written(shownK, k) + " of " + shownToken(word) + " is not in " + range(lo, hi));
}

// Looks ahead in the block at the values of a line and starts fetching where each is recorded
// as present and, for an "in" line, as issued: the values of a line are fetched side by side,
// where each alone would wait for its own cache miss. Only a hint: checkValues reads them again.
void prepareLookups(long long k, bool adds) {
    const char* p = reader.at;
    for (long long j = 0; j < k && p < reader.end; j++, p++) {
        long long value;
        if (digitsAt(p, value) == 0) return;
        if (value < 1 || value > maxValue) return;
        if (adds) prepareIssue(static_cast<int>(value));
        preparePresent(static_cast<int>(value));
    }
}

// Widens [fewest, most] to take in k; 0 stands for no count yet, and no count below 1 comes here.
void widen(long long& fewest, long long& most, long long k) {
    fewest = fewest == 0 ? k : std::min(fewest, k);
    most = std::max(most, k);
}

void checkValues(const std::string& word, long long k) {
    bool adds = word == inWord;
    prepareLookups(k, adds);
    long long previous = 0, first = 0;
    std::string shown;
    for (long long j = 0; j < k; j++) {
        if (j > 0) {
            if (peek() == lineEnd || peek() == endOfInput)
                fail("expected " + std::to_string(k) + " values, found " + std::to_string(j));
            expectAfterValue(valueSeparator, k);
        }
        long long x = readNumber("a value", shown);
        if (x < 1 || x > maxValue) fail("value " + written(shown, x) + " is not in " + range(1, maxValue));
        if (x <= previous)
            fail("value " + std::to_string(x) + " is not above the value before it, " + std::to_string(previous));
        if (j == 0) first = x;
        previous = x;
        int value = static_cast<int>(x);
        if (adds) {
            if (!issueValue(value)) fail("value " + written(shown, x) + " was issued before");
            addPresent(value);
        } else if (!removePresent(value)) {  // "report" removes its values as "out" does
            fail("value " + written(shown, x) + " is not in the set");
        }
    }
    expectAfterValue(lineEnd, k);
    // Every value of the stream comes with an "in" first, and a line's values ascend.
    if (adds) {
        widen(reach.smallestValue, reach.largestValue, first);
        widen(reach.smallestValue, reach.largestValue, previous);
    } else if (word == reportWord) {
        reach.smallestAtReport = first;
        reach.largestAtReport = previous;
    }
}

// The answer's ends, once the report has removed its values: the set at the report is the
// answer and the report's values together.
void noteAnswer() {
    int smallest, largest;
    presentEnds(smallest, largest);
    reach.smallestAnswer = smallest;
    reach.largestAnswer = largest;
    if (smallest == 0) return;
    widen(reach.smallestAtReport, reach.largestAtReport, smallest);
    widen(reach.smallestAtReport, reach.largestAtReport, largest);
}

void noteReach(const std::string& word, long long k, long long present) {
    reach.valuesWritten += k;
    if (word == inWord) {
        widen(reach.fewestIn, reach.mostIn, k);
        reach.largestSet = std::max(reach.largestSet, present + k);
    } else if (word == outWord) {
        widen(reach.fewestOut, reach.mostOut, k);
    } else {
        reach.reported = k;
        reach.presentAtReport = present;
    }
}

void checkStream(int commandBound, int poolBound) {
    std::string shown;
    long long commands = readNumber("the command count", shown);
    if (commands < 1 || commands > commandBound)
        fail("command count " + written(shown, commands) + " is not in " + range(1, commandBound));
    reach.commands = commands;
    expect(lineEnd, "the command count");
    expectIssues((commands - 1) * maxValuesPerChange);  // every command but the last "report" may be an "in"

    for (long long command = 1; command <= commands; command++) {
        if (peek() == endOfInput)
            fail("expected command " + std::to_string(command) + " of " + std::to_string(commands) +
                 ", found end of input");
        std::string word = readWord();
        if (word.empty()) fail("expected a command word, found " + found());
        if (word != inWord && word != outWord && word != reportWord) fail("unknown command word " + shownToken(word));
        bool last = command == commands;
        if (word == reportWord && !last) fail("\"report\" before the last command");
        if (last && word != reportWord) fail("the last command is " + shownToken(word) + ", not \"report\"");
        expect(valueSeparator, shownToken(word));
        long long k = readNumber("the value count", shown);
        checkCount(word, k, shown, presentCount(), poolBound);
        noteReach(word, k, presentCount());
        expect(lineEnd, "the value count");
        if (k > 0) checkValues(word, k);
    }
    if (peek() != endOfInput) fail("text after the last command: " + found());
    noteAnswer();
}

std::string countRange(long long fewest, long long most) {
    return fewest == 0 ? "none" : std::to_string(fewest) + ".." + std::to_string(most);
}

}  // namespace

std::string validateStream(std::streambuf& in, int commandBound, int poolBound) {
    Reach unused;
    return validateStream(in, commandBound, poolBound, unused);
}

std::string validateStream(std::streambuf& in, int commandBound, int poolBound, Reach& streamReach) {
    startReading(reader, in);
    line = 1;
    reach = Reach();
    forgetPresentValues();
    forgetIssuedValues();
    try {
        checkStream(commandBound, poolBound);
    } catch (const std::invalid_argument& fault) {
        return fault.what();
    }
    streamReach = reach;
    return "";
}

std::string reachLine(const Reach& reach) {
    return "commands=" + std::to_string(reach.commands) + " in=" + countRange(reach.fewestIn, reach.mostIn) +
           " out=" + countRange(reach.fewestOut, reach.mostOut) + " report=" + std::to_string(reach.reported) + "/" +
           std::to_string(reach.presentAtReport) + " values=" + countRange(reach.smallestValue, reach.largestValue) +
           " largest-set=" + std::to_string(reach.largestSet) +
           " values-written=" + std::to_string(reach.valuesWritten) +
           " set-at-report=" + countRange(reach.smallestAtReport, reach.largestAtReport) +
           " answer=" + std::to_string(reach.presentAtReport - reach.reported) +
           " answer-values=" + countRange(reach.smallestAnswer, reach.largestAnswer);
}
