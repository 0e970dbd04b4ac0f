// shapes NAME C B [SEED]: writes the command stream of one of the kit's shapes, with exactly C
// commands and a pool bound of B. Every argument feeds the seed.
// shapes --list: the shapes' names, one a line, for the tools.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

#include "shapes/driver.h"
#include "shapes/shapePlans.h"
#include "stream/exitStatus.h"
#include "stream/parseBound.h"
#include "stream/streamFormat.h"
#include "stream/streamWriter.h"
#include "testlib.h"

namespace shapes {
namespace {

void printUsage() {
    std::fputs("shapes: usage: shapes NAME C B [SEED], NAME one of", stderr);
    for (const ShapeName& entry : shapeNames) std::fprintf(stderr, " %s", entry.name);
    std::fputs(", C and B in 0..2147483647; or shapes --list\n", stderr);
}

// The names, one a line; false (with the message) when standard output refuses them.
bool listShapes() {
    for (const ShapeName& entry : shapeNames) std::printf("%s\n", entry.name);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::fputs("shapes: cannot write the list to standard output\n", stderr);
    return false;
}

int run(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0)
        return listShapes() ? stream::exitDone : stream::exitInputOutput;
    int commands = 0, poolBound = 0;
    Shape shape = argc == 4 || argc == 5 ? shapeNamed(argv[1]) : Shape::none;
    if (shape == Shape::none || !stream::parseBound(argv[2], commands) || !stream::parseBound(argv[3], poolBound)) {
        printUsage();
        return stream::exitUsage;
    }
    if (commands == 0) {
        std::fputs("shapes: a stream has at least 1 command, not 0\n", stderr);
        return stream::exitNoTest;
    }
    if (commands > 1 && poolBound == 0) {
        std::fprintf(stderr, "shapes: %d commands need a pool bound of at least 1; with 0 only \"%s 0\" fits\n",
                     commands, stream::reportWord);
        return stream::exitNoTest;
    }
    Plan plan = makePlan(shape, commands, poolBound);
    long long issued = valuesIssued(plan);
    if (issued > stream::maxValue) {
        std::fprintf(stderr, "shapes: %s %d %d %s %lld values, more than 1..%d holds\n", argv[1], commands, poolBound,
                     countsDrawn(plan) ? "may issue" : "issues", issued, stream::maxValue);
        return stream::exitNoTest;
    }
    rnd.setSeed(argc, argv);
    stream::StreamWriter writer(std::cout);
    bool outOfMemory = false;
    try {
        writeShape(writer, plan, issued);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (!flushStream(writer)) {
        std::fputs("shapes: cannot write the stream to standard output\n", stderr);
        return stream::exitInputOutput;
    }
    if (outOfMemory) {
        std::fputs("shapes: out of memory\n", stderr);
        return stream::exitOutOfMemory;
    }
    return stream::exitDone;
}

}  // namespace
}  // namespace shapes

int main(int argc, char* argv[]) { return shapes::run(argc, argv); }
