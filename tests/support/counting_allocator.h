#pragma once

#include <atomic>
#include <cstddef>

namespace testing_support {

// Counts the global allocations of the test binary that links
// counting_allocator.cpp, which replaces its operator new.
std::size_t allocationCount();

}  // namespace testing_support
