#include "zolmi_film/src/film_session.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "host_api/plugin_desc.h"
#include "host_api/plugin_lib_desc.h"
#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_kit/frame_scope.h"
#include "host_kit/host_error.h"
#include "host_kit/platform.h"
#include "host_kit/plugin_instance.h"
#include "host_kit/plugin_library.h"
#include "host_kit/plugin_loader.h"
#include "host_kit/point_camera.h"
#include "tools/zolmi-host/animation.h"
#include "tools/zolmi-host/tool_error.h"

namespace zolmi_film {

static_assert(FilmSession::kBundlePoints == ZUtils::kMaxBundlePoints,
              "the module's bundles are the renderer's");

class LoadedLibrary {
public:
    explicit LoadedLibrary(hostkit::PluginLibrary library) : library(std::move(library)) {}
    hostkit::PluginLibrary library;
};

namespace {

std::string textOf(const char* s) {
    return s != nullptr ? s : "";
}

// Where the calling thread's current call wants the wrapped camera's points:
// the plug-in calls the camera it wraps from the thread that called it, so a
// thread's own slot is each call's own storage however many threads map at
// once.
struct RaySink {
    double* xs = nullptr;
    double* ys = nullptr;
    std::size_t stride = 1;
    std::size_t capacity = 0;
    std::size_t count = 0;
};
thread_local RaySink tlsSink;

// The renderer's camera behind the plug-in's: it keeps the points it is
// asked for in the calling thread's sink, and nothing else.
class SinkCamera final : public hostkit::PointCamera<SinkCamera> {
private:
    friend class hostkit::PointCamera<SinkCamera>;
    static void keep(double x, double y) {
        RaySink& sink = tlsSink;
        if (sink.count < sink.capacity) {
            sink.xs[sink.count * sink.stride] = x;
            sink.ys[sink.count * sink.stride] = y;
        }
        ++sink.count;
    }
};

// Points the calling thread's sink at `xs`/`ys` for one call and takes it
// back afterwards, so that a ray asked for outside any call is counted
// nowhere.
class SinkScope {
public:
    SinkScope(double* xs, double* ys, std::size_t stride, std::size_t capacity) {
        tlsSink = RaySink{xs, ys, stride, capacity, 0};
    }
    ~SinkScope() { tlsSink = RaySink{}; }
    SinkScope(const SinkScope&) = delete;
    SinkScope& operator=(const SinkScope&) = delete;
    std::size_t count() const { return tlsSink.count; }
};

void requireOnePerPoint(std::size_t asked, std::size_t points) {
    if (asked != points) {
        throw PluginFault("the plug-in asked the wrapped camera for " + std::to_string(asked) +
                          " rays for " + std::to_string(points) +
                          " input points; expected one per point");
    }
}

// The settings applied as every host of the kit applies them, with the
// tool's words; a refused setting is the caller's error, not the library's.
void applySettings(const std::vector<Setting>& settings, const hostkit::RegisteredClass& cls,
                   const hostkit::PluginInstance& instance) {
    std::vector<hostkit::ParameterSetting> list;
    list.reserve(settings.size());
    for (const Setting& setting : settings) {
        list.push_back({setting.name, setting.text});
    }
    try {
        hostkit::applySettings(list, cls, instance);
    } catch (const hostkit::HostError& e) {
        throw SettingError(e.what());
    }
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The kit's loader, for its rules of where a library is found. It probes
// nothing here: its launcher, zolmi-host's, starts the tool's own
// executable, and the probe runs in zolmi-host (_probe in the package).
hostkit::PluginLoader resolvingLoader() {
    return hostkit::PluginLoader(hostkit::PluginLoaderSetup{pluginFileName(), "", {}});
}

}  // namespace

const char* pluginFileName() {
    return ZOLMI_PLUGIN_FILE_NAME;
}

std::string resolvePlugin(const std::string& path, const std::vector<std::string>& defaults) {
    const char* search = std::getenv("ZOLMI_PLUGIN_PATH");
    if (!path.empty() || (search != nullptr && *search != '\0')) {
        try {
            return resolvingLoader().resolve(path);
        } catch (const hostkit::HostError& e) {
            throw MissingError(e.what());
        }
    }
    std::string searched;
    for (const std::string& candidate : defaults) {
        if (exists(candidate)) {
            return candidate;
        }
        searched += (searched.empty() ? "'" : ", '") + candidate + "'";
    }
    throw MissingError(
        "cannot read plug-in: none beside zolmi_film or in its plug-in folder "
        "(searched " +
        (searched.empty() ? std::string("nothing") : searched) +
        "); give Plugin(path) or set ZOLMI_PLUGIN_PATH");
}

// ---- Library ---------------------------------------------------------------

Library::Library(std::unique_ptr<LoadedLibrary> loaded) : loaded_(std::move(loaded)) {}
Library::~Library() = default;

std::shared_ptr<Library> Library::load(const std::string& path) {
    try {
        auto loaded = std::make_unique<LoadedLibrary>(hostkit::PluginLibrary::load(path));
        // The descriptor is asked for once here, so that a library without
        // one is refused at the load, as the tool refuses it.
        loaded->library.libDesc();
        return std::shared_ptr<Library>(new Library(std::move(loaded)));
    } catch (const hostkit::HostError& e) {
        if (!exists(path)) {
            throw MissingError(e.what());
        }
        throw LoadError(e.what());
    }
}

const std::string& Library::path() const {
    return loaded_->library.path();
}

std::string Library::name() const {
    return textOf(loaded_->library.libDesc()->getName());
}

std::string Library::description() const {
    return textOf(loaded_->library.libDesc()->getDescription());
}

std::vector<ClassInfo> Library::classes() const {
    std::vector<ClassInfo> out;
    try {
        ZUtils::ZolmiPluginHost host;
        for (PluginDesc* desc : loaded_->library.enumerate()) {
            if (desc == nullptr) {
                continue;
            }
            const hostkit::RegisteredClass cls(host, desc);
            ClassInfo info;
            info.name = cls.name();
            info.id = desc->getPluginID();
            for (const ZUtils::ZolmiParameterInfo* p : cls.parameters()) {
                ParameterInfo parameter;
                parameter.name = p->name;
                parameter.isBool = p->kind == ZUtils::ZolmiParameterKind::Bool;
                parameter.defaultFloat = p->defaultFloat;
                parameter.defaultBool = p->defaultBool;
                parameter.description = textOf(p->description);
                info.parameters.push_back(std::move(parameter));
            }
            out.push_back(std::move(info));
        }
    } catch (const hostkit::HostError& e) {
        throw LoadError(e.what());
    }
    return out;
}

// ---- FilmSession -----------------------------------------------------------

namespace {

// The names of the constant settings, which no animated parameter may
// repeat.
std::vector<std::string> namesOf(const std::vector<Setting>& settings) {
    std::vector<std::string> names;
    names.reserve(settings.size());
    for (const Setting& setting : settings) {
        names.push_back(setting.name);
    }
    return names;
}

// The animation's keys as the tool's reader gives them: read from the file,
// or made from the keys given.
std::vector<zhost::AnimationCurveText> curvesOf(const AnimationText& animation) {
    if (!animation.file.empty()) {
        return zhost::readAnimationFile(animation.file);
    }
    std::vector<zhost::AnimationCurveText> curves;
    for (const auto& [name, keys] : animation.curves) {
        zhost::AnimationCurveText curve;
        curve.name = name;
        for (const KeyText& key : keys) {
            curve.keys.push_back({key.frame, key.value, key.step, 0});
        }
        curves.push_back(std::move(curve));
    }
    return curves;
}

// How messages name the animation: an animation file as the tool's reader
// names it, with the line; keys given by the caller have no lines.
std::string labelOf(const AnimationText& animation) {
    return animation.file.empty() ? std::string("anim")
                                  : "--anim file '" + zhost::echoed(animation.file, 1024) + "'";
}

std::string withoutLineZero(const std::string& message, const std::string& label) {
    const std::string prefix = label + ", line 0: ";
    if (message.rfind(prefix, 0) == 0) {
        return label + ": " + message.substr(prefix.size());
    }
    return message;
}

}  // namespace

// Everything the session's frames need, in the order it is built and the
// reverse order it goes: the host the class is registered with, the
// instance, the animation and the setter of its values, the renderer's
// records around the wrapped camera, the open frame.
class FrameState {
public:
    FrameState(LoadedLibrary& loaded, std::int32_t width, std::int32_t height,
               const std::vector<Setting>& settings, const AnimationText& animationText)
        : cls(host, loaded.library.firstClass()),
          instance(cls.desc()),
          animation(animationOf(animationText, cls, settings)),
          setter(animation),
          records(&wrapped, width, height) {
        // The settings go on before the first frame begins.
        applySettings(settings, cls, instance);
        if (animation.empty()) {
            begin();
        }
    }
    ~FrameState() {
        try {
            if (frame) {
                frame->end();
            }
        } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor has nobody to tell
        }
    }
    FrameState(const FrameState&) = delete;
    FrameState& operator=(const FrameState&) = delete;

