// The solver's work: apply a command stream to a set of ints and write what remains.
#ifndef SOLVE_H
#define SOLVE_H

#include <ostream>
#include <streambuf>
#include <string>

#include "solver/orderedSet.h"
#include "stream/blockReader.h"

namespace solver {

// What a run keeps: the reader of its stream and the set.
struct Solver {
    stream::BlockReader reader;
    OrderedSet presentValues;
};

// What stopped the reading of a stream, if anything did.
enum class Fault {
    none,
    noCount,             // the command count is not an int
    negativeCount,       // the command count is negative
    noWord,              // the input ends where a command word belongs
    noValueCount,        // a value count is not an int
    negativeValueCount,  // a value count is negative
    noValue,             // a value is not an int
    unreadable           // the system refused to read the input
};

struct Applied {
    Fault fault = Fault::none;
    long long command = 0;  // the command the fault is in, from 1
    long long number = 0;   // a negative count
    std::string found;      // what stood where an int belongs, as a message shows it; or the system's reason
};

// Starts from an empty presentValues and reads a command stream from `in` as
// white-space-separated tokens, exactly as formatted extraction of ints and words reads
// them: "in" adds its values to presentValues, every other word removes them. Nothing after the
// last command is read.
Applied applyStream(Solver& solver, std::streambuf& in);

// The fault as a message says it: "command 3: expected a value, found end of input".
std::string faultText(const Applied& applied);

// The size of the set and a line end, then every value in ascending order, each followed by a
// space.
void writeAnswer(const OrderedSet& presentValues, std::ostream& out);

}  // namespace solver

#endif
