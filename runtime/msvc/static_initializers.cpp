// The static initializers of a module. The compiler puts a pointer to each
// translation unit's initializer into a section named .CRT$XCU; the linker
// sorts the .CRT$XC* sections by the name after the dollar sign and merges
// them, so the two markers below, in .CRT$XCA and .CRT$XCZ, enclose every
// initializer of the module, in link order and, within one file, in the
// order of definition.

#include "runtime/msvc/startup.h"

namespace {

using Initializer = void(__cdecl*)();

}  // namespace

#pragma section(".CRT$XCA", long, read)
#pragma section(".CRT$XCZ", long, read)

// The linker may pad the section between contributions with zeros, so null
// entries are skipped.
extern "C" {
__declspec(allocate(".CRT$XCA")) const Initializer gInitializersBegin = nullptr;
__declspec(allocate(".CRT$XCZ")) const Initializer gInitializersEnd = nullptr;
}

namespace msvc_startup {

void runStaticInitializers() {
    // Read through volatile pointers: the compiler must not assume that
    // nothing lies between the two markers.
    const Initializer* volatile first = &gInitializersBegin;
    const Initializer* volatile last = &gInitializersEnd;
    for (const Initializer* entry = first + 1; entry < last; ++entry) {
        if (*entry != nullptr) {
            (*entry)();
        }
    }
}

}  // namespace msvc_startup
