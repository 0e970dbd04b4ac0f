// validator [--reach] [commandBound poolBound]: checks the command stream on standard input;
// with --reach, a valid stream's reach of each bound goes to standard output as one line.
// validator --limits: the stream's limits, one "name=value" a line, for the tools.
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "stream/exitStatus.h"
#include "stream/parseBound.h"
#include "stream/shownToken.h"
#include "stream/streamFormat.h"
#include "validator/validate.h"

namespace {

// Writes `text` whole to standard output; false (with the message) when it refuses it.
bool written(const std::string& text, const char* what) {
    std::cout << text;
    if (std::cout.flush()) return true;
    std::cerr << "validator: cannot write the " << what << " to standard output\n";
    return false;
}

std::string limitsText() {
    std::string text;
    auto add = [&text](const char* name, long long value) {
        text += std::string(name) + "=" + std::to_string(value) + "\n";
    };
    add("maxValue", maxValue);
    add("maxValuesPerChange", maxValuesPerChange);
    add("defaultCommandBound", defaultCommandBound);
    add("defaultPoolBound", defaultPoolBound);
    add("largestBound", INT_MAX);
    add("longestShownToken", static_cast<long long>(longestShownToken));
    return text;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--limits") == 0)
        return written(limitsText(), "limits") ? exitDone : exitInputOutput;
    int commandBound = defaultCommandBound, poolBound = defaultPoolBound;
    bool showReach = argc > 1 && std::strcmp(argv[1], "--reach") == 0;
    char** bounds = argv + (showReach ? 2 : 1);
    int boundCount = argc - (showReach ? 2 : 1);
    if (boundCount != 0 &&
        (boundCount != 2 || !parseBound(bounds[0], commandBound) || !parseBound(bounds[1], poolBound))) {
        std::fputs(
            "validator: usage: validator [--reach] [commandBound poolBound], bounds in 0..2147483647; "
            "or validator --limits\n",
            stderr);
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
    if (showReach && !written(reachLine(reach) + "\n", "reach")) return exitInputOutput;
    return exitDone;
}
