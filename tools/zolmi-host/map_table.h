#pragma once

// map's tables with a frame column: a CSV header naming "frame", "x" and
// "y" in any order, other columns (a track id, a name) carried through as
// they are, and one row per point, each mapped at its own frame.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zhost {

struct TableRow {
    std::int64_t frame = 0;
    std::vector<std::string> fields;  // every column as given, trimmed
};

class FrameTable {
public:
    // Whether `line` is a CSV header with a "frame" column.
    static bool isHeader(std::string_view line);

    bool active() const { return !header_.empty(); }
    const std::vector<std::string>& header() const { return header_; }
    std::size_t xColumn() const { return x_; }
    std::size_t yColumn() const { return y_; }
    // The header as one CSV line, without a line break.
    std::string headerText() const;

    // Reads the first data line of an input: the header, which the first
    // input sets and every later one repeats. False with `error` set for a
    // header without x or y, with a column named twice, or that differs
    // from the first input's.
    bool readHeader(std::string_view line, bool firstInput, std::string& error);
    // Reads a row; true with its point and `row()` filled, false with
    // `error` set for a row whose fields do not match the header or whose
    // frame, x or y is not a number. `where` starts the message.
    bool readRow(std::string_view line, const std::string& where, double& x, double& y,
                 std::string& error);
    const TableRow& row() const { return row_; }

private:
    std::vector<std::string> header_;
    std::size_t frame_ = 0;
    std::size_t x_ = 0;
    std::size_t y_ = 0;
    TableRow row_;
};

}  // namespace zhost
