#include "solver/solve.h"

#include <climits>
#include <string>

#include "stream/blockReader.h"
#include "stream/streamFormat.h"
#include "stream/tokenReader.h"

OrderedSet presentValues;

namespace {

constexpr long long widestMagnitude = -static_cast<long long>(INT_MIN);  // of any int, both signs
constexpr std::size_t inLength = sizeof inWord - 1;
constexpr int batchValues = 128;

BlockReader reader;

bool isSpaceByte(char c) { return AnyWhiteSpace::separates(static_cast<unsigned char>(c)); }

// An optional sign and decimal digits within the int range, byte by byte; on failure `found`
// tells what stood there instead.
bool readIntSlowly(int& value, std::string& found) {
    std::string seen;
    int c = skipSeparators<AnyWhiteSpace>(reader);
    bool negative = c == '-';
    if (c == '-' || c == '+') {
        seen += static_cast<char>(c);
        c = nextByte(reader);
    }
    bool anyDigit = isDigit(c);
    long long magnitude = anyDigit ? readDigitsSlowly(reader, seen, widestMagnitude) : 0;
    long long signedValue = negative ? -magnitude : magnitude;
    if (!anyDigit || signedValue < INT_MIN || signedValue > INT_MAX) {
        found = foundText<AnyWhiteSpace>(reader, seen);
        return false;
    }
    value = static_cast<int>(signedValue);
    return true;
}

// readIntSlowly's answer for an int that lies whole in the block, with at most mostFastDigits
// digits: the stream's own numbers. Anything else is left to readIntSlowly from the start.
inline bool readInt(int& value, std::string& found) {
    const char* p = reader.at;
    while (isSpaceByte(*p)) p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    long long magnitude;
    if (numberInBlock(reader, p, magnitude) == 0) return readIntSlowly(value, found);
    long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue < INT_MIN || signedValue > INT_MAX) return readIntSlowly(value, found);
    value = static_cast<int>(signedValue);
    reader.at = p;
    return true;
}

// Reads a command word and tells whether it is exactly inWord, the one distinction the solver
// makes; only the word's start is kept, so a word of any length costs no memory.
bool readWordSlowly(bool& isIn) {
    std::string word;
    skipSeparators<AnyWhiteSpace>(reader);
    readTokenStart<AnyWhiteSpace>(reader, word);
    skipToken<AnyWhiteSpace>(reader);
    isIn = word == inWord;
    return !word.empty();
}

// readWordSlowly's answer for a word that lies whole in the block.
inline bool readWord(bool& isIn) {
    const char* p = reader.at;
    while (isSpaceByte(*p)) p++;
    const char* word = p;
    long length = tokenInBlock<AnyWhiteSpace>(reader, p);
    if (length < 0) return readWordSlowly(isIn);
    isIn = static_cast<std::size_t>(length) == inLength && std::char_traits<char>::compare(word, inWord, inLength) == 0;
    reader.at = p;
    return true;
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
        // A batch of values is read before any is applied, so that the memory of all of them
        // is fetched at once instead of one wait after another.
        for (int done = 0; done < k;) {
            int values[batchValues];
            int read = 0;
            bool complete = true;
            for (; read < batchValues && done + read < k; read++)
                if (!(complete = readInt(values[read], found))) break;
            for (int i = 0; i < read; i++) prepareValue(presentValues, values[i]);
            for (int i = 0; i < read; i++) {
                if (adds)
                    insertValue(presentValues, values[i]);
                else
                    eraseValue(presentValues, values[i]);
            }
            if (!complete) return commandFault(command, "expected a value, found " + found);
            done += read;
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
