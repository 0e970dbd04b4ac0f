// Suites that run once on each path of the fast random source. On a path the processor
// lacks, each test is skipped with the path's name, so that no path passes without running.
#ifndef EVERY_PATH_H
#define EVERY_PATH_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "random/fastRandom.h"

namespace fastRandom {
// The path's name in the test output.
inline void PrintTo(Path path, std::ostream* out) { *out << pathName(path); }
}  // namespace fastRandom

class EveryPath : public testing::TestWithParam<fastRandom::Path> {
protected:
    void SetUp() override {
        if (!fastRandom::forcePath(GetParam()))
            GTEST_SKIP() << "the " << fastRandom::pathName(GetParam()) << " path: this processor lacks it";
    }
};

inline std::string pathTestName(const testing::TestParamInfo<fastRandom::Path>& info) {
    return fastRandom::pathName(info.param);
}

#define INSTANTIATE_ON_EVERY_PATH(suite)                                                                          \
    INSTANTIATE_TEST_SUITE_P(                                                                                     \
        Path, suite, testing::Values(fastRandom::Path::portable, fastRandom::Path::avx2, fastRandom::Path::ifma), \
        pathTestName)

#endif
