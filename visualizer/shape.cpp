#include "visualizer/shape.h"

#include <climits>
#include <ios>

#include "stream/blockReader.h"
#include "stream/streamFormat.h"
#include "stream/tokenReader.h"

namespace visualizer {

namespace {

using stream::AnyWhiteSpace;
using stream::BlockReader;

bool isSpaceByte(char c) { return AnyWhiteSpace::separates(static_cast<unsigned char>(c)); }

// Plain decimal digits up to INT_MAX, ended by white space or the end of input; on failure
// `found` tells what stood there instead.
bool readNumber(BlockReader& reader, long long& value, std::string& found) {
    // The common case without a check per byte: the number and the byte that ends it in the block.
    const char* p = reader.at;
    while (isSpaceByte(*p)) p++;
    long long number;
    if (numberInBlock(reader, p, number) > 0 && number <= INT_MAX && isSpaceByte(*p)) {
        reader.at = p;
        value = number;
        return true;
    }
    std::string seen;
    bool anyDigit = stream::isDigit(stream::skipSeparators<AnyWhiteSpace>(reader));
    number = anyDigit ? readDigitsSlowly(reader, seen, INT_MAX) : 0;
    int c = peekByte(reader);
    if (!anyDigit || number > INT_MAX || (c != stream::endOfInput && !AnyWhiteSpace::separates(c))) {
        found = stream::foundText<AnyWhiteSpace>(reader, seen);
        return false;
    }
    value = number;
    return true;
}

enum Word { wordIn, wordOut, wordReport, wordOther };

// The command word, read whole only as far as a message shows it.
Word readWord(BlockReader& reader, std::string& found) {
    std::string word;
    stream::skipSeparators<AnyWhiteSpace>(reader);
    stream::readTokenStart<AnyWhiteSpace>(reader, word);
    if (word == stream::inWord) return wordIn;
    if (word == stream::outWord) return wordOut;
    if (word == stream::reportWord) return wordReport;
    found = stream::foundText<AnyWhiteSpace>(reader, word);
    return wordOther;
}

// A fault of a stream, named after the command it is in.
ReadResult malformed(long long command, const std::string& what) {
    return {Read::malformed, "command " + std::to_string(command) + ": " + what};
}

ReadResult readShapeOrThrow(BlockReader& reader, Shape& shape) {
    shape = Shape();
    std::string found;
    if (!readNumber(reader, shape.commands, found))
        return {Read::malformed, "expected the command count, found " + found};
    long long columnCount = shape.commands < maxColumns ? shape.commands : maxColumns;
    shape.columns.reserve(static_cast<std::size_t>(columnCount));

    long long size = 0, lowest = LLONG_MAX, highest = LLONG_MIN;
    for (long long command = 1; command <= shape.commands; command++) {
        Word word = readWord(reader, found);
        if (word == wordOther) return malformed(command, "expected in, out or report, found " + found);
        long long count;
        if (!readNumber(reader, count, found)) return malformed(command, "expected the value count, found " + found);
        for (long long i = 0; i < count; i++) {
            long long value;
            if (!readNumber(reader, value, found)) return malformed(command, "expected a value, found " + found);
            if (value < lowest) lowest = value;
            if (value > highest) highest = value;
        }
        if (word != wordIn && count > size)
            return malformed(command,
                             "takes " + std::to_string(count) + " values from a set of " + std::to_string(size));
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
    shape.finalSize = size;
    shape.anyValue = lowest <= highest;
    if (shape.anyValue) {
        shape.lowestValue = lowest;
        shape.highestValue = highest;
    }
    return {};
}

ReadResult readAnswerSizeOrThrow(BlockReader& reader, long long& size) {
    std::string found;
    if (!readNumber(reader, size, found)) return {Read::malformed, "expected the answer's size, found " + found};
    return {};
}

// `read` over a reader of `in`; a refusal of the system to read as Read::failed with its reason.
template <typename ReadWith>
ReadResult readingFrom(std::streambuf& in, ReadWith read) {
    BlockReader reader;
    startReading(reader, in);
    try {
        return read(reader);
    } catch (const std::ios_base::failure& failure) {
        return {Read::failed, failure.code().message()};
    }
}

}  // namespace

ReadResult readShape(std::streambuf& in, Shape& shape) {
    return readingFrom(in, [&](BlockReader& reader) { return readShapeOrThrow(reader, shape); });
}

ReadResult readAnswerSize(std::streambuf& in, long long& size) {
    return readingFrom(in, [&](BlockReader& reader) { return readAnswerSizeOrThrow(reader, size); });
}

}  // namespace visualizer
