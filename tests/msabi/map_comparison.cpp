// The film transform through the MS-ABI plug-in against the Linux build: for
// every case of the inputs that tests/windows/map_inputs.cpp writes, the
// parameters go in as text through the host's parameter objects, every point
// goes through computeRay (single) and through computeRays in bundles of 64
// (batch), and each point that reaches the renderer's camera is compared
// with the Linux build's by its bits. The Linux answers come from
// `zolmi-host map --hex`, turned into bits by tests/msabi/mapped_bits.cpp,
// one "XXXXXXXXXXXXXXXX YYYYYYYYYYYYYYYY" line per point. NaNs compare by
// sign only, since the Linux tool prints them as nan or -nan.

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_api/plugin.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_renderer.h"
#include "tests/msabi/harness.h"

namespace msabi {

namespace {

uint64_t comparableBits(double value) {
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    if (isnan(value)) {
        bits = (bits & 0x8000000000000000ULL) | 0x7FF8000000000000ULL;
    }
    return bits;
}

// A growing array of points, in the C runtime's heap.
struct Points {
    double* x = nullptr;
    double* y = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    Points() = default;
    Points(const Points&) = delete;
    Points& operator=(const Points&) = delete;
    ~Points() {
        free(x);
        free(y);
    }

    bool reserve(size_t wanted) {
        if (wanted <= capacity) {
            return true;
        }
        auto* const nx = static_cast<double*>(realloc(x, wanted * sizeof(double)));
        if (nx != nullptr) {
            x = nx;
        }
        auto* const ny = static_cast<double*>(realloc(y, wanted * sizeof(double)));
        if (ny != nullptr) {
            y = ny;
        }
        if (nx == nullptr || ny == nullptr) {
            return false;
        }
        capacity = wanted;
        return true;
    }

    bool append(double px, double py) {
        if (count == capacity && !reserve(capacity == 0 ? 1024 : capacity * 2)) {
            return false;
        }
        x[count] = px;
        y[count] = py;
        ++count;
        return true;
    }
};

// Reads "x y" lines (decimal or C hex-float), as the host's C runtime reads
// numbers.
bool readPoints(const char* path, Points& points) {
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        return false;
    }
    char line[256];
    bool ok = true;
    while (ok && fgets(line, sizeof line, file) != nullptr) {
        char* end = nullptr;
        const double px = strtod(line, &end);
        char* afterX = end;
        const double py = strtod(afterX, &end);
        ok = afterX != line && end != afterX && points.append(px, py);
    }
    fclose(file);
    return ok;
}

// Reads the Linux build's answers.
bool readBits(const char* path, uint64_t* xs, uint64_t* ys, size_t capacity, size_t& count) {
    FILE* file = fopen(path, "r");
    if (file == nullptr) {
        return false;
    }
    count = 0;
    unsigned long long bx = 0;
    unsigned long long by = 0;
    while (fscanf(file, "%llx %llx", &bx, &by) == 2) {
        if (count < capacity) {
            xs[count] = bx;
            ys[count] = by;
        }
        ++count;
    }
    fclose(file);
    return true;
}

// Applies "--set NAME=VALUE ..." through the host's parameter objects, each
// value read as the schema's kind of that parameter.
bool applySettings(char* arguments, ZUtils::ZolmiPluginInterface* iface,
                   const ZUtils::ZolmiParameterListDesc* schema) {
    char* cursor = arguments;
    for (;;) {
        while (*cursor == ' ') {
            ++cursor;
        }
        if (*cursor == '\0') {
            return true;
        }
        char* word = cursor;
        while (*cursor != ' ' && *cursor != '\0') {
            ++cursor;
        }
        if (*cursor != '\0') {
            *cursor++ = '\0';
        }
        if (strcmp(word, "--set") == 0) {
            continue;
        }
        char* equals = strchr(word, '=');
        if (equals == nullptr) {
            return check(false, "setting '%s' is not NAME=VALUE", word);
        }
        *equals = '\0';
        const ZUtils::ZolmiParameterInfo* info = schema->findParameter(word);
        ZUtils::ZolmiPluginParameter parameter;
        char error[256] = {};
        if (info == nullptr ||
            !ZUtils::ZolmiPluginParameter::fromText(word, info->kind, equals + 1, parameter, error,
                                                    sizeof error) ||
            iface->setParameter(&parameter) != 1) {
            return check(false, "setting %s=%s: %s", word, equals + 1,
                         info == nullptr ? "unknown parameter" : error);
        }
    }
}

// Sends every point through the instance's camera during one frame and
// collects what reaches the renderer's camera.
void mapFrame(ZUtils::ZolmiPluginInterface* iface, int32_t width, int32_t height,
              const Points& input, bool batch, Points& output) {
    RecordingCamera renderCamera;
    renderCamera.sinkX = output.x;
    renderCamera.sinkY = output.y;
    renderCamera.sinkCapacity = output.capacity;
    ZUtils::ViewRecord view{&renderCamera};
    ZUtils::FrameRecord frame{width, height};
    ZUtils::ZolmiRenderer renderer{&view, &frame, 0, nullptr};
    iface->frameBegin(&renderer);
    ZUtils::ZolmiCamera* camera = view.activeCamera;
    if (batch) {
        for (size_t first = 0; first < input.count; first += ZUtils::kMaxBundlePoints) {
            const size_t n = input.count - first < ZUtils::kMaxBundlePoints
                                 ? input.count - first
                                 : ZUtils::kMaxBundlePoints;
            ZUtils::PointBundle bundle{static_cast<uint32_t>(n)};
            camera->computeRays(&bundle, input.x + first, input.y + first, 0, 0, false);
        }
    } else {
        for (size_t i = 0; i < input.count; ++i) {
            camera->computeRay(input.x[i], input.y[i], 0, 0, 0, 0, 0, 0, 0, 0);
        }
    }
    iface->frameEnd(&renderer);
    output.count = renderCamera.sinkCount;
}

// Compares one case in one mode; answers the number of points compared.
size_t compareCase(const char* caseName, const char* mode, const Points& mapped,
                   const char* expectedPath, size_t inputCount) {
    uint64_t* xs = static_cast<uint64_t*>(malloc(inputCount * sizeof(uint64_t) + 1));
    uint64_t* ys = static_cast<uint64_t*>(malloc(inputCount * sizeof(uint64_t) + 1));
    size_t expectedCount = 0;
    size_t compared = 0;
    if (xs != nullptr && ys != nullptr &&
        check(readBits(expectedPath, xs, ys, inputCount, expectedCount),
              "cannot read the Linux answers %s", expectedPath) &&
        check(expectedCount == inputCount && mapped.count == inputCount,
              "%s (%s): %zu points in, %zu reached the camera, %zu Linux answers", caseName, mode,
              inputCount, mapped.count, expectedCount)) {
        size_t differing = 0;
        for (size_t i = 0; i < inputCount; ++i) {
            if (comparableBits(mapped.x[i]) != xs[i] || comparableBits(mapped.y[i]) != ys[i]) {
                if (differing++ < 5) {
                    printf("  %s (%s), point %zu: %a %a here, %016llx %016llx on Linux\n", caseName,
                           mode, i + 1, mapped.x[i], mapped.y[i],
                           static_cast<unsigned long long>(xs[i]),
                           static_cast<unsigned long long>(ys[i]));
                }
            }
        }
        check(differing == 0, "%s (%s): %zu of %zu points differ from the Linux build", caseName,
              mode, differing, inputCount);
        compared = inputCount;
    }
    free(xs);
    free(ys);
    return compared;
}

}  // namespace

