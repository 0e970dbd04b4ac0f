// generator [commandBound poolBound [more words]]: writes one random command stream.
// Every argument feeds the seed; only the first two are read as bounds.
#include <cstdio>
#include <cstdlib>

#include "driver.h"

int main(int argc, char* argv[]) {
    if (argc == 2) {
        std::fputs("generator: the second bound is missing\n"
                   "usage: generator [commandBound poolBound [seed words...]]\n",
                   stderr);
        return 3;
    }
    rnd.setSeed(argc, argv);
    if (argc >= 3) {
        commandBound = decimalValue(argv[1]);
        poolBound = decimalValue(argv[2]);
    }
    // The fail verdict ends the process inside a draw: what was written must still reach the sink.
    std::atexit(flushStream);
    writeTest();
    flushStream();
    return 0;
}
