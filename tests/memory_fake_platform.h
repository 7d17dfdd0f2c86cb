#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "memory/memory_platform.h"

// A scripted platform layer for the memory module's tests, linked in place of
// the real one, and control over malloc and free, which the test binary wraps
// (linker option --wrap=malloc,--wrap=free).
namespace memory_fake {

// One step of the scripted heap walk: with status kHeapOk the step delivers
// an entry of `size` bytes with `useFlag`; any other status ends the walk.
struct WalkStep {
    int status;
    std::size_t size;
    int useFlag;
};

inline constexpr int kUsed = memory_platform::kEntryInUse;
inline constexpr int kFree = 0;
inline constexpr int kHeapEnd = -5;  // the runtime's _HEAPEND

// Every walk (a step whose record position is null) replays `steps` from the
// first; a walk that runs past the last step ends with kHeapEnd.
void scriptHeapWalk(std::vector<WalkStep> steps);
void scriptHeapCheck(int result);

// The records with which the walks started, in order.
std::vector<memory_platform::HeapEntry> walkStarts();
int heapCheckCalls();

// The texts sent to the debugger output, one per call, in order.
std::vector<std::string> debugLines();

// The next malloc call of the process yields null, whatever its size.
void failNextMalloc();

// What malloc and free saw between the start and the stop of a recording.
// Only the code between the two should allocate.
struct HeapCalls {
    std::vector<std::size_t> mallocSizes;
    std::vector<void*> mallocResults;
    std::vector<void*> freed;
};
void startRecordingHeapCalls();
HeapCalls stopRecordingHeapCalls();

// An empty walk that ends at once with kHeapEnd, a sound heap, no lines, no
// armed failure, no recording.
void reset();

}  // namespace memory_fake
