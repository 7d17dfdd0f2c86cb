#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "camera_film_trans/float_bits.h"

namespace testing_support {

// Compares two doubles by their bit patterns, printing both in hex float.
inline ::testing::AssertionResult sameBits(double expected, double actual) {
    if (filmtrans::bitsOf(expected) == filmtrans::bitsOf(actual)) {
        return ::testing::AssertionSuccess();
    }
    char buf[128];
    std::snprintf(buf, sizeof buf, "expected %a (%.17g), got %a (%.17g)", expected, expected,
                  actual, actual);
    return ::testing::AssertionFailure() << buf;
}

}  // namespace testing_support
