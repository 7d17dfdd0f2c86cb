#pragma once

#include "camera_film_trans/film_trans_camera.h"
#include "host_binding/zolmi_plugin.h"

// One instance of the CameraFilmTransform class. It owns a FilmTransCamera,
// binds the camera's eight parameter cells to its parameter list, and puts
// the camera in front of the renderer's camera from frameBegin to frameEnd.
//
// Frame calls follow the host's order: for one renderer frameBegin and
// frameEnd alternate, and the camera taken at frameBegin stays alive until
// the matching frameEnd. Calls outside that order are survived: the
// renderer is never handed a null camera in place of its own, nor a camera
// that forwards to itself.
class FilmTransCamera_Plugin final : public ZUtils::ZolmiPlugin {
public:
    // Builds the host-bound part (which makes the parameter list) and binds
    // the cells. Without a parameter list the cells take the schema's
    // defaults and nothing is bound.
    explicit FilmTransCamera_Plugin(ZUtils::ZolmiPluginDesc* desc);
    ~FilmTransCamera_Plugin() override;

    PluginBase* getPlugin() override;
    // The host's frame-start work first, then the swap: the renderer's active
    // camera becomes the camera to forward to, and this instance's camera
    // takes its place. When this camera is already active, or the active
    // camera forwards to it through other instances' cameras, the camera
    // taken before is kept (it would otherwise forward to itself).
    void frameBegin(ZUtils::ZolmiRenderer* renderer) override;
    // Puts the camera taken at frameBegin back, when this instance's camera
    // is the active one; otherwise leaves the renderer alone.
    void frameEnd(ZUtils::ZolmiRenderer* renderer) override;

    FilmTransCamera camera;
};
