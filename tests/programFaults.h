// A table of ways to start a program on a faulty input (a folder, no input, tokens too large to
// hold), with what it must answer; the solver's and the validator's suites each keep their table.
#ifndef PROGRAM_FAULTS_H
#define PROGRAM_FAULTS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/runProgram.h"

struct ProgramFaultCase {
    const char* name;
    std::string shell;  // how sh runs the program ("$0"), with the input of `stream`
    std::string stream;
    long addressSpaceLimit;
    int status;
    std::string out, err;
};

// 40 MB: a token that a 32 MB address-space limit cannot hold whole.
inline const std::string hugeToken(40 << 20, '7');

inline void expectProgramFaults(const std::string& program, const std::vector<ProgramFaultCase>& cases) {
    for (const ProgramFaultCase& c : cases) {
        ProgramRun run = runProgram("/bin/sh", {"-c", c.shell, program}, {c.stream, "", c.addressSpaceLimit});
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
}

#endif
