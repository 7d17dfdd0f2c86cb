/*
 * Holds a fixed table of film-transform inputs with the exact results expected for them, built
 * afresh on each call. Parameter sets start from the schema defaults and are changed by name
 * through paramsWith, so a misspelt name throws while the table is being built. The input
 * generator for the Windows comparison also walks this table, but takes only the names, parameters
 * and points from it, not the expected results.
 */
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "camera_film_trans/film_transform.h"
#include "tests/support/film_params.h"

namespace testing_support {

// The published reference mappings for a 640 x 480 image. Results are the
// shortest decimals that read back as the same doubles; the compiler reads
// them back exactly, so comparing bit patterns is meaningful.
struct ReferenceCase {
    // Kept as a bare pointer, so it must outlive the case, as a string literal does. It is also
    // written into a tab-separated file, so it must contain no tab or newline.
    const char* name;
    filmtrans::FilmParams params;
    double x, y;
    // Kept apart from the batch pair because the two forms may round differently in the last
    // digits: "grouping differs" expects x 293.7439894676209 here and 293.74398946762085 there.
    double singleX, singleY;  // single-point form
    double batchX, batchY;    // batch form
};

// The expected results hold for this size only. With transx 0.5, x moves by 0.5 * 320 = 160, from
// 100 to 260; transy 0.25 also scales by half the width, taking y from 50 to 50 - 80 = -30.
inline constexpr int kReferenceWidth = 640;
inline constexpr int kReferenceHeight = 480;

inline std::vector<ReferenceCase> referenceCases() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The next float after 1e-6F. At 1e-6F itself the point maps as with the defaults; one step up
    // it turns, and x becomes 100 - 190 * 1e-6, about 99.99981.
    const float aboveThreshold = std::nextafter(1e-6F, 1.0F);
    // Takes its argument by value, so only the copy changes.
    const auto rotationLast = [](filmtrans::FilmParams p) {
        p.rot_before_trans = 0;
        return p;
    };
    const auto same = [](const char* name, filmtrans::FilmParams p, double x, double y, double rx,
                         double ry) { return ReferenceCase{name, p, x, y, rx, ry, rx, ry}; };
    // Keep digits such as 50.00000000000001: they are the expected rounding, not noise. The
    // generator numbers its point files by row position, so inserting a row renames those after
    // it.
    return {
        same("defaults", paramsWith({}), 100, 50, 100.0, 50.00000000000001),
        same("defaults origin", paramsWith({}), 0, 0, 0.0, 0.0),
        same("defaults far corner", paramsWith({}), 640, 480, 640.0, 480.0),
        same("prescale 2 origin", paramsWith({{"prescale", 2.0F}}), 0, 0, 160.0, 120.0),
        same("prescale 2 far corner", paramsWith({{"prescale", 2.0F}}), 640, 480, 480.0, 360.0),
        same("postscale 2 origin", paramsWith({{"postscale", 2.0F}}), 0, 0, 160.0, 120.0),
        same("translation", paramsWith({{"transx", 0.5F}, {"transy", 0.25F}}), 100, 50, 260.0,
             -30.0),
        same("translation, rotation last",
             paramsWith({{"transx", 0.5F}, {"transy", 0.25F}, {"rot_before_trans", 0}}), 100, 50,
             260.0, -30.0),
        same("translation with postscale",
             paramsWith({{"postscale", 2.0F}, {"transx", 0.5F}, {"transy", 0.25F}}), 100, 50, 370.0,
             65.00000000000001),
        same("translation with prescale",
             paramsWith({{"prescale", 2.0F}, {"transx", 0.5F}, {"transy", 0.25F}}), 100, 50, 290.0,
             105.0),
        same("translation and rotation",
             paramsWith({{"transx", 0.5F}, {"transy", 0.25F}, {"rotation", 0.5F}}), 100, 50,
             137.9001486301422, 31.818244457244873),
        same(
            "rotation then translation",
            paramsWith(
                {{"transx", 0.5F}, {"transy", 0.25F}, {"rotation", 0.5F}, {"rot_before_trans", 0}}),
            100, 50, 195.840984582901, 98.7329363822937),
        same("centre stays put", paramsWith({{"rotation", 0.5F}}), 320, 240, 320.0, 240.0),
        same("rotation 2", paramsWith({{"rotation", 2.0F}}), 480, 240, 253.41650485992432,
             94.51241493225096),
        same("off-centre pivot",
             paramsWith({{"pivotx", 0.25F}, {"pivoty", -0.1F}, {"rotation", 0.5F}}), 100, 50,
             30.29276276615832, 221.00433879967568),
        same("rotation at threshold", paramsWith({{"rotation", 1e-6F}}), 100, 50, 100.0,
             50.00000000000001),
        same("rotation above threshold", paramsWith({{"rotation", aboveThreshold}}), 100, 50,
             99.99980999997888, 50.00022000002447),
        same("rotation NaN", paramsWith({{"rotation", nan}}), 100, 50, 100.0, 50.00000000000001),
        same("all parameters", everyParameterSet(), 123.25, 456.5, 89.41018261392998,
             194.7923143731293),
        same("all parameters, rotation last", rotationLast(everyParameterSet()), 123.25, 456.5,
             46.87346260199707, 225.9888477935095),
        ReferenceCase{"grouping differs",
                      paramsWith({{"transx", 0.5F},
                                  {"transy", 0.25F},
                                  {"pivotx", 0.25F},
                                  {"pivoty", 0.5F},
                                  {"rotation", -0.7F}}),
                      0, 40, 293.7439894676209, -166.39330625534055, 293.74398946762085,
                      -166.39330625534055},
    };
}

}  // namespace testing_support
