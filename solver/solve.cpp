#include "solver/solve.h"

#include <climits>
#include <ios>
#include <string>

#include "stream/blockReader.h"
#include "stream/streamFormat.h"
#include "stream/tokenReader.h"

namespace solver {

namespace {

using stream::AnyWhiteSpace;
using stream::BlockReader;

constexpr long long widestMagnitude = -static_cast<long long>(INT_MIN);  // of any int, both signs
constexpr std::size_t inLength = sizeof stream::inWord - 1;
constexpr int batchValues = 128;

bool isSpaceByte(char c) { return AnyWhiteSpace::separates(static_cast<unsigned char>(c)); }

// An optional sign and decimal digits within the int range, byte by byte; on failure `found`
// tells what stood there instead.
bool readIntSlowly(BlockReader& reader, int& value, std::string& found) {
    std::string seen;
    int c = stream::skipSeparators<AnyWhiteSpace>(reader);
    bool negative = c == '-';
    if (c == '-' || c == '+') {
        seen += static_cast<char>(c);
        c = nextByte(reader);
    }
    bool anyDigit = stream::isDigit(c);
    long long magnitude = anyDigit ? readDigitsSlowly(reader, seen, widestMagnitude) : 0;
    long long signedValue = negative ? -magnitude : magnitude;
    if (!anyDigit || signedValue < INT_MIN || signedValue > INT_MAX) {
        found = stream::foundText<AnyWhiteSpace>(reader, seen);
        return false;
    }
    value = static_cast<int>(signedValue);
    return true;
}

// readIntSlowly's answer for an int that lies whole in the block, with at most mostFastDigits
// digits: the stream's own numbers. Anything else is left to readIntSlowly from the start.
inline bool readInt(BlockReader& reader, int& value, std::string& found) {
    const char* p = reader.at;
    while (isSpaceByte(*p)) p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    long long magnitude;
    if (numberInBlock(reader, p, magnitude) == 0) return readIntSlowly(reader, value, found);
    long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue < INT_MIN || signedValue > INT_MAX) return readIntSlowly(reader, value, found);
    value = static_cast<int>(signedValue);
    reader.at = p;
    return true;
}

// Reads a command word and tells whether it is exactly inWord, the one distinction the solver
// makes; only the word's start is kept, so a word of any length costs no memory.
bool readWordSlowly(BlockReader& reader, bool& isIn) {
    std::string word;
    stream::skipSeparators<AnyWhiteSpace>(reader);
    stream::readTokenStart<AnyWhiteSpace>(reader, word);
    stream::skipToken<AnyWhiteSpace>(reader);
    isIn = word == stream::inWord;
    return !word.empty();
}

// readWordSlowly's answer for a word that lies whole in the block.
inline bool readWord(BlockReader& reader, bool& isIn) {
    const char* p = reader.at;
    while (isSpaceByte(*p)) p++;
    const char* word = p;
    long length = stream::tokenInBlock<AnyWhiteSpace>(reader, p);
    if (length < 0) return readWordSlowly(reader, isIn);
    isIn = static_cast<std::size_t>(length) == inLength &&
           std::char_traits<char>::compare(word, stream::inWord, inLength) == 0;
    reader.at = p;
    return true;
}

Applied faultAt(Fault fault, long long command, long long number, const std::string& found = "") {
    return {fault, command, number, found};
}

Applied applyCommands(Solver& solver) {
    BlockReader& reader = solver.reader;
    OrderedSet& presentValues = solver.presentValues;
    std::string found;
    int commands;
    if (!readInt(reader, commands, found)) return faultAt(Fault::noCount, 0, 0, found);
    if (commands < 0) return faultAt(Fault::negativeCount, 0, commands);

    for (int command = 1; command <= commands; command++) {
        bool adds;
        if (!readWord(reader, adds)) return faultAt(Fault::noWord, command, 0);
        int k;
        if (!readInt(reader, k, found)) return faultAt(Fault::noValueCount, command, 0, found);
        if (k < 0) return faultAt(Fault::negativeValueCount, command, k);
        // A batch of values is read before any is applied, so that the memory of all of them
        // is fetched at once instead of one wait after another.
        for (int done = 0; done < k;) {
            int values[batchValues];
            int read = 0;
            bool complete = true;
            for (; read < batchValues && done + read < k; read++)
                if (!(complete = readInt(reader, values[read], found))) break;
            for (int i = 0; i < read; i++) prepareValue(presentValues, values[i]);
            for (int i = 0; i < read; i++) {
                if (adds)
                    insertValue(presentValues, values[i]);
                else
                    eraseValue(presentValues, values[i]);
            }
            if (!complete) return faultAt(Fault::noValue, command, 0, found);
            done += read;
        }
    }
    return {};
}

}  // namespace

Applied applyStream(Solver& solver, std::streambuf& in) {
    startReading(solver.reader, in);
    clearValues(solver.presentValues);
    try {
        return applyCommands(solver);
    } catch (const std::ios_base::failure& failure) {  // a folder, a closed descriptor, a failing device
        return faultAt(Fault::unreadable, 0, 0, failure.code().message());
    }
}

std::string faultText(const Applied& applied) {
    std::string where = "command " + std::to_string(applied.command) + ": ";
    switch (applied.fault) {
        case Fault::none: return "";
        case Fault::noCount: return "expected the command count, found " + applied.found;
        case Fault::negativeCount: return "the command count " + std::to_string(applied.number) + " is negative";
        case Fault::noWord: return where + "expected a command word, found end of input";
        case Fault::noValueCount: return where + "expected the value count, found " + applied.found;
        case Fault::negativeValueCount:
            return where + "the value count " + std::to_string(applied.number) + " is negative";
        case Fault::noValue: return where + "expected a value, found " + applied.found;
        case Fault::unreadable: return "cannot read the stream: " + applied.found;
    }
    return "";
}

void writeAnswer(const OrderedSet& presentValues, std::ostream& out) {
    std::string text = std::to_string(presentValues.valueCount);
    text += stream::lineEnd;
    forEachValue(presentValues, [&](int x) {
        text += std::to_string(x);
        text += stream::valueSeparator;
        if (text.size() >= (1 << 16)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    });
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace solver
