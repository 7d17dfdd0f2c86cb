// zolmi-host map: where does a pixel land? Reads points, sends each through
// the plug-in's camera during one frame and prints the points at which the
// wrapped camera was asked for its rays. Points stream: each bundle is mapped
// and printed as soon as it is read, so memory stays the same whatever the
// size of the input.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_kit/conformance.h"
#include "host_kit/frame_scope.h"
#include "host_kit/platform.h"
#include "host_kit/plugin_instance.h"
#include "host_kit/plugin_library.h"
#include "host_kit/point_camera.h"
#include "tools/zolmi-host/cli.h"
#include "tools/zolmi-host/commands.h"
#include "tools/zolmi-host/film_mapping.h"
#include "tools/zolmi-host/film_matrix.h"
#include "tools/zolmi-host/frame_instances.h"
#include "tools/zolmi-host/frame_range.h"
#include "tools/zolmi-host/map_table.h"
#include "tools/zolmi-host/number_text.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

constexpr OptionDecl kMapOptions[] = {
    kPluginOption,
    kSetOption,
    kWidthOption,
    kHeightOption,
    flagOption("--batch",
               "send consecutive points through computeRays in bundles of up to 64; without it "
               "each point goes through computeRay"),
    flagOption("--inverse",
               "map the other way, from the wrapped camera's pixel back to the output pixel, "
               "through the inverse of the transform's matrix (see 'zolmi-host matrix'; a few "
               "units in the last place from exact); refuses a parameter set without one"),
    flagOption("--hex",
               "print C hex floats instead of the shortest decimals that read back as the same "
               "doubles (text and csv)"),
    choiceOption("--format", "FORMAT", "text|csv|json", "a format",
                 "text: 'x y' lines; csv: a header line 'x,y', then 'x,y' lines; json: one array "
                 "of [x, y] pairs, one pair a line, with the shortest decimals (a point that is "
                 "not finite has no JSON number and stops the run at its line)")
        .withDefault("text"),
    choiceOption("--origin", "ORIGIN", "top-left|bottom-left", "an origin",
                 "top-left: y counts down from the top edge, as the tool's pixels do; "
                 "bottom-left: y counts up from the bottom (y-up tracking data), for the input "
                 "and the output")
        .withDefault("top-left"),
    pathOption("--anim", "FILE",
               "animated parameters: keys per parameter in CSV or JSON (docs/animation.md); "
               "needs a frame column or --frames"),
    textOption("--frames", "RANGE",
               "map every point at each frame (1001-1100, 1-100x5, 1,5,9), writing 'frame x y' "
               "rows"),
};

}  // namespace

const CommandDecl kMapCommand = {
    "map",
    "print where points land: the wrapped camera's ray requests",
    "Reads points from the FILEs in order ('-' or none: standard input), one pair a\n"
    "line, 'x y' or 'x,y' (decimal or C hex-float, in pixels of the output image),\n"
    "sends them through the plug-in's camera during one frame, and prints, one line\n"
    "each and in input order, the point at which the wrapped camera was asked for its\n"
    "ray. Blank lines and lines starting with '#' are skipped, and so is a CSV header\n"
    "line 'x,y' at the top of a file. Points are printed as they are mapped: a bad line\n"
    "stops the run with its file and line number and exit code 2, and the points of\n"
    "the lines before it have already been printed (a line over 1 MiB is refused\n"
    "too). A FILE that cannot be opened, or is a folder, is refused before anything\n"
    "is printed. A UTF-8 byte-order mark at the start of a file is skipped.\n",
    kMapOptions,
    std::size(kMapOptions),
    "[FILE...]",
    nullptr,  // second usage
    "A CSV input whose first line is a header naming frame, x and y (in any order)\n"
    "is a table: each row is mapped at its own frame's values, and its other\n"
    "columns (a track id) are written back unchanged and in order, with the mapped\n"
    "point in the x and y columns (csv or text; every input repeats the header).\n",
    "echo '100 50' | zolmi-host map --set transx=0.5 --set transy=0.25\n"
    "260 -30",
    true,  // takes operands
    runMap,
};

