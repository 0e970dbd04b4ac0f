// The solver's reading and answering on arbitrary bytes: it either answers or names a fault,
// and for a stream the validator accepts its answer is the literal solver's.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "solver/solve.h"
#include "solver/solveLiteral.h"
#include "validator/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::stringbuf in(input);
    solver::Solver solver;
    solver::Applied applied = applyStream(solver, in);
    if (applied.fault != solver::Fault::none) {
        if (faultText(applied).find('\n') != std::string::npos) std::abort();  // one line on standard error
        return 0;
    }
    std::ostringstream answer;
    writeAnswer(solver.presentValues, answer);

    std::stringbuf again(input);
    if (validator::validateStream(again, INT_MAX, INT_MAX).verdict == validator::Verdict::valid &&
        answer.str() != solver::literalAnswer(input))
        std::abort();
    return 0;
}
