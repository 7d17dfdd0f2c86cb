#pragma once

// The plug-in as a renderer meets it, for the benchmarks: the library loaded
// by path and reached through getLibDesc alone, its class registered with a
// plug-in host, one instance with its parameters set by name through its
// interface, and a frame begun on a renderer, so that the renderer's active
// camera is the plug-in's camera in front of a camera of the benchmark's
// choosing.

#include <cstdint>
#include <memory>
#include <string>

#include "camera_film_trans/film_transform.h"
#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_kit/frame_scope.h"
#include "host_kit/null_camera.h"
#include "host_kit/plugin_instance.h"
#include "host_kit/plugin_library.h"

namespace filmbench {

// A camera that reads every point it is asked for, as a renderer's camera
// reads them to make its rays, and answers with a checksum of their bits, so
// that no read can be left out. It writes nothing, so any number of threads
// may call it at once.
class ConsumingCamera final : public hostkit::NullCamera {
public:
    std::int32_t computeRay(double x, double y, std::uint64_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t) override;
    std::int32_t computeRays(ZUtils::PointBundle* bundle, const double* xs, const double* ys,
                             std::uint32_t, std::uint32_t, bool) override;
};

// The plug-in library at `path`, loaded and its first class registered with
// a host for as long as this object lives. Exits the benchmark with a message
// when the library cannot be loaded or offers no class.
class LoadedPlugin {
public:
    explicit LoadedPlugin(const std::string& path);

    PluginDesc* desc() const { return registered_->desc(); }
    const std::string& path() const { return library_.path(); }

private:
    hostkit::PluginLibrary library_;
    ZUtils::ZolmiPluginHost host_;
    std::unique_ptr<hostkit::RegisteredClass> registered_;
};

// One instance of the loaded class with `params` set through its interface,
// installed by frameBegin on a renderer of a `width` x `height` frame whose
// camera is `wrapped`, until this object is destroyed (frameEnd, then
// deletePlugin).
class InstalledCamera {
public:
    InstalledCamera(const LoadedPlugin& plugin, const filmtrans::FilmParams& params,
                    std::int32_t width, std::int32_t height, ZUtils::ZolmiCamera& wrapped);

    // The renderer's active camera: the plug-in's camera.
    ZUtils::ZolmiCamera* active() const { return records_.view.activeCamera; }
    ZUtils::ZolmiPluginInterface* iface() const { return instance_.iface(); }
    ZUtils::ZolmiRenderer& renderer() { return records_.renderer; }

private:
    hostkit::PluginInstance instance_;
    hostkit::RendererRecords records_;
    hostkit::FrameScope frame_;
};

}  // namespace filmbench
