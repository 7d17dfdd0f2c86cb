// Builds without nlohmann-json (Debian ships none for the MinGW-w64 cross
// compiler) give no JSON report; `validate --format json` is refused.
#include "tools/zolmi-host/validate_report.h"

namespace zhost {

std::string validateJson(const ValidateReport& /*report*/) {
    return {};
}

}  // namespace zhost
