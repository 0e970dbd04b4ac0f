// The generator's argument handling on arbitrary argument bytes (split at NUL bytes), and its
// driver for bounds small enough to finish: every stream it writes is valid under its bounds,
// and the solver's answer for it is the literal solver's.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "generator/driver.h"
#include "solver/solve.h"
#include "solver/solveLiteral.h"
#include "validator/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args = {"generator"};
    std::string current;
    for (std::size_t i = 0; i < size && args.size() < 6; i++) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());

    std::ostringstream stream;
    generator::Generator g(stream);
    if (!readCommandLine(static_cast<int>(argv.size()), argv.data(), g.bounds)) return 0;
    // Bounds below 1 end the run with the fail verdict, larger ones take long.
    int commandBound = g.bounds.commandBound, poolBound = g.bounds.poolBound;
    if (commandBound < 1 || commandBound > 300 || poolBound < 1 || poolBound > 2000) return 0;
    if (writeTest(g).stop != generator::Stop::none || !flushStream(g.writer)) std::abort();

    std::stringbuf toValidate(stream.str());
    if (validator::validateStream(toValidate, commandBound, poolBound).verdict != validator::Verdict::valid)
        std::abort();
    std::stringbuf toSolve(stream.str());
    solver::Solver solver;
    if (applyStream(solver, toSolve).fault != solver::Fault::none) std::abort();
    std::ostringstream answer;
    writeAnswer(solver.presentValues, answer);
    if (answer.str() != solver::literalAnswer(stream.str())) std::abort();
    return 0;
}
