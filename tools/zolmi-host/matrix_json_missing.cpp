// Builds without nlohmann-json (Debian ships none for the MinGW-w64 cross
// compiler) give the matrix as text only; `matrix --format json` is refused.
#include "tools/zolmi-host/matrix_json.h"

namespace zhost {

bool canWriteJson() {
    return false;
}

std::string matrixJson(const MatrixReport& /*report*/) {
    return {};
}

}  // namespace zhost
