// The memory module's operators and failure path, over the scripted platform
// of memory_fake_platform.cpp. malloc and free are wrapped, so a test can
// make one allocation fail and see what reached the heap.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "memory/heap_diagnostics.h"
#include "tests/memory_fake_platform.h"

// The sized release forms, which <new> declares only where the compiler
// itself emits sized deallocation (clang does not by default). The module
// defines them on every compiler; the tests call them on every compiler.
void operator delete(void* p, std::size_t size) noexcept;
void operator delete[](void* p, std::size_t size) noexcept;
void operator delete(void* p, std::size_t size, std::align_val_t alignment) noexcept;
void operator delete[](void* p, std::size_t size, std::align_val_t alignment) noexcept;

namespace {

using memory_fake::kFree;
using memory_fake::kHeapEnd;
using memory_fake::kUsed;
using memory_fake::WalkStep;
using memory_platform::kHeapOk;

// Serves both as the value at which the heap sums must stop and as the size asked of malloc when
// an aligned request has no room for its alignment.
constexpr std::size_t kSizeMax = std::numeric_limits<std::size_t>::max();
// Guards the cases whose sizes or sums need more than 32 bits; where std::size_t is narrower those
// numbers would wrap and the expected texts would be wrong.
constexpr bool k64Bit = sizeof(std::size_t) >= 8;

// Keeps the optimiser from dropping an allocation whose block is unused.
void escape(const void* p) {
    // The empty asm takes the pointer as input and claims to touch memory, so the compiler has to
    // assume the block is read and written here. Without it a matching new and delete may be
    // removed as a pair, and the recordings would come back empty.
    asm volatile("" : : "g"(p) : "memory");
}

// Hides a size from the optimiser, which would otherwise warn about requests
// that no heap can serve, the very requests these tests make.
std::size_t opaque(std::size_t size) {
    // The "+r" operand is both read and written, so the compiler must treat the value that comes
    // out as unknown although no instruction changes it.
    asm volatile("" : "+r"(size));
    return size;
}

// A null pointer the optimiser cannot see, so that a release of it reaches
// the operator instead of being folded away.
void* opaqueNull() {
    void* p = nullptr;
    asm volatile("" : "+r"(p));
    return p;
}

WalkStep used(std::size_t size) {
    return {kHeapOk, size, kUsed};
}
// A flag other than kFree lets a case show which values count as free: freeEntry(20, 2) must add
// 20 to the free total just as freeEntry(30) adds 30.
WalkStep freeEntry(std::size_t size, int useFlag = kFree) {
    return {kHeapOk, size, useFlag};
}
// The zeros are never delivered: the scripted walk copies size and flag into the record only for a
// step with kHeapOk.
WalkStep stop(int status) {
    return {status, 0, 0};
}

// The text for a sound heap. It ends at the full stop, without a line break; a test of a damaged
// heap appends kDamageNote to it.
std::string summaryOf(std::size_t requested, std::size_t heapTotal, std::size_t freeTotal) {
    return "Memory allocation failure; " + std::to_string(requested) + " bytes requested; " +
           std::to_string(heapTotal) + " bytes already in heap; " + std::to_string(freeTotal) +
           " bytes free heap space.";
}

// Starts with a space because it follows the full stop of the summary, and it brings the only line
// break the text has.
const char* const kDamageNote = " Heap is reported damaged.\n";

// The platform's script, counters and lines are globals, so each test clears them on both sides.
// The reset afterwards also disarms a malloc failure that was never used up, which would otherwise
// hit the next allocation anywhere in the process.
class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override { memory_fake::reset(); }
    void TearDown() override { memory_fake::reset(); }

    // Runs `allocate`, which must raise, and answers what() of the
    // std::bad_alloc it raised.
    static std::string failureOf(const std::function<void()>& allocate) {
        try {
            allocate();
        } catch (const std::bad_alloc& e) {
            // Catching by reference keeps the dynamic type, so the cast can tell an
            // AllocationFailure from a plain std::bad_alloc. The check is not fatal, and the text
            // is still returned for the caller to compare.
            EXPECT_NE(dynamic_cast<const AllocationFailure*>(&e), nullptr)
                << "raised a std::bad_alloc that is not an AllocationFailure";
            return e.what();
        }
        // Reached only when allocate() returned. The fatal gtest macros need a function returning
        // void, so this records the failure and answers an empty text.
        ADD_FAILURE() << "the allocation did not raise";
        return {};
    }