namespace {

constexpr std::size_t kBundle = ZUtils::kMaxBundlePoints;

enum class OutputFormat { text, csv, json };

// Where a point came from, for the messages about it.
struct LineRef {
    const std::string* source;  // "standard input" or "file 'NAME'"
    std::size_t line;
};

std::string locationText(const LineRef& where) {
    return *where.source + ", line " + std::to_string(where.line) + ": ";
}

std::size_t skipBlanks(std::string_view text, std::size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    return i;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = skipBlanks(text, 0);
    std::size_t last = text.size();
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) {
        --last;
    }
    return text.substr(first, last - first);
}

// The longest input line read: a longer one is refused with its file and
// line, so that an endless line (map /dev/zero) cannot take the memory.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// Reads points from a list of inputs in order, one line at a time through a
// fixed buffer of kMaxLineBytes, so memory stays the same whatever the
// input. Every named file is checked when the reader is made (it can be
// opened, and is not a folder), so that a bad one is refused before
// anything is printed; each is then opened again when its turn comes, so
// that no more than one is open at a time, however many are given.
class PointReader {
public:
    explicit PointReader(const std::vector<std::string>& operands) {
        std::vector<std::string> names = operands;
        if (names.empty()) {
            names.emplace_back("-");
        }
        for (const std::string& name : names) {
            Input input;
            input.name = name;
            if (name == "-") {
                input.label = "standard input";
            } else {
                // The whole name, so that the messages say which of several files
                // with a common prefix is meant.
                input.label = "file '" + echoed(name, 1024) + "'";
                std::FILE* file = openChecked(input);
                std::fclose(file);
            }
            inputs_.push_back(std::move(input));
        }
        buffer_.resize(kMaxLineBytes + 1);
    }
    ~PointReader() { closeCurrent(); }
    PointReader(const PointReader&) = delete;
    PointReader& operator=(const PointReader&) = delete;

    // The next point, true; or false at the end of the last input, or at a
    // bad line, when error() says why.
    bool next(double& x, double& y, LineRef& where) {
        std::string_view line;
        while (nextLine(line)) {
            where = {&inputs_[current_].label, lineNumber_};
            if (readPoint(line, x, y, where)) {
                return true;
            }
            if (!error_.empty()) {
                return false;
            }
        }
        return false;
    }
    const std::string& error() const { return error_; }
    // The table of a first input that starts with a frame column's header;
    // inactive for plain points.
    const FrameTable& table() const { return table_; }

private:
    struct Input {
        std::string name;   // "-": standard input
        std::string label;  // for messages
    };

    // Opens a named input, refusing one that cannot be opened or is a folder
    // (which opens, and fails only at the first read).
    static std::FILE* openChecked(const Input& input) {
        std::FILE* file = std::fopen(input.name.c_str(), "rb");
        if (file == nullptr) {
            throw ToolError("cannot open input " + input.label + ": " +
                            hostkit::platform::errorText(errno));
        }
        if (hostkit::platform::isFolder(file)) {
            std::fclose(file);
            throw ToolError("cannot read input " + input.label +
                            ": it is a folder; expected a file of points");
        }
        return file;
    }

    void closeCurrent() {
        if (file_ != nullptr && file_ != stdin) {
            std::fclose(file_);
        }
        file_ = nullptr;
    }

    bool nextLine(std::string_view& line) {
        for (;;) {
            if (current_ >= inputs_.size()) {
                return false;
            }
            const char* const data = buffer_.data();
            const void* newline = std::memchr(data + begin_, '\n', end_ - begin_);
            if (newline != nullptr || (atEnd_ && begin_ < end_)) {
                const std::size_t stop =
                    newline != nullptr
                        ? static_cast<std::size_t>(static_cast<const char*>(newline) - data)
                        : end_;
                line = std::string_view(data + begin_, stop - begin_);
                begin_ = newline != nullptr ? stop + 1 : stop;
                ++lineNumber_;
                return true;
            }
            if (atEnd_) {
                // The next input starts afresh: its own line numbers, its own
                // header line, its own byte-order mark.
                closeCurrent();
                ++current_;
                begin_ = end_ = 0;
                atEnd_ = false;
                lineNumber_ = 0;
                dataLinesSeen_ = 0;
                continue;
            }
            if (file_ == nullptr) {
                const Input& input = inputs_[current_];
                file_ = input.name == "-" ? stdin : openChecked(input);
                atStart_ = true;
            }
            fill();
            if (!error_.empty()) {
                return false;
            }
        }
    }

