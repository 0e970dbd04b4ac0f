// The stream checker: every rule of the command stream's layout and meaning, strictly.
#ifndef VALIDATE_H
#define VALIDATE_H

#include <streambuf>
#include <string>

// Checks that `in` holds exactly one command stream as the generator writes it with these
// bounds. Returns an empty string for a valid stream, else the first broken rule as
// "line N: what is wrong", naming the offending token. A read failure of `in` itself
// (std::ios_base::failure) passes to the caller.
std::string validateStream(std::streambuf& in, int commandBound, int poolBound);

#endif
