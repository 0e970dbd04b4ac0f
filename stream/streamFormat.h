// The command stream's words, separators and value range: shared by the generator
// that writes streams and the solver and validator that read them.
#ifndef STREAM_FORMAT_H
#define STREAM_FORMAT_H

namespace stream {

inline constexpr char inWord[] = "in";
inline constexpr char outWord[] = "out";
inline constexpr char reportWord[] = "report";

inline constexpr char valueSeparator = ' ';
inline constexpr char lineEnd = '\n';

inline constexpr int maxValue = 1000000000;     // values lie in 1..maxValue
inline constexpr int maxValuesPerChange = 100;  // the most values one "in" or "out" carries

// The bounds of a generator run without arguments, and of a validator run without bounds.
inline constexpr int defaultCommandBound = 1000;
inline constexpr int defaultPoolBound = 100000;

}  // namespace stream

#endif