    void fill() {
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        const Input& input = inputs_[current_];
        if (end_ == buffer_.size()) {
            error_ = input.label + ", line " + std::to_string(lineNumber_ + 1) +
                     ": the line is longer than " + std::to_string(kMaxLineBytes) +
                     " bytes (expected two numbers 'x y')";
            return;
        }
        const std::size_t n = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
        end_ += n;
        // A UTF-8 byte-order mark, as spreadsheet programs write at the start
        // of a CSV file, is no part of the first line.
        if (atStart_) {
            constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
            const std::size_t seen = std::min<std::size_t>(end_, 3);
            if (std::memcmp(buffer_.data(), kByteOrderMark, seen) != 0 || n == 0) {
                atStart_ = false;
            } else if (seen == 3) {
                atStart_ = false;
                begin_ = 3;
            }
        }
        if (n == 0) {
            if (std::ferror(file_)) {
                error_ = "cannot read " + input.label + ": " + hostkit::platform::errorText(errno);
            }
            atEnd_ = true;
        }
    }

    // The common line, two decimals between blanks, read in one pass as the
    // floor of map reads it. Anything else (a hex-float, a '+', a comma, a
    // comment, a control byte, a number out of range, a bad line) is left to
    // readPoint's checks, which accept the same decimals with the same
    // values: from_chars reads them whole here and parseDouble uses it too.
    // A line accepted here holds only blanks and what from_chars read, so
    // none of it is a control byte.
    static bool readPlainPoint(std::string_view line, double& x, double& y) {
        const char* p = line.data();
        const char* const end = line.data() + line.size();
        const auto blank = [](char c) { return c == ' ' || c == '\t'; };
        const auto skip = [&](const char* q) {
            while (q != end && blank(*q)) {
                ++q;
            }
            return q;
        };
        p = skip(p);
        const auto [afterX, ecX] = std::from_chars(p, end, x);
        if (ecX != std::errc{} || afterX == end || !blank(*afterX)) {
            return false;
        }
        p = skip(afterX);
        const auto [afterY, ecY] = std::from_chars(p, end, y);
        return ecY == std::errc{} && skip(afterY) == end;
    }

    // True with a point; false for a line to skip or, with error_ set, a bad
    // line.
    bool readPoint(std::string_view line, double& x, double& y, const LineRef& where) {
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!table_.active() && readPlainPoint(line, x, y)) {
            ++dataLinesSeen_;
            return true;
        }
        // A NUL would end a field early for the number reader, and other
        // control bytes mean the input is not the text it should be. One
        // pass finds those and a comma; digits, letters, '.' and '-' lie
        // above ',' and cost one compare each.
        bool csv = false;
        for (std::size_t column = 0; column < line.size(); ++column) {
            const auto byte = static_cast<unsigned char>(line[column]);
            if (byte > ',' && byte != 0x7F) {
                continue;
            }
            if (byte == ',') {
                csv = true;
            } else if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02X", byte);
                error_ = locationText(where) + "byte " + code + " at column " +
                         std::to_string(column + 1) + " is not text (expected two numbers 'x y')";
                return false;
            }
        }
        const std::size_t first = skipBlanks(line, 0);
        if (first == line.size() || line[first] == '#') {
            return false;
        }
        // A table with a frame column: a header at the top of every input,
        // set by the first.
        if (dataLinesSeen_ == 0 && (table_.active() || (csv && FrameTable::isHeader(line)))) {
            ++dataLinesSeen_;
            if (!table_.active() && current_ > 0) {
                error_ = locationText(where) +
                         "this input has a frame column but the first has none (give every "
                         "input the same header)";
            } else if (!table_.readHeader(line, !table_.active(), error_)) {
                error_ = locationText(where) + error_;
            }
            return false;
        }
        if (table_.active()) {
            ++dataLinesSeen_;
            return table_.readRow(line, locationText(where), x, y, error_);
        }
        std::string_view fields[2];
        std::size_t count = 0;
        if (csv) {
            std::size_t start = 0;
            for (;;) {
                const std::size_t comma = line.find(',', start);
                const std::string_view field = trimmed(
                    line.substr(start, comma == std::string_view::npos ? comma : comma - start));
                if (count < 2) {
                    fields[count] = field;
                }
                ++count;
                if (comma == std::string_view::npos) {
                    break;
                }
                start = comma + 1;
            }
        } else {
            std::size_t i = first;
            while (i < line.size()) {
                const std::size_t start = i;
                while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                    ++i;
                }
                if (count < 2) {
                    fields[count] = line.substr(start, i - start);
                }
                ++count;
                i = skipBlanks(line, i);
            }
        }
        ++dataLinesSeen_;
        if (csv && count == 2 && dataLinesSeen_ == 1 && fields[0] == "x" && fields[1] == "y") {
            return false;
        }
        if (count != 2) {
            error_ = locationText(where) + "expected two numbers " + (csv ? "'x,y'" : "'x y'") +
                     ", got " + std::to_string(count) + " fields";
            return false;
        }
        double* const xy[2] = {&x, &y};
        for (std::size_t k = 0; k < 2; ++k) {
            std::string why;
            const std::optional<double> value = parseDouble(fields[k], why);
            if (!value) {
                error_ = locationText(where) + (k == 0 ? "x" : "y") + " '" + echoed(fields[k]) +
                         "' is " +
                         (why == "not a number" ? "not a number (expected decimal or C hex-float)"
                                                : why);
                return false;
            }
            *xy[k] = *value;
        }
        return true;
    }

    std::vector<Input> inputs_;
    std::size_t current_ = 0;
    std::FILE* file_ = nullptr;  // the current input's, once opened
    bool atStart_ = false;       // nothing of the current input looked at yet
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
    std::size_t lineNumber_ = 0;
    std::size_t dataLinesSeen_ = 0;  // lines that were neither blank nor comments
    std::string error_;
    FrameTable table_;
};

