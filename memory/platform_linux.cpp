// The memory module's platform layer on Linux with glibc.
//
// glibc has no heap walk and no heap check, so both are stand-ins built on
// mallinfo2(), which sums glibc's own accounting over all arenas:
//
// - The walk delivers the heap as (at most) three entries, in this order:
//   the arena bytes in use (use flag 1), the arena bytes free (use flag 0,
//   fast bins and the top chunk included), and the bytes in chunks that glibc
//   mapped on their own (use flag 1; such chunks are always in use). Entries
//   of zero bytes are skipped. After the last one the walk answers -5 (the
//   runtime's _HEAPEND); a heap with nothing to deliver answers -1
//   (_HEAPEMPTY) at the first step.
// - The check answers -2 (_HEAPOK) when glibc's figures agree with each other
//   (bytes in use and free add up to the arena size; the fast-bin and top
//   chunk bytes lie within the free bytes), and -4 (_HEAPBADNODE) otherwise.
//   glibc validates the chunks themselves on every malloc and free, and stops
//   the process when it finds one broken, so its accounting is what is left
//   to check from outside.
//
// The debugger output is standard error.

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "memory/memory_platform.h"

namespace memory_platform {

namespace {

constexpr int kHeapEmpty = -1;
constexpr int kHeapBadNode = -4;
constexpr int kHeapEnd = -5;

enum class Region { arenaInUse, arenaFree, mapped };

// The walk's positions are the addresses of these constants.
constexpr Region kRegions[] = {Region::arenaInUse, Region::arenaFree, Region::mapped};

std::size_t sizeOf(Region region, const struct mallinfo2& info) {
    switch (region) {
        case Region::arenaInUse:
            return info.uordblks;
        case Region::arenaFree:
            return info.fordblks;
        case Region::mapped:
            return info.hblkhd;
    }
    return 0;
}

int useFlagOf(Region region) {
    return region == Region::arenaFree ? 0 : kEntryInUse;
}

}  // namespace

int heapWalk(HeapEntry& entry) {
    const struct mallinfo2 info = mallinfo2();
    const Region* next = entry.position == nullptr ? std::begin(kRegions)
                                                   : static_cast<const Region*>(entry.position) + 1;
    for (; next < std::end(kRegions); ++next) {
        const std::size_t size = sizeOf(*next, info);
        if (size != 0) {
            entry.position = next;
            entry.size = size;
            entry.useFlag = useFlagOf(*next);
            return kHeapOk;
        }
    }
    return entry.position == nullptr ? kHeapEmpty : kHeapEnd;
}

int heapCheck() {
    const struct mallinfo2 info = mallinfo2();
    const bool sound = info.uordblks <= info.arena && info.fordblks == info.arena - info.uordblks &&
                       info.fsmblks <= info.fordblks && info.keepcost <= info.fordblks;
    return sound ? kHeapOk : kHeapBadNode;
}

int formatBounded(char* buffer, std::size_t capacity, const char* format, std::va_list arguments) {
    const int length = std::vsnprintf(buffer, capacity, format, arguments);
    return length < 0 || static_cast<std::size_t>(length) > capacity ? -1 : length;
}

void debuggerOutput(const char* text) {
    // One write per line: a pipe or terminal takes up to PIPE_BUF (at least
    // 512) bytes in one piece, so lines from several threads never interleave.
    // A write that a signal interrupts before it wrote anything is repeated;
    // any other failure loses the line, as a debugger that is not listening
    // would.
    const std::size_t length = std::strlen(text);
    while (::write(STDERR_FILENO, text, length) < 0 && errno == EINTR) {
    }
}

}  // namespace memory_platform
