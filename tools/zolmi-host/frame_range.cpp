/*
 * Turns a --frames text and an output name into two parallel lists: the frames to make and the
 * file name of each. frameOutputs is the entry that joins the two halves: parseFrameRange splits
 * the text at commas and expands each part through appendPart, and FileNamePattern finds the one
 * place for the number and fills it in. Bad input raises a ToolError before any list is returned.
 * Frames keep the order in which they were written, descending ranges included.
 */
#include "tools/zolmi-host/frame_range.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

#include "tools/zolmi-host/number_text.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

constexpr char kRangeForms[] = "expected N, A-B, A-BxS or A-ByS with whole numbers, e.g. 1001-1100";

[[noreturn]] void refusePart(std::string_view part, const std::string& why) {
    throw ToolError("--frames part '" + echoed(part) + "' " + why);
}

// A whole number with an optional leading minus, read from `text` at `i`.
// Frames stay within +-10^15 so that every step and count below is exact.
bool readFrame(std::string_view text, std::size_t& i, std::int64_t& value) {
    const std::size_t start = i;
    if (i < text.size() && text[i] == '-') {
        ++i;
    }
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    // No digit was read: the text is empty, starts with something else or is a lone minus.
    if (i == digits) {
        return false;
    }
    const std::optional<std::int64_t> parsed = parseInteger(text.substr(start, i - start));
    constexpr std::int64_t kLimit = 1000000000000000;
    if (!parsed || *parsed > kLimit || *parsed < -kLimit) {
        return false;
    }
    value = *parsed;
    return true;
}

// Appends the frames of one comma-free part. 1-10x3 gives 1, 4, 7, 10; 1-10y3 gives the frames
// that x3 leaves out: 2, 3, 5, 6, 8, 9; 10-1x3 counts down: 10, 7, 4, 1.
void appendPart(std::string_view part, std::vector<std::int64_t>& frames) {
    std::size_t i = 0;
    std::int64_t first = 0;
    if (!readFrame(part, i, first)) {
        refusePart(part, std::string("does not start with a frame number (") + kRangeForms + ")");
    }
    if (i == part.size()) {
        frames.push_back(first);
        return;
    }
    std::int64_t last = 0;
    // The first '-' after a number is the separator and a second one is a sign, so 5--3 runs from
    // 5 down to -3.
    if (part[i] != '-' || !readFrame(part, ++i, last)) {
        refusePart(part, std::string("is not a frame range (") + kRangeForms + ")");
    }
    std::int64_t step = 1;
    bool complement = false;
    if (i < part.size()) {
        complement = part[i] == 'y';
        // The index steps past the letter only once the letter has matched, and text left after
        // the step is refused.
        if ((part[i] != 'x' && part[i] != 'y') || !readFrame(part, ++i, step) || i != part.size()) {
            refusePart(part, std::string("is not a frame range (") + kRangeForms + ")");
        }
        // Also keeps a zero step out of the division and the remainder below.
        if (step < 1) {
            refusePart(part,
                       "has the step " + std::to_string(step) + " (expected a step of 1 or more)");
        }
    }
    const std::int64_t direction = last >= first ? 1 : -1;
    // Both ends lie within 10^15 of zero, so the span is at most 2 * 10^15 and cannot overflow.
    const std::int64_t span = (last - first) * direction;
    // A part names span / step + 1 frames (1-10x3: 9 / 3 + 1 = 4), hence >= and not >. With y the
    // whole span is measured, left-out frames included. This comes before the loop so that an
    // oversized part adds nothing to the list.
    if (static_cast<std::uint64_t>(span / (complement ? 1 : step)) >= kMaxFrames) {
        refusePart(part, "names more than " + std::to_string(kMaxFrames) + " frames");
    }
    for (std::int64_t k = 0; k <= span; ++k) {
        // Steps are counted from the first frame, not from 0: 5-9x2 gives 5, 7, 9.
        if ((k % step == 0) != complement) {
            frames.push_back(first + k * direction);
        }
    }
}

}  // namespace

std::vector<std::int64_t> parseFrameRange(const std::string& range) {
    std::vector<std::int64_t> frames;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = range.find(',', begin);
        // On the last part npos is passed on as the length, which takes the rest of the text.
        // After a trailing comma that rest is empty and is refused below.
        const std::string_view part = std::string_view(range).substr(
            begin, comma == std::string::npos ? comma : comma - begin);
        if (part.empty()) {
            throw ToolError("--frames '" + echoed(range) +
                            "' has an empty part (expected parts separated by single commas, "
                            "e.g. 1-10,20,30-40x2)");
        }
        appendPart(part, frames);
        // Each part passed its own limit; this one holds for their sum.
        if (frames.size() > kMaxFrames) {
            throw ToolError("--frames '" + echoed(range) + "' names more than " +
                            std::to_string(kMaxFrames) + " frames");
        }
        if (comma == std::string::npos) {
            break;
        }
        begin = comma + 1;
    }
    std::set<std::int64_t> seen;
    for (const std::int64_t frame : frames) {
        // Looks across parts as well, so 1-10,5 is refused for frame 5.
        if (!seen.insert(frame).second) {
            throw ToolError("--frames '" + echoed(range) + "' names frame " +
                            std::to_string(frame) + " more than once (each frame is made once)");
        }
    }
    // Reached through y parts that leave nothing, such as 5-5y2 or 1-10y1.
    if (frames.empty()) {
        throw ToolError("--frames '" + echoed(range) + "' names no frame");
    }
    return frames;
}

