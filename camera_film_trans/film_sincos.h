#pragma once

// Single-precision sine and cosine of the rotation angle, each rounded to
// nearest. The film transform's results depend on the last bit of both, so
// one routine serves every form of the transform.
//
// The results are the correctly rounded (round-to-nearest-even) sine and
// cosine of the float angle, for every float, computed with integer and IEEE
// double arithmetic alone: they do not depend on the platform's math library,
// so every platform and compiler gives the same bits. NaN and infinities give
// NaN for both; -0 gives sine -0 and cosine 1. Pure function, thread-safe.
namespace filmtrans {

struct SinCos {
    float sin;
    float cos;
};

SinCos sinCosRounded(float angle);

// How one result of the routine was reached; reported by sinCosRoundedTraced
// for the exhaustive verifier, which counts how often each evaluation decides.
enum class SinCosPath : unsigned char {
    Special,     // NaN or infinity, or |angle| < 2^-12, whose sine rounds to the
                 // angle and cosine to 1
    Fast,        // the double-precision evaluation decided the rounding
    Precise,     // the double-double evaluation decided it
    Unresolved,  // not even the double-double evaluation could decide it; the
                 // result is its nearest float. The verifier shows this never happens.
};

struct SinCosTrace {
    SinCos value;
    SinCosPath sinPath;
    SinCosPath cosPath;
};

// The same results as sinCosRounded, with the evaluation that decided each.
SinCosTrace sinCosRoundedTraced(float angle);

}  // namespace filmtrans