    // A failed plain operator new of `size` bytes.
    static std::string failedNew(std::size_t size) {
        return failureOf([size] {
            // Armed inside the lambda, directly before the request, because the next malloc of the
            // process uses the failure up, whoever makes it. If the operator should return after
            // all, the delete around it gives the block back.
            memory_fake::failNextMalloc();
            ::operator delete(::operator new(opaque(size)));
        });
    }
};

// --- success path -----------------------------------------------------------

struct PlainForm {
    const char* name;
    void* (*allocate)(std::size_t);
    // Takes the size in every form so that one function type fits the whole table; the unsized
    // releases ignore it.
    void (*release)(void*, std::size_t);
};

// Pairs each way to allocate with a release that fits it. The lambdas capture nothing, so they
// convert to plain function pointers, and each names its overload by an explicit operator call
// instead of leaving the choice to a new or delete expression.
constexpr PlainForm kPlainForms[] = {
    {"new, delete", [](std::size_t n) { return ::operator new(n); },
     [](void* p, std::size_t) { ::operator delete(p); }},
    {"new, sized delete", [](std::size_t n) { return ::operator new(n); },
     [](void* p, std::size_t n) { ::operator delete(p, n); }},
    {"new[], delete[]", [](std::size_t n) { return ::operator new[](n); },
     [](void* p, std::size_t) { ::operator delete[](p); }},
    {"new[], sized delete[]", [](std::size_t n) { return ::operator new[](n); },
     [](void* p, std::size_t n) { ::operator delete[](p, n); }},
    {"nothrow new, nothrow delete", [](std::size_t n) { return ::operator new(n, std::nothrow); },
     [](void* p, std::size_t) { ::operator delete(p, std::nothrow); }},
    {"nothrow new[], nothrow delete[]",
     [](std::size_t n) { return ::operator new[](n, std::nothrow); },
     [](void* p, std::size_t) { ::operator delete[](p, std::nothrow); }},
};

// The success path must cost nothing beyond the heap call itself: no debugger line, no heap walk
// and no heap check, since those belong to the failure path.
TEST_F(MemoryTest, EveryPlainFormIsOneMallocAndOneFreeAndWritesNothing) {
    constexpr std::size_t kSize = 24;
    for (const PlainForm& form : kPlainForms) {
        SCOPED_TRACE(form.name);
        // Reset for each form, otherwise lines or walks caused by one form would be blamed on the
        // next.
        memory_fake::reset();
        memory_fake::startRecordingHeapCalls();
        void* const p = form.allocate(kSize);
        escape(p);
        form.release(p, kSize);
        // Stopped before the first check, because the vectors and texts built by the checks
        // allocate too and would show up among the recorded calls.
        const memory_fake::HeapCalls calls = memory_fake::stopRecordingHeapCalls();

        EXPECT_NE(p, nullptr);
        EXPECT_EQ(calls.mallocSizes, std::vector<std::size_t>{kSize});
        // The caller gets exactly the address malloc gave, and free gets the same one, so a plain
        // block has nothing stored in front of it.
        EXPECT_EQ(calls.mallocResults, std::vector<void*>{p});
        EXPECT_EQ(calls.freed, std::vector<void*>{p});
        EXPECT_TRUE(memory_fake::debugLines().empty());
        EXPECT_TRUE(memory_fake::walkStarts().empty());
        EXPECT_EQ(memory_fake::heapCheckCalls(), 0);
    }
}

struct AlignedForm {
    const char* name;
    void* (*allocate)(std::size_t, std::align_val_t);
    void (*release)(void*, std::size_t, std::align_val_t);
};

