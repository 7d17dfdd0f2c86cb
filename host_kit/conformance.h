#pragma once

#include <string>
#include <vector>

namespace hostkit {

enum class CheckStatus { Passed, Failed, Skipped };

// The result of one conformance check.
struct CheckResult {
    std::string name;
    CheckStatus status;
    std::string detail;  // why it failed or was skipped, or a note on what was checked
};

// Checks a plug-in library for this host through its getLibDesc and the
// descriptors' tables alone: that it loads, the library descriptor, each
// plug-in class, its instances, their host-bound interface and parameters,
// the frame protocol, calls outside the host's order, and unloading. The
// library is never loaded in this process: the load and every check run in
// a child process of their own (this program started again as
// "validate --run-check NAME [--class I] --plugin PATH", which it hands to
// runCheckInThisProcess), stopped after
// `timeoutSeconds`, so that a crash, an exit or a hang fails that check and
// nothing else. Checks that cannot run because an earlier one failed are
// skipped, with the reason. Raises a HostError when the file itself is
// refused (missing, not a library, no getLibDesc).
std::vector<CheckResult> runConformanceChecks(const std::string& pluginPath,
                                              unsigned timeoutSeconds);

// The child's side: runs the one check `check` (for class `classIndex` of
// the library's enumeration, or -1) in this process, writes its result to the
// parent and ends the process.
[[noreturn]] void runCheckInThisProcess(const std::string& pluginPath, const std::string& check,
                                        int classIndex);

// Loads the library in a short-lived child and asks getLibDesc and the
// descriptors for their names, as info, map and render do, before this
// process loads it. Raises a HostError with one line when the file is
// refused, or when the library crashes, exits or hangs there.
void probeLibrary(const std::string& pluginPath);

}  // namespace hostkit
