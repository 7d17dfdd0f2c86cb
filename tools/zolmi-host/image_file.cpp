#include "tools/zolmi-host/image_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "host_kit/platform.h"
#include "tools/image_writer/image_writer.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

namespace platform = hostkit::platform;
using WriteImageFunction = int (*)(ZolmiImageWrite*);

struct FormatName {
    const char* extension;
    ImageFormat format;
};

constexpr FormatName kExtensions[] = {
    {".png", ImageFormat::Png},
    {".exr", ImageFormat::OpenExr},
    {".tif", ImageFormat::Tiff},
    {".tiff", ImageFormat::Tiff},
};

constexpr PixelType kPixelTypes[] = {PixelType::UInt8, PixelType::UInt16, PixelType::Half,
                                     PixelType::Float};

ZolmiImageFormat abiFormat(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            return kZolmiImagePng;
        case ImageFormat::OpenExr:
            return kZolmiImageOpenExr;
        case ImageFormat::Tiff:
            break;
    }
    return kZolmiImageTiff;
}

ZolmiPixelType abiType(PixelType type) {
    switch (type) {
        case PixelType::UInt8:
            return kZolmiPixelUInt8;
        case PixelType::UInt16:
            return kZolmiPixelUInt16;
        case PixelType::Half:
            return kZolmiPixelHalf;
        case PixelType::Float:
            break;
    }
    return kZolmiPixelFloat;
}

std::uint64_t bytesPerValue(PixelType type) {
    switch (type) {
        case PixelType::UInt8:
            return 1;
        case PixelType::UInt16:
        case PixelType::Half:
            return 2;
        case PixelType::Float:
            break;
    }
    return 4;
}

#if defined(ZOLMI_IMAGE_WRITER_LINKED)

WriteImageFunction imageWriter() {
    return &zolmiWriteImage;
}

#else

// The loaded module, kept until the process ends and never closed: the image
// library keeps threads and state of its own, which unloading would pull out
// from under them.
platform::DynamicLibrary* imageWriterModule = nullptr;

// The module, beside the tool in a build tree, in the tool's library folder
// when installed. Only these two places are searched: the tool runs no code
// that its environment names.
WriteImageFunction loadImageWriter() {
    const std::filesystem::path folder = platform::executableDirectory();
    const std::filesystem::path beside = folder / ZOLMI_IMAGE_WRITER_FILE;
    const std::filesystem::path installed =
        (folder / ZOLMI_TOOLLIBDIR_FROM_BINDIR / ZOLMI_IMAGE_WRITER_FILE).lexically_normal();
    for (const std::filesystem::path& candidate : {beside, installed}) {
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec)) {
            continue;
        }
        auto opened = std::make_unique<platform::DynamicLibrary>();
        std::string error;
        // Its load-time code (the image library's and theirs) is the
        // tool's, not the plug-in's, for the crash and exit lines.
        const platform::CodeOwnerScope owner("the image writer");
        if (!opened->open(candidate.string(), error)) {
            throw ToolError("cannot load the image writer '" + candidate.string() + "': " + error);
        }
        auto* function =
            reinterpret_cast<WriteImageFunction>(opened->symbol(kZolmiWriteImageSymbol));
        if (function == nullptr) {
            throw ToolError("the image writer '" + candidate.string() + "' has no " +
                            kZolmiWriteImageSymbol + " function");
        }
        imageWriterModule = opened.release();
        return function;
    }
    throw ToolError(
        "cannot write images: the image writer " + std::string(ZOLMI_IMAGE_WRITER_FILE) +
        " is neither beside zolmi-host nor in '" + installed.parent_path().string() + "'");
}

WriteImageFunction imageWriter() {
    static const WriteImageFunction function = loadImageWriter();
    return function;
}

#endif

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

