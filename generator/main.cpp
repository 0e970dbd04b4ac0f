// generator [commandBound poolBound [more words]]: writes one random command stream.
// Every argument feeds the seed; only the first two are read as bounds.
#include <cstdio>
#include <iostream>
#include <new>

#include "generator/driver.h"
#include "stream/exitStatus.h"
#include "stream/streamWriter.h"
#include "testlib.h"

namespace generator {
namespace {

const char usage[] =
    "generator: the second bound is missing\n"
    "usage: generator [commandBound poolBound [seed words...]]\n";
const char writeFailure[] = "generator: cannot write the stream to standard output\n";

// The stream as far as it goes reaches standard output; a stream cut short says why. Where
// standard output refuses the stream, that is told last, and its status wins.
int finish(Generator& g, const Outcome& outcome) {
    int status = stream::exitDone;
    switch (outcome.stop) {
        case Stop::none: break;
        case Stop::emptyDraw:
            if (!flushStream(g.writer)) break;
            // The library's fail verdict: its message, its status 3, the end of the process.
            rnd.next(outcome.lo, outcome.hi);
            return stream::exitNoTest;
        case Stop::valuesRunOut:
            std::fprintf(stderr, "generator: the stream needs more values than 1..%d holds\n", g.values.valueBound);
            status = stream::exitNoTest;
            break;
        case Stop::outOfMemory:
            std::fputs("generator: out of memory\n", stderr);
            status = stream::exitOutOfMemory;
            break;
        case Stop::unwritable: break;
    }
    if (!flushStream(g.writer)) {
        std::fputs(writeFailure, stderr);
        return stream::exitInputOutput;
    }
    return status;
}

int run(int argc, char* argv[]) {
    Generator g(std::cout);
    if (!readCommandLine(argc, argv, g.bounds)) {
        std::fputs(usage, stderr);
        return stream::exitNoTest;
    }
    Outcome outcome;
    try {
        outcome = writeTest(g);
    } catch (const std::bad_alloc&) {  // the pool or the issued values: only very long runs get here
        outcome = {Stop::outOfMemory};
    }
    return finish(g, outcome);
}

}  // namespace
}  // namespace generator

int main(int argc, char* argv[]) { return generator::run(argc, argv); }