// Finds the place for the frame number and splits the name around it. `width` stays -1 while none
// is found; 0 means a number without padding, as %d gives.
FileNamePattern::FileNamePattern(const std::string& name) : text_(name) {
    std::size_t start = std::string::npos;
    std::size_t end = 0;
    int width = -1;
    const auto found = [&](std::size_t at, std::size_t stop, int digits) {
        if (start != std::string::npos) {
            throw ToolError("'" + echoed(name) +
                            "' has more than one place for the frame number (expected one "
                            "run of '#' or '@', or one %0Nd)");
        }
        start = at;
        end = stop;
        width = digits;
    };
    for (std::size_t i = 0; i < name.size();) {
        const char c = name[i];
        if (c == '#' || c == '@') {
            std::size_t j = i;
            while (j < name.size() && name[j] == c) {
                ++j;
            }
            const std::size_t run = j - i;
            // Each '#' stands for four digits and each '@' for one, so ## pads to 8 and @@@ to 3.
            // The cap at 99 keeps the cast to int in range and still fails the limit of 18 below.
            found(i, j, static_cast<int>(std::min<std::size_t>(run * (c == '#' ? 4 : 1), 99)));
            i = j;
            continue;
        }
        if (c == '%') {
            // %d or %0Nd; any other '%' is part of the name.
            std::size_t j = i + 1;
            int digits = 0;
            if (j < name.size() && name[j] == '0') {
                ++j;
                const std::size_t first = j;
                // Reading at most three digits keeps `digits` small; a longer run does not reach
                // the 'd' and stays literal text.
                while (j < name.size() && name[j] >= '0' && name[j] <= '9' && j - first < 3) {
                    digits = digits * 10 + (name[j] - '0');
                    ++j;
                }
                // %0 without a further digit, as in %0d, is ordinary text; the scan resumes just
                // after the '%'.
                if (j == first) {
                    ++i;
                    continue;
                }
            }
            if (j < name.size() && name[j] == 'd') {
                found(i, j + 1, digits);
                i = j + 1;
                continue;
            }
        }
        ++i;
    }
    if (width > 18) {
        throw ToolError("'" + echoed(name) + "' pads the frame number to " + std::to_string(width) +
                        " digits (expected at most 18)");
    }
    if (start != std::string::npos) {
        before_ = name.substr(0, start);
        after_ = name.substr(end);
        width_ = width;
    }
}

std::string FileNamePattern::nameOf(std::int64_t frame) const {
    if (width_ < 0) {
        return text_;
    }
    char digits[32];
    // A minus sign counts towards the width: frame -5 at width 4 becomes -005. With a width of at
    // most 18, the longest result is a 64-bit number with its sign, which fits the buffer.
    std::snprintf(digits, sizeof digits, "%0*lld", width_, static_cast<long long>(frame));
    return before_ + digits + after_;
}

FrameOutputs frameOutputs(const std::string& framesSpec, const std::string& output,
                          const std::string& option, std::int64_t singleFrame) {
    const FileNamePattern pattern(output);
    FrameOutputs outputs;
    if (framesSpec.empty()) {
        // A pattern without --frames is refused, since the name would otherwise be used with its
        // placeholder unfilled.
        if (pattern.hasFrameNumber()) {
            throw ToolError(option + " '" + echoed(output) +
                            "' has a place for the frame number but no --frames was given "
                            "(e.g. --frames 1001-1100)");
        }
        outputs.frames.push_back(singleFrame);
        outputs.names.push_back(output);
        return outputs;
    }
    outputs.frames = parseFrameRange(framesSpec);
    // Without a place for the number, all frames would get the same file name.
    if (!pattern.hasFrameNumber()) {
        throw ToolError("--frames " + echoed(framesSpec) +
                        " needs a place for the frame number in " + option + " '" + echoed(output) +
                        "' (e.g. shot.#.exr, shot.%04d.exr or shot.@@@.exr)");
    }
    // names[i] belongs to frames[i]. The frames are distinct, so the names are too.
    for (const std::int64_t frame : outputs.frames) {
        outputs.names.push_back(pattern.nameOf(frame));
    }
    return outputs;
}

}  // namespace zhost
