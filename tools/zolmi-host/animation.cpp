/*
 * Turns the text of an animation file into typed curves and feeds their values to a plug-in frame
 * by frame. The text is first split into named curves of unconverted keys, each remembering its
 * line for error messages. The Animation constructor then checks names and values against the
 * plug-in's schema and sorts the keys by frame, an order valueAt's binary search relies on. For
 * each frame, setFrame asks valueAt for every curve and passes on the values that changed. Bad
 * input ends in a ToolError.
 */
#include "tools/zolmi-host/animation.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "host_api/zolmi_plugin_interface.h"
#include "host_kit/plain_text.h"
#include "host_kit/platform.h"
#include "tools/zolmi-host/number_text.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

std::string at(const std::string& label, std::size_t line) {
    return label + ", line " + std::to_string(line) + ": ";
}

// The result is a view into the caller's buffer, so it lives no longer than that. '\r' counts as
// blank because getline leaves it at the end of CRLF lines.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Gives at least one field, and keeps empty ones: "5,,1" yields "5", "" and "1", and "5," yields
// "5" and "". Quotes have no special meaning, so a comma splits wherever it stands. The fields are
// views into the line.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = line.find(',', begin);
        fields.push_back(trimmed(line.substr(
            begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin)));
        if (comma == std::string_view::npos) {
            return fields;
        }
        begin = comma + 1;
    }
}

std::int64_t frameOf(std::string_view text, const std::string& where) {
    const std::optional<std::int64_t> frame = parseInteger(text);
    if (!frame) {
        throw ToolError(where + "frame '" + echoed(text) + "' is not a whole number");
    }
    return *frame;
}

// "0.5" or "0.5 step".
AnimationKeyText keyOf(std::int64_t frame, std::string_view cell, std::size_t line,
                       const std::string& where) {
    AnimationKeyText key;
    key.frame = frame;
    key.line = line;
    // The cell comes in trimmed, so a blank can only stand between two words. For "0.5 step" the
    // blank is at 3, the word is "step" and the cell shrinks to "0.5". The value stays text here,
    // since its kind is known only once the constructor has the schema.
    const std::size_t blank = cell.find_first_of(" \t");
    if (blank != std::string_view::npos) {
        const std::string_view word = trimmed(cell.substr(blank));
        if (word != "step") {
            throw ToolError(where + "value '" + echoed(cell) +
                            "' is not a value (expected a value, or a value followed by 'step')");
        }
        key.step = true;
        cell = cell.substr(0, blank);
    }
    // Reached by a row such as "5,gain,"; under a header of parameter names, readCsv skips empty
    // cells before calling here.
    if (cell.empty()) {
        throw ToolError(where + "the value is empty (expected a number, true or false)");
    }
    key.value = std::string(cell);
    return key;
}

// Finds the curve or appends it, so curves keep the order of first appearance and the line that
// first named them. The reference holds only until the next append, which may move the vector's
// elements; callers use it at once.
AnimationCurveText& curveNamed(std::vector<AnimationCurveText>& curves, std::string_view name,
                               std::size_t line, const std::string& where) {
    if (name.empty()) {
        throw ToolError(where + "the parameter name is empty");
    }
    for (AnimationCurveText& curve : curves) {
        if (curve.name == name) {
            return curve;
        }
    }
    curves.push_back({std::string(name), line, {}});
    return curves.back();
}

