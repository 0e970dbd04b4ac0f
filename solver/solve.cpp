#include "solver/solve.h"

#include <climits>

#include "stream/shownToken.h"
#include "stream/streamFormat.h"

std::set<int> presentValues;

namespace {

constexpr int endOfInput = std::char_traits<char>::eof();
constexpr long long widestMagnitude = -static_cast<long long>(INT_MIN);  // of any int, both signs

std::streambuf* source = nullptr;

bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int skipSpace() {
    int c = source->sgetc();
    while (c != endOfInput && isSpace(c)) c = source->snextc();
    return c;
}

// How the token that starts with the already consumed `start` reads in a message: the rest of it
// is read only as far as a message shows it.
std::string foundText(std::string start) {
    for (int c = source->sgetc(); start.size() <= longestShownToken && c != endOfInput && !isSpace(c);
         c = source->snextc())
        start += static_cast<char>(c);
    return start.empty() ? "end of input" : shownToken(start);
}

// An optional sign and decimal digits within the int range; on failure `found` tells what
// stood there instead. A digit past the range decides the fault, so reading stops there.
bool readInt(int& value, std::string& found) {
    std::string consumed;
    int c = skipSpace();
    bool negative = c == '-';
    if (c == '-' || c == '+') {
        consumed += static_cast<char>(c);
        c = source->snextc();
    }
    long long magnitude = 0;
    bool anyDigit = false;
    for (; c >= '0' && c <= '9' && magnitude <= widestMagnitude; c = source->snextc()) {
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

// Reads a command word and tells whether it is exactly inWord, the one distinction the solver
// makes; nothing of the word is kept, so a word of any length costs no memory.
bool readWord(bool& isIn) {
    constexpr std::size_t inLength = sizeof inWord - 1;
    std::size_t length = 0;
    bool matches = true;
    for (int c = skipSpace(); c != endOfInput && !isSpace(c); c = source->snextc(), length++)
        matches = matches && length < inLength && c == static_cast<unsigned char>(inWord[length]);
    isIn = matches && length == inLength;
    return length > 0;
}

std::string commandFault(int command, const std::string& what) {
    return "command " + std::to_string(command) + ": " + what;
}

}  // namespace

std::string applyStream(std::streambuf& in) {
    source = &in;
    presentValues.clear();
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
                presentValues.insert(x);
            else
                presentValues.erase(x);
        }
    }
    return "";
}

void writeAnswer(std::ostream& out) {
    std::string text = std::to_string(presentValues.size());
    text += lineEnd;
    for (int x : presentValues) {
        text += std::to_string(x);
        text += valueSeparator;
        if (text.size() >= (1 << 16)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}
