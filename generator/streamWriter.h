// Buffered writing of stream text, for the generator and the shapes program. Text goes to
// `streamSink` (standard output unless a test points it elsewhere) in large chunks; a sink that
// refuses it ends the process with a message and exit status 4, since the stream would be
// incomplete.
#ifndef STREAM_WRITER_H
#define STREAM_WRITER_H

#include <ostream>

extern std::ostream* streamSink;
// The program that a write failure's message names ("generator" unless a program says otherwise).
extern const char* streamWriterName;

void writeChar(char c);
void writeText(const char* text);
void writeNumber(long long value);
// A command's header line: its word, one space, its value count and the line end.
void writeHeader(const char* word, int count);
// Writes values[0..count-1], each followed by valueSeparator except the last.
void writeValues(const int* values, int count);

// Hands everything written so far to the sink and flushes it.
void flushStream();

#endif
