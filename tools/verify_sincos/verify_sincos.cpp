// Checks filmtrans::sinCosRounded against MPFR, the judge: for every float
// input (--exhaustive) or for a sample that CI runs (--sampled, the default).
//
// The judge is MPFR's mpfr_sin_cos at 24 bits, rounded to nearest, in the
// exponent range of float with mpfr_subnormalize: MPFR guarantees that this
// is the correctly rounded float, subnormals included. Every input is asked
// of MPFR; no faster screen decides anything, so a pass is exactly "the bits
// equal MPFR's" (both NaN for NaN and infinite inputs).
//
// Output: progress on stderr, statistics on stderr, then one line on stdout,
// "N passed, M failed"; exit status 1 when M > 0.

#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_film_trans/film_sincos.h"
#include "camera_film_trans/float_bits.h"

namespace {

using filmtrans::bitsOf;
using filmtrans::floatFromBits;
using filmtrans::SinCosPath;

// Inputs whose sine or cosine the routine's fast evaluation could not round
// with certainty, found by the exhaustive run (--hard-cases-out).
constexpr std::uint32_t kHardCases[] = {
#include "tools/verify_sincos/hard_cases.inc"
};

bool sameResult(float expected, float actual) {
    const bool bothNaN = expected != expected && actual != actual;
    return bothNaN || bitsOf(expected) == bitsOf(actual);
}

// One thread's MPFR state. The exponent range is per thread in a
// thread-safe MPFR build, which main() checks.
class Judge {
public:
    Judge() {
        mpfr_set_emin(-148);  // smallest subnormal 2^-149 = 0.5 * 2^-148
        mpfr_set_emax(128);
        mpfr_inits2(24, x_, s_, c_, static_cast<mpfr_ptr>(nullptr));
    }
    ~Judge() { mpfr_clears(x_, s_, c_, static_cast<mpfr_ptr>(nullptr)); }
    Judge(const Judge&) = delete;
    Judge& operator=(const Judge&) = delete;

    filmtrans::SinCos operator()(float angle) {
        mpfr_set_flt(x_, angle, MPFR_RNDN);  // exact
        const int both = mpfr_sin_cos(s_, c_, x_, MPFR_RNDN);
        // Ternary of each result: 0 exact, 1 above the exact value, 2 below.
        mpfr_subnormalize(s_, ternary(both & 3), MPFR_RNDN);
        mpfr_subnormalize(c_, ternary(both >> 2), MPFR_RNDN);
        return {mpfr_get_flt(s_, MPFR_RNDN), mpfr_get_flt(c_, MPFR_RNDN)};
    }

private:
    static int ternary(int code) { return code == 0 ? 0 : code == 1 ? 1 : -1; }
    mpfr_t x_, s_, c_;
};

// A list of inputs: runs of bit patterns with a stride, then single values.
struct Run {
    std::uint64_t first;
    std::uint64_t count;
    std::uint64_t stride;
};

struct InputSet {
    std::vector<Run> runs;
    std::uint64_t total = 0;