constexpr AlignedForm kAlignedForms[] = {
    {"aligned new, aligned delete",
     [](std::size_t n, std::align_val_t a) { return ::operator new(n, a); },
     [](void* p, std::size_t, std::align_val_t a) { ::operator delete(p, a); }},
    {"aligned new, sized aligned delete",
     [](std::size_t n, std::align_val_t a) { return ::operator new(n, a); },
     [](void* p, std::size_t n, std::align_val_t a) { ::operator delete(p, n, a); }},
    {"aligned new[], aligned delete[]",
     [](std::size_t n, std::align_val_t a) { return ::operator new[](n, a); },
     [](void* p, std::size_t, std::align_val_t a) { ::operator delete[](p, a); }},
    {"aligned new[], sized aligned delete[]",
     [](std::size_t n, std::align_val_t a) { return ::operator new[](n, a); },
     [](void* p, std::size_t n, std::align_val_t a) { ::operator delete[](p, n, a); }},
    {"nothrow aligned new, nothrow aligned delete",
     [](std::size_t n, std::align_val_t a) { return ::operator new(n, a, std::nothrow); },
     [](void* p, std::size_t, std::align_val_t a) { ::operator delete(p, a, std::nothrow); }},
    {"nothrow aligned new[], nothrow aligned delete[]",
     [](std::size_t n, std::align_val_t a) { return ::operator new[](n, a, std::nothrow); },
     [](void* p, std::size_t, std::align_val_t a) { ::operator delete[](p, a, std::nothrow); }},
};

// An aligned block may start somewhere inside the malloc block, so this checks three things for
// each form and alignment: the address is a multiple of the alignment, the bytes lie within what
// malloc gave, and the release finds the way back to malloc's own address.
TEST_F(MemoryTest, EveryAlignedFormCarvesItsBlockFromOneMallocAndFreesThatBlock) {
    constexpr std::size_t kSize = 40;
    for (const AlignedForm& form : kAlignedForms) {
        // The range runs from alignments that malloc meets by itself, such as 1 and 8, up to 4096,
        // which it does not promise.
        for (const std::size_t alignment : {1, 8, 16, 64, 256, 4096}) {
            SCOPED_TRACE(std::string(form.name) + ", alignment " + std::to_string(alignment));
            memory_fake::reset();
            memory_fake::startRecordingHeapCalls();
            void* const p = form.allocate(kSize, std::align_val_t{alignment});
            std::memset(p, 0x5A, kSize);  // the whole block is usable
            form.release(p, kSize, std::align_val_t{alignment});
            const memory_fake::HeapCalls calls = memory_fake::stopRecordingHeapCalls();

            // Fatal, because element 0 of these lists is read below.
            ASSERT_EQ(calls.mallocSizes.size(), 1U);
            ASSERT_EQ(calls.freed.size(), 1U);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0U);
            const auto block = reinterpret_cast<std::uintptr_t>(calls.mallocResults[0]);
            const auto start = reinterpret_cast<std::uintptr_t>(p);
            // Both ends are checked. Were malloc to answer 4112 for alignment 64, the first
            // aligned address would be 4160 and the 40 bytes would end at 4200, so malloc must
            // have been asked for at least 88 bytes.
            EXPECT_GE(start, block);
            EXPECT_LE(start + kSize, block + calls.mallocSizes[0]);
            // Free accepts only an address that malloc returned. The aligned address may differ
            // from it, so each aligned delete has to recover the original from the pointer it is
            // given.
            EXPECT_EQ(calls.freed[0], calls.mallocResults[0]);
            EXPECT_TRUE(memory_fake::debugLines().empty());
        }
    }
}

struct Counted {
    ~Counted() { escape(this); }  // a destructor makes new[] store the count
    int value = 0;
};

// An alignment above the default one of operator new makes the new and delete expressions choose
// the overloads that take std::align_val_t.
struct alignas(128) OverAligned {
    unsigned char bytes[128];
};

