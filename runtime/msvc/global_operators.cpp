// The global operator new and operator delete of modules that bring none of
// their own (the stand-in host library and the test programs; the plug-in
// links its memory module instead). malloc and free of the C runtime, and
// std::bad_alloc when malloc yields nothing, as Microsoft's runtime does.

#include <stdlib.h>

#include <new>

void* __cdecl operator new(size_t size) {
    // malloc(0) may answer null; a zero-byte object still needs an address.
    if (void* const block = malloc(size != 0 ? size : 1)) {
        return block;
    }
    throw std::bad_alloc();
}

void* __cdecl operator new[](size_t size) {
    return ::operator new(size);
}

void* __cdecl operator new(size_t size, const std::nothrow_t& /*tag*/) noexcept {
    return malloc(size != 0 ? size : 1);
}

void* __cdecl operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}

void __cdecl operator delete(void* block) noexcept {
    free(block);
}

void __cdecl operator delete[](void* block) noexcept {
    free(block);
}

void __cdecl operator delete(void* block, size_t /*size*/) noexcept {
    free(block);
}

void __cdecl operator delete[](void* block, size_t /*size*/) noexcept {
    free(block);
}

void __cdecl operator delete(void* block, const std::nothrow_t& /*tag*/) noexcept {
    free(block);
}

void __cdecl operator delete[](void* block, const std::nothrow_t& /*tag*/) noexcept {
    free(block);
}
