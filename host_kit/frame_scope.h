#pragma once

#include <cstdint>

#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_api/zolmi_renderer.h"

namespace hostkit {

// A renderer as frameBegin and frameEnd see it: its view, whose active
// camera starts as `camera`, and its frame of width x height pixels. The
// renderer record points into this object, which therefore stays where it
// was made.
struct RendererRecords {
    RendererRecords(ZUtils::ZolmiCamera* camera, std::int32_t width, std::int32_t height)
        : view{camera}, frame{width, height}, renderer{&view, &frame, 0, nullptr} {}
    RendererRecords(const RendererRecords&) = delete;
    RendererRecords& operator=(const RendererRecords&) = delete;

    ZUtils::ViewRecord view;
    ZUtils::FrameRecord frame;
    ZUtils::ZolmiRenderer renderer;
};

// One frame of one plug-in instance: frameBegin when the scope is made,
// frameEnd when it ends, so that a frame begun is ended on every way out.
// end() ends the frame where the host means to, and an error of the
// instance's frameEnd passes on from there; a scope left by an error ends
// the frame on its way out and keeps the error that is already passing.
class FrameScope {
public:
    // A null instance makes a scope with no frame (a render without the
    // plug-in).
    FrameScope(ZUtils::ZolmiPluginInterface* instance, ZUtils::ZolmiRenderer& renderer)
        : instance_(instance), renderer_(&renderer) {
        if (instance_ != nullptr) {
            instance_->frameBegin(renderer_);
        }
    }
    ~FrameScope() {
        if (instance_ != nullptr) {
            try {
                instance_->frameEnd(renderer_);
            } catch (...) {  // NOLINT(bugprone-empty-catch): the first error is the one reported
            }
        }
    }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

    // Ends the frame now; later calls and the destructor do nothing.
    void end() {
        ZUtils::ZolmiPluginInterface* instance = instance_;
        instance_ = nullptr;
        if (instance != nullptr) {
            instance->frameEnd(renderer_);
        }
    }

private:
    ZUtils::ZolmiPluginInterface* instance_;
    ZUtils::ZolmiRenderer* renderer_;
};

}  // namespace hostkit
