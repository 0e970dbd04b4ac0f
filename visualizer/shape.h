// The shape of a command stream, read in one pass into a bounded number of columns: the set's
// size after each command and the values joining and leaving, over runs of neighbouring commands.
#ifndef SHAPE_H
#define SHAPE_H

#include <streambuf>
#include <string>
#include <vector>

namespace visualizer {

// Enough columns for a full-width picture; the memory stays the same for a stream of any length.
inline constexpr long long maxColumns = 1000;

struct Column {
    long long firstCommand = 0, lastCommand = 0;                // 1-based, both included
    long long smallestSize = 0, largestSize = 0, lastSize = 0;  // the set's size after its commands
    long long valuesIn = 0, valuesOut = 0;                      // of its "in" and its "out" commands
};

struct Shape {
    long long commands = 0;
    std::vector<Column> columns;               // min(commands, maxColumns) of them, of near-equal widths
    long long largestSize = 0, largestAt = 0;  // the largest set and the first command after which it is reached
    long long finalSize = 0;
    long long valuesIn = 0, valuesOut = 0, valuesReported = 0;  // "report" removes its values too
    bool anyValue = false;
    long long lowestValue = 0, highestValue = 0;
};

// How a reading ended: done, or a fault that `fault` tells.
enum class Read { done, malformed, failed };

struct ReadResult {
    Read outcome = Read::done;
    std::string fault;
};

// Reads a command stream from `in` as white-space-separated tokens: the count, then per command
// its word ("in", "out" or "report"), its value count and its values, every number plain decimal
// digits up to 2147483647. The sizes are counted from the value counts, as a valid stream has
// them ("in" adds k values, the others remove k); nothing after the last command is read.
// Read::malformed: the fault tells what stood where, e.g. "command 3: expected a value, found end
// of input". Read::failed: the system refused the reading, the fault gives its reason.
ReadResult readShape(std::streambuf& in, Shape& shape);

// The first number of an answer (the size of the set that remains).
ReadResult readAnswerSize(std::streambuf& in, long long& size);

}  // namespace visualizer

#endif
