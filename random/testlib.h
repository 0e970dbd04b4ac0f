// The project's stand-in for testlib's random generator: see README.md in this folder.
#ifndef TESTLIB_STANDIN_H
#define TESTLIB_STANDIN_H

#include "random/fastRandom.h"

// Tells the generator that rnd.forEachDraw is there (a genuine testlib.h has no such call).
#define TESTLIB_STANDIN_FOR_EACH_DRAW 1

using fastRandom::random_t;
using fastRandom::rnd;

#endif