    void add(std::uint64_t first, std::uint64_t count, std::uint64_t stride) {
        runs.push_back({first, count, stride});
        total += count;
    }
    // The i-th input, for i < total.
    std::uint32_t at(std::uint64_t i) const {
        for (const Run& r : runs) {
            if (i < r.count) {
                return static_cast<std::uint32_t>(r.first + i * r.stride);
            }
            i -= r.count;
        }
        return 0;
    }
};

InputSet exhaustiveInputs() {
    InputSet set;
    set.add(0, std::uint64_t{1} << 32, 1);
    return set;
}

// About 9 million inputs: every 37th float of [2^-12, 8] with both signs (the
// angles a rotation takes; 6.8 million), every 4099th below 2^-12, every
// 2053rd bit pattern of all 2^32 (huge angles, subnormals, NaNs; 2.1
// million), the boundary values, and the hard cases with both signs. A
// stride that is an odd prime meets every pattern of the low significand bits.
InputSet sampledInputs() {
    InputSet set;
    const std::uint64_t tiny = bitsOf(0x1p-12F);
    const std::uint64_t eight = bitsOf(8.0F);
    constexpr std::uint64_t kRangeStride = 37;
    constexpr std::uint64_t kTinyStride = 4099;
    for (const std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{0x80000000U}}) {
        set.add(sign | tiny, (eight - tiny) / kRangeStride + 1, kRangeStride);
        set.add(sign, tiny / kTinyStride, kTinyStride);
    }
    constexpr std::uint64_t kWideStride = 2053;
    set.add(0, (std::uint64_t{1} << 32) / kWideStride + 1, kWideStride);
    for (const std::uint32_t b : {0x00000000U, 0x00000001U, 0x007FFFFFU, 0x00800000U, 0x7F7FFFFFU,
                                  0x7F800000U, 0x7FC00000U, 0x7F800001U}) {
        set.add(b, 1, 1);
        set.add(b | 0x80000000U, 1, 1);
    }
    for (const std::uint32_t b : kHardCases) {
        set.add(b, 1, 1);
        set.add(b ^ 0x80000000U, 1, 1);
    }
    return set;
}

struct Failure {
    std::uint32_t input;
    filmtrans::SinCos expected;
    filmtrans::SinCos actual;
};

// Per-thread tallies, merged at the end.
struct Tally {
    std::uint64_t passed = 0;
    std::uint64_t failed = 0;
    std::uint64_t paths[4] = {};  // indexed by SinCosPath, counting sine and cosine
    std::vector<Failure> failures;
    std::vector<std::uint32_t> hard;  // inputs where a result needed the precise path
};

constexpr std::size_t kFailuresKept = 20;
constexpr std::uint64_t kChunk = std::uint64_t{1} << 16;

void judgeRange(const InputSet& set, std::atomic<std::uint64_t>& next,
                std::atomic<std::uint64_t>& done, Tally& tally) {
    Judge judge;
    for (;;) {
        const std::uint64_t begin = next.fetch_add(kChunk);
        if (begin >= set.total) {
            return;
        }
        const std::uint64_t end = std::min(set.total, begin + kChunk);
        for (std::uint64_t i = begin; i < end; ++i) {
            const std::uint32_t b = set.at(i);
            const float angle = floatFromBits(b);
            const filmtrans::SinCosTrace got = filmtrans::sinCosRoundedTraced(angle);
            const filmtrans::SinCos plain = filmtrans::sinCosRounded(angle);
            const filmtrans::SinCos want = judge(angle);
            ++tally.paths[static_cast<int>(got.sinPath)];
            ++tally.paths[static_cast<int>(got.cosPath)];
            if (got.sinPath == SinCosPath::Precise || got.sinPath == SinCosPath::Unresolved ||
                got.cosPath == SinCosPath::Precise || got.cosPath == SinCosPath::Unresolved) {
                tally.hard.push_back(b);
            }
            const bool ok = sameResult(want.sin, got.value.sin) &&
                            sameResult(want.cos, got.value.cos) &&
                            sameResult(want.sin, plain.sin) && sameResult(want.cos, plain.cos);
            if (ok) {
                ++tally.passed;
            } else {
                ++tally.failed;
                if (tally.failures.size() < kFailuresKept) {
                    tally.failures.push_back({b, want, plain});
                }
            }
        }
        done.fetch_add(end - begin);
    }
}

void work(const InputSet& set, std::atomic<std::uint64_t>& next, std::atomic<std::uint64_t>& done,
          Tally& tally) {
    judgeRange(set, next, done, tally);
    // MPFR keeps constants such as pi in caches per thread; give them back
    // before the thread ends, after the judge's own numbers are cleared.
    mpfr_free_cache();
}