// The other tests call the operators by name; this one uses ordinary expressions, where the
// compiler picks the overload, to show that each kind of object ends in one malloc and one free of
// the same block.
TEST_F(MemoryTest, NewAndDeleteExpressionsLandInTheModuleOperators) {
    memory_fake::startRecordingHeapCalls();
    int* const single = new int(7);
    // The standard lets a compiler leave out the allocation of a new expression, so the pointer
    // has to escape before the delete.
    escape(single);
    delete single;
    const memory_fake::HeapCalls singleCalls = memory_fake::stopRecordingHeapCalls();
    EXPECT_EQ(singleCalls.mallocSizes, std::vector<std::size_t>{sizeof(int)});
    EXPECT_EQ(singleCalls.freed, singleCalls.mallocResults);

    memory_fake::startRecordingHeapCalls();
    Counted* const array = new Counted[3];
    escape(array);
    delete[] array;
    const memory_fake::HeapCalls arrayCalls = memory_fake::stopRecordingHeapCalls();
    ASSERT_EQ(arrayCalls.mallocSizes.size(), 1U);
    // At least, not exactly: besides the three objects the block may hold the element count that
    // delete[] needs to run the destructors.
    EXPECT_GE(arrayCalls.mallocSizes[0], 3 * sizeof(Counted));
    EXPECT_EQ(arrayCalls.freed, arrayCalls.mallocResults);

    memory_fake::startRecordingHeapCalls();
    OverAligned* const wide = new OverAligned;
    escape(wide);
    // Taken before the delete, since the pointer's value must not be relied on once the object is
    // gone.
    const auto address = reinterpret_cast<std::uintptr_t>(wide);
    delete wide;
    const memory_fake::HeapCalls wideCalls = memory_fake::stopRecordingHeapCalls();
    EXPECT_EQ(address % alignof(OverAligned), 0U);
    ASSERT_EQ(wideCalls.mallocSizes.size(), 1U);
    EXPECT_EQ(wideCalls.freed, wideCalls.mallocResults);

    EXPECT_TRUE(memory_fake::debugLines().empty());
}

TEST_F(MemoryTest, DeletingNullOnlyHandsNullToFree) {
    // A constexpr local can be used by value in a lambda without being captured.
    constexpr std::align_val_t a{64};
    const std::function<void()> releases[] = {
        [] { ::operator delete(opaqueNull()); },
        [] { ::operator delete[](opaqueNull()); },
        [] { ::operator delete (opaqueNull(), std::size_t{8}); },
        [] { ::operator delete[](opaqueNull(), std::size_t{8}); },
        [] { ::operator delete(opaqueNull(), std::nothrow); },
        [] { ::operator delete[](opaqueNull(), std::nothrow); },
        [] { ::operator delete(opaqueNull(), a); },
        [] { ::operator delete[](opaqueNull(), a); },
        [] { ::operator delete (opaqueNull(), std::size_t{8}, a); },
        [] { ::operator delete[](opaqueNull(), std::size_t{8}, a); },
        [] { ::operator delete(opaqueNull(), a, std::nothrow); },
        [] { ::operator delete[](opaqueNull(), a, std::nothrow); },
    };
    int form = 0;
    for (const auto& release : releases) {
        SCOPED_TRACE("delete form " + std::to_string(form++));
        memory_fake::startRecordingHeapCalls();
        release();
        const memory_fake::HeapCalls calls = memory_fake::stopRecordingHeapCalls();
        EXPECT_TRUE(calls.mallocSizes.empty());
        // One entry, and it is null: the operators pass null on to free, which ignores it. The
        // aligned forms must therefore notice null before looking for the block behind the
        // pointer, as there is none.
        EXPECT_EQ(calls.freed, std::vector<void*>{nullptr});
        EXPECT_TRUE(memory_fake::debugLines().empty());
    }
}

// --- failure path -----------------------------------------------------------

TEST_F(MemoryTest, FailureWritesFourLinesInOrderAndNotTheSummary) {
    // Two entries are delivered and the third step ends the walk, so the count of visited blocks
    // is 2 and does not include the end.
    memory_fake::scriptHeapWalk({used(4700), freeEntry(300), stop(kHeapEnd)});
    failedNew(100);
    // The heap is walked twice, once for each total, yet only the walk for the free total writes
    // lines. The summary travels in the exception and must not appear here.
    EXPECT_EQ(memory_fake::debugLines(), (std::vector<std::string>{
                                             "[operator new] failed (size is 100)\n",
                                             "[getFreeHeapMemory] Getting free heap memory.\n",
                                             "[getFreeHeapMemory] heapstatus=-5\n",
                                             "[getFreeHeapMemory] Number of blocks visited: 2\n",
                                         }));
}

