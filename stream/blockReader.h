// A stream's bytes taken from a streambuf a block at a time, so that the readers (solver,
// validator, visualizer) parse numbers and words in plain loops over memory. A block holds what the source
// has at hand, read when every byte before it is used up: input from a pipe is never waited
// for beyond the next byte the reader needs, as with the streambuf's own sgetc and snextc.
#ifndef BLOCK_READER_H
#define BLOCK_READER_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <streambuf>
#include <string>

namespace stream {

constexpr std::streamsize blockBytes = 1 << 16;
constexpr int wordBytes = 8;

struct BlockReader {
    std::streambuf* source = nullptr;
    const char* at = nullptr;  // set by startReading
    const char* end = nullptr;
    // Past the bytes read: the 0, and room for a word-wide read that starts at the last byte.
    char block[blockBytes + wordBytes] = {};
};

// A 0 always follows the bytes read, so a scan for a digit or white space stops at the end of
// the block without a bound check; a byte 0 in the stream itself passes the same checks as
// this one, so a scan that stops at a 0 checks whether it is the end.
inline void startReading(BlockReader& reader, std::streambuf& source) {
    reader.source = &source;
    reader.at = reader.end = reader.block;
    reader.block[0] = 0;
}

// Takes the next block; false at the end of input. A failure of the source to read
// (std::ios_base::failure) passes on.
inline bool readBlock(BlockReader& reader) {
    if (reader.source->sgetc() == std::char_traits<char>::eof()) return false;
    std::streamsize wanted = std::max<std::streamsize>(1, std::min(reader.source->in_avail(), blockBytes));
    std::streamsize got = reader.source->sgetn(reader.block, wanted);
    reader.at = reader.block;
    reader.end = reader.block + got;
    reader.block[got] = 0;
    return got > 0;
}

// The next byte as sgetc gives it (0..255, or eof at the end of input), without consuming it.
inline int peekByte(BlockReader& reader) {
    if (reader.at == reader.end && !readBlock(reader)) return std::char_traits<char>::eof();
    return static_cast<unsigned char>(*reader.at);
}

// Consumes the byte peekByte gave and returns the one after it, as snextc does.
inline int nextByte(BlockReader& reader) {
    reader.at++;
    return peekByte(reader);
}

// The wordBytes bytes at p as one word, the first byte lowest (one load where that is the
// machine's order).
inline std::uint64_t wordAt(const char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t word;
    std::memcpy(&word, p, wordBytes);
#else
    std::uint64_t word = 0;
    for (int i = 0; i < wordBytes; i++) word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
#endif
    return word;
}

// How many bytes of a word, from its first, are decimal digits. A byte is a digit when its high
// half is 3 and adding 6 leaves it so; a carry out of a byte only changes bytes after it.
inline int leadingDigits(std::uint64_t word) {
    constexpr std::uint64_t highHalves = 0xF0F0F0F0F0F0F0F0, threes = 0x3030303030303030, sixes = 0x0606060606060606;
    std::uint64_t notDigits = ((word & highHalves) ^ threes) | (((word + sixes) & highHalves) ^ threes);
    if (notDigits == 0) return wordBytes;
#if defined(__GNUC__)
    return __builtin_ctzll(notDigits) / 8;
#else
    int digits = 0;
    while ((notDigits & 0xFF) == 0) notDigits >>= 8, digits++;
    return digits;
#endif
}

// The value of the first `digits` bytes of a word (1..wordBytes decimal digits), in three
// multiplies that join neighbouring digits, then pairs, then fours (the eight-digit SWAR parse
// of Lemire's "Fast float parsing in practice").
inline std::uint32_t digitsValue(std::uint64_t word, int digits) {
    word <<= 8 * (wordBytes - digits);  // the digits to the top, zeros in front of them
    word = (word & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;
    word = (word & 0x00FF00FF00FF00FF) * 6553601 >> 16;
    return static_cast<std::uint32_t>((word & 0x0000FFFF0000FFFF) * 42949672960001 >> 32);
}

}  // namespace stream

#endif
