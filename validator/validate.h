// The stream checker: every rule of the command stream's layout and meaning, strictly.
#ifndef VALIDATE_H
#define VALIDATE_H

#include <streambuf>
#include <string>

namespace validator {

// How near a valid stream comes to each bound the format states, at both ends, for the stream
// and for its answer (the set after the report has removed its values). A count or value that
// no command has (no "in", no "out", no value at all, an empty set) is 0.
struct Reach {
    long long commands = 0;
    long long fewestIn = 0, mostIn = 0;    // the value counts of the "in" commands
    long long fewestOut = 0, mostOut = 0;  // and of the "out" commands
    long long reported = 0;                // the report's value count
    long long presentAtReport = 0;         // the values in the set when the report comes
    long long smallestValue = 0, largestValue = 0;
    long long largestSet = 0;
    long long valuesWritten = 0;                          // the values of every command together
    long long smallestAtReport = 0, largestAtReport = 0;  // the ends of the set when the report comes
    long long smallestAnswer = 0, largestAnswer = 0;      // the ends of the answer
};

enum class Verdict { valid, invalid, unreadable };

struct Checked {
    Verdict verdict = Verdict::valid;
    // invalid: the first broken rule as "line N: what is wrong", naming the offending token;
    // unreadable: the system's reason. Empty for a valid stream.
    std::string fault;
    Reach reach;  // complete only for a valid stream
};

// Checks that `in` holds exactly one command stream as the generator writes it with these
// bounds, and measures its reach.
Checked validateStream(std::streambuf& in, int commandBound, int poolBound);

// The reach as the one line `validator --reach` prints, without its line end: "commands=3
// in=2..2 out=1..1 report=1/1 values=284243954..666389831 largest-set=2 values-written=4
// set-at-report=284243954..284243954 answer=0 answer-values=none", a range that nothing has
// written "none".
std::string reachLine(const Reach& reach);

}  // namespace validator

#endif