TEST_F(MemoryTest, SummaryGivesRequestHeapTotalAndFreeTotalAndNotesDamage) {
    // The heap total covers used and free entries alike: 4700 + 300 = 5000, of which 300 are free.
    const std::string summary =
        "Memory allocation failure; 100 bytes requested; 5000 bytes already "
        "in heap; 300 bytes free heap space.";
    // Only kHeapOk leaves the summary bare. Any other answer adds the note, zero and positive
    // values included.
    const struct {
        int heapCheck;
        std::string expected;
    } cases[] = {
        {kHeapOk, summary},          {-1, summary + kDamageNote}, {-3, summary + kDamageNote},
        {-4, summary + kDamageNote}, {0, summary + kDamageNote},  {1, summary + kDamageNote},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("heap check answers " + std::to_string(c.heapCheck));
        memory_fake::reset();
        memory_fake::scriptHeapWalk({used(4700), freeEntry(300), stop(kHeapEnd)});
        memory_fake::scriptHeapCheck(c.heapCheck);
        EXPECT_EQ(failedNew(100), c.expected);
        // The check runs once per failure, and its result changes only the summary: the debugger
        // still gets four lines, with no word about damage.
        EXPECT_EQ(memory_fake::heapCheckCalls(), 1);
        EXPECT_EQ(memory_fake::debugLines().size(), 4U);
    }
}

// Each case is run twice, first through getFreeHeapMemory alone and then through a failing
// operator new, so that the free total, the heap total and the written lines are all held to the
// same walk.
TEST_F(MemoryTest, HeapFiguresFollowTheWalkUntilItsFirstOtherStatus) {
    struct Case {
        const char* name;
        std::vector<WalkStep> walk;
        std::size_t heapTotal;
        std::size_t freeTotal;
        // The status that ended the walk, printed as it is, even when it has no known meaning.
        int status;
        // Counts the entries delivered with kHeapOk before that status.
        std::size_t visited;
    };
    // In the flag case all five entries give 100 + 30 + 20 + 5 + 7 = 162, and those whose flag is
    // not 1 give 30 + 20 + 5 = 55. In the case of the largest size, adding 5 to kSizeMax - 2 would
    // wrap round to 2, so the sum has to stay at kSizeMax. Steps placed after a stop must add
    // nothing.
    std::vector<Case> cases = {
        {"first step: empty heap", {stop(-1)}, 0, 0, -1, 0},
        {"first step: damaged node", {stop(-4), used(10)}, 0, 0, -4, 0},
        {"first step: unknown status", {stop(7), used(10)}, 0, 0, 7, 0},
        {"first step: zero", {stop(0), used(10)}, 0, 0, 0, 0},
        {"free is every flag but 1",
         {used(100), freeEntry(30), freeEntry(20, 2), freeEntry(5, -1), used(7), stop(kHeapEnd)},
         162,
         55,
         kHeapEnd,
         5},
        {"only used entries", {used(64), used(36), stop(kHeapEnd)}, 100, 0, kHeapEnd, 2},
        {"damage mid-walk", {used(100), freeEntry(50), stop(-6), freeEntry(1000)}, 150, 50, -6, 2},
        {"entry of zero bytes counts as a block",
         {freeEntry(0), stop(kHeapEnd)},
         0,
         0,
         kHeapEnd,
         1},
        {"sums stop at the largest size",
         {used(kSizeMax), freeEntry(kSizeMax - 2), freeEntry(5), stop(kHeapEnd)},
         kSizeMax,
         kSizeMax,
         kHeapEnd,
         3},
    };
    if (k64Bit) {
        // The heap total is 9663676416 and the free total 6442450944. Cut to 32 bits they would
        // read 1073741824 and 2147483648, so a narrow sum or a narrow print shows at once.
        const std::size_t threeGiB = std::size_t{3} << 30;
        cases.push_back({"sums beyond 32 bits",
                         {used(threeGiB), freeEntry(threeGiB), freeEntry(threeGiB), stop(kHeapEnd)},
                         3 * threeGiB,
                         2 * threeGiB,
                         kHeapEnd,
                         3});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> walkLines = {
            "[getFreeHeapMemory] Getting free heap memory.\n",
            "[getFreeHeapMemory] heapstatus=" + std::to_string(c.status) + "\n",
            "[getFreeHeapMemory] Number of blocks visited: " + std::to_string(c.visited) + "\n",
        };

        memory_fake::reset();
        memory_fake::scriptHeapWalk(c.walk);
        EXPECT_EQ(getFreeHeapMemory(), c.freeTotal);
        EXPECT_EQ(memory_fake::debugLines(), walkLines);

        // Clears the lines of the direct call, which would otherwise stand in front of those of
        // the failing new.
        memory_fake::reset();
        memory_fake::scriptHeapWalk(c.walk);
        EXPECT_EQ(failedNew(100), summaryOf(100, c.heapTotal, c.freeTotal));
        std::vector<std::string> failureLines = {"[operator new] failed (size is 100)\n"};
        // A failing new writes its own line first and then the same three lines as a direct call,
        // so the expected list is the one built on the other.
        failureLines.insert(failureLines.end(), walkLines.begin(), walkLines.end());
        EXPECT_EQ(memory_fake::debugLines(), failureLines);
    }
}

