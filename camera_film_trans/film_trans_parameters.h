#pragma once

#include <cstdint>

#include "camera_film_trans/film_transform.h"

// The plug-in's eight parameters: the one table from which the schema is
// built, the camera's cells are bound and the defaults are taken, in this
// order.
struct FilmTransParameter {
    const char* name;
    bool isFlag;         // added with addParamBool and bound to a 32-bit integer cell
    float defaultValue;  // for the flag: non-zero is true
    const char* description;
    float filmtrans::FilmParams::*floatCell;        // null for the flag
    std::int32_t filmtrans::FilmParams::*flagCell;  // null for the floats
};

inline constexpr int kFilmTransParameterCount = 8;

inline constexpr FilmTransParameter kFilmTransParameters[kFilmTransParameterCount] = {
    {"prescale", false, 1.0F, "The prescale that will be applied to the camera",
     &filmtrans::FilmParams::prescale, nullptr},
    {"postscale", false, 1.0F, "The postScale that will be applied to the camera",
     &filmtrans::FilmParams::postscale, nullptr},
    {"transx", false, 0.0F,
     "The normalized translation along x axis that will be applied to the camera",
     &filmtrans::FilmParams::transx, nullptr},
    {"transy", false, 0.0F,
     "The normalized translation along y axis that will be applied to the camera",
     &filmtrans::FilmParams::transy, nullptr},
    {"pivotx", false, 0.0F, "The rotation pivot x coordinate", &filmtrans::FilmParams::pivotx,
     nullptr},
    {"pivoty", false, 0.0F, "The rotation pivot y coordinate", &filmtrans::FilmParams::pivoty,
     nullptr},
    {"rotation", false, 0.0F, "The rotation around the pivot that will be applied to the camera",
     &filmtrans::FilmParams::rotation, nullptr},
    {"rot_before_trans", true, 1.0F, "If true, the rotation will be applied before the translation",
     nullptr, &filmtrans::FilmParams::rot_before_trans},
};

namespace filmtrans {

// Stores the table's default of `p` in its cell of `params`.
constexpr void storeDefault(const FilmTransParameter& p, FilmParams& params) {
    if (p.isFlag) {
        params.*p.flagCell = p.defaultValue != 0.0F ? 1 : 0;
    } else {
        params.*p.floatCell = p.defaultValue;
    }
}

constexpr FilmParams defaultsOfTable() {
    FilmParams params{};
    for (const FilmTransParameter& p : kFilmTransParameters) {
        storeDefault(p, params);
    }
    return params;
}

// The schema's defaults: no scale, no shift, no rotation, rotation first.
inline constexpr FilmParams kDefaultFilmParams = defaultsOfTable();

}  // namespace filmtrans