ImageFormat formatOfPath(const std::string& path) {
    if (path == "-") {
        return ImageFormat::Png;
    }
    const std::filesystem::path name = std::filesystem::path(path).filename();
    const std::string extension = lowerCase(name.extension().string());
    if (extension.empty()) {
        return ImageFormat::Png;
    }
    for (const FormatName& known : kExtensions) {
        if (extension == known.extension) {
            return known.format;
        }
    }
    throw ToolError("-o '" + echoed(path) + "': the extension '" + echoed(extension) +
                    "' names no image format this tool writes (expected .png, .exr, .tif or "
                    ".tiff)");
}

PixelType pixelTypeOf(const std::string& depth, ImageFormat format) {
    if (depth.empty()) {
        return format == ImageFormat::OpenExr ? PixelType::Half : PixelType::UInt8;
    }
    for (PixelType type : kPixelTypes) {
        if (depth == pixelTypeName(type)) {
            return type;
        }
    }
    throw ToolError("--depth '" + echoed(depth) +
                    "' is not a pixel type (expected uint8, uint16, half or float)");
}

struct StreamSink {
    std::FILE* stream;
};

int writeToStream(void* context, const void* data, std::size_t size) {
    auto* sink = static_cast<StreamSink*>(context);
    errno = 0;
    if (std::fwrite(data, 1, size, sink->stream) != size || std::fflush(sink->stream) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

// The scanline writer's output goes through the stream's buffer and is
// flushed once, when the file is committed; a failed write shows there too.
int writeBuffered(void* context, const void* data, std::size_t size) {
    auto* sink = static_cast<StreamSink*>(context);
    errno = 0;
    if (std::fwrite(data, 1, size, sink->stream) != size) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

// The seeks go back to offsets written before. A long reaches every offset
// where the scanline writer exists (64-bit POSIX systems; the Windows build
// writes no OpenEXR files).
int seekStream(void* context, std::uint64_t offset) {
    auto* sink = static_cast<StreamSink*>(context);
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
        return EOVERFLOW;
    }
    errno = 0;
    if (std::fseek(sink->stream, static_cast<long>(offset), SEEK_SET) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

std::string resultText(int result, const char* error) {
    if (result > 0) {
        return std::strerror(result);
    }
    if (result < 0) {
        return error;
    }
    return {};
}

// The values in the file's own type where it is an integer type: clamped to
// [0, 1], scaled to the type's largest value and rounded to the nearest.
template <typename Integer>
std::vector<Integer> quantised(const std::vector<float>& values, float largest) {
    std::vector<Integer> out(values.size());
    std::transform(values.begin(), values.end(), out.begin(), [largest](float value) {
        const float clamped = std::min(1.0F, std::max(0.0F, value));
        return static_cast<Integer>(std::lround(clamped * largest));
    });
    return out;
}

}  // namespace

const char* pixelTypeName(PixelType type) {
    switch (type) {
        case PixelType::UInt8:
            return "uint8";
        case PixelType::UInt16:
            return "uint16";
        case PixelType::Half:
            return "half";
        case PixelType::Float:
            break;
    }
    return "float";
}

const char* imageFormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            return "PNG";
        case ImageFormat::OpenExr:
            return "OpenEXR";
        case ImageFormat::Tiff:
            break;
    }
    return "TIFF";
}

ImageFileKind imageFileKind(const std::string& path, const std::string& depth) {
    ImageFileKind kind;
    kind.format = formatOfPath(path);
    kind.type = pixelTypeOf(depth, kind.format);
    checkCanWrite(path, kind);
    return kind;
}

void checkCanWrite(const std::string& path, ImageFileKind kind) {
    ZolmiImageWrite query{};
    query.format = abiFormat(kind.format);
    query.fileType = abiType(kind.type);
    query.pixelsType = kZolmiPixelFloat;
    if (imageWriter()(&query) != 0) {
        throw ToolError("cannot write '" + echoed(path) + "' as " + pixelTypeName(kind.type) + " " +
                        imageFormatName(kind.format) + ": " + query.error);
    }
}

std::uint64_t imageWriterBytes(std::int32_t width, std::int32_t height, std::int32_t channels,
                               ImageFileKind kind) {
    const std::uint64_t values = static_cast<std::uint64_t>(width) *
                                 static_cast<std::uint64_t>(height) *
                                 static_cast<std::uint64_t>(channels);
    // The pixels converted to the file's type, and the encoded file (at most
    // about as large, with a byte a row and some headers on top).
    const std::uint64_t converted = values * bytesPerValue(kind.type);
    return 2 * converted + static_cast<std::uint64_t>(height) * 16 + (std::uint64_t{1} << 16);
}

std::string writeImageFile(std::FILE* stream, const Image& image, ImageFileKind kind,
                           const char* colourSpace, const char* const* channelNames) {
    WriteImageFunction write = imageWriter();
    StreamSink sink{stream};
    ZolmiImageWrite request{};
    request.width = image.width;
    request.height = image.height;
    request.channels = image.channels;
    request.channelNames = channelNames;
    request.format = abiFormat(kind.format);
    request.fileType = abiType(kind.type);
    request.colourSpace = colourSpace;
    request.write = writeToStream;
    request.context = &sink;
    // Integer files get their values rounded here, the same way in every
    // build, rather than by whichever library encodes them.
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> words;
    if (kind.type == PixelType::UInt8) {
        bytes = quantised<std::uint8_t>(image.values, 255.0F);
        request.pixels = bytes.data();
        request.pixelsType = kZolmiPixelUInt8;
    } else if (kind.type == PixelType::UInt16) {
        words = quantised<std::uint16_t>(image.values, 65535.0F);
        request.pixels = words.data();
        request.pixelsType = kZolmiPixelUInt16;
    } else {
        request.pixels = image.values.data();
        request.pixelsType = kZolmiPixelFloat;
    }
    return resultText(write(&request), request.error);
}

}  // namespace zhost

