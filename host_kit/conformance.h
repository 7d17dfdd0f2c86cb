#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host_kit/child_launcher.h"

namespace hostkit {

enum class CheckStatus { Passed, Failed, Skipped };

// What a check holds a plug-in to. Contract: a promise of the host ABI
// headers that hosts rely on; a plug-in that keeps to them passes every
// contract check. Robustness: what the headers expect of a plug-in when a
// careless host steps outside the contract (a null argument, frame calls out
// of the host's order); run only when asked for (a strict run).
enum class CheckLevel { Contract, Robustness };

// How the process of a check ended. Completed: it gave its result (passed
// or failed) and exited; Crashed: a signal (on Windows an exception) ended
// it; TimedOut: it was killed at the time limit; Exited: it ended without
// its result (an exit call, a failed start of the check's setup). A check
// that did not run is Completed.
enum class CheckEnd { Completed, Crashed, TimedOut, Exited };

// The result of one conformance check.
struct CheckResult {
    std::string name;
    CheckStatus status;
    std::string detail;     // why it failed or was skipped, or a note on what was checked
    std::string className;  // the plug-in class checked, or empty for a check of the library
    double seconds;         // how long the check's process ran
    CheckLevel level;
    CheckEnd end = CheckEnd::Completed;
    // With ConformanceRun::captureOutput, what the check's process wrote to
    // standard error (the plug-in's standard output goes there too), escaped
    // and capped as validate shows it; otherwise empty.
    std::string output = {};
};

// What the library says of itself, as the load check read it: its
// descriptor's name and description, escaped and shortened to one line each.
struct LibraryIdentity {
    std::string name;
    std::string description;
};

// One check as a list shows it: its name, level and a one-line description.
struct CheckInfo {
    std::string name;
    CheckLevel level;
    std::string description;
};

// The checks in the order they run, known without loading a library. A
// library of several classes runs each class check once per class, shown
// as "CLASS.name".
std::vector<CheckInfo> conformanceChecks();
// Their names alone, in the same order.
std::vector<std::string> conformanceCheckNames();

// Whether the check of this plain name (one of conformanceCheckNames()) runs.
using CheckSelected = std::function<bool(const std::string& check)>;

// How one run of the suite goes.
struct ConformanceRun {
    unsigned timeoutSeconds = 30;  // for each check's process
    bool strict = false;           // run the robustness checks too
    CheckSelected selected;        // empty: every check of the run's levels
    ChildLauncher launcher;        // starts each check's process
    // Keep what each check's process writes to standard error in its result
    // (a report carries it) instead of writing it to ours.
    bool captureOutput = false;
};

// Checks a plug-in library for this host through its entry point and the
// descriptors' tables alone: that it loads, the library descriptor, each
// plug-in class, its instances, their host-bound interface and parameters,
// the frame protocol, and unloading; with `run.strict`, also null arguments
// and calls outside the host's order. The library is never loaded in this
// process: the load and every check run in a child process of their own
// (started by `run.launcher`, which hands the task to runCheckInThisProcess),
// stopped after the run's timeout, so that a crash, an exit or a hang fails
// that check and nothing else, naming the last call made into the plug-in.
// Checks that cannot run because an earlier one failed are skipped, with the
// reason. Checks that `run.selected` leaves out, and robustness checks in a
// run that is not strict, are neither run nor reported; the load runs in any
// case, since it finds the classes, and is reported when it fails even if
// left out. Raises a HostError when the file itself is refused (missing, not
// a library, no entry point). When the load passes and `identity` is not
// null, it gets the library's name and description.
std::vector<CheckResult> runConformanceChecks(const std::string& pluginPath,
                                              const ConformanceRun& run,
                                              LibraryIdentity* identity = nullptr);

// The child's side: runs the one check `check` (for class `classIndex` of
// the library's enumeration, or -1) in this process, writes its result to the
// parent and ends the process.
[[noreturn]] void runCheckInThisProcess(const std::string& pluginPath, const std::string& check,
                                        int classIndex);

// Loads the library in a short-lived child started by `launcher` and asks
// the entry point and the descriptors for their names, before this process
// loads it (PluginLoader::probe). Raises a HostError with one line when the
// file is refused, or when the library crashes, exits or hangs there within
// `timeoutSeconds`.
void probeLibrary(const std::string& pluginPath, const ChildLauncher& launcher,
                  unsigned timeoutSeconds);

}  // namespace hostkit
