#include <nlohmann/json.hpp>

#include "tools/zolmi-host/validate_report.h"

namespace zhost {

std::string validateJson(const ValidateReport& report) {
    int counts[3] = {0, 0, 0};
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const hostkit::CheckResult& r : report.results) {
        const char* status = "passed";
        if (r.status == hostkit::CheckStatus::Failed) {
            status = "failed";
        } else if (r.status == hostkit::CheckStatus::Skipped) {
            status = "skipped";
        }
        ++counts[static_cast<int>(r.status)];
        nlohmann::ordered_json check;
        check["name"] = r.name;
        check["class"] = r.className.empty() ? nlohmann::ordered_json(nullptr)
                                             : nlohmann::ordered_json(r.className);
        check["level"] = r.level == hostkit::CheckLevel::Robustness ? "robustness" : "contract";
        check["status"] = status;
        check["detail"] = r.detail;
        check["seconds"] = r.seconds;
        checks.push_back(std::move(check));
    }
    nlohmann::ordered_json out;
    out["library"] = report.library;
    out["passed"] = counts[static_cast<int>(hostkit::CheckStatus::Passed)];
    out["failed"] = counts[static_cast<int>(hostkit::CheckStatus::Failed)];
    out["skipped"] = counts[static_cast<int>(hostkit::CheckStatus::Skipped)];
    out["seconds"] = report.seconds;
    out["checks"] = std::move(checks);
    // A plug-in's text need not be UTF-8; JSON text must be.
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace zhost
