// solver: reads a command stream on standard input and writes the expected answer.
#include <iostream>

#include "solver/solve.h"
#include "stream/exitStatus.h"

int main() {
    std::ios::sync_with_stdio(false);
    std::string fault;
    try {
        fault = applyStream(*std::cin.rdbuf());
    } catch (const std::ios_base::failure& failure) {  // a folder, a closed descriptor, a failing device
        std::cerr << "solver: cannot read standard input: " << failure.code().message() << "\n";
        return exitInputOutput;
    }
    if (!fault.empty()) {
        std::cerr << "solver: " << fault << "\n";
        return exitMalformedStream;
    }
    writeAnswer(std::cout);
    if (!std::cout.flush()) {
        std::cerr << "solver: cannot write the answer to standard output\n";
        return exitInputOutput;
    }
    return exitDone;
}
