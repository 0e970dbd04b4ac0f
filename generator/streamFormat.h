// The command stream's words, separators and value range: shared by the generator
// that writes streams and the solver and validator that read them.
#ifndef STREAM_FORMAT_H
#define STREAM_FORMAT_H

constexpr char inWord[] = "in";
constexpr char outWord[] = "out";
constexpr char reportWord[] = "report";

constexpr char valueSeparator = ' ';
constexpr char lineEnd = '\n';

constexpr int maxValue = 1000000000;     // values lie in 1..maxValue
constexpr int maxValuesPerChange = 100;  // the most values one "in" or "out" carries

// The bounds of a generator run without arguments, and of a validator run without bounds.
constexpr int defaultCommandBound = 1000;
constexpr int defaultPoolBound = 100000;

#endif
