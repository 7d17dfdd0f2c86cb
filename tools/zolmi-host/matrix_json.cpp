/*
 * Builds the matrix report as a single-line JSON object, with each matrix as an array of rows of
 * three numbers.
 */
#include "tools/zolmi-host/matrix_json.h"

#include <nlohmann/json.hpp>

namespace zhost {

namespace {

nlohmann::ordered_json rowsOf(const Affine2D& matrix) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& row : matrix.m) {
        rows.push_back({row[0], row[1], row[2]});
    }
    return rows;
}

}  // namespace

bool canWriteJson() {
    return true;
}

std::string matrixJson(const MatrixReport& report) {
    nlohmann::ordered_json out;
    // The key is left out, not null, when no frame is set.
    if (report.frame) {
        out["frame"] = *report.frame;
    }
    out["width"] = report.width;
    out["height"] = report.height;
    out["wrapped_from_output"] = rowsOf(report.wrappedFromOutput);
    // output_from_wrapped is present either way; no_inverse appears only beside a null, so a
    // reader can test for either.
    if (report.outputFromWrapped) {
        out["output_from_wrapped"] = rowsOf(*report.outputFromWrapped);
    } else {
        out["output_from_wrapped"] = nullptr;
        out["no_inverse"] = report.whyNoInverse;
    }
    out["bit_exact"] = false;
    return out.dump() + "\n";
}

}  // namespace zhost
