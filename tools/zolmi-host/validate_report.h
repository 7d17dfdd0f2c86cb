#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_kit/conformance.h"

namespace zhost {

// The class name a report gives a check of the library itself (the load,
// the library descriptor, the enumeration, the reload), in every format.
constexpr char kLibraryClassName[] = "library";

// What validate reports about one library: how the run was made, and its
// checks in the order they ran.
struct ValidateReport {
    std::string library;  // the library's file name, as the suite's name
    std::vector<hostkit::CheckResult> results;
    double seconds;  // the whole run

    std::string tool;                   // versionLine(): the tool, its version and commit
    std::string pluginPath;             // the library's path, absolute
    hostkit::LibraryIdentity identity;  // empty when the load failed
    std::int32_t timeoutSeconds;        // of each check
    bool strict;                        // the robustness checks ran too
    std::vector<std::string> only;      // the --only names, as given
    std::vector<std::string> skip;      // the --skip names, as given
    std::string timestamp;              // when the run began, "YYYY-MM-DDTHH:MM:SS", UTC
    std::string hostName;               // the machine it ran on
};

// What a report calls a check's class: the plug-in class, or "library".
std::string reportedClass(const hostkit::CheckResult& r);

// The kind of error a JUnit report gives a failed check whose process
// crashed ("crash") or hung ("timeout"); null for every other result,
// which is a plain failure.
const char* errorType(const hostkit::CheckResult& r);

// The version of the JSON report's layout, its "format_version": raised
// when a field changes its meaning or goes away, not when one is added.
constexpr int kValidateJsonFormatVersion = 1;

// One JSON object and a newline: the format version, how the run was made
// (the fields of the JUnit report's properties, its timestamp and host
// name), the counts, and one entry per check with its name, class, level,
// status, error type, detail, time and captured output. Bytes of a
// plug-in's text that are not UTF-8 are replaced. Empty in builds without
// nlohmann-json (see canWriteJson).
std::string validateJson(const ValidateReport& report);

// A JUnit XML document, as CI dashboards read test results: one testsuite
// with the run's properties, timestamp and host name; one testcase per check
// with the plug-in class (or "library") as its classname, an error element
// for a crash or a timeout, a failure or skipped element carrying the reason
// otherwise, and what the check's process wrote to standard error in
// system-err.
std::string validateJunit(const ValidateReport& report);

// `text` as XML 1.0 character data or attribute value: the five markup
// characters as entities, and every byte XML cannot hold (a control byte, a
// byte that is not part of well-formed UTF-8) as the text "\xNN".
std::string xmlEscaped(const std::string& text);

}  // namespace zhost
