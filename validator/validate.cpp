#include "validator/validate.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "generator/issuedValues.h"
#include "generator/streamFormat.h"

namespace {

constexpr int endOfInput = std::char_traits<char>::eof();
constexpr std::size_t longestShownToken = 40;
constexpr long long tooLarge = 1LL << 50;  // numbers are capped here: beyond any bound

std::streambuf* source = nullptr;
long long line = 1;
std::unordered_set<int> presentValues;

// Thrown with the broken rule; caught once, in validateStream.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("line " + std::to_string(line) + ": " + what);
}

int peek() { return source->sgetc(); }

void advance() {
    if (source->sbumpc() == lineEnd) line++;
}

// Quoted for a message, with unprintable bytes as \xNN.
std::string quoted(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string shown = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f) {
            shown += static_cast<char>(c);
        } else {
            shown += "\\x";
            shown += hex[c / 16];
            shown += hex[c % 16];
        }
    }
    return shown + "\"";
}

// What stands at the current position, for messages: a token is read up to the next space
// or line end, with unprintable bytes escaped.
std::string found() {
    int c = peek();
    if (c == endOfInput) return "end of input";
    if (c == lineEnd) return "a line end";
    if (c == valueSeparator) return "a space";
    std::string token;
    for (; c != endOfInput && c != lineEnd && c != valueSeparator; c = source->snextc()) {
        if (token.size() >= longestShownToken) return quoted(token) + "...";
        token += static_cast<char>(c);
    }
    return quoted(token);
}

// Decimal digits without sign or leading zeros; `what` names the number for messages.
long long readNumber(const char* what) {
    if (peek() < '0' || peek() > '9') fail(std::string("expected ") + what + ", found " + found());
    std::string digits;
    long long value = 0;
    for (int c = peek(); c >= '0' && c <= '9'; c = source->snextc()) {
        if (digits.size() < longestShownToken) digits += static_cast<char>(c);
        value = std::min(tooLarge, value * 10 + (c - '0'));
    }
    if (digits.size() > 1 && digits[0] == '0') fail("leading zero in " + quoted(digits));
    return value;
}

void expect(char c, const std::string& after) {
    if (peek() != c) {
        std::string wanted = c == lineEnd ? "a line end" : "one space";
        fail("expected " + wanted + " after " + after + ", found " + found());
    }
    advance();
}

std::string readWord() {
    std::string word;
    for (int c = peek(); c != endOfInput && c != lineEnd && c != valueSeparator; c = source->snextc()) {
        if (word.size() >= longestShownToken) break;
        word += static_cast<char>(c);
    }
    return word;
}

std::string range(long long lo, long long hi) { return std::to_string(lo) + ".." + std::to_string(hi); }

// The most values a command word may carry, given how many values are present.
long long mostValues(const std::string& word, long long present, int poolBound) {
    if (word == inWord) return std::min<long long>(maxValuesPerChange, poolBound - present);
    if (word == outWord) return std::min<long long>(maxValuesPerChange, present);
    return present;
}

void checkCount(const std::string& word, long long k, long long present, int poolBound) {
    long long lo = word == reportWord ? 0 : 1;
    long long hi = mostValues(word, present, poolBound);
    if (hi < lo && word == inWord)
        fail("\"in\" with the set full (" + std::to_string(present) + " values, the bound is " +
             std::to_string(poolBound) + ")");
    if (hi < lo) fail("\"out\" with the set empty");
    if (k < lo || k > hi)
        fail("value count " + std::to_string(k) + " of " + quoted(word) + " is not in " + range(lo, hi));
}

void checkValues(const std::string& word, long long k) {
    long long previous = 0;
    for (long long j = 0; j < k; j++) {
        if (j > 0) {
            if (peek() == lineEnd || peek() == endOfInput)
                fail("expected " + std::to_string(k) + " values, found " + std::to_string(j));
            expect(valueSeparator, "a value");
        }
        long long x = readNumber("a value");
        if (x < 1 || x > maxValue) fail("value " + std::to_string(x) + " is not in " + range(1, maxValue));
        if (x <= previous)
            fail("value " + std::to_string(x) + " is not above the value before it, " + std::to_string(previous));
        previous = x;
        int value = static_cast<int>(x);
        if (word == inWord) {
            if (!issueValue(value)) fail("value " + std::to_string(x) + " was issued before");
            presentValues.insert(value);
        } else if (presentValues.count(value) == 0) {
            fail("value " + std::to_string(x) + " is not in the set");
        } else if (word == outWord) {
            presentValues.erase(value);
        }
    }
    expect(lineEnd, std::to_string(k) + (k == 1 ? " value" : " values"));
}

void checkStream(int commandBound, int poolBound) {
    long long commands = readNumber("the command count");
    if (commands < 1 || commands > commandBound)
        fail("command count " + std::to_string(commands) + " is not in " + range(1, commandBound));
    expect(lineEnd, "the command count");

    for (long long command = 1; command <= commands; command++) {
        if (peek() == endOfInput)
            fail("expected command " + std::to_string(command) + " of " + std::to_string(commands) +
                 ", found end of input");
        std::string word = readWord();
        if (word.empty()) fail("expected a command word, found " + found());
        if (word != inWord && word != outWord && word != reportWord) fail("unknown command word " + quoted(word));
        bool last = command == commands;
        if (word == reportWord && !last) fail("\"report\" before the last command");
        if (last && word != reportWord) fail("the last command is " + quoted(word) + ", not \"report\"");
        expect(valueSeparator, quoted(word));
        long long k = readNumber("the value count");
        checkCount(word, k, static_cast<long long>(presentValues.size()), poolBound);
        expect(lineEnd, "the value count");
        if (k > 0) checkValues(word, k);
    }
    if (peek() != endOfInput) fail("text after the last command: " + found());
}

}  // namespace

std::string validateStream(std::streambuf& in, int commandBound, int poolBound) {
    source = &in;
    line = 1;
    presentValues.clear();
    forgetIssuedValues();
    try {
        checkStream(commandBound, poolBound);
    } catch (const std::runtime_error& fault) {
        return fault.what();
    }
    return "";
}
