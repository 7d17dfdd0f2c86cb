// The memory module's platform layer on Windows: the C runtime's own heap
// walk, heap check and bounded formatter, and the debugger output of the
// operating system.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <malloc.h>

#include <cstdio>

#include "memory/memory_platform.h"

namespace memory_platform {

int heapWalk(HeapEntry& entry) {
    _HEAPINFO info{};
    // The runtime keeps its position as an int*; it only ever reads back what
    // it stored.
    info._pentry = static_cast<int*>(const_cast<void*>(entry.position));
    info._size = entry.size;
    info._useflag = entry.useFlag;
    const int status = _heapwalk(&info);
    entry.position = info._pentry;
    entry.size = info._size;
    entry.useFlag = info._useflag;
    return status;
}

int heapCheck() {
    return _heapchk();
}

int formatBounded(char* buffer, std::size_t capacity, const char* format, std::va_list arguments) {
    // _vsnprintf answers -1 for a text longer than `capacity` and leaves a
    // text of exactly `capacity` characters unterminated, as the contract
    // allows.
    return _vsnprintf(buffer, capacity, format, arguments);
}

void debuggerOutput(const char* text) {
    OutputDebugStringA(text);
}

}  // namespace memory_platform