TEST_F(MemoryTest, EachWalkStartsFromAClearedRecord) {
    memory_fake::scriptHeapWalk({used(10), freeEntry(20), stop(kHeapEnd)});
    failedNew(100);
    const std::vector<memory_platform::HeapEntry> starts = memory_fake::walkStarts();
    // The platform notes a start only when the record's position is null. A record left over from
    // the first walk would still point at the second step, so the next call would go straight to
    // the stop: one start instead of two, and a free total of 0 instead of 20.
    ASSERT_EQ(starts.size(), 2U) << "the heap total and the free total each walk once";
    for (const memory_platform::HeapEntry& start : starts) {
        EXPECT_EQ(start.position, nullptr);
        EXPECT_EQ(start.size, 0U);
        EXPECT_EQ(start.useFlag, 0);
    }
}

TEST_F(MemoryTest, RequestedSizeIsPrintedAtFullWidth) {
    // 2147483648 and 4294967295 turn negative when printed as signed 32-bit numbers, and zero must
    // be reported like any other size.
    std::vector<std::size_t> sizes = {0, 1, 100, 2147483648U, 4294967295U};
    if (k64Bit) {
        sizes.push_back(std::size_t{5} << 30);  // 5368709120, 1 GiB if cut to 32 bits
        sizes.push_back(kSizeMax);
    }
    for (const std::size_t size : sizes) {
        SCOPED_TRACE("request of " + std::to_string(size) + " bytes");
        memory_fake::reset();
        // After the reset the walk ends on its first call, so both totals are 0 and only the
        // requested size varies.
        EXPECT_EQ(failedNew(size), summaryOf(size, 0, 0));
        const std::vector<std::string> lines = memory_fake::debugLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "[operator new] failed (size is " + std::to_string(size) + ")\n");
    }
}

