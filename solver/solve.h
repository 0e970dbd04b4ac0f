// The solver's work: apply a command stream to a set of ints and write what remains.
#ifndef SOLVE_H
#define SOLVE_H

#include <ostream>
#include <streambuf>
#include <string>

#include "solver/orderedSet.h"

extern OrderedSet presentValues;

// Starts from an empty presentValues and reads a command stream from `in` as
// white-space-separated tokens, exactly as formatted extraction of ints and words reads
// them: "in" adds its values to presentValues, every
// other word removes them. Returns an empty string, or the fault that stopped the reading,
// such as "command 3: expected a value, found end of input". Nothing after the last
// command is read. A read failure of `in` itself (std::ios_base::failure) passes to the caller.
std::string applyStream(std::streambuf& in);

// The size of presentValues and a line end, then every value in ascending order, each
// followed by a space.
void writeAnswer(std::ostream& out);

#endif
