// solver: reads a command stream on standard input and writes the expected answer.
#include <iostream>

#include "solver/solve.h"
#include "stream/exitStatus.h"

namespace solver {
namespace {

// Maps each outcome to its exit status. The answer is written only once applyStream reports no
// fault, so a faulted stream gives a message and no partial answer.
int run() {
    std::ios::sync_with_stdio(false);
    Solver solver;
    Applied applied = applyStream(solver, *std::cin.rdbuf());
    if (applied.fault == Fault::unreadable) {
        std::cerr << "solver: cannot read standard input: " << applied.found << "\n";
        return stream::exitInputOutput;
    }
    if (applied.fault != Fault::none) {
        std::cerr << "solver: " << faultText(applied) << "\n";
        return stream::exitMalformedStream;
    }
    writeAnswer(solver.presentValues, std::cout);
    // Output may still sit in the buffer, so a failed write shows only after the flush, before
    // success is returned.
    if (!std::cout.flush()) {
        std::cerr << "solver: cannot write the answer to standard output\n";
        return stream::exitInputOutput;
    }
    return stream::exitDone;
}

}  // namespace
}  // namespace solver

int main() { return solver::run(); }
