#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "camera_film_trans/film_trans_parameters.h"
#include "camera_film_trans/film_transform.h"

namespace testing_support {

// One parameter by its schema name; the flag takes its value as an integer.
struct NamedValue {
    const char* name;
    float value;
};

// The schema's defaults with the named parameters set, as a host sets them by
// name. An unknown name is a mistake in the test and raises.
inline filmtrans::FilmParams paramsWith(std::initializer_list<NamedValue> values) {
    filmtrans::FilmParams params = filmtrans::kDefaultFilmParams;
    for (const NamedValue& v : values) {
        const FilmTransParameter* found = nullptr;
        for (const FilmTransParameter& p : kFilmTransParameters) {
            if (std::strcmp(p.name, v.name) == 0) {
                found = &p;
            }
        }
        if (found == nullptr) {
            throw std::invalid_argument(std::string("unknown parameter '") + v.name + "'");
        }
        if (found->isFlag) {
            params.*found->flagCell = static_cast<std::int32_t>(v.value);
        } else {
            params.*found->floatCell = v.value;
        }
    }
    return params;
}

// The parameter set that exercises every step: scales other than 1, a
// translation, an off-centre pivot and a rotation, translation first.
inline filmtrans::FilmParams everyParameterSet() {
    return paramsWith({{"prescale", 1.5F},
                       {"postscale", 0.8F},
                       {"transx", -0.3F},
                       {"transy", 0.2F},
                       {"pivotx", 0.1F},
                       {"pivoty", -0.2F},
                       {"rotation", -0.7F}});
}

}  // namespace testing_support