    // As the renderer goes from frame to frame: the open frame ended, the
    // new frame's values set, the new frame begun.
    void enter(std::int64_t number) {
        if (animation.empty() || (frame && current == number)) {
            return;
        }
        if (frame) {
            frame->end();
            frame.reset();
            camera = nullptr;
        }
        try {
            setter.setFrame(instance.iface(), number);
        } catch (const zhost::ToolError& e) {
            throw SettingError("frame " + std::to_string(number) + ": " + e.what());
        }
        begin();
        current = number;
    }

    ZUtils::ZolmiPluginHost host;
    hostkit::RegisteredClass cls;
    hostkit::PluginInstance instance;
    zhost::Animation animation;
    zhost::FrameParameterSetter setter;
    SinkCamera wrapped;
    hostkit::RendererRecords records;
    std::optional<hostkit::FrameScope> frame;
    std::int64_t current = 0;               // the open frame's number, when animated
    ZUtils::ZolmiCamera* camera = nullptr;  // the renderer's active camera during the frame

private:
    void begin() {
        frame.emplace(instance.iface(), records.renderer);
        camera = records.view.activeCamera;
    }

    static zhost::Animation animationOf(const AnimationText& text,
                                        const hostkit::RegisteredClass& cls,
                                        const std::vector<Setting>& settings) {
        if (text.file.empty() && text.curves.empty()) {
            return {};
        }
        const std::string label = labelOf(text);
        if (!text.file.empty() && !exists(text.file)) {
            throw MissingError("cannot open " + label + ": no such file");
        }
        try {
            return zhost::Animation(label, curvesOf(text), cls.schema(), namesOf(settings));
        } catch (const zhost::ToolError& e) {
            throw SettingError(withoutLineZero(e.what(), label));
        }
    }
};

FilmSession::FilmSession(std::shared_ptr<Library> library, std::int32_t width, std::int32_t height,
                         const std::vector<Setting>& settings, const AnimationText& animation)
    : library_(std::move(library)), width_(width), height_(height) {
    try {
        frame_ =
            std::make_unique<FrameState>(library_->loaded(), width, height, settings, animation);
    } catch (const hostkit::HostError& e) {
        throw LoadError(e.what());
    }
}

bool FilmSession::animated() const {
    return !frame_->animation.empty();
}

std::unique_lock<std::mutex> FilmSession::hold() const {
    return animated() ? std::unique_lock<std::mutex>(frameMutex_) : std::unique_lock<std::mutex>();
}

void FilmSession::enterFrame(std::int64_t frame) const {
    frame_->enter(frame);
}

FilmSession::~FilmSession() = default;

void FilmSession::mapBundle(const double* xs, const double* ys, std::size_t count, double* outXs,
                            double* outYs, std::size_t outStride) const {
    ZUtils::ZolmiCamera* camera = frame_->camera;
    SinkScope sink(outXs, outYs, outStride, count);
    if (camera != nullptr && count > 0) {
        ZUtils::PointBundle bundle{static_cast<std::uint32_t>(count)};
        camera->computeRays(&bundle, xs, ys, 0, 0, false);
    }
    requireOnePerPoint(sink.count(), count);
}

void FilmSession::mapPoint(double x, double y, double& outX, double& outY) const {
    ZUtils::ZolmiCamera* camera = frame_->camera;
    SinkScope sink(&outX, &outY, 1, 1);
    if (camera != nullptr) {
        camera->computeRay(x, y, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    requireOnePerPoint(sink.count(), 1);
}

}  // namespace zolmi_film