// The aligned forms ask malloc for more than the caller wanted, and the report must name that
// larger figure. The test reads it from the recording, so it does not depend on how the extra room
// is worked out.
TEST_F(MemoryTest, FailureOfEveryRaisingFormReportsTheSizeAskedOfMalloc) {
    const struct {
        const char* name;
        void* (*allocate)();
    } forms[] = {
        {"new", [] { return ::operator new(100); }},
        {"new[]", [] { return ::operator new[](100); }},
        {"aligned new", [] { return ::operator new (100, std::align_val_t{64}); }},
        {"aligned new[]", [] { return ::operator new[](100, std::align_val_t{64}); }},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        memory_fake::reset();
        memory_fake::scriptHeapWalk({used(4700), freeEntry(300), stop(kHeapEnd)});
        memory_fake::startRecordingHeapCalls();
        // The recording is already running here, so it may hold other allocations besides the
        // request, such as those made for the exception or the texts. The failed one is found
        // below by its null result.
        const std::string summary = failureOf([&form] {
            memory_fake::failNextMalloc();
            escape(form.allocate());
        });
        const memory_fake::HeapCalls calls = memory_fake::stopRecordingHeapCalls();

        const auto failed =
            std::find(calls.mallocResults.begin(), calls.mallocResults.end(), nullptr);
        ASSERT_NE(failed, calls.mallocResults.end()) << "no malloc yielded null";
        // Size and result are stored by the same malloc call, so equal positions belong together.
        const std::size_t asked =
            calls.mallocSizes[static_cast<std::size_t>(failed - calls.mallocResults.begin())];
        EXPECT_GE(asked, 100U);
        EXPECT_EQ(summary, summaryOf(asked, 5000, 300));
        const std::vector<std::string> lines = memory_fake::debugLines();
        ASSERT_EQ(lines.size(), 4U);
        EXPECT_EQ(lines[0], "[operator new] failed (size is " + std::to_string(asked) + ")\n");
    }
}

TEST_F(MemoryTest, AlignedRequestTooLargeToExpressFailsInsteadOfWrapping) {
    // No malloc is made to fail: the block that would make room for the
    // alignment cannot be expressed, so the request is for SIZE_MAX bytes.
    EXPECT_EQ(failureOf([] {
                  // Adding 64 to kSizeMax - 8 would wrap to 55, and a malloc of that size would
                  // succeed with a block far too small. Asking for kSizeMax instead makes malloc
                  // itself refuse.
                  constexpr std::align_val_t a{64};
                  ::operator delete(::operator new(opaque(kSizeMax - 8), a), a);
              }),
              summaryOf(kSizeMax, 0, 0));
    EXPECT_EQ(failureOf([] {
                  // Here the request already is the largest size, so any extra room at all would
                  // overflow it.
                  constexpr std::align_val_t a{4096};
                  ::operator delete[](::operator new[](opaque(kSizeMax), a), a);
              }),
              summaryOf(kSizeMax, 0, 0));
}

// No exception carries the summary out of these forms, yet the heap is still walked and checked
// and the same four lines are written before null is answered.
TEST_F(MemoryTest, NothrowFormsAnswerNullAfterReportingTheHeap) {
    const struct {
        const char* name;
        void* (*allocate)();
    } forms[] = {
        {"nothrow new", [] { return ::operator new(100, std::nothrow); }},
        {"nothrow new[]", [] { return ::operator new[](100, std::nothrow); }},
        {"nothrow aligned new",
         [] { return ::operator new (100, std::align_val_t{64}, std::nothrow); }},
        {"nothrow aligned new[]",
         [] { return ::operator new[](100, std::align_val_t{64}, std::nothrow); }},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        memory_fake::reset();
        memory_fake::failNextMalloc();
        void* const p = form.allocate();
        EXPECT_EQ(p, nullptr);
        const std::vector<std::string> lines = memory_fake::debugLines();
        ASSERT_EQ(lines.size(), 4U);
        // A search that may match only at position 0 tests for a prefix. The number after it is
        // left open because the aligned forms ask malloc for more than 100 bytes.
        EXPECT_EQ(lines[0].rfind("[operator new] failed (size is ", 0), 0U);
        EXPECT_EQ(memory_fake::heapCheckCalls(), 1);
    }
}

TEST(AllocationFailure, KeepsItsOwnCopyOfTheSummaryCutToTheBuffer) {
    // Holds kSummaryBufferSize + 99 characters and the closing zero, well past what the exception
    // can keep.
    char text[kSummaryBufferSize + 100];
    std::memset(text, 'a', sizeof text - 1);
    text[sizeof text - 1] = '\0';
    const AllocationFailure failure(text);
    // Overwriting the source after construction shows whether what() reads a copy: a kept pointer
    // would now yield the letter b.
    std::memset(text, 'b', sizeof text - 1);
    // One character less than the buffer, whose last byte holds the closing zero.
    EXPECT_EQ(std::string(failure.what()), std::string(kSummaryBufferSize - 1, 'a'));

    const AllocationFailure shortText("short");
    EXPECT_STREQ(shortText.what(), "short");
}

