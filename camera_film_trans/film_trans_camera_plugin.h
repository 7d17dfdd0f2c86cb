#pragma once

#include "camera_film_trans/film_trans_camera.h"
#include "host_binding/zolmi_plugin.h"

// One instance of the CameraFilmTransform class. It owns a FilmTransCamera,
// binds the camera's eight parameter cells to its parameter list, and puts
// the camera in front of the renderer's camera from frameBegin to frameEnd.
//
// Frame calls follow the host's frame protocol (host_binding/
// zolmi_plugin_interface.h). Calls outside it are survived: the renderer is
// never handed a null camera in place of its own, nor a camera that
// forwards to itself. The renderer's cameras are recognised by address and
// dispatch table only, so renderers built without type information or with
// another C++ ABI are served alike.
class FilmTransCamera_Plugin final : public ZUtils::ZolmiPlugin {
public:
    // Builds the host-bound part (which makes the parameter list) and binds
    // the cells. Without a parameter list the cells take the schema's
    // defaults and nothing is bound. The camera forms its setup for the cells
    // and no frame yet.
    explicit FilmTransCamera_Plugin(ZUtils::ZolmiPluginDesc* desc);
    ~FilmTransCamera_Plugin() override;

    PluginBase* getPlugin() override;
    // The host's frame-start work first, then the swap: the renderer's active
    // camera becomes the camera to forward to, the camera reads the frame's
    // size from the renderer's frame record, and this instance's camera
    // becomes the active camera; then the camera forms its setup for the
    // frame. When the active camera is this instance's
    // own, or forwards to it through cameras of this library, the camera
    // taken before is kept, since it would otherwise forward to itself.
    void frameBegin(ZUtils::ZolmiRenderer* renderer) override;
    // Gives the renderer the camera taken at frameBegin, whichever camera is
    // active now. Without a frameBegin since the last frameEnd there is no
    // taken camera, and the renderer is left alone.
    void frameEnd(ZUtils::ZolmiRenderer* renderer) override;
    // The list's setParameter, its result passed on unchanged; then the
    // camera forms its setup for the new cells and the last frame's size.
    std::int32_t setParameter(ZUtils::ZolmiPluginParameter* param) override;

    FilmTransCamera camera;

private:
    // True from frameBegin to the frameEnd that follows it.
    bool holdsTakenCamera = false;
};
