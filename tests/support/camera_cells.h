#pragma once

#include "camera_film_trans/film_trans_camera.h"
#include "camera_film_trans/film_transform.h"

namespace testing_support {

// Stores `p` in the camera's eight parameter cells, as the host's bound
// parameter list would.
inline void storeCells(FilmTransCamera& camera, const filmtrans::FilmParams& p) {
    camera.prescale = p.prescale;
    camera.postscale = p.postscale;
    camera.transx = p.transx;
    camera.transy = p.transy;
    camera.pivotx = p.pivotx;
    camera.pivoty = p.pivoty;
    camera.rotation = p.rotation;
    camera.rot_before_trans = p.rot_before_trans;
}

}  // namespace testing_support