// Writes mapped points to standard output through a fixed buffer in the
// chosen format.
class PointWriter {
public:
    PointWriter(OutputFormat format, bool hex) : format_(format), hex_(hex) {
        if (format_ == OutputFormat::csv) {
            append("x,y\n");
        } else if (format_ == OutputFormat::json) {
            append("[");
        }
    }
    PointWriter(const PointWriter&) = delete;
    PointWriter& operator=(const PointWriter&) = delete;

    void write(double x, double y, const LineRef& where) {
        if (kCapacity - used_ < 2 * kMaxNumberText + 8) {
            flush();
        }
        char* out = buffer_.get() + used_;
        if (format_ == OutputFormat::json) {
            if (!std::isfinite(x) || !std::isfinite(y)) {
                flush();
                throw ToolError(locationText(where) + "the point maps to (" + shortestDecimal(x) +
                                ", " + shortestDecimal(y) +
                                "), which JSON has no numbers for (use --format text or csv)");
            }
            *out++ = points_ == 0 ? '\n' : ',';
            if (points_ != 0) {
                *out++ = '\n';
            }
            *out++ = '[';
            out = writeShortestDecimal(out, x);
            *out++ = ',';
            *out++ = ' ';
            out = writeShortestDecimal(out, y);
            *out++ = ']';
        } else {
            out = hex_ ? writeHexFloat(out, x) : writeShortestDecimal(out, x);
            *out++ = format_ == OutputFormat::csv ? ',' : ' ';
            out = hex_ ? writeHexFloat(out, y) : writeShortestDecimal(out, y);
            *out++ = '\n';
        }
        ++points_;
        used_ = static_cast<std::size_t>(out - buffer_.get());
    }
    // The header line of csv output, in place of "x,y"; before any point.
    void setCsvHeader(const std::string& header) {
        if (format_ == OutputFormat::csv && points_ == 0) {
            used_ = 0;
            append(header);
            append("\n");
        }
    }
    // One row of a table: its fields as given, with the mapped point in
    // the x and y columns; separated by commas (csv) or blanks (text).
    void writeRow(const std::vector<std::string>& fields, std::size_t xColumn, std::size_t yColumn,
                  double x, double y) {
        std::string line;
        char number[kMaxNumberText];
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) {
                line += format_ == OutputFormat::csv ? ',' : ' ';
            }
            if (i == xColumn || i == yColumn) {
                const double v = i == xColumn ? x : y;
                const char* end = hex_ ? writeHexFloat(number, v) : writeShortestDecimal(number, v);
                line.append(number, static_cast<std::size_t>(end - number));
            } else {
                line += fields[i];
            }
        }
        line += '\n';
        if (kCapacity - used_ < line.size()) {
            flush();
        }
        if (line.size() > kCapacity) {
            if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) {
                throw ToolError("cannot write to standard output: " +
                                hostkit::platform::errorText(errno));
            }
        } else {
            append(line);
        }
        ++points_;
    }
    // A point mapped at one frame of --frames: "frame x y", "frame,x,y" or
    // [frame, x, y].
    void writeAtFrame(std::int64_t frame, double x, double y, const LineRef& where) {
        if (format_ != OutputFormat::json) {
            writeRow({std::to_string(frame), {}, {}}, 1, 2, x, y);
            return;
        }
        if (!std::isfinite(x) || !std::isfinite(y)) {
            flush();
            throw ToolError(locationText(where) + "the point maps to (" + shortestDecimal(x) +
                            ", " + shortestDecimal(y) + ") at frame " + std::to_string(frame) +
                            ", which JSON has no numbers for (use --format text or csv)");
        }
        if (kCapacity - used_ < 3 * kMaxNumberText + 16) {
            flush();
        }
        append(points_ == 0 ? "\n[" : ",\n[");
        append(std::to_string(frame));
        append(", ");
        char* out = buffer_.get() + used_;
        out = writeShortestDecimal(out, x);
        *out++ = ',';
        *out++ = ' ';
        out = writeShortestDecimal(out, y);
        *out++ = ']';
        used_ = static_cast<std::size_t>(out - buffer_.get());
        ++points_;
    }
    // Ends the output (the JSON array's bracket) and flushes it.
    void finish() {
        if (format_ == OutputFormat::json) {
            append(points_ == 0 ? "]\n" : "\n]\n");
        }
        flush();
    }
    void flush() {
        if (std::fwrite(buffer_.get(), 1, used_, stdout) != used_ || std::fflush(stdout) != 0) {
            throw ToolError("cannot write to standard output: " +
                            hostkit::platform::errorText(errno));
        }
        used_ = 0;
    }

