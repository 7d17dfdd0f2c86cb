// Builds without OpenEXR (Debian ships none for the MinGW-w64 cross
// compiler) write no OpenEXR; the commands that need it refuse to run.
#include "tools/zolmi-host/exr_writer.h"

namespace zhost {

bool canWriteExr() {
    return false;
}

std::string writeExr(std::FILE* /*stream*/, const FloatImage& /*image*/) {
    return "this build of zolmi-host writes no OpenEXR (built without OpenEXR)";
}

}  // namespace zhost
