#include "memory/heap_diagnostics.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "memory/memory_platform.h"

namespace {

using memory_platform::HeapEntry;
using memory_platform::kHeapOk;

// Heap figures saturate rather than wrap: a summary that claims less memory
// than is there would send the reader the wrong way.
std::size_t addSaturating(std::size_t total, std::size_t size) {
    return size > SIZE_MAX - total ? SIZE_MAX : total + size;
}

// Bytes in every entry of the heap, in use or free. Prints nothing.
std::size_t getHeapTotal() {
    HeapEntry entry{nullptr, 0, 0};
    std::size_t total = 0;
    while (memory_platform::heapWalk(entry) == kHeapOk) {
        total = addSaturating(total, entry.size);
    }
    return total;
}

// The printf conversions of the figures: unsigned long long is 64 bits on
// every platform and, unlike %zu, is understood by the older Windows runtimes
// too, so the texts come out at full width everywhere.
unsigned long long wide(std::size_t value) {
    return value;
}

}  // namespace

AllocationFailure::AllocationFailure(const char* summary) noexcept : summary_{} {
    std::strncpy(summary_, summary, sizeof summary_ - 1);
}

const char* AllocationFailure::what() const noexcept {
    return summary_;
}

void failAllocation(std::size_t size) {
    debugPrint("[operator new] failed (size is %llu)\n", wide(size));
    const std::size_t heapTotal = getHeapTotal();
    const std::size_t freeTotal = getFreeHeapMemory();

    // Composed on this call's stack: the heap has nothing to give, and another
    // thread failing at the same time has its own buffer.
    char summary[kSummaryBufferSize];
    formatToBuffer(summary, static_cast<int>(sizeof summary),
                   "Memory allocation failure; %llu bytes requested; %llu bytes already in heap; "
                   "%llu bytes free heap space.",
                   wide(size), wide(heapTotal), wide(freeTotal));
    if (memory_platform::heapCheck() != kHeapOk) {
        const std::size_t used = std::strlen(summary);
        formatToBuffer(summary + used, static_cast<int>(sizeof summary - used),
                       " Heap is reported damaged.\n");
    }
    throw AllocationFailure(summary);
}

std::size_t getFreeHeapMemory() {
    debugPrint("[getFreeHeapMemory] Getting free heap memory.\n");
    HeapEntry entry{nullptr, 0, 0};
    std::size_t freeTotal = 0;
    std::size_t visited = 0;
    int status = 0;
    while ((status = memory_platform::heapWalk(entry)) == kHeapOk) {
        ++visited;
        if (entry.useFlag != memory_platform::kEntryInUse) {
            freeTotal = addSaturating(freeTotal, entry.size);
        }
    }
    debugPrint("[getFreeHeapMemory] heapstatus=%i\n", status);
    debugPrint("[getFreeHeapMemory] Number of blocks visited: %llu\n", wide(visited));
    return freeTotal;
}

void debugPrint(const char* format, ...) {
    char line[kDebugLineBufferSize];
    line[0] = '\0';  // a formatting error then sends an empty line, never garbage
    std::va_list arguments;
    va_start(arguments, format);
    memory_platform::formatBounded(line, sizeof line, format, arguments);
    va_end(arguments);
    line[sizeof line - 1] = '\0';
    memory_platform::debuggerOutput(line);
}

int formatToBuffer(char* buffer, int size, const char* format, ...) {
    if (size <= 0) {
        return 0;
    }
    std::va_list arguments;
    va_start(arguments, format);
    const int length =
        memory_platform::formatBounded(buffer, static_cast<std::size_t>(size), format, arguments);
    va_end(arguments);
    // The platform may leave a text of exactly `size` characters unterminated.
    buffer[size - 1] = '\0';
    return length >= 0 && length < size ? length : -1;
}
