#pragma once

// Single-precision sine and cosine of the rotation angle, each rounded to
// nearest. The film transform's results depend on the last bit of both, so
// one routine serves every form of the transform.
namespace filmtrans {

struct SinCos {
    float sin;
    float cos;
};

SinCos sinCosRounded(float angle);

}  // namespace filmtrans
