// OpenEXR files written a block of rows at a time, straight through
// OpenEXR's own scanline writer, linked into the tool: the caller computes rows and hands them
// over as they come, so that neither side ever holds the whole image. The
// bytes go to the caller's write and seek functions, as the rest of the
// image writer's output goes to its write function.

#include <ImathBox.h>
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "tools/image_writer/image_writer.h"

namespace {

// A failed write or seek of the caller's, carried through OpenEXR as an
// exception so that the errno reaches the caller unchanged.
struct StreamFailed {
    int error;
};

class CallbackStream final : public Imf::OStream {
public:
    explicit CallbackStream(ZolmiScanlineWrite* request)
        : Imf::OStream("OpenEXR output"), request_(request) {}

    void write(const char c[], int n) override {
        const int error = request_->write(request_->context, c, static_cast<std::size_t>(n));
        if (error != 0) {
            fail(error);
        }
        position_ += static_cast<std::uint64_t>(n);
    }
    std::uint64_t tellp() override { return position_; }
    void seekp(std::uint64_t position) override {
        const int error = request_->seek(request_->context, position);
        if (error != 0) {
            fail(error);
        }
        position_ = position;
    }

    // The first failure, kept for the writes OpenEXR makes from its
    // destructor, where it swallows every exception.
    int failure = 0;

private:
    [[noreturn]] void fail(int error) {
        if (failure == 0) {
            failure = error;
        }
        throw StreamFailed{error};
    }
    ZolmiScanlineWrite* request_;
    std::uint64_t position_ = 0;
};

int fail(ZolmiScanlineWrite* request, const std::string& reason) {
    // The library's messages may run over several lines; the tool shows one.
    std::string line = reason.substr(0, reason.find('\n'));
    if (line.empty()) {
        line = "OpenEXR gave no reason";
    }
    std::snprintf(request->error, sizeof request->error, "%s", line.c_str());
    return -1;
}

// Runs `step`, turning what it throws into the functions' results.
template <typename Step>
int guarded(ZolmiScanlineWrite* request, CallbackStream* stream, Step step) {
    try {
        step();
        return 0;
    } catch (const StreamFailed& failed) {
        return failed.error;
    } catch (const std::exception& e) {
        // A write that failed inside OpenEXR's own threads comes back as its
        // exception; the errno kept by the stream is the better reason.
        if (stream != nullptr && stream->failure != 0) {
            return stream->failure;
        }
        return fail(request, e.what());
    }
}

// Sizes OpenEXR's one pool of threads. The files of a sequence begin on
// several threads at once, all asking for the same count: the first makes
// the pool, the others find it made and leave it alone, so that no pool is
// replaced under a file that is writing through it.
void useGlobalThreads(std::int32_t threads) {
    static std::mutex sizing;
    const std::lock_guard<std::mutex> lock(sizing);
    if (Imf::globalThreadCount() != threads) {
        Imf::setGlobalThreadCount(threads);
    }
}

}  // namespace

struct ZolmiScanlineFile {
    explicit ZolmiScanlineFile(ZolmiScanlineWrite* r) : request(r), stream(r) {}
    ZolmiScanlineWrite* request;
    CallbackStream stream;
    std::unique_ptr<Imf::OutputFile> file;
    std::int32_t rowsWritten = 0;
};

extern "C" int zolmiBeginScanlines(ZolmiScanlineWrite* request, ZolmiScanlineFile** file) {
    request->error[0] = '\0';
    if (file == nullptr) {
        return 0;
    }
    *file = nullptr;
    if (request->width < 1 || request->height < 1 || request->channels < 1 ||
        request->channelNames == nullptr || request->threads < 0 ||
        (request->fileType != kZolmiPixelHalf && request->fileType != kZolmiPixelFloat)) {
        return fail(request,
                    "an OpenEXR scanline file needs a size, named channels and half or "
                    "float pixels");
    }
    auto made = std::make_unique<ZolmiScanlineFile>(request);
    const int result = guarded(request, &made->stream, [&] {
        // The pool serves every file of the process; OpenEXR keeps two rows in
        // flight for each of its threads.
        useGlobalThreads(request->threads);
        Imf::Header header(request->width, request->height);
        // ZIP over single rows: the rows in flight on many threads then take
        // little memory, even on wide plates, for files about 1% larger than
        // ZIP over blocks of 16 rows gives ST-maps.
        header.compression() = Imf::ZIPS_COMPRESSION;
        const Imf::PixelType type = request->fileType == kZolmiPixelHalf ? Imf::HALF : Imf::FLOAT;
        for (std::int32_t c = 0; c < request->channels; ++c) {
            header.channels().insert(request->channelNames[c], Imf::Channel(type));
        }
        made->file = std::make_unique<Imf::OutputFile>(made->stream, header, request->threads);
    });
    if (result == 0) {
        *file = made.release();
    }
    return result;
}

extern "C" int zolmiWriteScanlines(ZolmiScanlineFile* file, const float* rows,
                                   std::int32_t rowCount) {
    ZolmiScanlineWrite* request = file->request;
    if (rowCount < 1 || rowCount > request->height - file->rowsWritten) {
        return fail(request, "more rows than the OpenEXR file's height");
    }
    const int result = guarded(request, &file->stream, [&] {
        const std::int32_t first = file->rowsWritten;
        const Imath::Box2i block(Imath::V2i(0, first),
                                 Imath::V2i(request->width - 1, first + rowCount - 1));
        const std::size_t pixelBytes = sizeof(float) * static_cast<std::size_t>(request->channels);
        const std::size_t rowBytes = pixelBytes * static_cast<std::size_t>(request->width);
        Imf::FrameBuffer frame;
        for (std::int32_t c = 0; c < request->channels; ++c) {
            frame.insert(request->channelNames[c],
                         Imf::Slice::Make(Imf::FLOAT, rows + c, block, pixelBytes, rowBytes));
        }
        file->file->setFrameBuffer(frame);
        file->file->writePixels(rowCount);
        file->rowsWritten += rowCount;
    });
    return result;
}

extern "C" int zolmiEndScanlines(ZolmiScanlineFile* file, int finish) {
    std::unique_ptr<ZolmiScanlineFile> owned(file);
    ZolmiScanlineWrite* request = file->request;
    if (finish != 0 && file->rowsWritten != request->height) {
        fail(request, "the OpenEXR file was ended before its last row");
        file->file.reset();
        return -1;
    }
    // OpenEXR writes the table of block offsets when the file is destroyed,
    // and swallows any error of that write; the stream keeps it.
    const int result = guarded(request, &file->stream, [&] { file->file.reset(); });
    if (result != 0) {
        return result;
    }
    return finish != 0 ? file->stream.failure : 0;
}