// Reads two layouts: rows "frame,name,value", with or without that header, or a header
// "frame,NAME,..." with one column per parameter. Rows need not be in frame order, and one
// parameter's keys may be scattered over the file.
std::vector<AnimationCurveText> readCsv(const std::string& label, const std::string& text) {
    std::vector<AnimationCurveText> curves;
    std::vector<std::string> wideNames;  // a header "frame,NAME,..."; empty for rows
    bool sawLine = false;
    std::size_t lineNumber = 0;
    std::istringstream in(text);
    for (std::string raw; std::getline(in, raw);) {
        ++lineNumber;
        const std::string where = at(label, lineNumber);
        // Runs before trimming and the comment test, so comment lines are checked too. The cast
        // matters: where char is signed, UTF-8 bytes from 0x80 up would be negative and count as
        // control bytes. Refusing NUL also keeps a value from being cut short when it is later
        // passed on as a C string.
        for (const char c : raw) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7F) {
                throw ToolError(where + "holds a control byte (expected CSV text)");
            }
        }
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string_view> fields = fieldsOf(line);
        // Only the first line that is neither blank nor a comment can be a header. If it doesn't
        // start with "frame" it falls through and is read as a data row.
        if (!sawLine) {
            sawLine = true;
            if (fields[0] == "frame") {
                // This exact header is taken first, so it always means the row layout, never two
                // parameters called "name" and "value".
                if (fields.size() == 3 && fields[1] == "name" && fields[2] == "value") {
                    continue;
                }
                if (fields.size() < 2) {
                    throw ToolError(where +
                                    "the header names no parameter (expected frame,name,value "
                                    "or frame,NAME,NAME,...)");
                }
                for (std::size_t i = 1; i < fields.size(); ++i) {
                    // Registers the curve with the header's line even before it has a key, so that
                    // a column left empty throughout can be reported below. It also refuses an
                    // empty name.
                    curveNamed(curves, fields[i], lineNumber, where);
                    if (std::count(fields.begin() + 1, fields.end(), fields[i]) > 1) {
                        throw ToolError(where + "the header names '" + echoed(fields[i]) +
                                        "' twice");
                    }
                    // Copied into strings because the fields are views into raw, which the next
                    // getline overwrites.
                    wideNames.emplace_back(fields[i]);
                }
                continue;
            }
        }
        if (!wideNames.empty()) {
            if (fields.size() != wideNames.size() + 1) {
                throw ToolError(where + "expected " + std::to_string(wideNames.size() + 1) +
                                " fields as in the header, got " + std::to_string(fields.size()));
            }
            const std::int64_t frame = frameOf(fields[0], where);
            for (std::size_t i = 0; i < wideNames.size(); ++i) {
                // An empty cell means no key for that parameter at this frame: "10,,0.5" adds a
                // key to the second parameter only.
                if (!fields[i + 1].empty()) {
                    curveNamed(curves, wideNames[i], lineNumber, where)
                        .keys.push_back(keyOf(frame, fields[i + 1], lineNumber, where));
                }
            }
            continue;
        }
        if (fields.size() != 3) {
            throw ToolError(where + "expected three fields 'frame,name,value', got " +
                            std::to_string(fields.size()));
        }
        const std::int64_t frame = frameOf(fields[0], where);
        curveNamed(curves, fields[1], lineNumber, where)
            .keys.push_back(keyOf(frame, fields[2], lineNumber, where));
    }
    // Only a header column can end up without keys, as a three-field row adds its curve and key
    // together.
    for (const AnimationCurveText& curve : curves) {
        if (curve.keys.empty()) {
            throw ToolError(at(label, curve.line) + "parameter '" + echoed(curve.name) +
                            "' has no key");
        }
    }
    if (curves.empty()) {
        throw ToolError(label +
                        ": no key (expected rows frame,name,value or a header "
                        "frame,NAME,... with rows)");
    }
    return curves;
}

}  // namespace

std::vector<AnimationCurveText> readAnimationFile(const std::string& path) {
    const std::string label = "--anim file '" + echoed(path, 1024) + "'";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ToolError("cannot open " + label + ": " + hostkit::platform::errorText(errno));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        throw ToolError("cannot read " + label + ": " + hostkit::platform::errorText(errno));
    }
    const std::string content = text.str();
    // The content decides the format, not the file's extension: a first non-blank character '{'
    // means JSON. An empty file goes to readCsv, which refuses it for having no key.
    const std::size_t first = content.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && content[first] == '{') {
        return readAnimationJson(label, content);
    }
    return readCsv(label, content);
}

Animation::Animation(const std::string& label, const std::vector<AnimationCurveText>& curves,
                     const ZUtils::ZolmiParameterListDesc* schema,
                     const std::vector<std::string>& constantNames) {
    for (const AnimationCurveText& text : curves) {
        const std::string where = at(label, text.line);
        const ZUtils::ZolmiParameterInfo* info =
            schema != nullptr ? schema->findParameter(text.name.c_str()) : nullptr;
        // With no schema every name is unknown, and the message lists "none" as known.
        if (info == nullptr) {
            std::string known;
            std::vector<std::string> names;
            const std::int32_t count = schema != nullptr ? schema->parameterCount() : 0;
            for (std::int32_t i = 0; i < count; ++i) {
                const ZUtils::ZolmiParameterInfo* p = schema->parameterAt(i);
                if (p != nullptr && p->name != nullptr) {
                    known += (known.empty() ? "" : ", ") + std::string(p->name);
                    names.emplace_back(p->name);
                }
            }
            const std::string closest = hostkit::closestName(text.name, names);
            throw ToolError(where + "unknown parameter '" + echoed(text.name) +
                            "' (known: " + (known.empty() ? "none" : known) + ")" +
                            (closest.empty() ? "" : "; did you mean '" + closest + "'?"));
        }
        if (std::find(constantNames.begin(), constantNames.end(), text.name) !=
            constantNames.end()) {
            throw ToolError(where + "parameter '" + text.name +
                            "' is also given by --set (give it one way: a constant with --set "
                            "or keys with --anim)");
        }
        Curve curve{text.name, info->kind, {}};
        for (const AnimationKeyText& keyText : text.keys) {
            const std::string keyWhere = at(label, keyText.line);
            ZUtils::ZolmiPluginParameter read;
            char error[256] = {};
            if (!ZUtils::ZolmiPluginParameter::fromText(
                    info->name, info->kind, keyText.value.c_str(), read, error, sizeof error)) {
                throw ToolError(keyWhere + error);
            }
            Key key{keyText.frame, 0.0, read.floatValue(), read.boolValue(), keyText.step};
            // A float key is kept in two forms: the float from fromText, returned unchanged where
            // no blending happens, and this double, used for blending. The limit refuses numbers
            // such as 1e39, finite as a double but too large for a float; it also keeps the
            // difference of two keys well inside double's range.
            if (info->kind == ZUtils::ZolmiParameterKind::Float) {
                std::string why;
                const std::optional<double> value = parseDouble(keyText.value, why);
                if (!value || !std::isfinite(*value) || std::fabs(*value) > FLT_MAX) {
                    throw ToolError(keyWhere + "value '" + echoed(keyText.value) + "' of '" +
                                    text.name +
                                    "' is not a finite float (expected a number a float holds)");
                }
                key.value = *value;
            }
            curve.keys.push_back(key);
        }
        std::stable_sort(curve.keys.begin(), curve.keys.end(),
                         [](const Key& a, const Key& b) { return a.frame < b.frame; });
        // Sorting has put equal frames side by side, so comparing neighbours finds every
        // duplicate. valueAt relies on this: two keys at one frame would make its divisor zero.
        for (std::size_t i = 1; i < curve.keys.size(); ++i) {
            if (curve.keys[i].frame == curve.keys[i - 1].frame) {
                throw ToolError(where + "parameter '" + text.name + "' has two keys at frame " +
                                std::to_string(curve.keys[i].frame));
            }
        }
        curves_.push_back(std::move(curve));
    }
}

