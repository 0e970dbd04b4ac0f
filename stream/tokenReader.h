// The tokens of a command stream over a BlockReader, for the solver, the validator and the
// visualizer. What ends a token is the readers' one difference here, a template parameter:
// AnyWhiteSpace for the readers that take the stream as formatted extraction does (solver,
// visualizer), SpaceOrLineEnd for the validator, to whom every other byte belongs to a token.
#ifndef TOKEN_READER_H
#define TOKEN_READER_H

#include <cstdint>
#include <string>

#include "stream/blockReader.h"
#include "stream/shownToken.h"
#include "stream/streamFormat.h"

namespace stream {

constexpr int endOfInput = std::char_traits<char>::eof();
constexpr int mostFastDigits = 10;  // every count and value of a stream has at most 10 digits

struct AnyWhiteSpace {
    static bool separates(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
};

struct SpaceOrLineEnd {
    static bool separates(int c) { return c == valueSeparator || c == lineEnd; }
};

inline bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Skips separators; returns the byte after them, or endOfInput.
template <typename Separators>
int skipSeparators(BlockReader& reader) {
    int c = peekByte(reader);
    while (c != endOfInput && Separators::separates(c)) c = nextByte(reader);
    return c;
}

// Appends the token at the reading position to `start`, until start holds one byte more than a
// message shows: enough to know it was cut, so a token of any length costs no memory.
template <typename Separators>
std::string& readTokenStart(BlockReader& reader, std::string& start) {
    for (int c = peekByte(reader); start.size() <= longestShownToken && c != endOfInput && !Separators::separates(c);
         c = nextByte(reader))
        start += static_cast<char>(c);
    return start;
}

// Consumes the rest of the token at the reading position.
template <typename Separators>
void skipToken(BlockReader& reader) {
    for (int c = peekByte(reader); c != endOfInput && !Separators::separates(c);) c = nextByte(reader);
}

// How the token that starts with the already consumed `start` reads in a message.
template <typename Separators>
std::string foundText(BlockReader& reader, std::string start) {
    readTokenStart<Separators>(reader, start);
    return start.empty() ? "end of input" : shownToken(start);
}

// The token from p (p before the end of the block) when it ends inside the block: its length,
// and p moved past it. -1 where it may go on in the next block.
template <typename Separators>
long tokenInBlock(const BlockReader& reader, const char*& p) {
    const char* token = p;
    while (p < reader.end && !Separators::separates(static_cast<unsigned char>(*p))) p++;
    return p == reader.end ? -1 : static_cast<long>(p - token);
}

// The value of the 1..mostFastDigits decimal digits at p, and p moved past them; how many there
// are, 0 where p holds no digit. A digit may follow them, and the 0 after the bytes read may be
// what ended them: a caller checks both before it takes the value.
inline int digitsAt(const char*& p, long long& value) {
    std::uint64_t word = wordAt(p);
    int digits = leadingDigits(word);
    if (digits == 0) return 0;
    value = digitsValue(word, digits);
    for (p += digits; digits < mostFastDigits && isDigit(*p); digits++, p++) value = value * 10 + (*p - '0');
    return digits;
}

// digitsAt for a number that ends inside the block with at most mostFastDigits digits: the
// stream's own numbers, without a check per byte. 0 for anything else, p then unspecified.
inline int numberInBlock(const BlockReader& reader, const char*& p, long long& value) {
    int digits = digitsAt(p, value);
    return digits > 0 && p < reader.end && !isDigit(*p) ? digits : 0;
}

// Decimal digits byte by byte, appended to `seen` while it is shorter than what a message shows
// and one byte more. The value saturates above stopAbove, and reading stops once it is above
// and `seen` is full: the digits after that change neither the value's fault nor its message.
inline long long readDigitsSlowly(BlockReader& reader, std::string& seen, long long stopAbove) {
    long long value = 0;
    for (int c = peekByte(reader); isDigit(c) && (seen.size() <= longestShownToken || value <= stopAbove);
         c = nextByte(reader)) {
        if (seen.size() <= longestShownToken) seen += static_cast<char>(c);
        if (value <= stopAbove) value = value * 10 + (c - '0');
    }
    return value > stopAbove ? stopAbove + 1 : value;
}

}  // namespace stream

#endif