namespace zhost {

struct ScanlineImageFile::State {
    StreamSink sink{};
    ZolmiScanlineWrite request{};
    ZolmiScanlineFile* file = nullptr;
};

ScanlineImageFile::~ScanlineImageFile() {
    if (state_ != nullptr && state_->file != nullptr) {
        zolmiEndScanlines(state_->file, 0);
    }
    delete state_;
}

std::string ScanlineImageFile::begin(std::FILE* stream, std::int32_t width, std::int32_t height,
                                     std::int32_t channels, const char* const* channelNames,
                                     PixelType type, std::int32_t threads) {
    state_ = new State;
    state_->sink.stream = stream;
    ZolmiScanlineWrite& request = state_->request;
    request.width = width;
    request.height = height;
    request.channels = channels;
    request.channelNames = channelNames;
    request.fileType = abiType(type);
    request.threads = threads;
    request.write = writeBuffered;
    request.seek = seekStream;
    request.context = &state_->sink;
    return resultText(zolmiBeginScanlines(&request, &state_->file), request.error);
}

std::string ScanlineImageFile::writeRows(const float* rows, std::int32_t rowCount) {
    return resultText(zolmiWriteScanlines(state_->file, rows, rowCount), state_->request.error);
}

std::string ScanlineImageFile::finish() {
    ZolmiScanlineFile* file = state_->file;
    state_->file = nullptr;
    return resultText(zolmiEndScanlines(file, 1), state_->request.error);
}

void ScanlineImageFile::checkCanWrite(const std::string& path) {
    ZolmiScanlineWrite query{};
    if (zolmiBeginScanlines(&query, nullptr) != 0) {
        throw ToolError("cannot write '" + echoed(path) + "' as float OpenEXR: " + query.error);
    }
}

std::int32_t ScanlineImageFile::threadsWithin(std::uint64_t bytes, std::int32_t width,
                                              std::int32_t channels, std::int32_t wanted) {
    // Each compression thread keeps two rows in flight, and holds each of
    // them three times over: as given, rearranged for the compressor and
    // compressed.
    constexpr std::uint64_t kCopiesInFlight = std::uint64_t{2} * 3;
    const std::uint64_t perThread = kCopiesInFlight * static_cast<std::uint64_t>(width) *
                                    static_cast<std::uint64_t>(channels) * sizeof(float);
    const std::uint64_t fit = bytes / perThread;
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(fit, static_cast<std::uint64_t>(wanted)));
}

}  // namespace zhost