// Needs an index below size() and a curve with at least one key, since the first key is read even
// when the frame lies before it.
ZUtils::ZolmiPluginParameter Animation::valueAt(std::size_t index, std::int64_t frame) const {
    const Curve& curve = curves_[index];
    // The last key at or before the frame; the first key before them all.
    const auto after = std::upper_bound(curve.keys.begin(), curve.keys.end(), frame,
                                        [](std::int64_t f, const Key& k) { return f < k.frame; });
    const Key& from = after == curve.keys.begin() ? *after : *(after - 1);
    // Booleans are never blended: the earlier key holds until the next one, with or without
    // "step".
    if (curve.kind == ZUtils::ZolmiParameterKind::Bool) {
        return ZUtils::ZolmiPluginParameter::makeBool(curve.name.c_str(), from.boolValue);
    }
    // Outside the keys the nearest one holds, on a key its own value is returned, and a step key
    // holds up to the next. The test against end() must come before *after is read below.
    if (after == curve.keys.begin() || after == curve.keys.end() || from.frame == frame ||
        from.step) {
        return ZUtils::ZolmiPluginParameter::makeFloat(curve.name.c_str(), from.exactFloat);
    }
    const Key& to = *after;
    // Each step one rounded double operation, in this order; the result is
    // rounded once to the parameter's float.
    const double t =
        static_cast<double>(frame - from.frame) / static_cast<double>(to.frame - from.frame);
    // With keys 1.0 at frame 10 and 3.0 at frame 20, frame 15 gives t = 0.5, difference 2.0,
    // scaled 1.0 and value 2.0.
    const double difference = to.value - from.value;
    const double scaled = t * difference;
    const double value = from.value + scaled;
    return ZUtils::ZolmiPluginParameter::makeFloat(curve.name.c_str(), static_cast<float>(value));
}

namespace {

// Looks only at a's kind: both values come from the same curve, so their kinds agree.
bool sameValue(const ZUtils::ZolmiPluginParameter& a, const ZUtils::ZolmiPluginParameter& b) {
    if (a.kind() == ZUtils::ZolmiParameterKind::Bool) {
        return a.boolValue() == b.boolValue();
    }
    // Bit for bit: -0 and 0 are different values to set, and a NaN is the
    // same value as itself.
    const float x = a.floatValue();
    const float y = b.floatValue();
    std::uint32_t xBits = 0;
    std::uint32_t yBits = 0;
    std::memcpy(&xBits, &x, sizeof x);
    std::memcpy(&yBits, &y, sizeof y);
    return xBits == yBits;
}

}  // namespace

void FrameParameterSetter::setFrame(ZUtils::ZolmiPluginInterface* instance, std::int64_t frame) {
    for (std::size_t i = 0; i < animation_->size(); ++i) {
        ZUtils::ZolmiPluginParameter value = animation_->valueAt(i, frame);
        // current_ runs parallel to the curves and starts out shorter, so the first frame sends
        // every parameter and later frames only changes. It doesn't record which instance received
        // the values, so a setter must stay with one instance.
        const bool known = i < current_.size();
        if (known && sameValue(value, current_[i])) {
            continue;
        }
        if (instance->setParameter(&value) != 1) {
            throw ToolError(std::string("--anim: the plug-in refused ") + value.name() + "=" +
                            (value.kind() == ZUtils::ZolmiParameterKind::Bool
                                 ? (value.boolValue() ? "true" : "false")
                                 : shortestDecimal(value.floatValue())) +
                            " (setParameter answered 0)");
        }
        // Stored only after the plug-in has accepted the value, so a refused one is never taken as
        // already set.
        if (known) {
            current_[i] = value;
        } else {
            current_.push_back(value);
        }
    }
}

}  // namespace zhost