size_t compareMappingWithLinux(const LoadedPlugin& plugin, ZUtils::ZolmiPluginHost& host,
                               const char* inputDir, const char* expectedDir) {
    const ZUtils::ZolmiParameterListDesc* schema = host.schemaFor(plugin.desc);
    char path[512];
    snprintf(path, sizeof path, "%s/cases.tsv", inputDir);
    FILE* cases = fopen(path, "r");
    if (!check(cases != nullptr && schema != nullptr, "cannot read %s", path)) {
        return 0;
    }
    size_t compared = 0;
    int caseCount = 0;
    char line[1024];
    while (fgets(line, sizeof line, cases) != nullptr) {
        line[strcspn(line, "\r\n")] = '\0';
        // name <TAB> width <TAB> height <TAB> points file <TAB> arguments
        char* fields[5] = {};
        char* cursor = line;
        int n = 0;
        for (; n < 5 && cursor != nullptr; ++n) {
            fields[n] = cursor;
            cursor = n < 4 ? strchr(cursor, '\t') : nullptr;
            if (cursor != nullptr) {
                *cursor++ = '\0';
            }
        }
        if (!check(n == 5 && fields[4] != nullptr, "malformed case line in %s", path)) {
            break;
        }
        ++caseCount;
        const int32_t width = static_cast<int32_t>(strtol(fields[1], nullptr, 10));
        const int32_t height = static_cast<int32_t>(strtol(fields[2], nullptr, 10));
        Points input;
        snprintf(path, sizeof path, "%s/%s", inputDir, fields[3]);
        if (!check(readPoints(path, input), "cannot read the points %s", path)) {
            continue;
        }
        Plugin* instance = plugin.desc->newPlugin(nullptr);
        ZUtils::ZolmiPluginInterface* iface = hostBoundInterface(instance);
        if (applySettings(fields[4], iface, schema)) {
            const char* const modes[] = {"single", "batch"};
            for (const char* mode : modes) {
                Points mapped;
                if (!check(mapped.reserve(input.count + 1), "no memory for %zu points",
                           input.count)) {
                    break;
                }
                mapFrame(iface, width, height, input, strcmp(mode, "batch") == 0, mapped);
                snprintf(path, sizeof path, "%s/%s.%s.bits", expectedDir, fields[3], mode);
                compared += compareCase(fields[0], mode, mapped, path, input.count);
            }
        }
        plugin.desc->deletePlugin(instance);
    }
    fclose(cases);
    check(caseCount > 0, "no cases in %s/cases.tsv", inputDir);
    return compared;
}

}  // namespace msabi
