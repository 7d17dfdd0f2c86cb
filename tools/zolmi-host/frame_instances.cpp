/*
 * Turns parameter options into plug-in instances that are ready to make frames. Options are parsed
 * first, without touching the plug-in; the constructor then loads the library, checks the
 * animation against the class's schema and gives each worker its own instance and setter. setFrame
 * moves one worker to a frame, while refuseDegenerateFrames tries the frames on a separate
 * instance beforehand.
 */
#include "tools/zolmi-host/frame_instances.h"

#include "host_kit/plugin_loader.h"
#include "tools/zolmi-host/film_mapping.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

ParameterOptions parameterOptions(const std::string& plugin, const std::vector<std::string>& sets,
                                  const std::string& animation) {
    ParameterOptions options;
    options.plugin = plugin;
    for (const std::string& text : sets) {
        options.constants.push_back(parseSetting(text));
    }
    // Without a file the label and curves stay empty.
    if (!animation.empty()) {
        options.animationLabel = "--anim file '" + echoed(animation, 1024) + "'";
        options.curves = readAnimationFile(animation);
    }
    return options;
}

FrameInstances::FrameInstances(const ParameterOptions& options, std::size_t count) {
    // Resolved, probed in a short-lived child (a library that crashes,
    // exits or hangs while it loads is refused there with one line) and
    // loaded, as every command gets at its plug-in.
    library_ = pluginLoader().open(options.plugin);
    cls_ = std::make_unique<hostkit::RegisteredClass>(host_, library_->firstClass());
    std::vector<std::string> constantNames;
    for (const ParameterSetting& setting : options.constants) {
        constantNames.push_back(setting.name);
    }
    constants_ = options.constants;
    // Needs the registered class for its schema, and the --set names beside the curves; the
    // setters below are built from the result.
    animation_ = Animation(options.animationLabel, options.curves, cls_->schema(), constantNames);
    // The instances are made here, one after another: a plug-in class is
    // used by one caller at a time.
    for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) {
        Worker worker;
        worker.instance = std::make_unique<hostkit::PluginInstance>(cls_->desc());
        hostkit::applySettings(options.constants, *cls_, *worker.instance);
        worker.setter = std::make_unique<FrameParameterSetter>(animation_);
        workers_.push_back(std::move(worker));
    }
}

void FrameInstances::setFrame(std::size_t worker, std::int64_t frame) {
    // `worker` is not range-checked and must be below size().
    workers_[worker].setter->setFrame(workers_[worker].instance->iface(), frame);
}

void FrameInstances::refuseDegenerateFrames(const std::vector<std::int64_t>& frames,
                                            bool namesFrames, std::int32_t width,
                                            std::int32_t height) {
    // Without an animation the loop below still reads frames[0], so an empty list has to leave
    // here.
    if (frames.empty()) {
        return;
    }
    const hostkit::PluginInstance checking(cls_->desc());
    hostkit::applySettings(constants_, *cls_, checking);
    FrameParameterSetter setter(animation_);
    // Constants alone give the same mapping at each frame, so the first frame stands for them all.
    const std::size_t count = animated() ? frames.size() : 1;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            // The frame's values must be in place before the mapping is judged.
            setter.setFrame(checking.iface(), frames[i]);
            refuseDegenerateMapping(*cls_, checking, width, height);
        } catch (const ToolError& e) {
            // A lone unnamed frame keeps the original message; otherwise the frame number is put
            // in front of it.
            if (!namesFrames) {
                throw;
            }
            throw ToolError("frame " + std::to_string(frames[i]) + ": " + e.what());
        }
    }
}

}  // namespace zhost
