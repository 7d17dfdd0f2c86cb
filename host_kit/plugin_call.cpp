// Which plug-in call is in progress, for the lines the tool's exit and crash
// handlers write (platform.h). Frames render on several threads at once, and
// a frame's scope is opened on the thread that runs the frame while its rays
// may be computed on others; so the name is kept per thread, for the
// thread whose call crashed or exited, and once for the process, for a
// thread that works inside another thread's call.

#include <atomic>

#include "host_kit/platform.h"

namespace hostkit::platform {

namespace {

thread_local const char* tThreadCall = nullptr;
std::atomic<const char*> gLatestCall{nullptr};
std::atomic<int> gCallsInProgress{0};

static_assert(std::atomic<const char*>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "the handlers read these without locks");

}  // namespace

PluginCallScope::PluginCallScope(const char* call) : previous_(tThreadCall) {
    tThreadCall = call;
    gLatestCall.store(call);
    gCallsInProgress.fetch_add(1);
}

PluginCallScope::~PluginCallScope() {
    gCallsInProgress.fetch_sub(1);
    tThreadCall = previous_;
}

const char* pluginCallInProgress() {
    if (const char* mine = tThreadCall; mine != nullptr) {
        return mine;
    }
    return gCallsInProgress.load() > 0 ? gLatestCall.load() : nullptr;
}

}  // namespace hostkit::platform
