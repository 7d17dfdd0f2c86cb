#pragma once

// The plug-in as a command line's frames use it: the library loaded once,
// its first class registered with the host, and one instance for each worker
// that makes frames, each kept across the frames it makes. --set values are
// set once on each instance; --anim values are set frame by frame.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_api/zolmi_plugin_host.h"
#include "host_kit/plugin_instance.h"
#include "host_kit/plugin_library.h"
#include "tools/zolmi-host/animation.h"
#include "tools/zolmi-host/plugin_options.h"

namespace zhost {

// What a command line gives about the plug-in's parameters.
struct ParameterOptions {
    std::string plugin;                       // --plugin, empty for the default
    std::vector<ParameterSetting> constants;  // --set, in order
    std::string animationLabel;               // how messages name the --anim file
    std::vector<AnimationCurveText> curves;   // its keys; empty without --anim
};

// Reads the parameter options of a command line: each --set split, and the
// --anim file (an empty `animation` for none) read and its form checked,
// before any plug-in is loaded.
ParameterOptions parameterOptions(const std::string& plugin, const std::vector<std::string>& sets,
                                  const std::string& animation);

class FrameInstances {
public:
    // Loads the plug-in (after probing it in a child process), makes
    // `count` instances (at least one) and sets the constants on each.
    // Raises a ToolError or HostError for a plug-in, a --set or an --anim
    // key that is refused; nothing has been written then.
    FrameInstances(const ParameterOptions& options, std::size_t count);
    FrameInstances(const FrameInstances&) = delete;
    FrameInstances& operator=(const FrameInstances&) = delete;

    std::size_t size() const { return workers_.size(); }
    bool animated() const { return !animation_.empty(); }
    const hostkit::RegisteredClass& registeredClass() const { return *cls_; }
    const hostkit::PluginInstance& instance(std::size_t worker) const {
        return *workers_[worker].instance;
    }
    // Brings instance `worker` to the values of `frame`: setParameter for
    // each animated value that differs from the one it holds.
    void setFrame(std::size_t worker, std::int64_t frame);

    // For render and stmap, before any frame is made: raises a ToolError
    // when the mapping of a width x height frame has no inverse at any of
    // `frames` (see refuseDegenerateMapping), naming the frame when
    // `namesFrames`. Runs on an instance of its own, so that the instances
    // making frames see only the frames they make; without an animation
    // every frame has the same values and one is checked.
    void refuseDegenerateFrames(const std::vector<std::int64_t>& frames, bool namesFrames,
                                std::int32_t width, std::int32_t height);

private:
    struct Worker {
        std::unique_ptr<hostkit::PluginInstance> instance;
        std::unique_ptr<FrameParameterSetter> setter;
    };
    std::optional<hostkit::PluginLibrary> library_;
    ZUtils::ZolmiPluginHost host_;
    std::unique_ptr<hostkit::RegisteredClass> cls_;
    Animation animation_;
    std::vector<Worker> workers_;
    std::vector<ParameterSetting> constants_;
};

}  // namespace zhost
