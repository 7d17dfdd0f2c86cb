// The module's exit list: the C runtime's per-module on-exit table, as with
// Microsoft's own start-up. A DLL runs it at process detach, so that its
// static objects are destroyed when it is unloaded, newest first; a program
// runs it from the process's exit.

#include <corecrt_startup.h>

#include "runtime/msvc/startup.h"

namespace {

_onexit_table_t gExitList;

}  // namespace

// Queues `function` on this module's exit list. The compiler calls it right
// after building each static object that has a destructor. 0 on success.
// (Wine's <stdlib.h> declares atexit as imported from the C runtime's DLL;
// Microsoft's runtime links it into each module, as here, so that header is
// not included.)
extern "C" int __cdecl atexit(void(__cdecl* function)()) {
    return _register_onexit_function(&gExitList, reinterpret_cast<_onexit_t>(function));
}

namespace msvc_startup {

bool initializeExitList() {
    return _initialize_onexit_table(&gExitList) == 0;
}

void runExitList() {
    _execute_onexit_table(&gExitList);
}

}  // namespace msvc_startup
