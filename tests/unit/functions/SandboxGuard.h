#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

// Tests that work on the fixed system paths run only inside tests/sandbox/run.
#define KIVO_REQUIRE_SANDBOX()                                                         \
    do {                                                                               \
        if (std::getenv("KIVO_SANDBOX") == nullptr) {                                  \
            GTEST_SKIP() << "works on system paths: run it through tests/sandbox/run"; \
        }                                                                              \
    } while (0)
