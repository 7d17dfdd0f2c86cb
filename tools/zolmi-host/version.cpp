#include "tools/zolmi-host/version.h"

namespace zhost {

// ZOLMI_VERSION comes from the project's one version, in CMakeLists.txt.
std::string versionLine() {
    return std::string("zolmi-host ") + ZOLMI_VERSION + " (commit " + kBuildCommit + ")";
}

}  // namespace zhost
