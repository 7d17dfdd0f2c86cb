#pragma once

// The plug-in as a renderer meets it, for the benchmarks: the library loaded
// by path and reached through getLibDesc alone, one instance made by its
// descriptor, parameters set by name through the instance's interface, and
// a frame begun on a renderer, so that the renderer's active camera is the
// plug-in's camera in front of a camera of the benchmark's choosing.

#include <cstdint>
#include <string>

#include "film_transform.h"
#include "zolmi_camera.h"
#include "zolmi_renderer.h"

class Plugin;
class PluginDesc;

namespace ZUtils {
class ZolmiPluginHost;
class ZolmiPluginInterface;
}  // namespace ZUtils

namespace filmbench {

// A camera that answers every call at once and reads nothing.
class TrivialCamera : public ZUtils::ZolmiCamera {
public:
    std::int32_t computeRay(double, double, std::uint64_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t) override;
    std::int32_t computeRays(ZUtils::PointBundle*, const double*, const double*, std::uint32_t,
                             std::uint32_t, bool) override;
    std::int32_t queryA() override;
    std::int32_t queryB(std::uint32_t, std::uint32_t, std::uint32_t) override;
    ZUtils::CameraPair mapPair(const ZUtils::CameraPair& pair) override;
    void notifyA(std::uint32_t) override;
    void notifyB(std::uint32_t) override;
    void notifyC(std::uint32_t) override;
    void notifyD(std::uint32_t) override;
    ZUtils::CameraTriple getTriple() override;
};

// A camera that reads every point it is asked for, as a renderer's camera
// reads them to make its rays, and answers with a checksum of their bits, so
// that no read can be left out. It writes nothing, so any number of threads
// may call it at once.
class ConsumingCamera final : public TrivialCamera {
public:
    std::int32_t computeRay(double x, double y, std::uint64_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t) override;
    std::int32_t computeRays(ZUtils::PointBundle* bundle, const double* xs, const double* ys,
                             std::uint32_t, std::uint32_t, bool) override;
};

// The plug-in library at `path`, loaded for as long as this object lives.
class LoadedPlugin {
public:
    // Exits the benchmark with a message when the library cannot be loaded or
    // offers no plug-in class.
    explicit LoadedPlugin(const std::string& path);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    PluginDesc* desc() const { return desc_; }
    ZUtils::ZolmiPluginHost& host() const { return *host_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    void* handle_;
    ZUtils::ZolmiPluginHost* host_;
    PluginDesc* desc_;
};

// One instance of the loaded class with `params` set through its interface,
// installed by frameBegin on a renderer of a `width` x `height` frame whose
// camera is `wrapped`, until this object is destroyed (frameEnd, then
// deletePlugin).
class InstalledCamera {
public:
    InstalledCamera(const LoadedPlugin& plugin, const filmtrans::FilmParams& params,
                    std::int32_t width, std::int32_t height, ZUtils::ZolmiCamera& wrapped);
    ~InstalledCamera();
    InstalledCamera(const InstalledCamera&) = delete;
    InstalledCamera& operator=(const InstalledCamera&) = delete;

    // The renderer's active camera: the plug-in's camera.
    ZUtils::ZolmiCamera* active() const { return view_.activeCamera; }
    ZUtils::ZolmiPluginInterface* iface() const { return iface_; }
    ZUtils::ZolmiRenderer& renderer() { return renderer_; }

private:
    PluginDesc* desc_;
    Plugin* plugin_;
    ZUtils::ZolmiPluginInterface* iface_;
    ZUtils::ViewRecord view_;
    ZUtils::FrameRecord frame_;
    ZUtils::ZolmiRenderer renderer_;
};

}  // namespace filmbench