// How close the exact value of the harder result for `input` comes to a
// midpoint between two floats, as log2 of the distance relative to the value.
double log2MidpointDistance(std::uint32_t input, bool cosine) {
    mpfr_t x, t, lo, hi, mid;
    mpfr_inits2(256, x, t, lo, hi, mid, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_flt(x, floatFromBits(input), MPFR_RNDN);
    if (cosine) {
        mpfr_cos(t, x, MPFR_RNDN);
    } else {
        mpfr_sin(t, x, MPFR_RNDN);
    }
    mpfr_abs(t, t, MPFR_RNDN);
    mpfr_set_flt(lo, mpfr_get_flt(t, MPFR_RNDD), MPFR_RNDN);
    mpfr_set_flt(hi, mpfr_get_flt(t, MPFR_RNDU), MPFR_RNDN);
    mpfr_add(mid, lo, hi, MPFR_RNDN);
    mpfr_div_2ui(mid, mid, 1, MPFR_RNDN);
    mpfr_sub(mid, t, mid, MPFR_RNDN);
    mpfr_div(mid, mid, t, MPFR_RNDN);
    mpfr_abs(mid, mid, MPFR_RNDN);
    mpfr_log2(mid, mid, MPFR_RNDN);
    const double d = mpfr_get_d(mid, MPFR_RNDN);
    mpfr_clears(x, t, lo, hi, mid, static_cast<mpfr_ptr>(nullptr));
    return d;
}

struct Options {
    bool exhaustive = false;
    unsigned threads = 0;
    std::string hardCasesOut;
};

[[noreturn]] void usageError(const std::string& problem) {
    std::fprintf(stderr,
                 "verify_sincos: %s (usage: verify_sincos [--sampled | --exhaustive] "
                 "[--threads N] [--hard-cases-out FILE])\n",
                 problem.c_str());
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--exhaustive") {
            o.exhaustive = true;
        } else if (a == "--sampled") {
            o.exhaustive = false;
        } else if (a == "--threads" || a == "--hard-cases-out") {
            if (i + 1 >= argc) {
                usageError("option '" + a + "' needs a value");
            }
            const std::string v = argv[++i];
            if (a == "--hard-cases-out") {
                o.hardCasesOut = v;
                continue;
            }
            char* end = nullptr;
            const unsigned long n = std::strtoul(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n == 0 || n > 4096) {
                usageError("--threads wants a whole number from 1 to 4096, got '" + v + "'");
            }
            o.threads = static_cast<unsigned>(n);
        } else {
            usageError("unknown argument '" + a + "'");
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options opts = parseOptions(argc, argv);
    if (mpfr_buildopt_tls_p() == 0) {
        std::fprintf(stderr, "verify_sincos: this MPFR is not thread-safe (built without TLS)\n");
        return 2;
    }
    const unsigned threads =
        opts.threads != 0 ? opts.threads : std::max(1U, std::thread::hardware_concurrency());
    const InputSet set = opts.exhaustive ? exhaustiveInputs() : sampledInputs();
    std::fprintf(stderr, "verify_sincos: %s, %" PRIu64 " inputs, %u threads\n",
                 opts.exhaustive ? "exhaustive" : "sampled", set.total, threads);

    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::vector<Tally> tallies(threads);
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back(work, std::cref(set), std::ref(next), std::ref(done),
                          std::ref(tallies[t]));
    }
    auto elapsed = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Progress about every ten seconds (every second for short runs) while
    // the workers run.
    const int reportEvery = opts.exhaustive ? 100 : 10;
    for (int tick = 1; done.load() < set.total; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (tick % reportEvery == 0) {
            const double d = static_cast<double>(done.load());
            const double s = elapsed();
            std::fprintf(stderr, "verify_sincos: %5.1f%% after %.0f s, about %.0f s left\n",
                         100.0 * d / static_cast<double>(set.total), s,
                         d > 0 ? s * (static_cast<double>(set.total) - d) / d : 0.0);
        }
    }
    for (std::thread& t : pool) {
        t.join();
    }
    const double seconds = elapsed();

    Tally all;
    for (Tally& t : tallies) {
        all.passed += t.passed;
        all.failed += t.failed;
        for (int p = 0; p < 4; ++p) {
            all.paths[p] += t.paths[p];
        }
        all.failures.insert(all.failures.end(), t.failures.begin(), t.failures.end());
        all.hard.insert(all.hard.end(), t.hard.begin(), t.hard.end());
    }
    std::sort(all.hard.begin(), all.hard.end());
    std::sort(all.failures.begin(), all.failures.end(),
              [](const Failure& a, const Failure& b) { return a.input < b.input; });
    for (std::size_t i = 0; i < std::min(all.failures.size(), kFailuresKept); ++i) {
        const Failure& f = all.failures[i];
        std::fprintf(stderr,
                     "verify_sincos: FAIL angle 0x%08" PRIX32 " (%a): sin 0x%08" PRIX32
                     " want 0x%08" PRIX32 ", cos 0x%08" PRIX32 " want 0x%08" PRIX32 "\n",
                     f.input, static_cast<double>(floatFromBits(f.input)), bitsOf(f.actual.sin),
                     bitsOf(f.expected.sin), bitsOf(f.actual.cos), bitsOf(f.expected.cos));
    }

    // Of the inputs that needed the precise evaluation, the one whose exact
    // result comes closest to a rounding boundary; the precise evaluation's
    // bound, 2^-96 relative, must stay below it, as Unresolved = 0 shows.
    double closest = 0.0;
    std::uint32_t closestInput = 0;
    bool anyPrecise = false;
    for (const std::uint32_t b : all.hard) {
        const filmtrans::SinCosTrace tr = filmtrans::sinCosRoundedTraced(floatFromBits(b));
        for (const bool cosine : {false, true}) {
            const SinCosPath p = cosine ? tr.cosPath : tr.sinPath;
            if (p != SinCosPath::Precise && p != SinCosPath::Unresolved) {
                continue;
            }
            const double d = log2MidpointDistance(b, cosine);
            if (!anyPrecise || d < closest) {
                anyPrecise = true;
                closest = d;
                closestInput = b;
            }
        }
    }
    std::fprintf(stderr,
                 "verify_sincos: %.1f s on %u threads; results by path: special %" PRIu64
                 ", fast %" PRIu64 ", precise %" PRIu64 ", unresolved %" PRIu64 "\n",
                 seconds, threads, all.paths[0], all.paths[1], all.paths[2], all.paths[3]);
    if (!all.hard.empty()) {
        std::fprintf(stderr,
                     "verify_sincos: %zu inputs needed the precise path; closest to a "
                     "midpoint: angle 0x%08" PRIX32 " at 2^%.2f relative\n",
                     all.hard.size(), closestInput, closest);
    }

    if (!opts.hardCasesOut.empty()) {
        // Magnitudes only: the sampled mode takes each with both signs. Written
        // beside the target and renamed, so that no half-written list remains.
        std::vector<std::uint32_t> magnitudes;
        for (const std::uint32_t b : all.hard) {
            magnitudes.push_back(b & 0x7FFFFFFFU);
        }
        std::sort(magnitudes.begin(), magnitudes.end());
        magnitudes.erase(std::unique(magnitudes.begin(), magnitudes.end()), magnitudes.end());
        const std::string tmp = opts.hardCasesOut + ".tmp";
        std::FILE* out = std::fopen(tmp.c_str(), "w");
        bool written = out != nullptr;
        for (std::size_t i = 0; written && i < magnitudes.size(); ++i) {
            written = std::fprintf(out, "0x%08" PRIX32 "U,\n", magnitudes[i]) > 0;
        }
        if (out != nullptr) {
            written = std::fclose(out) == 0 && written;
        }
        if (!written || std::rename(tmp.c_str(), opts.hardCasesOut.c_str()) != 0) {
            std::remove(tmp.c_str());
            std::fprintf(stderr, "verify_sincos: cannot write hard-case list '%s'\n",
                         opts.hardCasesOut.c_str());
            return 2;
        }
    }

    std::printf("%" PRIu64 " passed, %" PRIu64 " failed\n", all.passed, all.failed);
    return all.failed == 0 ? 0 : 1;
}
