// Builds without nlohmann-json (Debian ships none for the MinGW-w64 cross
// compiler) give info as text only; `info --format json` is refused.
#include "tools/zolmi-host/info_report.h"

namespace zhost {

std::string infoJson(const InfoReport& /*report*/) {
    return {};
}

}  // namespace zhost
