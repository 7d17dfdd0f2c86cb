// The library's replaceable global allocation and release operators. Every
// form the compiler may call ends in the same two operations: the plain
// operator new (one malloc, and the failure path only when malloc yields
// null) and the plain operator delete (one free). Array, sized and nothrow
// forms differ only in their contract; the aligned forms carve an aligned
// block out of a plain one, so no pair can reach the heap by another road.
//
// Linked into a shared library with zolmi_link_private_allocator (see
// memory/CMakeLists.txt), these operators serve that library alone.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "memory/heap_diagnostics.h"

namespace {

// An aligned block is taken from a plain one that has room to move the start
// up to the alignment and, just below the aligned start, to keep the plain
// block's address for the release.
std::size_t plainSizeFor(std::size_t size, std::size_t alignment) {
    const std::size_t room = alignment - 1 + sizeof(void*);
    // A request that cannot be expressed asks for SIZE_MAX, which no heap
    // serves, so it ends in the failure path instead of in a short block.
    return size > SIZE_MAX - room ? SIZE_MAX : size + room;
}

void* newAligned(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    auto* const block = static_cast<unsigned char*>(::operator new(plainSizeFor(size, align)));
    const auto first = reinterpret_cast<std::uintptr_t>(block) + sizeof(void*);
    const std::uintptr_t start = (first + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
    unsigned char* const aligned = block + (start - reinterpret_cast<std::uintptr_t>(block));
    std::memcpy(aligned - sizeof(void*), &block, sizeof block);
    return aligned;
}

// The plain block behind an aligned one; null stays null.
void* plainBlockOf(void* aligned) {
    void* block = nullptr;
    if (aligned != nullptr) {
        std::memcpy(&block, static_cast<unsigned char*>(aligned) - sizeof(void*), sizeof block);
    }
    return block;
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* const p = std::malloc(size)) {
        return p;
    }
    failAllocation(size);
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void* operator new[](std::size_t size) {
    return ::operator new(size);
}

void operator delete[](void* p) noexcept {
    ::operator delete(p);
}

void operator delete(void* p, std::size_t /*size*/) noexcept {
    ::operator delete(p);
}

void operator delete[](void* p, std::size_t /*size*/) noexcept {
    ::operator delete(p);
}

// The nothrow forms keep their contract by answering null where the plain
// form raises; the failure path still reports the heap first. These two
// handlers are the only code of the library that catches anything.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    return ::operator new(size, std::nothrow);
}

void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept {
    ::operator delete(p);
}

void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept {
    ::operator delete(p);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    return newAligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
    return newAligned(size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t& /*tag*/) noexcept {
    try {
        return newAligned(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t& tag) noexcept {
    return ::operator new(size, alignment, tag);
}

void operator delete(void* p, std::align_val_t /*alignment*/) noexcept {
    ::operator delete(plainBlockOf(p));
}

void operator delete[](void* p, std::align_val_t /*alignment*/) noexcept {
    ::operator delete(plainBlockOf(p));
}

void operator delete(void* p, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
    ::operator delete(plainBlockOf(p));
}

void operator delete[](void* p, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
    ::operator delete(plainBlockOf(p));
}

void operator delete(void* p, std::align_val_t /*alignment*/,
                     const std::nothrow_t& /*tag*/) noexcept {
    ::operator delete(plainBlockOf(p));
}

void operator delete[](void* p, std::align_val_t /*alignment*/,
                       const std::nothrow_t& /*tag*/) noexcept {
    ::operator delete(plainBlockOf(p));
}
