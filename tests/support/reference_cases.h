#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "camera_film_trans/film_transform.h"

namespace testing_support {

// The published reference mappings for a 640 x 480 image. Results are the
// shortest decimals that read back as the same doubles; the compiler reads
// them back exactly, so comparing bit patterns is meaningful.
struct ReferenceCase {
    const char* name;
    filmtrans::FilmParams params;
    double x, y;
    double singleX, singleY;  // single-point form
    double batchX, batchY;    // batch form
};

inline constexpr int kReferenceWidth = 640;
inline constexpr int kReferenceHeight = 480;

inline filmtrans::FilmParams withParams(float prescale, float postscale, float transx, float transy,
                                        float pivotx, float pivoty, float rotation,
                                        int rotBeforeTrans = 1) {
    return filmtrans::FilmParams{prescale, postscale, transx,   transy,
                                 pivotx,   pivoty,    rotation, rotBeforeTrans};
}

inline std::vector<ReferenceCase> referenceCases() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float aboveThreshold = std::nextafter(1e-6F, 1.0F);
    const auto same = [](const char* name, filmtrans::FilmParams p, double x, double y, double rx,
                         double ry) { return ReferenceCase{name, p, x, y, rx, ry, rx, ry}; };
    return {
        same("defaults", withParams(1, 1, 0, 0, 0, 0, 0), 100, 50, 100.0, 50.00000000000001),
        same("defaults origin", withParams(1, 1, 0, 0, 0, 0, 0), 0, 0, 0.0, 0.0),
        same("defaults far corner", withParams(1, 1, 0, 0, 0, 0, 0), 640, 480, 640.0, 480.0),
        same("prescale 2 origin", withParams(2, 1, 0, 0, 0, 0, 0), 0, 0, 160.0, 120.0),
        same("prescale 2 far corner", withParams(2, 1, 0, 0, 0, 0, 0), 640, 480, 480.0, 360.0),
        same("postscale 2 origin", withParams(1, 2, 0, 0, 0, 0, 0), 0, 0, 160.0, 120.0),
        same("translation", withParams(1, 1, 0.5F, 0.25F, 0, 0, 0), 100, 50, 260.0, -30.0),
        same("translation, rotation last", withParams(1, 1, 0.5F, 0.25F, 0, 0, 0, 0), 100, 50,
             260.0, -30.0),
        same("translation with postscale", withParams(1, 2, 0.5F, 0.25F, 0, 0, 0), 100, 50, 370.0,
             65.00000000000001),
        same("translation with prescale", withParams(2, 1, 0.5F, 0.25F, 0, 0, 0), 100, 50, 290.0,
             105.0),
        same("translation and rotation", withParams(1, 1, 0.5F, 0.25F, 0, 0, 0.5F), 100, 50,
             137.9001486301422, 31.818244457244873),
        same("rotation then translation", withParams(1, 1, 0.5F, 0.25F, 0, 0, 0.5F, 0), 100, 50,
             195.840984582901, 98.7329363822937),
        same("centre stays put", withParams(1, 1, 0, 0, 0, 0, 0.5F), 320, 240, 320.0, 240.0),
        same("rotation 2", withParams(1, 1, 0, 0, 0, 0, 2.0F), 480, 240, 253.41650485992432,
             94.51241493225096),
        same("off-centre pivot", withParams(1, 1, 0, 0, 0.25F, -0.1F, 0.5F), 100, 50,
             30.29276276615832, 221.00433879967568),
        same("rotation at threshold", withParams(1, 1, 0, 0, 0, 0, 1e-6F), 100, 50, 100.0,
             50.00000000000001),
        same("rotation above threshold", withParams(1, 1, 0, 0, 0, 0, aboveThreshold), 100, 50,
             99.99980999997888, 50.00022000002447),
        same("rotation NaN", withParams(1, 1, 0, 0, 0, 0, nan), 100, 50, 100.0, 50.00000000000001),
        same("all parameters", withParams(1.5F, 0.8F, -0.3F, 0.2F, 0.1F, -0.2F, -0.7F), 123.25,
             456.5, 89.41018261392998, 194.7923143731293),
        same("all parameters, rotation last",
             withParams(1.5F, 0.8F, -0.3F, 0.2F, 0.1F, -0.2F, -0.7F, 0), 123.25, 456.5,
             46.87346260199707, 225.9888477935095),
        ReferenceCase{"grouping differs", withParams(1, 1, 0.5F, 0.25F, 0.25F, 0.5F, -0.7F), 0, 40,
                      293.7439894676209, -166.39330625534055, 293.74398946762085,
                      -166.39330625534055},
    };
}

}  // namespace testing_support
