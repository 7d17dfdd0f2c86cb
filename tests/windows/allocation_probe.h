#pragma once

#include <cstddef>

// The table that the allocation probe DLL hands out through its one export.
// The DLL is linked with the memory module and the library entry exactly as
// the plug-in DLL is, so its operators are the plug-in's operators running on
// the platform's real C runtime.
struct AllocationProbe {
    // ::operator new(bytes) and ::operator delete(block) inside the DLL.
    // allocate raises whatever the DLL's operator new raises.
    void* (*allocate)(std::size_t bytes);
    void (*release)(void* block);
};

// The probe DLL exports one function, under the plug-in's export name:
//   extern "C" const AllocationProbe* getLibDesc();
// A host finds it with GetProcAddress.
