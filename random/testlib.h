// The project's stand-in for testlib's random generator: see README.md in this folder.
#ifndef TESTLIB_STANDIN_H
#define TESTLIB_STANDIN_H

#include "fastRandom.h"

using fastRandom::random_t;
using fastRandom::rnd;

#endif
