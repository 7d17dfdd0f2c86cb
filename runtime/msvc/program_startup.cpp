// The entry point of a console program: the C runtime's command line and
// environment, the static objects, then main. Its result goes to exit, which
// runs the process's exit list and flushes the C runtime's streams; the
// module's own exit list (exit_list.cpp) is queued on the process's first.

#include <corecrt_startup.h>

#include "runtime/msvc/startup.h"

// From the C runtime (ucrtbase.dll). Declared here rather than through
// <stdlib.h>, whose Wine version declares atexit as imported.
extern "C" {
__declspec(dllimport) int* __cdecl __p___argc();
__declspec(dllimport) char*** __cdecl __p___argv();
[[noreturn]] __declspec(dllimport) void __cdecl exit(int status);
int main(int argc, char** argv);
}

namespace {

void __cdecl runModuleExitList() {
    msvc_startup::runExitList();
}

}  // namespace

extern "C" int mainCRTStartup() {
    _set_app_type(_crt_console_app);
    if (_configure_narrow_argv(_crt_argv_unexpanded_arguments) != 0 ||
        _initialize_narrow_environment() != 0 || !msvc_startup::initializeExitList() ||
        _crt_atexit(runModuleExitList) != 0) {
        exit(255);
    }
    msvc_startup::runStaticInitializers();
    // The start-up is the one caller of main that the language has in mind.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmain"
    exit(main(*__p___argc(), *__p___argv()));
#pragma clang diagnostic pop
}
