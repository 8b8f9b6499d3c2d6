// A test that cannot run here because a program, a package or a part of the
// system it needs is missing. On a developer's machine it is skipped, saying
// what is missing; under CI=true, where ./test.sh has installed everything a
// test needs, it fails instead, so that a missing install step is never
// hidden by a green run.
#pragma once

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace trelm::test {

inline bool InContinuousIntegration() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

} // namespace trelm::test

// Ends the test (or its SetUp): skipped, or failed under CI=true. `what`
// may be a stream expression ("needs " << tool).
#define QUARN_SKIP_MISSING(what)                                                                   \
    do {                                                                                           \
        if (::trelm::test::InContinuousIntegration()) {                                            \
            FAIL() << what << " (CI=true: ./test.sh installs what every test needs)";              \
        }                                                                                          \
        GTEST_SKIP() << what;                                                                      \
    } while (false)
