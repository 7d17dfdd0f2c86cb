#pragma once

#include <string>
#include <vector>

namespace hostkit {

class PluginLibrary;

// The result of one conformance check.
struct CheckResult {
    std::string name;
    bool passed;
    std::string detail;  // why it failed, or a note on what was checked
};

// Checks a plug-in library for this host through its getLibDesc and the
// descriptors' tables alone: the library descriptor, each plug-in class, its
// instances, their host-bound interface and parameters, the frame protocol
// and calls outside the host's order. Each check runs isolated, so that a
// crash or a hang fails that check instead of the whole run. The library is
// unloaded and loaded again by the last check.
std::vector<CheckResult> runConformanceChecks(PluginLibrary& library);

}  // namespace hostkit
