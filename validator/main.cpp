// validator [commandBound poolBound]: checks the command stream on standard input.
#include <cstdio>
#include <iostream>
#include <string>

#include "stream/exitStatus.h"
#include "stream/parseBound.h"
#include "stream/streamFormat.h"
#include "validator/validate.h"

int main(int argc, char* argv[]) {
    int commandBound = defaultCommandBound, poolBound = defaultPoolBound;
    if (argc != 1 && (argc != 3 || !parseBound(argv[1], commandBound) || !parseBound(argv[2], poolBound))) {
        std::fputs("validator: usage: validator [commandBound poolBound], bounds in 0..2147483647\n", stderr);
        return exitUsage;
    }
    std::ios::sync_with_stdio(false);
    std::string fault;
    try {
        fault = validateStream(*std::cin.rdbuf(), commandBound, poolBound);
    } catch (const std::ios_base::failure& failure) {  // a folder, a closed descriptor, a failing device
        std::cerr << "validator: cannot read standard input: " << failure.code().message() << "\n";
        return exitInputOutput;
    }
    if (!fault.empty()) {
        std::cerr << "validator: " << fault << "\n";
        return exitInvalidStream;
    }
    return exitDone;
}
