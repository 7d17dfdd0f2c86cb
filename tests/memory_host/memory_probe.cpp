// A shared library linked with the memory module exactly as the plug-in is
// (zolmi_link_private_allocator: the module's objects and the plug-in's
// version script), plus a count of its malloc and free calls.

#include <atomic>
#include <cstdlib>
#include <vector>

#include "tests/memory_host/memory_probe.h"

namespace {

std::atomic<std::size_t> gMallocCalls{0};
std::atomic<std::size_t> gFreeCalls{0};

struct alignas(64) Aligned {
    unsigned char bytes[64];
};

std::size_t mallocCalls() {
    return gMallocCalls.load();
}

std::size_t freeCalls() {
    return gFreeCalls.load();
}

void* newBlock(std::size_t bytes) {
    return new unsigned char[bytes];
}

void deleteBlock(void* block) {
    delete[] static_cast<unsigned char*>(block);
}

void* newAligned() {
    return new Aligned{};
}

void deleteAligned(void* object) {
    delete static_cast<Aligned*>(object);
}

std::size_t fillVector(std::size_t count) {
    std::vector<int> values;
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(static_cast<int>(i));
    }
    return values.size();
}

const MemoryProbe kProbe = {
    mallocCalls,
    freeCalls,
    newBlock,
    deleteBlock,
    newAligned,
    deleteAligned,
    fillVector,
    static_cast<void* (*)(std::size_t)>(&::operator new),
    static_cast<void (*)(void*) noexcept>(&::operator delete),
};

}  // namespace

// The library links with --wrap=malloc,--wrap=free, so the memory module's
// calls arrive here.
extern "C" {
void* __real_malloc(std::size_t size);
void __real_free(void* p);

void* __wrap_malloc(std::size_t size) {
    gMallocCalls.fetch_add(1);
    return __real_malloc(size);
}

void __wrap_free(void* p) {
    gFreeCalls.fetch_add(1);
    __real_free(p);
}
}

extern "C" __attribute__((visibility("default"))) const MemoryProbe* getLibDesc() {
    return &kProbe;
}
