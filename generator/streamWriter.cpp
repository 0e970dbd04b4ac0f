#include "generator/streamWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "stream/exitStatus.h"
#include "stream/streamFormat.h"

std::ostream* streamSink = &std::cout;
const char* streamWriterName = "generator";

namespace {

constexpr int bufferSize = 1 << 16;
constexpr int longestNumber = 20;  // digits and sign of any long long

char buffer[bufferSize];
int used = 0;

// A stream that cannot be written whole is worthless: stop at once rather than
// compute the rest of it. _Exit, not exit: exit would run the flush that main registers
// with atexit, which would come back here.
void checkSink() {
    if (*streamSink) return;
    std::fprintf(stderr, "%s: cannot write the stream to standard output\n", streamWriterName);
    std::_Exit(exitInputOutput);
}

void handToSink() {
    streamSink->write(buffer, used);
    used = 0;
    checkSink();
}

void makeRoom(int size) {
    if (used + size > bufferSize) handToSink();
}

// Writes the decimal digits of value > 0 right-aligned ending before `end`; returns the start.
char* digitsBefore(char* end, unsigned long long value) {
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (value >= 100) {
        end -= 2;
        std::memcpy(end, pairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        end -= 2;
        std::memcpy(end, pairs + 2 * value, 2);
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

void appendNumber(long long value) {
    char digits[longestNumber];
    char* end = digits + longestNumber;
    unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    char* start = digitsBefore(end, magnitude);
    if (value < 0) *--start = '-';
    std::memcpy(buffer + used, start, end - start);
    used += static_cast<int>(end - start);
}

}  // namespace

void writeChar(char c) {
    makeRoom(1);
    buffer[used++] = c;
}

void writeText(const char* text) {
    for (; *text != 0; text++) writeChar(*text);
}

void writeNumber(long long value) {
    makeRoom(longestNumber);
    appendNumber(value);
}

void writeHeader(const char* word, int count) {
    writeText(word);
    writeChar(valueSeparator);
    writeNumber(count);
    writeChar(lineEnd);
}

void writeValues(const int* values, int count) {
    for (int i = 0; i < count; i++) {
        makeRoom(longestNumber + 1);
        appendNumber(values[i]);
        if (i + 1 < count) buffer[used++] = valueSeparator;
    }
}

void flushStream() {
    handToSink();
    streamSink->flush();
    checkSink();
}
