// The library's fail verdict: one line on standard error, exit status 3.
// exit() flushes what standard output holds, so a stream cut short keeps its start.
#ifndef FAIL_VERDICT_H
#define FAIL_VERDICT_H

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void failVerdict(const char* message) {
    std::fprintf(stderr, "FAIL %s\n", message);
    std::exit(3);
}

#endif
