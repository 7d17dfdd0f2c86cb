// Plays a host that has its own operator new and loads, with dlopen, a
// library linked with the memory module as the plug-in is. The library's
// allocations must reach the library's operators and never the host's; the
// host's allocations must never reach the library's.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

#include "host_api/plugin_entry.h"
#include "tests/memory_host/memory_probe.h"
#include "tests/support/counting_allocator.h"

namespace {

// The fixture loads the probe library once for the suite and fetches its table of functions; the
// tests allocate through that table or directly in the host. They compare snapshots of three
// running counters, one for the host's allocations and two for the library's malloc and free, so
// only differences count. The last test also captures standard error, to match the failure report
// with the exception's text.
void escape(const void* p) {
    // Empty assembly that claims to read p and touch memory. Without it the compiler may drop a
    // new and delete pair whose result is unused, and the host's count would not move.
    asm volatile("" : : "g"(p) : "memory");
}

class MemoryHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RTLD_GLOBAL offers the library's exported symbols to later lookups, so an operator that
        // leaked out would not be hidden by the load mode.
        handle_ = ::dlopen(MEMORY_PROBE_PATH, RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(handle_, nullptr) << ::dlerror();
        // The cast must match getLibDesc's declaration in memory_probe.h; the compiler cannot
        // check what dlsym returns.
        auto* const entry =
            reinterpret_cast<const MemoryProbe* (*)()>(::dlsym(handle_, kGetLibDescSymbol));
        ASSERT_NE(entry, nullptr) << ::dlerror();
        probe_ = entry();
    }
    static void TearDownTestSuite() {
        if (handle_ != nullptr) {
            ::dlclose(handle_);
        }
        handle_ = nullptr;
        // The table lies inside the library, so the pointer is dead once the library is closed.
        probe_ = nullptr;
    }
    // A failed ASSERT in SetUpTestSuite ends only that function; this one keeps a test body from
    // calling through a null table.
    void SetUp() override { ASSERT_NE(probe_, nullptr); }

    struct Counts {
        std::size_t host;
        std::size_t libraryMallocs;
        std::size_t libraryFrees;
    };
    static Counts counts() {
        return {testing_support::allocationCount(), probe_->mallocCalls(), probe_->freeCalls()};
    }

    static void* handle_;
    static const MemoryProbe* probe_;
};

void* MemoryHost::handle_ = nullptr;
const MemoryProbe* MemoryHost::probe_ = nullptr;

TEST_F(MemoryHost, LibraryNewAndDeleteReachOnlyTheLibraryOperators) {
    // The snapshots are all taken before the first EXPECT, because a failing assertion builds its
    // message with host allocations.
    const Counts before = counts();
    void* const block = probe_->newBlock(100);
    const Counts allocated = counts();
    probe_->deleteBlock(block);
    const Counts released = counts();

    EXPECT_NE(block, nullptr);
    EXPECT_EQ(allocated.libraryMallocs, before.libraryMallocs + 1);
    EXPECT_EQ(released.libraryFrees, before.libraryFrees + 1);
    EXPECT_EQ(released.host, before.host) << "the library's new reached the host's operator new";
}

TEST_F(MemoryHost, LibraryAlignedObjectsAndContainersReachOnlyTheLibraryOperators) {
    const Counts before = counts();
    void* const object = probe_->newAligned();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(object) % 64, 0U);
    probe_->deleteAligned(object);
    const Counts afterObject = counts();
    // Only malloc and free are counted, so the aligned operators must go through them, once each.
    EXPECT_EQ(afterObject.libraryMallocs, before.libraryMallocs + 1);
    EXPECT_EQ(afterObject.libraryFrees, before.libraryFrees + 1);

    EXPECT_EQ(probe_->fillVector(1000), 1000U);
    const Counts afterVector = counts();
    // The vector grew several times; every block came from the library's
    // operator new and went back through its operator delete.
    EXPECT_GT(afterVector.libraryMallocs, afterObject.libraryMallocs + 1);
    // The vector dies inside fillVector, so its last block is already back. Growth by doubling
    // from 1 would take 11 blocks to hold 1000 elements, and 11 frees.
    EXPECT_EQ(afterVector.libraryMallocs - afterObject.libraryMallocs,
              afterVector.libraryFrees - afterObject.libraryFrees);
    EXPECT_EQ(afterVector.host, before.host);
}

TEST_F(MemoryHost, HostAllocationsNeverReachTheLibraryOperators) {
    const Counts before = counts();
    int* const single = new int(5);
    escape(single);
    delete single;
    char* const array = new char[300];
    escape(array);
    delete[] array;
    // A direct call is not a new-expression, so it needs no escape.
    void* const direct = ::operator new(64);
    ::operator delete(direct);
    const Counts after = counts();

    // One each for the int, the array and the direct call.
    EXPECT_EQ(after.host, before.host + 3);
    EXPECT_EQ(after.libraryMallocs, before.libraryMallocs);
    EXPECT_EQ(after.libraryFrees, before.libraryFrees);
}

