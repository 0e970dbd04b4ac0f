#include "validator/validate.h"

#include <algorithm>
#include <ios>
#include <string>

#include "stream/blockReader.h"
#include "stream/issuedValues.h"
#include "stream/shownToken.h"
#include "stream/streamFormat.h"
#include "stream/tokenReader.h"
#include "validator/presentValues.h"

namespace validator {

namespace {

using stream::endOfInput;
using stream::inWord;
using stream::lineEnd;
using stream::maxValue;
using stream::outWord;
using stream::reportWord;
using stream::shownToken;
using stream::SpaceOrLineEnd;
using stream::valueSeparator;

constexpr long long tooLarge = 1LL << 50;  // numbers are capped here: beyond any bound

// What a check keeps while it reads a stream. Every check below returns false once the stream
// has broken a rule, which `fault` then names, and its caller returns false in turn.
struct Checker {
    stream::BlockReader reader;
    long long line = 1;
    Reach reach;
    stream::IssuedValues issuedValues;
    PresentValues presentValues;
    std::string fault;
};

// The broken rule, with its line.
bool fail(Checker& c, const std::string& what) {
    c.fault = "line " + std::to_string(c.line) + ": " + what;
    return false;
}

int peek(Checker& c) { return peekByte(c.reader); }

void advance(Checker& c) {
    if (peek(c) == lineEnd) c.line++;
    if (peek(c) != endOfInput) c.reader.at++;
}

// What stands at the current position, for messages: a token is read up to the next space
// or line end, or as far as a message shows it.
std::string found(Checker& c) {
    int next = peek(c);
    if (next == endOfInput) return "end of input";
    if (next == lineEnd) return "a line end";
    if (next == valueSeparator) return "a space";
    std::string token;
    stream::readTokenStart<SpaceOrLineEnd>(c.reader, token);
    if (token == "\r" && peek(c) == lineEnd) return "a Windows line end \"\\r\\n\" (lines end with \"\\n\" alone)";
    return shownToken(token);
}

// Decimal digits without sign or leading zeros into `value`; `what` names the number for
// messages, and `shown` receives its text for them.
bool readNumberSlowly(Checker& c, const char* what, std::string& shown, long long& value) {
    if (!stream::isDigit(peek(c))) return fail(c, std::string("expected ") + what + ", found " + found(c));
    std::string digits;
    value = readDigitsSlowly(c.reader, digits, tooLarge);
    if (digits.size() > 1 && digits[0] == '0') return fail(c, "leading zero in " + shownToken(digits));
    shown = digits.size() > stream::longestShownToken ? digits.substr(0, stream::longestShownToken) + "..." : digits;
    return true;
}

// readNumberSlowly's answer for a number that lies whole in the block, with 1 to mostFastDigits
// digits and no leading zero: the stream's own numbers. `shown` is left empty, as the number
// reads as written in its decimal form. Anything else is left to readNumberSlowly.
inline bool readNumber(Checker& c, const char* what, std::string& shown, long long& value) {
    const char* p = c.reader.at;
    int digits = numberInBlock(c.reader, p, value);
    if (digits == 0 || (*c.reader.at == '0' && digits > 1)) return readNumberSlowly(c, what, shown, value);
    c.reader.at = p;
    shown.clear();
    return true;
}

// A number as readNumber read it, for a message.
std::string written(const std::string& shown, long long value) { return shown.empty() ? std::to_string(value) : shown; }

bool expect(Checker& c, char byte, const std::string& after) {
    if (peek(c) != byte) {
        std::string wanted = byte == lineEnd ? "a line end" : "one space";
        return fail(c, "expected " + wanted + " after " + after + ", found " + found(c));
    }
    advance(c);
    return true;
}

// expect for the byte after a value, which comes before most bytes of a stream: checked in the
// block first, the message made only when it is wrong.
inline bool expectAfterValue(Checker& c, char byte, long long k) {
    if (c.reader.at != c.reader.end && *c.reader.at == byte) {
        if (byte == lineEnd) c.line++;
        c.reader.at++;
        return true;
    }
    if (byte == lineEnd) return expect(c, lineEnd, std::to_string(k) + (k == 1 ? " value" : " values"));
    return expect(c, byte, "a value");
}

// A command word, or as much of it as a message shows and one byte more.
std::string readWord(Checker& c) {
    std::string word;
    return stream::readTokenStart<SpaceOrLineEnd>(c.reader, word);
}

std::string range(long long lo, long long hi) { return std::to_string(lo) + ".." + std::to_string(hi); }

// The most values a command word may carry, given how many values are present.
long long mostValues(const std::string& word, long long present, int poolBound) {
    if (word == inWord) return std::min<long long>(stream::maxValuesPerChange, poolBound - present);
    if (word == outWord) return std::min<long long>(stream::maxValuesPerChange, present);
    return present;
}

bool checkCount(Checker& c, const std::string& word, long long k, const std::string& shownK, int poolBound) {
    long long present = presentCount(c.presentValues);
    long long lo = word == reportWord ? 0 : 1;
    long long hi = mostValues(word, present, poolBound);
    if (hi < lo && word == inWord)
        return fail(c, "\"in\" with the set full (" + std::to_string(present) + " values, the bound is " +
                           std::to_string(poolBound) + ")");
    if (hi < lo) return fail(c, "\"out\" with the set empty");
    if (k < lo || k > hi)
        return fail(c, "value count " + written(shownK, k) + " of " + shownToken(word) + " is not in " + range(lo, hi));
    return true;
}

// Looks ahead in the block at the values of a line and starts fetching where each is recorded
// as present and, for an "in" line, as issued: the values of a line are fetched side by side,
// where each alone would wait for its own cache miss. Only a hint: checkValues reads them again.
void prepareLookups(const Checker& c, long long k, bool adds) {
    const char* p = c.reader.at;
    for (long long j = 0; j < k && p < c.reader.end; j++, p++) {
        long long value;
        if (stream::digitsAt(p, value) == 0) return;
        if (value < 1 || value > maxValue) return;
        if (adds) prepareIssue(c.issuedValues, static_cast<int>(value));
        preparePresent(c.presentValues, static_cast<int>(value));
    }
}

// Widens [fewest, most] to take in k; 0 stands for no count yet, and no count below 1 comes here.
void widen(long long& fewest, long long& most, long long k) {
    fewest = fewest == 0 ? k : std::min(fewest, k);
    most = std::max(most, k);
}

bool checkValues(Checker& c, const std::string& word, long long k) {
    bool adds = word == inWord;
    prepareLookups(c, k, adds);
    long long previous = 0, first = 0;
    std::string shown;
    for (long long j = 0; j < k; j++) {
        if (j > 0) {
            if (peek(c) == lineEnd || peek(c) == endOfInput)
                return fail(c, "expected " + std::to_string(k) + " values, found " + std::to_string(j));
            if (!expectAfterValue(c, valueSeparator, k)) return false;
        }
        long long x;
        if (!readNumber(c, "a value", shown, x)) return false;
        if (x < 1 || x > maxValue) return fail(c, "value " + written(shown, x) + " is not in " + range(1, maxValue));
        if (x <= previous)
            return fail(
                c, "value " + std::to_string(x) + " is not above the value before it, " + std::to_string(previous));
        if (j == 0) first = x;
        previous = x;
        int value = static_cast<int>(x);
        if (adds) {
            if (!issueValue(c.issuedValues, value)) return fail(c, "value " + written(shown, x) + " was issued before");
            addPresent(c.presentValues, value);
        } else if (!removePresent(c.presentValues, value)) {  // "report" removes its values as "out" does
            return fail(c, "value " + written(shown, x) + " is not in the set");
        }
    }
    if (!expectAfterValue(c, lineEnd, k)) return false;
    // Every value of the stream comes with an "in" first, and a line's values ascend.
    if (adds) {
        widen(c.reach.smallestValue, c.reach.largestValue, first);
        widen(c.reach.smallestValue, c.reach.largestValue, previous);
    } else if (word == reportWord) {
        c.reach.smallestAtReport = first;
        c.reach.largestAtReport = previous;
    }
    return true;
}

// The answer's ends, once the report has removed its values: the set at the report is the
// answer and the report's values together.
void noteAnswer(Checker& c) {
    int smallest, largest;
    presentEnds(c.presentValues, smallest, largest);
    Reach& reach = c.reach;
    reach.smallestAnswer = smallest;
    reach.largestAnswer = largest;
    if (smallest == 0) return;
    widen(reach.smallestAtReport, reach.largestAtReport, smallest);
    widen(reach.smallestAtReport, reach.largestAtReport, largest);
}

void noteReach(Reach& reach, const std::string& word, long long k, long long present) {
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

bool checkCommand(Checker& c, long long command, long long commands, int poolBound) {
    if (peek(c) == endOfInput)
        return fail(c, "expected command " + std::to_string(command) + " of " + std::to_string(commands) +
                           ", found end of input");
    std::string word = readWord(c);
    if (word.empty()) return fail(c, "expected a command word, found " + found(c));
    if (word != inWord && word != outWord && word != reportWord)
        return fail(c, "unknown command word " + shownToken(word));
    bool last = command == commands;
    if (word == reportWord && !last) return fail(c, "\"report\" before the last command");
    if (last && word != reportWord) return fail(c, "the last command is " + shownToken(word) + ", not \"report\"");
    if (!expect(c, valueSeparator, shownToken(word))) return false;
    std::string shown;
    long long k;
    if (!readNumber(c, "the value count", shown, k) || !checkCount(c, word, k, shown, poolBound)) return false;
    noteReach(c.reach, word, k, presentCount(c.presentValues));
    if (!expect(c, lineEnd, "the value count")) return false;
    return k == 0 || checkValues(c, word, k);
}

bool checkStream(Checker& c, int commandBound, int poolBound) {
    std::string shown;
    long long commands;
    if (!readNumber(c, "the command count", shown, commands)) return false;
    if (commands < 1 || commands > commandBound)
        return fail(c, "command count " + written(shown, commands) + " is not in " + range(1, commandBound));
    c.reach.commands = commands;
    if (!expect(c, lineEnd, "the command count")) return false;
    // Every command but the last "report" may be an "in".
    expectIssues(c.issuedValues, (commands - 1) * stream::maxValuesPerChange);

    for (long long command = 1; command <= commands; command++)
        if (!checkCommand(c, command, commands, poolBound)) return false;
    if (peek(c) != endOfInput) return fail(c, "text after the last command: " + found(c));
    noteAnswer(c);
    return true;
}

std::string countRange(long long fewest, long long most) {
    return fewest == 0 ? "none" : std::to_string(fewest) + ".." + std::to_string(most);
}

}  // namespace

Checked validateStream(std::streambuf& in, int commandBound, int poolBound) {
    Checker c;
    startReading(c.reader, in);
    try {
        if (!checkStream(c, commandBound, poolBound)) return {Verdict::invalid, c.fault, {}};
    } catch (const std::ios_base::failure& failure) {  // a folder, a closed descriptor, a failing device
        return {Verdict::unreadable, failure.code().message(), {}};
    }
    return {Verdict::valid, "", c.reach};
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

}  // namespace validator
