#include "camera_film_trans/film_trans_param_desc.h"

#include "camera_film_trans/film_trans_parameters.h"

// Every addition passes the reserved integer -1 and a null last text; the
// host's results are not examined.
FilmTransCamera_ParamDesc::FilmTransCamera_ParamDesc() {
    for (const FilmTransParameter& p : kFilmTransParameters) {
        if (p.isFlag) {
            addParamBool(p.name, p.defaultValue != 0.0F, -1, p.description, nullptr);
        } else {
            addParamFloat(p.name, p.defaultValue, -1, p.description, nullptr);
        }
    }
}
