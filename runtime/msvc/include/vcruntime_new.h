#pragma once

// The global allocation and release operators and their tag types, declared
// as the Microsoft C++ ABI names them, for builds that target that ABI with
// libc++'s headers and no Microsoft headers (the msvc-abi preset). libc++'s
// <new> leaves these declarations to the runtime. The operators themselves
// are defined by each module that uses them: the plug-in by its memory
// module, other modules by the start-up support of runtime/msvc.

#include <stddef.h>

#include <vcruntime_exception.h>

namespace std {

struct nothrow_t {
    explicit nothrow_t() = default;
};
inline constexpr nothrow_t nothrow{};

enum class align_val_t : size_t {};

using new_handler = void(__cdecl*)();

}  // namespace std

[[nodiscard]] void* __cdecl operator new(size_t size);
[[nodiscard]] void* __cdecl operator new(size_t size, const std::nothrow_t&) noexcept;
[[nodiscard]] void* __cdecl operator new[](size_t size);
[[nodiscard]] void* __cdecl operator new[](size_t size, const std::nothrow_t&) noexcept;
void __cdecl operator delete(void* block) noexcept;
void __cdecl operator delete(void* block, const std::nothrow_t&) noexcept;
void __cdecl operator delete[](void* block) noexcept;
void __cdecl operator delete[](void* block, const std::nothrow_t&) noexcept;
void __cdecl operator delete(void* block, size_t size) noexcept;
void __cdecl operator delete[](void* block, size_t size) noexcept;

[[nodiscard]] void* __cdecl operator new(size_t size, std::align_val_t alignment);
[[nodiscard]] void* __cdecl operator new(size_t size, std::align_val_t alignment,
                                         const std::nothrow_t&) noexcept;
[[nodiscard]] void* __cdecl operator new[](size_t size, std::align_val_t alignment);
[[nodiscard]] void* __cdecl operator new[](size_t size, std::align_val_t alignment,
                                           const std::nothrow_t&) noexcept;
void __cdecl operator delete(void* block, std::align_val_t alignment) noexcept;
void __cdecl operator delete(void* block, std::align_val_t alignment,
                             const std::nothrow_t&) noexcept;
void __cdecl operator delete[](void* block, std::align_val_t alignment) noexcept;
void __cdecl operator delete[](void* block, std::align_val_t alignment,
                               const std::nothrow_t&) noexcept;
void __cdecl operator delete(void* block, size_t size, std::align_val_t alignment) noexcept;
void __cdecl operator delete[](void* block, size_t size, std::align_val_t alignment) noexcept;

// Placement forms: construction in storage the caller already has.
[[nodiscard]] inline void* __cdecl operator new(size_t /*size*/, void* where) noexcept {
    return where;
}
[[nodiscard]] inline void* __cdecl operator new[](size_t /*size*/, void* where) noexcept {
    return where;
}
inline void __cdecl operator delete(void* /*block*/, void* /*where*/) noexcept {}
inline void __cdecl operator delete[](void* /*block*/, void* /*where*/) noexcept {}
