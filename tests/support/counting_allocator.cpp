/*
 * Backs global new and delete with malloc and free, counting requests, failed ones included, in a
 * total that frees never lower.
 */
#include "tests/support/counting_allocator.h"

#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> gAllocations{0};
}

namespace testing_support {
std::size_t allocationCount() {
    return gAllocations.load();
}
}  // namespace testing_support

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1);
    // malloc(0) may return null, which would end in the throw below, so zero becomes one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Counted once, inside the scalar form.
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t /*size*/) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t /*size*/) noexcept {
    std::free(p);
}