private:
    static constexpr std::size_t kCapacity = 1U << 16U;
    void append(std::string_view text) {
        std::memcpy(buffer_.get() + used_, text.data(), text.size());
        used_ += text.size();
    }
    OutputFormat format_;
    bool hex_;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kCapacity);
    std::size_t used_ = 0;
    std::size_t points_ = 0;
};

// The renderer's camera behind the plug-in: keeps the points of the ray
// requests of the bundle in flight, in the order asked.
class CollectingCamera final : public hostkit::PointCamera<CollectingCamera> {
public:
    // Points asked for since the last clear(); only the first kBundle are
    // kept, the count goes on.
    std::size_t count = 0;
    double xs[kBundle] = {};
    double ys[kBundle] = {};
    void clear() { count = 0; }

private:
    friend class hostkit::PointCamera<CollectingCamera>;
    void keep(double x, double y) {
        if (count < kBundle) {
            xs[count] = x;
            ys[count] = y;
        }
        ++count;
    }
};

OutputFormat outputFormat(const std::string& text) {
    if (text == "text") {
        return OutputFormat::text;
    }
    if (text == "csv") {
        return OutputFormat::csv;
    }
    if (text == "json") {
        return OutputFormat::json;
    }
    throw ToolError("--format '" + echoed(text) +
                    "' is not an output format (expected text, csv or json)");
}

// One point read, with its table row when the input has a frame column.
struct ReadPoint {
    double x = 0.0;
    double y = 0.0;
    LineRef where{};
    TableRow row;
};

// Maps what the reader gives, bundle by bundle, at each point's frame, and
// writes the results before reading on. A bad line first has the points
// before it mapped and written. The frames are as a renderer runs them: the
// frame's values are set while no frame is open, then frameBegin, the
// rays, frameEnd; a frame stays open while the points that follow belong
// to it.
class PointMapper {
public:
    struct Settings {
        std::int32_t width;
        std::int32_t height;
        bool batch;
        bool inverse;
        bool bottomLeft;                   // y counts up from the bottom, in and out
        std::vector<std::int64_t> frames;  // --frames; empty for none
        bool animated;                     // --anim given
        bool json;
    };

    PointMapper(const Settings& settings, FrameInstances& instances, PointReader& reader,
                PointWriter& writer)
        : s_(settings),
          instances_(instances),
          reader_(reader),
          writer_(writer),
          records_(&wrapped_, settings.width, settings.height) {}

