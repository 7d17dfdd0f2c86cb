#pragma once

#include <functional>
#include <string>

#include "host_kit/platform.h"

namespace hostkit {

// One piece of work for a child process: the probe of a library (`check` is
// the load check) or one conformance check of it, for plug-in class
// `classIndex` of the library's enumeration or -1 for the library itself.
struct ChildTask {
    std::string pluginPath;
    std::string check;
    int classIndex = -1;
};

// Starts a child process that hands `task` to runCheckInThisProcess
// (host_kit/conformance.h) and waits for it at most `timeoutSeconds`, its
// result channel read into the outcome's output. Only the host program knows
// how to start itself as such a child (its command line), so it gives the
// kit this function; platform::runToolChild does the starting and waiting.
using ChildLauncher = std::function<platform::ChildOutcome(
    const ChildTask& task, unsigned timeoutSeconds, platform::ChildErrors errors)>;

}  // namespace hostkit
