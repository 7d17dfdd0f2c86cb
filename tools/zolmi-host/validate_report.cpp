/*
 * Settles, for both report formats, which class name a check is listed under and whether a failure
 * counts as an error.
 */
#include "tools/zolmi-host/validate_report.h"

namespace zhost {

std::string reportedClass(const hostkit::CheckResult& r) {
    return r.className.empty() ? kLibraryClassName : r.className;
}

const char* errorType(const hostkit::CheckResult& r) {
    if (r.status != hostkit::CheckStatus::Failed) {
        return nullptr;
    }
    switch (r.end) {
        case hostkit::CheckEnd::Crashed:
            return "crash";
        case hostkit::CheckEnd::TimedOut:
            return "timeout";
        // The process ended by itself, so the failure stays a plain one.
        case hostkit::CheckEnd::Completed:
        case hostkit::CheckEnd::Exited:
            break;
    }
    return nullptr;
}

}  // namespace zhost
