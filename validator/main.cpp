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

namespace validator {
namespace {

const char usage[] =
    "validator: usage: validator [--reach] [commandBound poolBound], bounds in 0..2147483647; "
    "or validator --limits\n";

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
    add("maxValue", stream::maxValue);
    add("maxValuesPerChange", stream::maxValuesPerChange);
    add("defaultCommandBound", stream::defaultCommandBound);
    add("defaultPoolBound", stream::defaultPoolBound);
    add("largestBound", INT_MAX);
    add("longestShownToken", static_cast<long long>(stream::longestShownToken));
    return text;
}

int run(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--limits") == 0)
        return written(limitsText(), "limits") ? stream::exitDone : stream::exitInputOutput;
    int commandBound = stream::defaultCommandBound, poolBound = stream::defaultPoolBound;
    bool showReach = argc > 1 && std::strcmp(argv[1], "--reach") == 0;
    char** bounds = argv + (showReach ? 2 : 1);
    int boundCount = argc - (showReach ? 2 : 1);
    if (boundCount != 0 && (boundCount != 2 || !stream::parseBound(bounds[0], commandBound) ||
                            !stream::parseBound(bounds[1], poolBound))) {
        std::fputs(usage, stderr);
        return stream::exitUsage;
    }
    std::ios::sync_with_stdio(false);
    Checked checked = validateStream(*std::cin.rdbuf(), commandBound, poolBound);
    switch (checked.verdict) {
        case Verdict::unreadable:
            std::cerr << "validator: cannot read standard input: " << checked.fault << "\n";
            return stream::exitInputOutput;
        case Verdict::invalid: std::cerr << "validator: " << checked.fault << "\n"; return stream::exitInvalidStream;
        case Verdict::valid: break;
    }
    if (showReach && !written(reachLine(checked.reach) + "\n", "reach")) return stream::exitInputOutput;
    return stream::exitDone;
}

}  // namespace
}  // namespace validator

int main(int argc, char* argv[]) { return validator::run(argc, argv); }
