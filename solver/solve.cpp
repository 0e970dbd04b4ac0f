#include "solver/solve.h"

#include <climits>
#include <cstdint>

#include "stream/blockReader.h"
#include "stream/shownToken.h"
#include "stream/streamFormat.h"

OrderedSet presentValues;

namespace {

constexpr int endOfInput = std::char_traits<char>::eof();
constexpr long long widestMagnitude = -static_cast<long long>(INT_MIN);  // of any int, both signs
constexpr int mostIntDigits = 10;
constexpr std::size_t inLength = sizeof inWord - 1;

BlockReader reader;

bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isSpaceByte(char c) { return isSpace(static_cast<unsigned char>(c)); }
bool isDigitByte(char c) { return c >= '0' && c <= '9'; }

int skipSpace() {
    int c = peekByte(reader);
    while (c != endOfInput && isSpace(c)) c = nextByte(reader);
    return c;
}

// How the token that starts with the already consumed `start` reads in a message: the rest of it
// is read only as far as a message shows it.
std::string foundText(std::string start) {
    for (int c = peekByte(reader); start.size() <= longestShownToken && c != endOfInput && !isSpace(c);
         c = nextByte(reader))
        start += static_cast<char>(c);
    return start.empty() ? "end of input" : shownToken(start);
}

// An optional sign and decimal digits within the int range, byte by byte; on failure `found`
// tells what stood there instead. A digit past the range decides the fault, so reading stops
// there.
bool readIntSlowly(int& value, std::string& found) {
    std::string consumed;
    int c = skipSpace();
    bool negative = c == '-';
    if (c == '-' || c == '+') {
        consumed += static_cast<char>(c);
        c = nextByte(reader);
    }
    long long magnitude = 0;
    bool anyDigit = false;
    for (; c >= '0' && c <= '9' && magnitude <= widestMagnitude; c = nextByte(reader)) {
        if (consumed.size() <= longestShownToken) consumed += static_cast<char>(c);  // leading zeros go on and on
        anyDigit = true;
        magnitude = magnitude * 10 + (c - '0');
    }
    long long signedValue = negative ? -magnitude : magnitude;
    if (!anyDigit || signedValue < INT_MIN || signedValue > INT_MAX) {
        found = foundText(consumed);
        return false;
    }
    value = static_cast<int>(signedValue);
    return true;
}

// readIntSlowly's answer for an int that lies whole in the block, with at most mostIntDigits
// digits: the stream's own numbers. Anything else is left to readIntSlowly from the start.
inline bool readInt(int& value, std::string& found) {
    const char* p = reader.at;
    while (isSpaceByte(*p)) p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    std::uint64_t word = wordAt(p);
    int digits = leadingDigits(word);
    if (digits == 0) return readIntSlowly(value, found);
    long long magnitude = digitsValue(word, digits);
    p += digits;
    for (; digits < mostIntDigits && isDigitByte(*p); digits++, p++) magnitude = magnitude * 10 + (*p - '0');
    long long signedValue = negative ? -magnitude : magnitude;
    if (p == reader.end || isDigitByte(*p) || signedValue < INT_MIN || signedValue > INT_MAX)
        return readIntSlowly(value, found);
    value = static_cast<int>(signedValue);
    reader.at = p;
    return true;
}

// Reads a command word and tells whether it is exactly inWord, the one distinction the solver
// makes; nothing of the word is kept, so a word of any length costs no memory.
bool readWordSlowly(bool& isIn) {
    std::size_t length = 0;
    bool matches = true;
    for (int c = skipSpace(); c != endOfInput && !isSpace(c); c = nextByte(reader), length++)
        matches = matches && length < inLength && c == static_cast<unsigned char>(inWord[length]);
    isIn = matches && length == inLength;
    return length > 0;
}

// readWordSlowly's answer for a word that lies whole in the block.
inline bool readWord(bool& isIn) {
    const char* p = reader.at;
    while (isSpaceByte(*p)) p++;
    const char* word = p;
    while (p < reader.end && !isSpaceByte(*p)) p++;
    if (p == reader.end) return readWordSlowly(isIn);
    isIn =
        static_cast<std::size_t>(p - word) == inLength && std::char_traits<char>::compare(word, inWord, inLength) == 0;
    reader.at = p;
    return true;
}

std::string commandFault(int command, const std::string& what) {
    return "command " + std::to_string(command) + ": " + what;
}

}  // namespace

std::string applyStream(std::streambuf& in) {
    startReading(reader, in);
    clearValues(presentValues);
    std::string found;
    int commands;
    if (!readInt(commands, found)) return "expected the command count, found " + found;
    if (commands < 0) return "the command count " + std::to_string(commands) + " is negative";

    for (int command = 1; command <= commands; command++) {
        bool adds;
        if (!readWord(adds)) return commandFault(command, "expected a command word, found end of input");
        int k;
        if (!readInt(k, found)) return commandFault(command, "expected the value count, found " + found);
        if (k < 0) return commandFault(command, "the value count " + std::to_string(k) + " is negative");
        for (int i = 0; i < k; i++) {
            int x;
            if (!readInt(x, found)) return commandFault(command, "expected a value, found " + found);
            if (adds)
                insertValue(presentValues, x);
            else
                eraseValue(presentValues, x);
        }
    }
    return "";
}

void writeAnswer(std::ostream& out) {
    std::string text = std::to_string(presentValues.valueCount);
    text += lineEnd;
    forEachValue(presentValues, [&](int x) {
        text += std::to_string(x);
        text += valueSeparator;
        if (text.size() >= (1 << 16)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    });
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}
