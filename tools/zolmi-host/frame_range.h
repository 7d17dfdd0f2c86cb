#pragma once

// Frame ranges and the frame numbers in output names, in the forms that
// compositing users know from oiiotool: "1001-1100", "1-100x5", "1,5,9".

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zhost {

// The most frames one range may name: far more than any shot, few enough
// that the list of frames and of their file names stays small.
inline constexpr std::size_t kMaxFrames = 1000000;

// Reads a frame range as --frames takes it: one or more parts separated by
// commas, each part
//   N          one frame,
//   A-B        every frame from A to B (downwards when B < A),
//   A-BxS      every S-th frame from A, B included when it falls on the step,
//   A-ByS      the frames from A to B that A-BxS leaves out,
// where A, B and N are whole numbers that may be negative ("-5--1") and S is
// a whole number of 1 or more. The frames come in the order given. Raises a
// ToolError naming the part that is wrong and what was expected, and for a
// frame that appears twice (two frames would write one file) and for more
// than kMaxFrames frames.
std::vector<std::int64_t> parseFrameRange(const std::string& range);

// An output name with a place for the frame number:
//   #       the frame padded to 4 digits ("##" to 8, and so on),
//   @       the frame padded to one digit per '@',
//   %0Nd    the frame padded to N digits, as printf writes it (%d: no padding).
// The padding counts a minus sign, as printf's does: frame -2 in "#" is
// "-002".
class FileNamePattern {
public:
    // Finds the frame number's place in `name`; a name without one gives a
    // pattern that names the same file for every frame. Raises a ToolError
    // for a name with more than one place ("f.#.#.exr") and for a padding
    // wider than 18 digits.
    explicit FileNamePattern(const std::string& name);

    bool hasFrameNumber() const { return width_ >= 0; }
    // The name of `frame`'s file.
    std::string nameOf(std::int64_t frame) const;
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::string before_;
    std::string after_;
    int width_ = -1;  // the padding, 0 for none; -1: no frame number
};

// The frames and the output names of one command line: --frames and the
// pattern in -o go together, and each one alone is refused with one line
// that says what is missing. `option` names the output option ("-o"). With
// neither, the one frame is `singleFrame`, written to the name as given.
struct FrameOutputs {
    std::vector<std::int64_t> frames;
    std::vector<std::string> names;  // one per frame
};
FrameOutputs frameOutputs(const std::string& framesSpec, const std::string& output,
                          const std::string& option, std::int64_t singleFrame = 1);

}  // namespace zhost
