#pragma once

// Animated parameters: keys per parameter read from a file (--anim), and
// the value of each parameter at a frame, formed as written in
// docs/animation.md so that a renderer's animation curve can be matched.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_api/zolmi_parameters.h"

namespace ZUtils {
class ZolmiPluginInterface;
}  // namespace ZUtils

namespace zhost {

// One key as the file gives it: the value still text, read once the
// parameter's kind is known from the plug-in's schema.
struct AnimationKeyText {
    std::int64_t frame = 0;
    std::string value;
    bool step = false;     // hold this value up to the next key
    std::size_t line = 0;  // where the key is written
};

struct AnimationCurveText {
    std::string name;
    std::size_t line = 0;  // where the parameter is first named
    std::vector<AnimationKeyText> keys;
};

// The keys of an --anim file, per parameter in the order first named.
// Raises a ToolError "FILE, line N: what was expected" for a file that
// cannot be read or is not one of the forms below. CSV: rows
// "frame,name,value" (with or without that header), or a header
// "frame,NAME,NAME,..." and one row per key frame with an empty cell where a
// parameter has no key; a value may be followed by " step". JSON (a file
// whose first non-blank byte is '{'): {"NAME": [{"frame": F, "value": V,
// "step": true}, ...], ...}, "step" optional.
std::vector<AnimationCurveText> readAnimationFile(const std::string& path);

// The JSON form; the CSV reader hands such files over. Raises a ToolError
// in builds without a JSON reader.
std::vector<AnimationCurveText> readAnimationJson(const std::string& label,
                                                  const std::string& text);

// The animation of one command line: curves bound to the parameters of the
// plug-in's schema.
class Animation {
public:
    Animation() = default;
    // Reads the keys of `curves` as values of the schema's kinds. Raises a
    // ToolError naming the file and line of an unknown parameter, a value
    // the parameter cannot hold (a float must be finite), two keys of one
    // parameter at one frame, and a parameter also given by --set (named in
    // `constantNames`).
    Animation(const std::string& label, const std::vector<AnimationCurveText>& curves,
              const ZUtils::ZolmiParameterListDesc* schema,
              const std::vector<std::string>& constantNames);

    bool empty() const { return curves_.empty(); }
    std::size_t size() const { return curves_.size(); }
    // The value of curve `index` at `frame`: held before the first key and
    // after the last; between keys linear for a float, unless the earlier
    // key is a step, and always a step for a bool.
    ZUtils::ZolmiPluginParameter valueAt(std::size_t index, std::int64_t frame) const;

private:
    struct Key {
        std::int64_t frame;
        double value;      // the text read in double, for the blend
        float exactFloat;  // the text read as the parameter reads it
        bool boolValue;
        bool step;
    };
    struct Curve {
        std::string name;
        ZUtils::ZolmiParameterKind kind;
        std::vector<Key> keys;  // by frame
    };
    std::vector<Curve> curves_;
};

// Keeps one instance's parameters at a frame's values: sets, through the
// instance's setParameter as the renderer does, only the values that differ
// from what this object set last.
class FrameParameterSetter {
public:
    explicit FrameParameterSetter(const Animation& animation) : animation_(&animation) {}
    // Raises a ToolError when the instance refuses a value.
    void setFrame(ZUtils::ZolmiPluginInterface* instance, std::int64_t frame);

private:
    const Animation* animation_;
    std::vector<ZUtils::ZolmiPluginParameter> current_;
};

}  // namespace zhost
