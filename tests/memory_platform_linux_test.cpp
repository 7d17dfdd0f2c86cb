// The memory module's Linux platform layer on its own: the stand-in heap walk
// and heap check over glibc's figures, the bounded formatter and the one-write
// debugger output.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "memory/memory_platform.h"

namespace {

using memory_platform::HeapEntry;
using memory_platform::kHeapOk;

constexpr int kHeapEnd = -5;

// The stand-in reads glibc's own accounting; under a sanitizer's allocator
// glibc serves nothing and its figures are all zero.
bool glibcServesTheHeap() {
    return mallinfo2().arena != 0;
}

struct Step {
    int status;
    std::size_t size;
    int useFlag;
};

TEST(LinuxHeapWalk, DeliversInUseFreeAndMappedBytesOfGlibcThenEnds) {
    if (!glibcServesTheHeap()) {
        GTEST_SKIP() << "glibc's malloc does not serve this process";
    }
    // A block beyond glibc's mmap threshold makes the mapped entry non-empty.
    std::unique_ptr<void, void (*)(void*)> mapped(std::malloc(std::size_t{4} << 20), std::free);
    ASSERT_NE(mapped, nullptr);

    // Nothing between the snapshot and the end of the walk allocates.
    const struct mallinfo2 info = mallinfo2();
    std::array<Step, 6> steps{};
    std::size_t taken = 0;
    HeapEntry entry{nullptr, 0, 0};
    while (taken < steps.size()) {
        const int status = memory_platform::heapWalk(entry);
        steps[taken++] = {status, entry.size, entry.useFlag};
        if (status != kHeapOk) {
            break;
        }
    }
    const int again = memory_platform::heapWalk(entry);
    mapped.reset();

    ASSERT_GT(info.uordblks, 0U);
    ASSERT_GT(info.fordblks, 0U);
    ASSERT_GE(info.hblkhd, std::size_t{4} << 20);
    ASSERT_EQ(taken, 4U);
    EXPECT_EQ(steps[0].status, kHeapOk);
    EXPECT_EQ(steps[0].size, info.uordblks);
    EXPECT_EQ(steps[0].useFlag, memory_platform::kEntryInUse);
    EXPECT_EQ(steps[1].status, kHeapOk);
    EXPECT_EQ(steps[1].size, info.fordblks);
    EXPECT_NE(steps[1].useFlag, memory_platform::kEntryInUse);
    EXPECT_EQ(steps[2].status, kHeapOk);
    EXPECT_EQ(steps[2].size, info.hblkhd);
    EXPECT_EQ(steps[2].useFlag, memory_platform::kEntryInUse);
    EXPECT_EQ(steps[3].status, kHeapEnd);
    EXPECT_EQ(again, kHeapEnd) << "a walk that has ended stays ended";
}

TEST(LinuxHeapWalk, FreshRecordStartsAgainFromTheFirstEntry) {
    if (!glibcServesTheHeap()) {
        GTEST_SKIP() << "glibc's malloc does not serve this process";
    }
    HeapEntry first{nullptr, 0, 0};
    ASSERT_EQ(memory_platform::heapWalk(first), kHeapOk);
    HeapEntry second{nullptr, 0, 0};
    ASSERT_EQ(memory_platform::heapWalk(second), kHeapOk);
    EXPECT_EQ(first.position, second.position);
    EXPECT_EQ(second.useFlag, memory_platform::kEntryInUse);
}

TEST(LinuxHeapCheck, FindsTheHeapOfAHealthyProcessSound) {
    void* const blocks[] = {std::malloc(16), std::malloc(4096), std::malloc(std::size_t{1} << 20)};
    std::free(blocks[1]);
    EXPECT_EQ(memory_platform::heapCheck(), kHeapOk);
    std::free(blocks[0]);
    std::free(blocks[2]);
}

// Points standard error at one end of a datagram socket pair for the test's
// lifetime: every write arrives as one datagram, so the test sees how many
// writes a line took.
class StandardErrorCapture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, sockets_), 0);
        saved_ = ::dup(STDERR_FILENO);
        ASSERT_GE(saved_, 0);
        ASSERT_EQ(::dup2(sockets_[0], STDERR_FILENO), STDERR_FILENO);
    }
    void TearDown() override {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        ::close(sockets_[0]);
        ::close(sockets_[1]);
    }

    // Takes the next datagram into `text`; false when none is waiting.
    bool nextWrite(std::string& text) {
        char buffer[4096];
        const ssize_t n = ::recv(sockets_[1], buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
            return false;
        }
        text.assign(buffer, static_cast<std::size_t>(n));
        return true;
    }

private:
    int sockets_[2] = {-1, -1};
    int saved_ = -1;
};

TEST_F(StandardErrorCapture, DebuggerOutputWritesEachLineToStandardErrorInOneWrite) {
    const std::string longLine = std::string(510, 'x') + "\n";
    memory_platform::debuggerOutput("[operator new] failed (size is 100)\n");
    memory_platform::debuggerOutput(longLine.c_str());
    memory_platform::debuggerOutput("");

    std::string text;
    ASSERT_TRUE(nextWrite(text));
    EXPECT_EQ(text, "[operator new] failed (size is 100)\n");
    ASSERT_TRUE(nextWrite(text));
    EXPECT_EQ(text, longLine);
    if (nextWrite(text)) {
        EXPECT_EQ(text, "") << "an empty text is at most one empty write";
    }
    EXPECT_FALSE(nextWrite(text)) << "more writes than lines";
}

}  // namespace
