#include "visualizer/shape.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "stream/shownToken.h"
#include "stream/streamFormat.h"

namespace {

constexpr int endOfInput = -1;
constexpr std::size_t blockSize = 1 << 17;  // few reads, and the block stays in the cache

std::FILE* source = nullptr;
std::vector<char> block;
std::size_t at = 0, filled = 0;
int readError = 0;  // errno of a refused read, 0 while none

bool refill() {
    if (readError != 0) return false;
    at = 0;
    filled = std::fread(block.data(), 1, block.size(), source);
    if (filled == 0 && std::ferror(source)) readError = errno != 0 ? errno : EIO;
    return filled > 0;
}

void startReading(std::FILE* in) {
    source = in;
    block.resize(blockSize);
    at = filled = 0;
    readError = 0;
}

inline int peekByte() {
    if (at == filled && !refill()) return endOfInput;
    return static_cast<unsigned char>(block[at]);
}

inline bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline int skipSpace() {
    int c = peekByte();
    while (isSpace(c)) {
        at++;
        c = peekByte();
    }
    return c;
}

// How the token that starts with the already consumed `start` reads in a message; the rest of
// it is read only as far as a message shows it, so a token of any length costs no memory.
std::string foundText(std::string start) {
    for (int c = peekByte(); start.size() <= longestShownToken && c != endOfInput && !isSpace(c); c = peekByte()) {
        start += static_cast<char>(c);
        at++;
    }
    return start.empty() ? "end of input" : shownToken(start);
}

// Plain decimal digits up to INT_MAX, ended by white space or the end of input; on failure
// `found` tells what stood there instead.
bool readNumber(long long& value, std::string& found) {
    int c = skipSpace();
    // The common case without a check per byte: a number of at most ten digits and the byte
    // that ends it, all in the block.
    if (filled - at > 10) {
        const char* digits = block.data() + at;
        long long number = 0;
        int length = 0;
        while (length < 10 && digits[length] >= '0' && digits[length] <= '9')
            number = number * 10 + (digits[length++] - '0');
        if (length > 0 && number <= INT_MAX && isSpace(static_cast<unsigned char>(digits[length]))) {
            at += static_cast<std::size_t>(length);
            value = number;
            return true;
        }
    }
    char seen[longestShownToken + 1];
    std::size_t seenLength = 0;
    long long number = 0;
    bool fits = c >= '0' && c <= '9';
    for (; c >= '0' && c <= '9'; c = peekByte()) {
        if (seenLength < sizeof seen) seen[seenLength++] = static_cast<char>(c);
        number = number * 10 + (c - '0');
        at++;
        if (number > INT_MAX) {  // leading zeros keep it small, so only a true overflow stops here
            fits = false;
            break;
        }
    }
    if (!fits || (c != endOfInput && !isSpace(c))) {
        found = foundText(std::string(seen, seenLength));
        return false;
    }
    value = number;
    return true;
}

enum Word { wordIn, wordOut, wordReport, wordOther };

// The command word, read whole only as far as a message shows it.
Word readWord(std::string& found) {
    std::string word;
    for (int c = skipSpace(); c != endOfInput && !isSpace(c) && word.size() <= longestShownToken; c = peekByte()) {
        word += static_cast<char>(c);
        at++;
    }
    if (word == inWord) return wordIn;
    if (word == outWord) return wordOut;
    if (word == reportWord) return wordReport;
    found = foundText(word);
    return wordOther;
}

std::string commandFault(long long command, const std::string& what) {
    return "command " + std::to_string(command) + ": " + what;
}

ReadVerdict malformedOrFailed(std::string& fault, const std::string& what) {
    if (readError != 0) {
        fault = std::strerror(readError);
        return readFailed;
    }
    fault = what;
    return readMalformed;
}

}  // namespace

ReadVerdict readShape(std::FILE* in, Shape& shape, std::string& fault) {
    startReading(in);
    shape = Shape();
    std::string found;
    if (!readNumber(shape.commands, found))
        return malformedOrFailed(fault, "expected the command count, found " + found);
    long long columnCount = shape.commands < maxColumns ? shape.commands : maxColumns;
    shape.columns.reserve(static_cast<std::size_t>(columnCount));

    long long size = 0, lowest = LLONG_MAX, highest = LLONG_MIN;
    for (long long command = 1; command <= shape.commands; command++) {
        Word word = readWord(found);
        if (word == wordOther)
            return malformedOrFailed(fault, commandFault(command, "expected in, out or report, found " + found));
        long long count;
        if (!readNumber(count, found))
            return malformedOrFailed(fault, commandFault(command, "expected the value count, found " + found));
        for (long long i = 0; i < count; i++) {
            long long value;
            if (!readNumber(value, found))
                return malformedOrFailed(fault, commandFault(command, "expected a value, found " + found));
            if (value < lowest) lowest = value;
            if (value > highest) highest = value;
        }
        if (word != wordIn && count > size)
            return malformedOrFailed(fault, commandFault(command, "takes " + std::to_string(count) +
                                                                      " values from a set of " + std::to_string(size)));
        size += word == wordIn ? count : -count;

        // Column c holds the commands whose (command - 1) * columnCount / commands is c: widths
        // differ by one at most, and the same stream always gives the same columns.
        std::size_t column = static_cast<std::size_t>((command - 1) * columnCount / shape.commands);
        if (column == shape.columns.size()) {
            Column fresh;
            fresh.firstCommand = command;
            fresh.smallestSize = fresh.largestSize = size;
            shape.columns.push_back(fresh);
        }
        Column& current = shape.columns.back();
        current.lastCommand = command;
        current.lastSize = size;
        if (size < current.smallestSize) current.smallestSize = size;
        if (size > current.largestSize) current.largestSize = size;
        if (word == wordIn) {
            current.valuesIn += count;
            shape.valuesIn += count;
        } else if (word == wordOut) {
            current.valuesOut += count;
            shape.valuesOut += count;
        } else {
            shape.valuesReported += count;
        }
        if (size > shape.largestSize) {
            shape.largestSize = size;
            shape.largestAt = command;
        }
    }
    if (readError != 0) return malformedOrFailed(fault, "");
    shape.finalSize = size;
    shape.anyValue = lowest <= highest;
    if (shape.anyValue) {
        shape.lowestValue = lowest;
        shape.highestValue = highest;
    }
    return readDone;
}

ReadVerdict readAnswerSize(std::FILE* in, long long& size, std::string& fault) {
    startReading(in);
    std::string found;
    if (!readNumber(size, found)) return malformedOrFailed(fault, "expected the answer's size, found " + found);
    return readDone;
}
