// The memory module's Windows platform layer on its own: the C runtime's heap
// walk and heap check, and its bounded formatter with the conversions the
// failure path uses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "memory/memory_platform.h"

namespace {

using memory_platform::HeapEntry;
using memory_platform::kHeapOk;

TEST(WindowsHeapWalk, DeliversEntriesUntilAnotherStatusAndStartsAgainFromNull) {
    std::unique_ptr<void, void (*)(void*)> block(std::malloc(1000), std::free);
    ASSERT_NE(block, nullptr);

    HeapEntry entry{nullptr, 0, 0};
    std::size_t delivered = 0;
    std::size_t total = 0;
    int status = 0;
    while ((status = memory_platform::heapWalk(entry)) == kHeapOk && delivered < 1000000) {
        ++delivered;
        total += entry.size;
        EXPECT_NE(entry.position, nullptr);
    }
    EXPECT_NE(status, kHeapOk) << "the walk did not end";
    EXPECT_GT(delivered, 0U) << "status " << status;
    EXPECT_GE(total, 1000U) << "the live block is part of the heap";

    HeapEntry again{nullptr, 0, 0};
    ASSERT_EQ(memory_platform::heapWalk(again), kHeapOk);
}

TEST(WindowsHeapCheck, FindsTheHeapOfAHealthyProcessSound) {
    EXPECT_EQ(memory_platform::heapCheck(), kHeapOk);
}

}  // namespace
