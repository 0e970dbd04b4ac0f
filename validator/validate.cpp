#include "validator/validate.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "stream/issuedValues.h"
#include "stream/shownToken.h"
#include "stream/streamFormat.h"
#include "validator/presentValues.h"

namespace {

constexpr int endOfInput = std::char_traits<char>::eof();
constexpr long long tooLarge = 1LL << 50;  // numbers are capped here: beyond any bound

std::streambuf* source = nullptr;
long long line = 1;

// Thrown with the broken rule; caught once, in validateStream. A failure to read the input is
// another exception and passes on to the caller.
[[noreturn]] void fail(const std::string& what) {
    throw std::invalid_argument("line " + std::to_string(line) + ": " + what);
}

int peek() { return source->sgetc(); }

void advance() {
    if (source->sbumpc() == lineEnd) line++;
}

// What stands at the current position, for messages: a token is read up to the next space
// or line end, or as far as a message shows it.
std::string found() {
    int c = peek();
    if (c == endOfInput) return "end of input";
    if (c == lineEnd) return "a line end";
    if (c == valueSeparator) return "a space";
    std::string token;
    for (; token.size() <= longestShownToken && c != endOfInput && c != lineEnd && c != valueSeparator;
         c = source->snextc())
        token += static_cast<char>(c);
    if (token == "\r" && c == lineEnd) return "a Windows line end \"\\r\\n\" (lines end with \"\\n\" alone)";
    return shownToken(token);
}

// Decimal digits without sign or leading zeros; `what` names the number for messages, and
// `shown` receives its text for them. A number longer than a message shows is beyond every
// bound, so reading stops there.
long long readNumber(const char* what, std::string& shown) {
    if (peek() < '0' || peek() > '9') fail(std::string("expected ") + what + ", found " + found());
    std::string digits;
    long long value = 0;
    for (int c = peek(); c >= '0' && c <= '9' && digits.size() <= longestShownToken; c = source->snextc()) {
        digits += static_cast<char>(c);
        value = std::min(tooLarge, value * 10 + (c - '0'));
    }
    if (digits.size() > 1 && digits[0] == '0') fail("leading zero in " + shownToken(digits));
    shown = digits.size() > longestShownToken ? digits.substr(0, longestShownToken) + "..." : digits;
    return value;
}

void expect(char c, const std::string& after) {
    if (peek() != c) {
        std::string wanted = c == lineEnd ? "a line end" : "one space";
        fail("expected " + wanted + " after " + after + ", found " + found());
    }
    advance();
}

// A command word, or as much of it as a message shows and one byte more.
std::string readWord() {
    std::string word;
    for (int c = peek(); word.size() <= longestShownToken && c != endOfInput && c != lineEnd && c != valueSeparator;
         c = source->snextc())
        word += static_cast<char>(c);
    return word;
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
    if (k < lo || k > hi) fail("value count " + shownK + " of " + shownToken(word) + " is not in " + range(lo, hi));
}

void checkValues(const std::string& word, long long k) {
    long long previous = 0;
    for (long long j = 0; j < k; j++) {
        if (j > 0) {
            if (peek() == lineEnd || peek() == endOfInput)
                fail("expected " + std::to_string(k) + " values, found " + std::to_string(j));
            expect(valueSeparator, "a value");
        }
        std::string shown;
        long long x = readNumber("a value", shown);
        if (x < 1 || x > maxValue) fail("value " + shown + " is not in " + range(1, maxValue));
        if (x <= previous)
            fail("value " + std::to_string(x) + " is not above the value before it, " + std::to_string(previous));
        previous = x;
        int value = static_cast<int>(x);
        if (word == inWord) {
            if (!issueValue(value)) fail("value " + shown + " was issued before");
            addPresent(value);
        } else if (!isPresent(value)) {
            fail("value " + shown + " is not in the set");
        } else if (word == outWord) {
            removePresent(value);
        }
    }
    expect(lineEnd, std::to_string(k) + (k == 1 ? " value" : " values"));
}

void checkStream(int commandBound, int poolBound) {
    std::string shown;
    long long commands = readNumber("the command count", shown);
    if (commands < 1 || commands > commandBound)
        fail("command count " + shown + " is not in " + range(1, commandBound));
    expect(lineEnd, "the command count");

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
        expect(lineEnd, "the value count");
        if (k > 0) checkValues(word, k);
    }
    if (peek() != endOfInput) fail("text after the last command: " + found());
}

}  // namespace

std::string validateStream(std::streambuf& in, int commandBound, int poolBound) {
    source = &in;
    line = 1;
    forgetPresentValues();
    forgetIssuedValues();
    try {
        checkStream(commandBound, poolBound);
    } catch (const std::invalid_argument& fault) {
        return fault.what();
    }
    return "";
}
