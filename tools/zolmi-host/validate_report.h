#pragma once

#include <string>
#include <vector>

#include "host_kit/conformance.h"

namespace zhost {

// What validate reports about one library: its checks in the order they ran.
struct ValidateReport {
    std::string library;  // the library's file name, as the suite's name
    std::vector<hostkit::CheckResult> results;
    double seconds;  // the whole run
};

// One JSON object and a newline: the library, the counts, and one entry per
// check with its name, class (null for a check of the library), status,
// detail and time. Bytes of a plug-in's text that are not UTF-8 are
// replaced. Empty in builds without nlohmann-json (see canWriteJson).
std::string validateJson(const ValidateReport& report);

// A JUnit XML document, as CI dashboards read test results: one testsuite,
// one testcase per check with the plug-in class (or "library") as its
// classname, a failure or skipped element carrying the reason.
std::string validateJunit(const ValidateReport& report);

// `text` as XML 1.0 character data or attribute value: the five markup
// characters as entities, and every byte XML cannot hold (a control byte, a
// byte that is not part of well-formed UTF-8) as the text "\xNN".
std::string xmlEscaped(const std::string& text);

}  // namespace zhost
