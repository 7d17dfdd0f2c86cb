/*
 * Splits CSV lines at commas into trimmed fields and checks them against the header of the first
 * input. isHeader recognises a table, readHeader stores the column names and the positions of
 * frame, x and y, and readRow uses those positions to pick its values, so a header must be
 * accepted before rows are read. Bad input is reported by returning false with a message, not by
 * throwing.
 */
#include "tools/zolmi-host/map_table.h"

#include <algorithm>
#include <optional>

#include "tools/zolmi-host/number_text.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Calls `out` once per field, so n commas give n + 1 fields: "7, 1.5," gives "7", "1.5" and an
// empty one, and an empty line gives one empty field. Quotes have no special meaning. The views
// point into `line`, so callers that keep a field copy it.
template <typename Out>
void splitFields(std::string_view line, Out&& out) {
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = line.find(',', begin);
        out(trimmed(line.substr(
            begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin)));
        if (comma == std::string_view::npos) {
            return;
        }
        begin = comma + 1;
    }
}

}  // namespace

bool FrameTable::isHeader(std::string_view line) {
    bool frame = false;
    splitFields(line, [&](std::string_view field) { frame = frame || field == "frame"; });
    return frame;
}

std::string FrameTable::headerText() const {
    std::string text;
    for (const std::string& name : header_) {
        text += (text.empty() ? "" : ",") + name;
    }
    return text;
}

bool FrameTable::readHeader(std::string_view line, bool firstInput, std::string& error) {
    std::vector<std::string> names;
    splitFields(line, [&](std::string_view field) { names.emplace_back(field); });
    if (!firstInput) {
        if (names != header_) {
            error = "expected the header '" + echoed(headerText(), 200) +
                    "' of the first input, got '" + echoed(line, 200) + "'";
            return false;
        }
        return true;
    }
    // Empty names count too: a header with two unnamed columns is refused.
    for (const std::string& name : names) {
        if (std::count(names.begin(), names.end(), name) > 1) {
            error = "the header names the column '" + echoed(name) + "' twice";
            return false;
        }
    }
    // A missing column yields names.size(), which the check below tests for x and y. frame is not
    // tested, so the line must already have passed isHeader.
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) -
                                        names.begin());
    };
    frame_ = column("frame");
    x_ = column("x");
    y_ = column("y");
    if (x_ == names.size() || y_ == names.size()) {
        error = "the header '" + echoed(line, 200) + "' has a frame column but no " +
                (x_ == names.size() ? "x" : "y") + " column (expected frame, x and y in any order)";
        return false;
    }
    // Set only after the checks have passed, so a refused first header does not make the table
    // active.
    header_ = std::move(names);
    return true;
}

bool FrameTable::readRow(std::string_view line, const std::string& where, double& x, double& y,
                         std::string& error) {
    row_.fields.clear();
    splitFields(line, [&](std::string_view field) { row_.fields.emplace_back(field); });
    // This count check keeps the stored column positions within row_.fields.
    if (row_.fields.size() != header_.size()) {
        error = where + "expected " + std::to_string(header_.size()) + " fields '" +
                echoed(headerText(), 200) + "', got " + std::to_string(row_.fields.size());
        return false;
    }
    const std::optional<std::int64_t> frame = parseInteger(row_.fields[frame_]);
    if (!frame) {
        error = where + "frame '" + echoed(row_.fields[frame_]) + "' is not a whole number";
        return false;
    }
    row_.frame = *frame;
    double* const xy[2] = {&x, &y};
    const std::size_t columns[2] = {x_, y_};
    // x is stored before y is read, so a row refused for its y has already changed the caller's x.
    for (std::size_t k = 0; k < 2; ++k) {
        std::string why;
        const std::optional<double> value = parseDouble(row_.fields[columns[k]], why);
        if (!value) {
            error =
                where + (k == 0 ? "x" : "y") + " '" + echoed(row_.fields[columns[k]]) + "' is " +
                (why == "not a number" ? "not a number (expected decimal or C hex-float)" : why);
            return false;
        }
        *xy[k] = *value;
    }
    return true;
}

}  // namespace zhost
