#pragma once

#include <cstddef>

// The table that the memory probe library hands out through its one export.
// The library is built with the memory module as the plug-in is; its malloc
// and free calls are counted (--wrap) so that a host can see which
// allocations reached the library's operators.
struct MemoryProbe {
    // malloc and free calls made inside the library so far.
    std::size_t (*mallocCalls)();
    std::size_t (*freeCalls)();

    // A new-expression and a delete-expression of `bytes` bytes inside the
    // library. newBlock raises whatever the library's operator new raises.
    void* (*newBlock)(std::size_t bytes);
    void (*deleteBlock)(void* block);

    // The same for an object aligned to 64 bytes.
    void* (*newAligned)();
    void (*deleteAligned)(void* object);

    // Grows a std::vector<int> to `count` elements inside the library and
    // answers its size.
    std::size_t (*fillVector)(std::size_t count);

    // The operator new and operator delete that the library's code calls.
    void* (*operatorNew)(std::size_t);
    void (*operatorDelete)(void*) noexcept;
};

// The probe library's only export, under the plug-in's export name.
extern "C" const MemoryProbe* getLibDesc();
