// What the tool's exit and crash handlers (guardToolProcess, one per
// platform) say of the code that was running: the plug-in call in progress
// on each thread and whose code it is, and whether the exit under way is the
// tool's own.

#include <csignal>

#include "host_kit/platform.h"

namespace hostkit::platform {

namespace {

// Per thread: a crash handler and an exit handler run on the thread that
// crashed or called exit(), so each reads that thread's own, and frames on
// several threads do not share one. Literals, so the handlers can read them
// at any time; each thread's are touched by the scope that sets them before
// any handler reads them.
thread_local const char* volatile gPluginCall = nullptr;
thread_local const char* volatile gCodeOwner = "the plug-in";
volatile std::sig_atomic_t gToolExiting = 0;

}  // namespace

void markToolExit() {
    gToolExiting = 1;
}

bool toolIsExiting() {
    return gToolExiting != 0;
}

PluginCallScope::PluginCallScope(const char* call) : previous_(gPluginCall) {
    gPluginCall = call;
}

PluginCallScope::~PluginCallScope() {
    gPluginCall = previous_;
}

const char* currentPluginCall() {
    return gPluginCall;
}

CodeOwnerScope::CodeOwnerScope(const char* owner) : previous_(gCodeOwner) {
    gCodeOwner = owner;
}

CodeOwnerScope::~CodeOwnerScope() {
    gCodeOwner = previous_;
}

const char* currentCodeOwner() {
    return gCodeOwner;
}

}  // namespace hostkit::platform