    void run() {
        std::size_t size = s_.inverse || s_.batch ? kBundle : 1;
        if (!s_.frames.empty()) {
            // Each point's results at every frame are held until the bundle
            // is written, point by point.
            size =
                std::min(size, std::max<std::size_t>(1, (std::size_t{1} << 20) / s_.frames.size()));
        }
        std::vector<ReadPoint> bundle(size);
        ReadPoint pending;
        bool havePending = false;
        bool more = true;
        while (more || havePending) {
            std::size_t n = 0;
            if (havePending) {
                std::swap(bundle[n++], pending);
                havePending = false;
            }
            while (n < size) {
                ReadPoint& point = bundle[n];
                if (!reader_.next(point.x, point.y, point.where)) {
                    more = false;
                    break;
                }
                if (!started_) {
                    start();
                }
                if (table_) {
                    point.row = reader_.table().row();
                    if (n > 0 && point.row.frame != bundle[0].row.frame) {
                        std::swap(pending, point);
                        havePending = true;
                        break;
                    }
                }
                ++n;
            }
            if (n > 0) {
                mapBundle(bundle, n);
            }
            if (!reader_.error().empty()) {
                writer_.flush();
                throw ToolError(reader_.error());
            }
        }
        if (scope_) {
            scope_->end();
        }
        if (!started_ && reader_.table().active()) {
            writer_.setCsvHeader(reader_.table().headerText());
        }
    }

private:
    // At the first point the input's form is known.
    void start() {
        started_ = true;
        table_ = reader_.table().active();
        if (table_ && !s_.frames.empty()) {
            throw ToolError(
                "--frames: the input's frame column gives each point its frame; leave out "
                "--frames");
        }
        if (table_ && s_.json) {
            throw ToolError(
                "--format json holds [x, y] pairs; a table with a frame column is written as "
                "text or csv");
        }
        if (!table_ && s_.frames.empty() && s_.animated) {
            throw ToolError(
                "--anim needs frames: a frame column in the input (a CSV header such as "
                "frame,x,y) or --frames");
        }
        if (table_) {
            writer_.setCsvHeader(reader_.table().headerText());
        }
    }

    // Brings the instance to `frame`'s values and, for the forward
    // direction, opens its frame.
    void enterFrame(std::int64_t frame) {
        if (current_ && *current_ == frame) {
            return;
        }
        try {
            if (scope_) {
                scope_->end();
                scope_.reset();
            }
            current_.reset();
            instances_.setFrame(0, frame);
            if (s_.inverse) {
                const FilmMapping mapping = deriveFilmMapping(
                    instances_.registeredClass(), instances_.instance(0), s_.width, s_.height);
                outputFromWrapped_ = mapping.outputFromWrapped;
                if (!outputFromWrapped_) {
                    throw ToolError("--inverse: the transform has no inverse: " +
                                    mapping.whyNoInverse);
                }
            } else {
                scope_.emplace(instances_.instance(0).iface(), records_.renderer);
            }
            current_ = frame;
        } catch (const ToolError& e) {
            writer_.flush();
            if (table_ || !s_.frames.empty()) {
                throw ToolError("frame " + std::to_string(frame) + ": " + e.what());
            }
            throw;
        }
    }

    // Maps the n points of xs_, ys_ at the open frame into outXs_, outYs_.
    void mapPoints(std::size_t n) {
        if (s_.inverse) {
            for (std::size_t i = 0; i < n; ++i) {
                outputFromWrapped_->apply(xs_[i], ys_[i], outXs_[i], outYs_[i]);
            }
        } else {
            wrapped_.clear();
            ZUtils::ZolmiCamera* camera = records_.view.activeCamera;
            if (camera != nullptr) {
                if (s_.batch) {
                    ZUtils::PointBundle bundle{static_cast<std::uint32_t>(n)};
                    camera->computeRays(&bundle, xs_, ys_, 0, 0, false);
                } else {
                    camera->computeRay(xs_[0], ys_[0], 0, 0, 0, 0, 0, 0, 0, 0);
                }
            }
            if (wrapped_.count != n) {
                writer_.flush();
                throw ToolError("the plug-in asked the wrapped camera for " +
                                std::to_string(wrapped_.count) + " rays for " + std::to_string(n) +
                                " input points; expected one per point");
            }
            std::copy(wrapped_.xs, wrapped_.xs + n, outXs_);
            std::copy(wrapped_.ys, wrapped_.ys + n, outYs_);
        }
        if (s_.bottomLeft) {
            for (std::size_t i = 0; i < n; ++i) {
                outYs_[i] = s_.height - outYs_[i];
            }
        }
    }

