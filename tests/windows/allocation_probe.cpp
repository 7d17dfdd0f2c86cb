// A DLL with the plug-in's memory module and library entry and nothing else.

#include "tests/windows/allocation_probe.h"

#include <new>

namespace {

void* allocate(std::size_t bytes) {
    return ::operator new(bytes);
}

void release(void* block) {
    ::operator delete(block);
}

const AllocationProbe kProbe = {allocate, release};

}  // namespace

extern "C" __declspec(dllexport) const AllocationProbe* getLibDesc() {
    return &kProbe;
}