TEST_F(MemoryHost, LibraryOperatorsLiveInTheLibraryAndDifferFromTheHosts) {
    const auto libraryOf = [](const void* address) {
        Dl_info info{};
        return ::dladdr(address, &info) != 0 && info.dli_fname != nullptr
                   ? std::string(info.dli_fname)
                   : std::string("?");
    };
    Dl_info probeInfo{};
    // The table is data of the library, so its address yields the library's path just as the
    // loader spells it for the operators below.
    ASSERT_NE(::dladdr(reinterpret_cast<const void*>(probe_), &probeInfo), 0);
    const std::string probeFile = probeInfo.dli_fname;

    // The pointer's type picks the plain overload among the operator new functions.
    void* (*const hostNew)(std::size_t) = &::operator new;
    EXPECT_NE(probe_->operatorNew, hostNew);
    EXPECT_EQ(libraryOf(reinterpret_cast<const void*>(probe_->operatorNew)), probeFile);
    EXPECT_EQ(libraryOf(reinterpret_cast<const void*>(probe_->operatorDelete)), probeFile);
    EXPECT_NE(libraryOf(reinterpret_cast<const void*>(hostNew)), probeFile);
}

// Sends standard error to a temporary file while it lives.
class CapturedStandardError {
public:
    // Members are initialised in declaration order, file_ before saved_. If either call fails,
    // standard error stays where it was.
    CapturedStandardError() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
        if (file_ != nullptr && saved_ >= 0) {
            ::dup2(::fileno(file_), STDERR_FILENO);
        }
    }
    ~CapturedStandardError() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    // A copy would restore and close the same descriptor and file twice.
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    std::string text() const {
        std::string all;
        if (file_ == nullptr) {
            return all;
        }
        // Descriptor 2 shares its offset with file_, so the writes left it at the end; without the
        // rewind nothing would be read.
        std::rewind(file_);
        char buffer[1024];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
            all.append(buffer, n);
        }
        return all;
    }

private:
    std::FILE* file_;
    int saved_;
};

TEST_F(MemoryHost, ExhaustedLibraryHeapReachesTheHostAsBadAllocWithTheSummary) {
    // No heap serves a request beyond the address space's half.
    const std::size_t impossible = std::numeric_limits<std::size_t>::max() / 2 + 1;
    const std::string size = std::to_string(impossible);

    std::string summary;
    std::string lines;
    const Counts before = counts();
    {
        // The scope restores standard error before the assertions, so their messages are not
        // swallowed by the temporary file.
        const CapturedStandardError captured;
        try {
            escape(probe_->newBlock(impossible));
            ADD_FAILURE() << "the library's operator new returned";
        } catch (const std::bad_alloc& e) {
            summary = e.what();
        }
        // Read here because the file is closed with the scope.
        lines = captured.text();
    }
    const Counts after = counts();

    unsigned long long heapTotal = 0;
    unsigned long long freeTotal = 0;
    // %*u is skipped and not counted, hence 2 for three numbers. sscanf does not check the text
    // after the last number; the full comparison below covers that and the requested size.
    ASSERT_EQ(std::sscanf(summary.c_str(),
                          "Memory allocation failure; %*u bytes requested; %llu bytes already in "
                          "heap; %llu bytes free heap space.",
                          &heapTotal, &freeTotal),
              2)
        << summary;
    EXPECT_EQ(summary, "Memory allocation failure; " + size + " bytes requested; " +
                           std::to_string(heapTotal) + " bytes already in heap; " +
                           std::to_string(freeTotal) + " bytes free heap space.");
    EXPECT_GE(heapTotal, freeTotal) << "the free bytes are part of the heap";

    // The stand-in walk delivers at most three entries, then _HEAPEND; it
    // finds glibc's heap empty (_HEAPEMPTY at once) under a sanitizer's
    // allocator.
    const auto linesFor = [&size](const char* status, const char* count) {
        return "[operator new] failed (size is " + size +
               ")\n"
               "[getFreeHeapMemory] Getting free heap memory.\n"
               "[getFreeHeapMemory] heapstatus=" +
               status +
               "\n"
               "[getFreeHeapMemory] Number of blocks visited: " +
               count + "\n";
    };
    // A sanitizer's allocator may say its own word on standard error first.
    const std::string ours = lines.substr(std::min(lines.find("[operator new]"), lines.size()));
    // If the marker is missing, ours is empty and this fails with the captured lines, where substr
    // from npos would have thrown.
    EXPECT_TRUE(ours == linesFor("-5", "1") || ours == linesFor("-5", "2") ||
                ours == linesFor("-5", "3") || ours == linesFor("-1", "0"))
        << lines;
    // The refused malloc is counted too. A retry, or an allocation by the library while it
    // reports, would raise the count further.
    EXPECT_EQ(after.libraryMallocs, before.libraryMallocs + 1);
}

}  // namespace
