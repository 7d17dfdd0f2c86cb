#pragma once

#include "host_api/zolmi_parameters.h"

// The parameter schema of the CameraFilmTransform class: the host's schema
// with the eight film-transform parameters added, one host call each.
class FilmTransCamera_ParamDesc final : public ZUtils::ZolmiParameterListDesc {
public:
    FilmTransCamera_ParamDesc();
};
