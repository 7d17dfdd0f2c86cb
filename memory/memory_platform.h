#pragma once

#include <cstdarg>
#include <cstddef>

#include "memory/heap_diagnostics.h"  // ZOLMI_PRINTF_FORMAT

// What the memory module needs of the platform's runtime and operating
// system. One implementation file per platform (platform_linux.cpp,
// platform_windows.cpp) is linked in; tests link a scripted one instead.
namespace memory_platform {

// The status with which a heap-walk step delivers an entry, and the heap
// check's answer for a sound heap (the runtime's _HEAPOK). Any other value
// ends a walk or counts as damage.
inline constexpr int kHeapOk = -2;

// The use flag of an entry that is in use; any other value means free.
inline constexpr int kEntryInUse = 1;

// One heap entry as a walk step delivers it. A walk starts from a record
// whose position is null, and each step starts behind the position the
// previous one left.
struct HeapEntry {
    const void* position;  // opaque to everything but the platform's walk
    std::size_t size;      // bytes
    int useFlag;
};

// Delivers the entry behind `entry.position` (the first one when it is null),
// stores its position, size and use flag in `entry` and answers kHeapOk;
// answers another status when no entry can be delivered.
int heapWalk(HeapEntry& entry);

// Checks the heap's consistency; kHeapOk when it is sound.
int heapCheck();

// Formats into `buffer`, writing at most `capacity` bytes. Answers the text's
// length when it is at most `capacity` characters (at exactly `capacity` the
// terminating zero may be missing), a negative value when it is longer.
int formatBounded(char* buffer, std::size_t capacity, const char* format, std::va_list arguments)
    ZOLMI_PRINTF_FORMAT(3, 0);

// Sends one zero-terminated line to the debugger output, in one piece.
void debuggerOutput(const char* text);

}  // namespace memory_platform