// --- text routines ----------------------------------------------------------

TEST(FormatToBuffer, ReturnsLengthOrMinusOneAndStaysWithinSize) {
    // Extra bytes behind the largest size used, so that a write past the given size lands in the
    // buffer and can be seen.
    constexpr int kPadding = 8;
    const struct {
        int size;
        const char* text;
        // A text that was cut gives -1 although the buffer then holds a valid, terminated
        // beginning of it. A size of zero or less gives 0 and writes nothing.
        int expectedResult;
        const char* expectedContents;  // null: the buffer is untouched
    } cases[] = {
        {0, "abc", 0, nullptr},
        {-5, "abc", 0, nullptr},
        {-1, "", 0, nullptr},
        {8, "abcdefg", 7, "abcdefg"},         // size - 1 characters: fits
        {8, "abcdefgh", -1, "abcdefg"},       // size characters: the zero does not fit
        {8, "abcdefghijklm", -1, "abcdefg"},  // longer
        {8, "", 0, ""},
        {1, "", 0, ""},
        {1, "a", -1, ""},
        {2, "a", 1, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", text \"" + c.text + "\"");
        char buffer[16 + kPadding];
        // No text in the table contains this character, so a byte that still holds it was not
        // written.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(formatToBuffer(buffer, c.size, "%s", c.text), c.expectedResult);
        std::size_t untouchedFrom = 0;
        if (c.expectedContents != nullptr) {
            EXPECT_STREQ(buffer, c.expectedContents);
            // Bytes within the size may hold anything after the closing zero; those from the size
            // onwards must be untouched. Where no contents are expected the check starts at 0 and
            // covers the whole buffer.
            untouchedFrom = static_cast<std::size_t>(c.size);
        }
        for (std::size_t i = untouchedFrom; i < sizeof buffer; ++i) {
            ASSERT_EQ(buffer[i], '#') << "byte " << i << " was written";
        }
    }
}

TEST(FormatToBuffer, FormatsArgumentsByPrintfRules) {
    char buffer[32];
    // The length counts each piece and the three slashes: 2 + 1 + 1 + 10 + 3 = 17. The last number
    // needs more than 32 bits, so an argument read at the wrong width would show.
    EXPECT_EQ(formatToBuffer(buffer, sizeof buffer, "%i/%u/%s/%llu", -3, 7U, "x", 5368709120ULL),
              17);
    EXPECT_STREQ(buffer, "-3/7/x/5368709120");
}

// Gives these tests a suite name of their own while keeping the resets of MemoryTest.
class DebugPrint : public MemoryTest {};

TEST_F(DebugPrint, SendsTheFirst511CharactersInOneText) {
    // 510, 511 and 512 surround the limit; 511 characters and the closing zero make 512 bytes.
    for (const std::size_t length : {0, 1, 510, 511, 512, 600, 2000}) {
        SCOPED_TRACE("text of " + std::to_string(length) + " characters");
        memory_fake::reset();
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            // The letters change from one position to the next, so a text that starts or ends in
            // the wrong place differs from the expected one.
            text += static_cast<char>('a' + i % 26);
        }
        debugPrint("%s", text.c_str());
        const std::vector<std::string> lines = memory_fake::debugLines();
        // A long text is cut, not split: the rest is dropped and never follows as a second output.
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_EQ(lines[0], text.substr(0, 511));
    }
}

TEST_F(DebugPrint, FormatsArgumentsAndAddsNoLineBreak) {
    // The missing line break must stay missing, and the next call must arrive as a separate text.
    debugPrint("[test] %s=%i", "status", -2);
    debugPrint("%u blocks\n", 3U);
    EXPECT_EQ(memory_fake::debugLines(),
              (std::vector<std::string>{"[test] status=-2", "3 blocks\n"}));
}

}  // namespace
