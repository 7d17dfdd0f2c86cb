/*
 * Turns a finished validate run into one indented JSON object. A single pass over the results
 * builds the array of checks and the totals together; the totals are then written ahead of the
 * array. The ordered JSON type keeps keys in the order they are assigned, so the order of the
 * statements is the layout a reader sees.
 */
#include <nlohmann/json.hpp>

#include "tools/zolmi-host/validate_report.h"

namespace zhost {

std::string validateJson(const ValidateReport& report) {
    // Indexed by the numeric value of CheckStatus, so the statuses must stay within 0 to 2. A
    // further status would need a larger array and its own name below, or it would be written as
    // "passed".
    int counts[3] = {0, 0, 0};
    int errors = 0;
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const hostkit::CheckResult& r : report.results) {
        const char* status = "passed";
        if (r.status == hostkit::CheckStatus::Failed) {
            status = "failed";
        } else if (r.status == hostkit::CheckStatus::Skipped) {
            status = "skipped";
        }
        ++counts[static_cast<int>(r.status)];
        const char* error = errorType(r);
        // A crash or timeout counts as failed too: one wrong answer and one crash give failed 2
        // and errors 1 here, but failures 1 and errors 1 in JUnit.
        errors += error != nullptr ? 1 : 0;
        nlohmann::ordered_json check;
        check["name"] = r.name;
        check["class"] = reportedClass(r);
        check["level"] = r.level == hostkit::CheckLevel::Robustness ? "robustness" : "contract";
        check["status"] = status;
        check["error"] =
            error != nullptr ? nlohmann::ordered_json(error) : nlohmann::ordered_json(nullptr);
        check["detail"] = r.detail;
        check["seconds"] = r.seconds;
        check["output"] = r.output;
        checks.push_back(std::move(check));
    }
    nlohmann::ordered_json out;
    out["format_version"] = kValidateJsonFormatVersion;
    out["tool"] = report.tool;
    out["library"] = report.library;
    out["plugin"] = {{"path", report.pluginPath},
                     {"name", report.identity.name},
                     {"description", report.identity.description}};
    out["timeout"] = report.timeoutSeconds;
    out["strict"] = report.strict;
    out["only"] = report.only;
    out["skip"] = report.skip;
    // ISO 8601 with its zone, which JSON readers take; JUnit's form has none.
    out["timestamp"] = report.timestamp.empty() ? std::string() : report.timestamp + "Z";
    out["hostname"] = report.hostName;
    out["passed"] = counts[static_cast<int>(hostkit::CheckStatus::Passed)];
    out["failed"] = counts[static_cast<int>(hostkit::CheckStatus::Failed)];
    out["errors"] = errors;
    out["skipped"] = counts[static_cast<int>(hostkit::CheckStatus::Skipped)];
    out["seconds"] = report.seconds;
    out["checks"] = std::move(checks);
    // A plug-in's text need not be UTF-8; JSON text must be.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace zhost
