// Literal build of the project's testlib stand-in: see ../README.md.
#ifndef TESTLIB_LITERAL_STANDIN_H
#define TESTLIB_LITERAL_STANDIN_H

#include "random/literalRandom.h"

using literalRandom::random_t;
using literalRandom::rnd;

#endif
