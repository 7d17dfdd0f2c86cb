#include "zolmi_film/src/film_session.h"

#include <cstdlib>
#include <filesystem>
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
#include "host_kit/null_camera.h"
#include "host_kit/plugin_instance.h"
#include "host_kit/plugin_library.h"
#include "host_kit/plugin_loader.h"
#include "host_kit/platform.h"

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
class SinkCamera final : public hostkit::NullCamera {
public:
    std::int32_t computeRay(double x, double y, std::uint64_t /*context*/, std::uint32_t /*arg0*/,
                            std::uint32_t /*arg1*/, std::uint32_t /*arg2*/, std::uint32_t /*arg3*/,
                            std::uint32_t /*arg4*/, std::uint32_t /*arg5*/,
                            std::uint32_t /*arg6*/) override {
        keep(x, y);
        return 0;
    }
    std::int32_t computeRays(ZUtils::PointBundle* bundle, const double* xs, const double* ys,
                             std::uint32_t /*a*/, std::uint32_t /*b*/, bool /*flag*/) override {
        const std::uint32_t n = bundle != nullptr ? bundle->pointCount : 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            keep(xs[i], ys[i]);
        }
        return 0;
    }

private:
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
    throw MissingError("cannot read plug-in: none beside zolmi_film or in its plug-in folder "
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

// Everything one frame needs, in the order it is built and the reverse order
// it goes: the host the class is registered with, the instance, the
// renderer's records around the wrapped camera, the frame.
class FrameState {
public:
    FrameState(LoadedLibrary& loaded, std::int32_t width, std::int32_t height,
               const std::vector<Setting>& settings)
        : cls(host, loaded.library.firstClass()),
          instance(cls.desc()),
          records(&wrapped, width, height),
          settingsApplied((applySettings(settings, cls, instance), true)),
          frame(instance.iface(), records.renderer),
          camera(records.view.activeCamera) {}
    ~FrameState() {
        try {
            frame.end();
        } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor has nobody to tell
        }
    }
    FrameState(const FrameState&) = delete;
    FrameState& operator=(const FrameState&) = delete;

    ZUtils::ZolmiPluginHost host;
    hostkit::RegisteredClass cls;
    hostkit::PluginInstance instance;
    SinkCamera wrapped;
    hostkit::RendererRecords records;
    bool settingsApplied;  // the settings go on before the frame begins
    hostkit::FrameScope frame;
    ZUtils::ZolmiCamera* camera;  // the renderer's active camera during the frame
};

FilmSession::FilmSession(std::shared_ptr<Library> library, std::int32_t width, std::int32_t height,
                         const std::vector<Setting>& settings)
    : library_(std::move(library)), width_(width), height_(height) {
    try {
        frame_ = std::make_unique<FrameState>(library_->loaded(), width, height, settings);
    } catch (const hostkit::HostError& e) {
        throw LoadError(e.what());
    }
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
