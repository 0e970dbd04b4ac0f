// validator [--reach] [commandBound poolBound]: checks the command stream on standard input;
// with --reach, a valid stream's reach of each bound goes to standard output as one line.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "stream/exitStatus.h"
#include "stream/parseBound.h"
#include "stream/streamFormat.h"
#include "validator/validate.h"

int main(int argc, char* argv[]) {
    int commandBound = defaultCommandBound, poolBound = defaultPoolBound;
    bool showReach = argc > 1 && std::strcmp(argv[1], "--reach") == 0;
    char** bounds = argv + (showReach ? 2 : 1);
    int boundCount = argc - (showReach ? 2 : 1);
    if (boundCount != 0 &&
        (boundCount != 2 || !parseBound(bounds[0], commandBound) || !parseBound(bounds[1], poolBound))) {
        std::fputs("validator: usage: validator [--reach] [commandBound poolBound], bounds in 0..2147483647\n", stderr);
        return exitUsage;
    }
    std::ios::sync_with_stdio(false);
    std::string fault;
    Reach reach;
    try {
        fault = validateStream(*std::cin.rdbuf(), commandBound, poolBound, reach);
    } catch (const std::ios_base::failure& failure) {  // a folder, a closed descriptor, a failing device
        std::cerr << "validator: cannot read standard input: " << failure.code().message() << "\n";
        return exitInputOutput;
    }
    if (!fault.empty()) {
        std::cerr << "validator: " << fault << "\n";
        return exitInvalidStream;
    }
    if (showReach) {
        std::cout << reachLine(reach) << "\n";
        if (!std::cout.flush()) {
            std::cerr << "validator: cannot write the reach to standard output\n";
            return exitInputOutput;
        }
    }
    return exitDone;
}
