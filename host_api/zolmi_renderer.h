#pragma once

#include <cstdint>

#include "host_api/zolmi_camera.h"

namespace ZUtils {

// The renderer's view: the camera from which it takes its rays during a frame.
// Plug-ins may read and overwrite `activeCamera` at frame begin and frame end.
struct ViewRecord {
    ZolmiCamera* activeCamera;  // not owned by the record; may be null
};

// The output image of the frame being rendered, in pixels. Stays valid
// through the frame. The renderer writes it; plug-ins and their cameras only
// read it.
struct FrameRecord {
    std::int32_t width;
    std::int32_t height;
};

// What the renderer hands to frameBegin and frameEnd. Both records belong to
// the renderer and outlive the frame.
struct ZolmiRenderer {
    ViewRecord* viewRecord;
    FrameRecord* frameRecord;
    // Kept by the host's own frame-start work (ZolmiPluginInterface::frameBegin):
    // how many times it ran for this renderer, and the camera that was active
    // when it last ran.
    std::uint64_t framesBegun;
    ZolmiCamera* cameraAtFrameBegin;
};

}  // namespace ZUtils