    void mapBundle(const std::vector<ReadPoint>& bundle, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            xs_[i] = bundle[i].x;
            ys_[i] = s_.bottomLeft ? s_.height - bundle[i].y : bundle[i].y;
        }
        if (table_) {
            enterFrame(bundle[0].row.frame);
            mapPoints(n);
            const FrameTable& table = reader_.table();
            for (std::size_t i = 0; i < n; ++i) {
                writer_.writeRow(bundle[i].row.fields, table.xColumn(), table.yColumn(), outXs_[i],
                                 outYs_[i]);
            }
            return;
        }
        if (s_.frames.empty()) {
            enterFrame(1);
            mapPoints(n);
            for (std::size_t i = 0; i < n; ++i) {
                writer_.write(outXs_[i], outYs_[i], bundle[i].where);
            }
            return;
        }
        const std::size_t frameCount = s_.frames.size();
        atFrames_.resize(n * frameCount * 2);
        for (std::size_t f = 0; f < frameCount; ++f) {
            enterFrame(s_.frames[f]);
            mapPoints(n);
            for (std::size_t i = 0; i < n; ++i) {
                atFrames_[(i * frameCount + f) * 2] = outXs_[i];
                atFrames_[(i * frameCount + f) * 2 + 1] = outYs_[i];
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t f = 0; f < frameCount; ++f) {
                writer_.writeAtFrame(s_.frames[f], atFrames_[(i * frameCount + f) * 2],
                                     atFrames_[(i * frameCount + f) * 2 + 1], bundle[i].where);
            }
        }
    }

    const Settings& s_;
    FrameInstances& instances_;
    PointReader& reader_;
    PointWriter& writer_;
    CollectingCamera wrapped_;
    hostkit::RendererRecords records_;
    std::optional<hostkit::FrameScope> scope_;
    std::optional<std::int64_t> current_;
    std::optional<Affine2D> outputFromWrapped_;
    bool started_ = false;
    bool table_ = false;
    double xs_[kBundle] = {};
    double ys_[kBundle] = {};
    double outXs_[kBundle] = {};
    double outYs_[kBundle] = {};
    std::vector<double> atFrames_;
};

}  // namespace

int runMap(const std::vector<std::string>& args) {
    const ParsedOptions options = parseOptions(args, kMapCommand);
    PointMapper::Settings settings{};
    settings.width = options.count("--width");
    settings.height = options.count("--height");
    settings.batch = options.has("--batch");
    settings.inverse = options.has("--inverse");
    const bool hex = options.has("--hex");
    const OutputFormat format = outputFormat(options.value("--format"));
    settings.json = format == OutputFormat::json;
    if (hex && format == OutputFormat::json) {
        throw ToolError(
            "--hex has no JSON form (JSON numbers are decimal); leave out --hex or "
            "use --format text or csv");
    }
    if (settings.inverse && settings.batch) {
        throw ToolError(
            "--batch has no effect with --inverse (the inverse goes through the "
            "transform's matrix, not the plug-in's camera); leave one of them out");
    }
    settings.bottomLeft = options.value("--origin") == "bottom-left";
    if (options.has("--frames")) {
        settings.frames = parseFrameRange(options.value("--frames"));
    }
    settings.animated = options.has("--anim");
    const ParameterOptions parameters = parameterOptions(
        options.value("--plugin"), options.values("--set"), options.value("--anim"));
    FrameInstances instances(parameters, 1);
    PointReader reader(options.operands());
    PointWriter writer(format, hex);
    if (!settings.frames.empty()) {
        writer.setCsvHeader("frame,x,y");
    }
    PointMapper mapper(settings, instances, reader, writer);
    {
        const hostkit::platform::PluginCallScope call(
            "frame (setParameter, frameBegin, computeRay, computeRays, frameEnd)");
        mapper.run();
    }
    writer.finish();
    return kExitOk;
}

}  // namespace zhost
