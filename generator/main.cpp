// generator [commandBound poolBound [more words]]: writes one random command stream.
// Every argument feeds the seed; only the first two are read as bounds.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "generator/driver.h"
#include "stream/exitStatus.h"

int main(int argc, char* argv[]) {
    if (!readCommandLine(argc, argv)) {
        std::fputs(
            "generator: the second bound is missing\n"
            "usage: generator [commandBound poolBound [seed words...]]\n",
            stderr);
        return exitNoTest;
    }
    // The fail verdict ends the process inside a draw: what was written must still reach the sink,
    // there as after running out of memory.
    std::atexit(flushStream);
    try {
        writeTest();
    } catch (const std::bad_alloc&) {
        std::fputs("generator: out of memory\n", stderr);
        return exitOutOfMemory;
    }
    flushStream();
    return exitDone;
}
