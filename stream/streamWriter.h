// Buffered writing of stream text, for the generator and the shapes program. Text goes to the
// writer's sink in large chunks. A sink that refuses text is remembered and given nothing more:
// the stream is incomplete, so a program asks `refused` as it goes and stops at once rather than
// compute the rest.
#ifndef STREAM_WRITER_H
#define STREAM_WRITER_H

#include <ostream>

namespace stream {

inline constexpr int writerBufferBytes = 1 << 16;

struct StreamWriter {
    explicit StreamWriter(std::ostream& to) : sink(&to) {}

    std::ostream* sink;
    bool refused = false;  // the sink refused text: the stream it holds is cut short
    int used = 0;          // of the buffer
    char buffer[writerBufferBytes];
};

void writeChar(StreamWriter& writer, char c);
void writeText(StreamWriter& writer, const char* text);
void writeNumber(StreamWriter& writer, long long value);
// A command's header line: its word, one space, its value count and the line end.
void writeHeader(StreamWriter& writer, const char* word, int count);
// Writes values[0..count-1], each followed by valueSeparator except the last.
void writeValues(StreamWriter& writer, const int* values, int count);

// Hands everything written so far to the sink and flushes it; false when the sink refused any
// of the stream.
bool flushStream(StreamWriter& writer);

}  // namespace stream

#endif
