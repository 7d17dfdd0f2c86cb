// The plug-in's allocation failure as a renderer built with Microsoft's
// compiler meets it: the host takes every byte of the C runtime's heap, which
// the plug-in shares with it, and asks for an instance. The plug-in's
// operator new then finds malloc empty, reports the heap on the debugger
// output, and raises its exception, which must arrive here as std::bad_alloc
// with the one-line summary.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <psapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "host_api/plugin.h"
#include "host_api/zolmi_parameters.h"
#include "tests/msabi/harness.h"

namespace msabi {

namespace {

// Every block taken from the heap; kept outside the heap, so that holding
// the blocks writes into none of them (large ones then stay untouched
// address space).
constexpr size_t kMaxBlocks = size_t{1} << 17;
void* gBlocks[kMaxBlocks];
size_t gBlockCount = 0;

// At most this much is taken. Under Wine every byte of address space that a
// process holds costs a byte of Wine's own page table per page, in real
// memory, so the harness runs under an address-space limit (scripts/
// msabi-tests: prlimit --as) and the heap runs dry long before this; without
// a limit the check fails instead of taking the machine's memory.
constexpr size_t kMaxTaken = size_t{64} << 30;
size_t gTaken = 0;

// Takes blocks of halving sizes, from a terabyte down to 16 bytes, each size
// until malloc refuses it. Answers whether malloc refused the smallest size,
// false when the block table or kMaxTaken filled first.
bool exhaustHeap() {
    bool refused = false;
    for (size_t size = size_t{1} << 40; size >= 16; size /= 2) {
        refused = false;
        while (!refused && size <= kMaxTaken - gTaken) {
            if (gBlockCount == kMaxBlocks) {
                return false;
            }
            void* const block = malloc(size);
            refused = block == nullptr;
            if (!refused) {
                gBlocks[gBlockCount++] = block;
                gTaken += size;
            }
        }
    }
    return refused;
}

void releaseHeap() {
    while (gBlockCount > 0) {
        free(gBlocks[--gBlockCount]);
    }
    gTaken = 0;
}

// The debugger output while the heap is exhausted: OutputDebugStringA raises
// DBG_PRINTEXCEPTION_C with the text's length and address and handles it
// itself; a vectored handler sees it first. Fixed storage, no allocation.
constexpr int kMaxLines = 8;
constexpr size_t kMaxLineBytes = 600;
char gLines[kMaxLines][kMaxLineBytes];
int gLineCount = 0;

LONG CALLBACK captureDebuggerOutput(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
        const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
        if (gLineCount < kMaxLines && text != nullptr) {
            strncpy(gLines[gLineCount], text, kMaxLineBytes - 1);
        }
        ++gLineCount;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

bool startsWith(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Set by the destructor of an object on the stack between the throw and
// the handler: unwinding must destroy it.
bool gUnwound = false;
struct UnwindWitness {
    UnwindWitness() = default;
    UnwindWitness(const UnwindWitness&) = delete;
    UnwindWitness& operator=(const UnwindWitness&) = delete;
    ~UnwindWitness() { gUnwound = true; }
};

struct Outcome {
    bool caughtAsBadAlloc = false;
    bool caughtOther = false;
    Plugin* instance = nullptr;  // made although the heap was empty
    char summary[600] = {};
};

Outcome newPluginOnExhaustedHeap(PluginDesc* desc) {
    Outcome outcome;
    try {
        UnwindWitness witness;
        outcome.instance = desc->newPlugin(nullptr);
    } catch (const std::bad_alloc& error) {
        outcome.caughtAsBadAlloc = true;
        strncpy(outcome.summary, error.what(), sizeof outcome.summary - 1);
    } catch (...) {
        outcome.caughtOther = true;
    }
    return outcome;
}

}  // namespace

void checkAllocationFailure(const LoadedPlugin& plugin, ZUtils::ZolmiPluginHost& host) {
    const ZUtils::ZolmiParameterListDesc* schema = host.schemaFor(plugin.desc);
    if (schema == nullptr) {
        return;
    }
    const int32_t listsBefore = schema->liveListCount();

    // Whatever the runtime makes on a thread's first exception or first
    // output is made now, while there is memory.
    try {
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    OutputDebugStringA("");
    fflush(stdout);

    PVOID handler = AddVectoredExceptionHandler(1, captureDebuggerOutput);
    gLineCount = 0;
    gUnwound = false;
    const bool exhausted = exhaustHeap();
    const size_t blocksTaken = gBlockCount;
    const size_t takenBytes = gTaken;
    const Outcome outcome = newPluginOnExhaustedHeap(plugin.desc);
    releaseHeap();
    RemoveVectoredExceptionHandler(handler);
    const int32_t listsAfter = schema->liveListCount();
    if (outcome.instance != nullptr) {
        plugin.desc->deletePlugin(outcome.instance);
    }

    if (!check(exhausted,
               "malloc still served blocks after %zu blocks and %zu MiB; run under an "
               "address-space limit",
               blocksTaken, takenBytes >> 20)) {
        return;
    }
    check(outcome.caughtAsBadAlloc && !outcome.caughtOther && outcome.instance == nullptr,
          "newPlugin on an exhausted heap raised an exception caught as std::bad_alloc "
          "(after %zu blocks; %s)",
          blocksTaken,
          outcome.instance != nullptr ? "it made an instance"
          : outcome.caughtOther       ? "caught as another type"
                                      : "caught as std::bad_alloc");
    check(gUnwound, "unwinding destroyed the host's object on the stack");
    check(listsAfter == listsBefore, "no instance was built");
    // What holding the exhausted heap cost in memory actually touched.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) != FALSE) {
        printf("allocation failure: %zu blocks taken, peak working set %zu MiB\n", blocksTaken,
               static_cast<size_t>(counters.PeakWorkingSetSize >> 20));
    }
    printf("allocation failure: %s\n", outcome.summary);

    unsigned long long requested = 0;
    unsigned long long heapTotal = 0;
    unsigned long long freeTotal = 0;
    int consumed = 0;
    const int fields = sscanf(outcome.summary,
                              "Memory allocation failure; %llu bytes requested; %llu bytes already "
                              "in heap; %llu bytes free heap space.%n",
                              &requested, &heapTotal, &freeTotal, &consumed);
    const char* rest = outcome.summary + consumed;
    check(fields == 3 && consumed > 0 &&
              (*rest == '\0' || strcmp(rest, " Heap is reported damaged.\n") == 0),
          "the exception carries the summary '%s'", outcome.summary);
    check(requested > 0 && heapTotal > 0,
          "the summary names the request (%llu) and the heap (%llu)", requested, heapTotal);

    check(gLineCount == 4, "the failure wrote %d debugger lines; expected 4", gLineCount);
    if (gLineCount == 4) {
        char firstLine[64];
        snprintf(firstLine, sizeof firstLine, "[operator new] failed (size is %llu)\n", requested);
        check(strcmp(gLines[0], firstLine) == 0, "debugger line 1 '%s'", gLines[0]);
        check(strcmp(gLines[1], "[getFreeHeapMemory] Getting free heap memory.\n") == 0,
              "debugger line 2 '%s'", gLines[1]);
        check(startsWith(gLines[2], "[getFreeHeapMemory] heapstatus="), "debugger line 3 '%s'",
              gLines[2]);
        check(startsWith(gLines[3], "[getFreeHeapMemory] Number of blocks visited: "),
              "debugger line 4 '%s'", gLines[3]);
        for (int i = 0; i < 4; ++i) {
            printf("debugger output %d: %s", i + 1, gLines[i]);
        }
    }
}

}  // namespace msabi
