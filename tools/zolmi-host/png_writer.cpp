#include "tools/zolmi-host/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "host_kit/platform.h"

namespace zhost {

namespace {

// libpng reports errors by longjmp; the message is kept here on the way out.
// The bytes go through our own write function so that a failed write keeps
// the system's reason instead of libpng's "Write Error".
struct ErrorState {
    char message[256];
    std::FILE* stream;
    int writeErrno;
};

void onPngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<ErrorState*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fwrite(data, 1, length, state->stream) != length) {
        state->writeErrno = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

void onPngFlush(png_structp png) {
    auto* state = static_cast<ErrorState*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fflush(state->stream) != 0) {
        state->writeErrno = errno != 0 ? errno : EIO;
        png_error(png, "flush failed");
    }
}

void onPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Everything between setjmp and a possible longjmp is plain data: no C++
// object with a destructor lives in this frame.
bool writeRows(std::int32_t width, std::int32_t height, png_bytep* rows, ErrorState* state) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, state, onPngError, onPngWarning);
    if (png == nullptr) {
        std::snprintf(state->message, sizeof state->message, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(state->message, sizeof state->message, "libpng could not start");
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, state, onPngWrite, onPngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::uint64_t pngWriterBytes(std::int32_t width, std::int32_t height) {
    // One pointer per row, and libpng's current and previous row with their
    // filter bytes.
    return static_cast<std::uint64_t>(height) * sizeof(png_bytep) +
           2 * (static_cast<std::uint64_t>(width) * 3 + 1);
}

std::string writePng(std::FILE* stream, const Image& image) {
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (std::int32_t y = 0; y < image.height; ++y) {
        // libpng takes non-const row pointers but only reads them when writing.
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3);
    }
    ErrorState state{};
    state.stream = stream;
    if (!writeRows(image.width, image.height, rows.data(), &state)) {
        return state.writeErrno != 0 ? hostkit::platform::errorText(state.writeErrno)
                                     : state.message;
    }
    return {};
}

}  // namespace zhost
