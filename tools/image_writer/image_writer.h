#pragma once

// The image writer: encodes an image held in memory as a PNG, OpenEXR or
// TIFF file and hands the bytes to a function of the caller's, which decides
// where they go (a temporary file renamed into place, standard output); and
// writes OpenEXR files a block of rows at a time.
//
// Its interface is one C function, so that zolmi-host can load the writer as
// a module when, and only when, it writes an image: the image library behind
// it loads a few hundred shared libraries, a third of a second at every
// start, and the tool starts once for every check a validate run makes.
// Builds without that library (the Windows tool) link a small PNG-only
// writer with the same function instead.

#include <cstddef>
#include <cstdint>

extern "C" {

enum ZolmiImageFormat : std::int32_t {
    kZolmiImagePng = 0,
    kZolmiImageOpenExr = 1,
    kZolmiImageTiff = 2,
};

enum ZolmiPixelType : std::int32_t {
    kZolmiPixelUInt8 = 0,
    kZolmiPixelUInt16 = 1,
    kZolmiPixelHalf = 2,
    kZolmiPixelFloat = 3,
};

struct ZolmiImageWrite {
    std::int32_t width;
    std::int32_t height;
    std::int32_t channels;
    // The channels' names (R, G, B, A for four); null for the format's own.
    const char* const* channelNames;
    // The pixels, interleaved, rows top to bottom, of type `pixelsType`
    // (uint8, uint16 or float). Null asks only whether this writer can write
    // the kind of file below; nothing is written then.
    const void* pixels;
    ZolmiPixelType pixelsType;
    ZolmiImageFormat format;
    ZolmiPixelType fileType;
    // The colour space the values are in, recorded in the file ("sRGB",
    // "Linear"); null for data that is not colour.
    const char* colourSpace;
    // Receives the encoded file in one or more pieces; returns 0, or the
    // errno of a failed write, which stops the writer.
    int (*write)(void* context, const void* data, std::size_t size);
    void* context;
    // Set by the writer when it fails: one line naming the reason.
    char error[512];
};

// Returns 0 when the image was written (or, with null pixels, could be), the
// errno the write function returned, or -1 with the reason in `error`.
int zolmiWriteImage(ZolmiImageWrite* request);

// An OpenEXR file written a block of rows at a time, for images too large to
// hold whole (ST-maps of large plates): the writer holds the rows it is
// compressing, never the image. OpenEXR files begin with a table of where
// each compressed block of rows starts, known only at the end, so the
// output must be able to seek back to it.
struct ZolmiScanlineWrite {
    std::int32_t width;
    std::int32_t height;
    std::int32_t channels;
    const char* const* channelNames;  // `channels` names
    ZolmiPixelType fileType;          // half or float
    // Threads compressing rows at the same time, besides the caller's; 0
    // compresses on the caller's thread alone. Each holds two rows in
    // flight; the file's bytes do not depend on the number. Rows are
    // compressed one at a time with ZIP (OpenEXR's ZIPS).
    std::int32_t threads;
    // Receives the next bytes of the file; returns 0 or the errno of a failed
    // write, which stops the writer.
    int (*write)(void* context, const void* data, std::size_t size);
    // Moves the next write to `offset` bytes from the file's start; returns 0
    // or the errno of a failed seek.
    int (*seek)(void* context, std::uint64_t offset);
    void* context;
    // Set by the writer when it fails: one line naming the reason.
    char error[512];
};

struct ZolmiScanlineFile;

// Starts the file and writes its header; `request` must outlive the file.
// Returns 0 with `*file` set, the errno of a failed write or seek, or -1 with
// the reason in the request's `error`. A null `file` asks only whether this
// build writes such files; nothing is written then. Linked into the tool, not
// a part of the module.
int zolmiBeginScanlines(ZolmiScanlineWrite* request, ZolmiScanlineFile** file);
// Writes the next `rowCount` rows, top to bottom: float values, `channels` a
// pixel, interleaved. Returns as zolmiBeginScanlines does.
int zolmiWriteScanlines(ZolmiScanlineFile* file, const float* rows, std::int32_t rowCount);
// With `finish` non-zero, completes the file, which needs every row written;
// then, or with `finish` 0 (a file abandoned), releases it. Returns as
// zolmiBeginScanlines does; the file is released whatever the result.
int zolmiEndScanlines(ZolmiScanlineFile* file, int finish);

}  // extern "C"

// The exported name the tool looks the function up by.
inline constexpr const char kZolmiWriteImageSymbol[] = "zolmiWriteImage";
