// The allocation-failure path of the plug-in's memory module on the real
// Windows C runtime (malloc, _heapwalk, _heapchk, _vsnprintf of msvcrt.dll)
// and the real OutputDebugStringA. The probe DLL carries the module exactly as
// the plug-in DLL does; this program is the host that loads it, asks it for
// more memory than any heap holds, and reads the debugger output.

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host_api/plugin_entry.h"
#include "tests/windows/allocation_probe.h"
#include "tests/windows/module_path.h"

namespace {

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the text's length
// (terminating zero included) and its address, and handles the exception
// itself; a vectored handler sees it first. The lines are kept in fixed
// storage, so capturing one allocates nothing while the module walks the heap.
class DebuggerOutputCapture {
public:
    DebuggerOutputCapture() {
        sActive = this;
        handler_ = AddVectoredExceptionHandler(1, &onException);
    }
    ~DebuggerOutputCapture() {
        RemoveVectoredExceptionHandler(handler_);
        sActive = nullptr;
    }
    DebuggerOutputCapture(const DebuggerOutputCapture&) = delete;
    DebuggerOutputCapture& operator=(const DebuggerOutputCapture&) = delete;

    bool installed() const { return handler_ != nullptr; }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        const int n = count_.load() < kMaxLines ? count_.load() : kMaxLines;
        for (int i = 0; i < n; ++i) {
            out.emplace_back(lines_[i]);
        }
        return out;
    }

    // Lines beyond the first kMaxLines are counted but not kept.
    int count() const { return count_.load(); }

private:
    static constexpr int kMaxLines = 16;
    static constexpr std::size_t kMaxLineBytes = 600;

    static LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
        const EXCEPTION_RECORD* record = info->ExceptionRecord;
        DebuggerOutputCapture* self = sActive;
        if (self != nullptr && record->ExceptionCode == DBG_PRINTEXCEPTION_C &&
            record->NumberParameters >= 2) {
            const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
            const int slot = self->count_.fetch_add(1);
            if (slot < kMaxLines && text != nullptr) {
                std::strncpy(self->lines_[slot], text, kMaxLineBytes - 1);
            }
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    static DebuggerOutputCapture* sActive;

    PVOID handler_ = nullptr;
    std::atomic<int> count_{0};
    char lines_[kMaxLines][kMaxLineBytes] = {};
};

DebuggerOutputCapture* DebuggerOutputCapture::sActive = nullptr;

// More than any heap of a 64-bit process can hold, so malloc yields null at
// once instead of reserving memory.
constexpr std::size_t kImpossibleRequest = std::size_t{1} << 62;

// Held while the request fails, so that the heap walk has a block of known
// size in use; small enough to live in the heap itself rather than in memory
// of its own.
constexpr std::size_t kHeldBlockBytes = 100 * 1024;

class AllocationFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring path = windows_tests::besideThisProgram(L"allocation_probe.dll");
        module_ = LoadLibraryW(path.c_str());
        ASSERT_NE(nullptr, module_)
            << "LoadLibraryW(allocation_probe.dll) failed, error " << GetLastError();
        using Entry = const AllocationProbe* (*)();
        const auto entry = reinterpret_cast<Entry>(
            reinterpret_cast<void*>(GetProcAddress(module_, kGetLibDescSymbol)));
        ASSERT_NE(nullptr, entry) << "allocation_probe.dll exports no getLibDesc";
        probe_ = entry();
        ASSERT_NE(nullptr, probe_);
    }

    void TearDown() override {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }

    HMODULE module_ = nullptr;
    const AllocationProbe* probe_ = nullptr;
};

TEST_F(AllocationFailureTest, SuccessfulAllocationWritesNothingToTheDebuggerOutput) {
    DebuggerOutputCapture capture;
    ASSERT_TRUE(capture.installed());
    void* block = probe_->allocate(64);
    ASSERT_NE(nullptr, block);
    std::memset(block, 0xA5, 64);
    probe_->release(block);
    EXPECT_EQ(0, capture.count());
}

TEST_F(AllocationFailureTest, CaptureSeesWhatOutputDebugStringASends) {
    // Guards the capture itself: without it the next test could not tell a
    // silent failure path from a capture that sees nothing.
    DebuggerOutputCapture capture;
    OutputDebugStringA("capture check\n");
    EXPECT_EQ(std::vector<std::string>{"capture check\n"}, capture.lines());
}

TEST_F(AllocationFailureTest, ImpossibleRequestReportsTheHeapInFourLinesAndRaisesItsSummary) {
    void* held = std::malloc(kHeldBlockBytes);
    ASSERT_NE(nullptr, held);
    std::memset(held, 0x5A, kHeldBlockBytes);

    std::string summary;
    bool caughtAsBadAlloc = false;
    bool caughtOtherwise = false;
    std::vector<std::string> lines;
    {
        DebuggerOutputCapture capture;
        ASSERT_TRUE(capture.installed());
        try {
            void* never = probe_->allocate(kImpossibleRequest);
            probe_->release(never);
        } catch (const std::bad_alloc& failure) {
            // The exception is the DLL's own type; it crosses into this
            // program's runtime and is still caught by its standard base.
            caughtAsBadAlloc = true;
            summary = failure.what();
        } catch (...) {
            caughtOtherwise = true;
        }
        lines = capture.lines();
    }
    std::free(held);

    ASSERT_TRUE(caughtAsBadAlloc) << (caughtOtherwise ? "raised something that is no std::bad_alloc"
                                                      : "raised nothing");

    const std::string requested = std::to_string(kImpossibleRequest);
    ASSERT_EQ(4U, lines.size());
    EXPECT_EQ("[operator new] failed (size is " + requested + ")\n", lines[0]);
    EXPECT_EQ("[getFreeHeapMemory] Getting free heap memory.\n", lines[1]);
    // A sound heap's walk runs to the heap's end.
    EXPECT_EQ("[getFreeHeapMemory] heapstatus=" + std::to_string(_HEAPEND) + "\n", lines[2]);
    unsigned long long blocks = 0;
    char after = '\0';
    ASSERT_EQ(2,
              std::sscanf(lines[3].c_str(), "[getFreeHeapMemory] Number of blocks visited: %llu%c",
                          &blocks, &after))
        << lines[3];
    EXPECT_EQ('\n', after);
    EXPECT_GE(blocks, 1U) << "the heap holds at least the block this test holds";

    unsigned long long inRequest = 0;
    unsigned long long inHeap = 0;
    unsigned long long freeInHeap = 0;
    ASSERT_EQ(3, std::sscanf(summary.c_str(),
                             "Memory allocation failure; %llu bytes requested; %llu bytes already "
                             "in heap; %llu bytes free heap space.",
                             &inRequest, &inHeap, &freeInHeap))
        << summary;
    // The whole text, so that a damage note or anything else behind it shows.
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "Memory allocation failure; %llu bytes requested; %llu bytes already in heap; "
                  "%llu bytes free heap space.",
                  inRequest, inHeap, freeInHeap);
    EXPECT_EQ(std::string(expected), summary) << "the heap check reported damage, or more text";
    EXPECT_EQ(static_cast<unsigned long long>(kImpossibleRequest), inRequest);
    EXPECT_GE(inHeap, kHeldBlockBytes) << "the heap total counts the block in use";
    EXPECT_LE(freeInHeap, inHeap);
}

}  // namespace
