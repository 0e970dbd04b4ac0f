/*
 * Formats text and numbers directly into the writer's fixed buffer. Each append first reserves its
 * largest possible size through makeRoom, which empties the buffer into the sink when that size
 * would not fit, so the copying itself needs no bound check. The last bytes reach the sink only
 * through flushStream.
 */
#include "stream/streamWriter.h"

#include <cstring>

#include "stream/streamFormat.h"

namespace stream {

namespace {

constexpr int longestNumber = 20;  // digits and sign of any long long

void handToSink(StreamWriter& writer) {
    if (!writer.refused && !writer.sink->write(writer.buffer, writer.used)) writer.refused = true;
    // Reset even after a refusal: later text is dropped, but the buffer still has room for it.
    writer.used = 0;
}

void makeRoom(StreamWriter& writer, int size) {
    if (writer.used + size > writerBufferBytes) handToSink(writer);
}

// Writes the decimal digits of value > 0 right-aligned ending before `end`; returns the start.
char* digitsBefore(char* end, unsigned long long value) {
    // The digits of n stand at pairs + 2 * n: 1234 copies "34" from offset 68, then "12" from
    // offset 24.
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (value >= 100) {
        end -= 2;
        std::memcpy(end, pairs + 2 * (value % 100), 2);
        value /= 100;
    }
    // Zero takes the single-digit branch and gives "0".
    if (value >= 10) {
        end -= 2;
        std::memcpy(end, pairs + 2 * value, 2);
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

// Appends the digits of value at `out`, which has room for longestNumber bytes; returns the end.
char* appendNumber(char* out, long long value) {
    char digits[longestNumber];
    char* end = digits + longestNumber;
    // Negated as unsigned, since the lowest long long has no positive counterpart: it becomes
    // 9223372036854775808.
    unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    char* start = digitsBefore(end, magnitude);
    if (value < 0) *--start = '-';
    std::memcpy(out, start, end - start);
    return out + (end - start);
}

}  // namespace

void writeChar(StreamWriter& writer, char c) {
    makeRoom(writer, 1);
    writer.buffer[writer.used++] = c;
}

void writeText(StreamWriter& writer, const char* text) {
    for (; *text != 0; text++) writeChar(writer, *text);
}

void writeNumber(StreamWriter& writer, long long value) {
    makeRoom(writer, longestNumber);
    writer.used = static_cast<int>(appendNumber(writer.buffer + writer.used, value) - writer.buffer);
}

void writeHeader(StreamWriter& writer, const char* word, int count) {
    writeText(writer, word);
    writeChar(writer, valueSeparator);
    writeNumber(writer, count);
    writeChar(writer, lineEnd);
}

void writeValues(StreamWriter& writer, const int* values, int count) {
    for (int i = 0; i < count; i++) {
        // One byte more than a number, for the separator.
        makeRoom(writer, longestNumber + 1);
        char* out = appendNumber(writer.buffer + writer.used, values[i]);
        if (i + 1 < count) *out++ = valueSeparator;
        writer.used = static_cast<int>(out - writer.buffer);
    }
}

bool flushStream(StreamWriter& writer) {
    handToSink(writer);
    // The sink may buffer too, so a refusal can first show at its flush.
    if (!writer.refused && !writer.sink->flush()) writer.refused = true;
    return !writer.refused;
}

}  // namespace stream
