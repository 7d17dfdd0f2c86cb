#pragma once

#include <cstdint>

#include "camera_film_trans/film_trans_camera.h"

// The plug-in's eight parameters: the one table from which the schema is
// built and the camera's cells are bound, in this order.
struct FilmTransParameter {
    const char* name;
    bool isFlag;         // added with addParamBool and bound to a 32-bit integer cell
    float defaultValue;  // for the flag: non-zero is true
    const char* description;
    float FilmTransCamera::*floatCell;        // null for the flag
    std::int32_t FilmTransCamera::*flagCell;  // null for the floats
};

inline constexpr int kFilmTransParameterCount = 8;

inline constexpr FilmTransParameter kFilmTransParameters[kFilmTransParameterCount] = {
    {"prescale", false, 1.0F, "The prescale that will be applied to the camera",
     &FilmTransCamera::prescale, nullptr},
    {"postscale", false, 1.0F, "The postScale that will be applied to the camera",
     &FilmTransCamera::postscale, nullptr},
    {"transx", false, 0.0F,
     "The normalized translation along x axis that will be applied to the camera",
     &FilmTransCamera::transx, nullptr},
    {"transy", false, 0.0F,
     "The normalized translation along y axis that will be applied to the camera",
     &FilmTransCamera::transy, nullptr},
    {"pivotx", false, 0.0F, "The rotation pivot x coordinate", &FilmTransCamera::pivotx, nullptr},
    {"pivoty", false, 0.0F, "The rotation pivot y coordinate", &FilmTransCamera::pivoty, nullptr},
    {"rotation", false, 0.0F, "The rotation around the pivot that will be applied to the camera",
     &FilmTransCamera::rotation, nullptr},
    {"rot_before_trans", true, 1.0F, "If true, the rotation will be applied before the translation",
     nullptr, &FilmTransCamera::rot_before_trans},
};
