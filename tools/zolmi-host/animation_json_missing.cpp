// Builds without nlohmann-json (the MinGW cross build) read the CSV form of
// --anim files only.

#include "tools/zolmi-host/animation.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

std::vector<AnimationCurveText> readAnimationJson(const std::string& label,
                                                  const std::string& /*text*/) {
    throw ToolError(label +
                    " is JSON, which this build of zolmi-host cannot read (built without "
                    "nlohmann-json); give the keys as CSV");
}

}  // namespace zhost
