#pragma once

// The Windows loader's own record of a loaded module, as far as the tests
// read it: whether the module's entry has asked the loader not to call it
// when threads start or end (DisableThreadLibraryCalls). Used by the MinGW
// tests and by the Microsoft-ABI host harness.

#include <windows.h>

#include <stddef.h>

namespace windows_tests {

// The loader's records, as the x86-64 loaders of Windows and Wine lay them
// out. The header sets name and cover these differently (<winternl.h>
// documents little of them), so they are spelt out here: the process
// environment block holds the loader's data at 0x18, which holds the list of
// modules in memory order at 0x20; each module's record holds its base
// address and, behind the two names, the flags word where the loader keeps
// what DisableThreadLibraryCalls switches on.
struct LoaderCountedString {
    USHORT length;
    USHORT maximumLength;
    PWSTR buffer;
};

struct LoaderModuleRecord {
    LIST_ENTRY inLoadOrderLinks;
    LIST_ENTRY inMemoryOrderLinks;
    LIST_ENTRY inInitializationOrderLinks;
    void* dllBase;
    void* entryPoint;
    ULONG sizeOfImage;
    LoaderCountedString fullDllName;
    LoaderCountedString baseDllName;
    ULONG flags;
};
static_assert(offsetof(LoaderModuleRecord, flags) == 0x68, "x86-64 loader record layout");

struct LoaderData {
    ULONG length;
    BOOLEAN initialized;
    void* ssHandle;
    LIST_ENTRY inLoadOrderModules;
    LIST_ENTRY inMemoryOrderModules;
};
static_assert(offsetof(LoaderData, inMemoryOrderModules) == 0x20, "x86-64 loader data layout");

struct ProcessEnvironmentStart {
    BYTE flags[4];
    void* mutant;
    void* imageBase;
    LoaderData* loaderData;
};
static_assert(offsetof(ProcessEnvironmentStart, loaderData) == 0x18, "x86-64 PEB layout");

// The flag for "no thread attach or detach notifications".
constexpr ULONG kNoThreadCalls = 0x00040000;

// The process environment block, whose address the thread's environment
// block holds at gs:0x60. Read directly: GCC 12 takes the segment read inside
// NtCurrentTeb() for an access outside an array; cl has no inline assembly.
inline const ProcessEnvironmentStart* currentPeb() {
    const ProcessEnvironmentStart* peb = nullptr;
#if defined(_MSC_VER) && !defined(__clang__)
    peb = reinterpret_cast<const ProcessEnvironmentStart*>(__readgsqword(0x60));
#else
    __asm__("movq %%gs:0x60, %0" : "=r"(peb));
#endif
    return peb;
}

// The loader's flags for the module loaded at `base`; found is false when
// the loader lists no such module.
inline ULONG loaderFlagsOf(HMODULE base, bool& found) {
    found = false;
    LIST_ENTRY* const head = &currentPeb()->loaderData->inMemoryOrderModules;
    for (LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
        const auto* record = reinterpret_cast<const LoaderModuleRecord*>(
            reinterpret_cast<const char*>(link) - offsetof(LoaderModuleRecord, inMemoryOrderLinks));
        if (record->dllBase == static_cast<void*>(base)) {
            found = true;
            return record->flags;
        }
    }
    return 0;
}

}  // namespace windows_tests
