// The PNG writer for builds without libpng (Debian ships no libpng for the
// MinGW-w64 cross compiler). It writes a valid 8-bit RGB PNG whose image data
// is a zlib stream of stored, uncompressed deflate blocks: larger files than
// libpng's, the same pixels.

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host_kit/platform.h"
#include "tools/zolmi-host/png_writer.h"

namespace zhost {

namespace {

// The largest payload of one stored deflate block.
constexpr std::size_t kStoredBlockBytes = 65535;
// The zlib stream is cut into IDAT chunks of at most this many bytes.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    return table;
}

std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    const auto& table = crcTable();
    for (std::size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFFU] ^ (crc >> 8);
    }
    return crc;
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Length, type, data and the CRC over type and data.
bool writeChunk(std::FILE* stream, const char type[4], const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> head;
    appendBigEndian(head, static_cast<std::uint32_t>(size));
    head.insert(head.end(), type, type + 4);
    std::uint32_t crc = crc32(0xFFFFFFFFU, head.data() + 4, 4);
    crc = crc32(crc, data, size) ^ 0xFFFFFFFFU;
    std::vector<std::uint8_t> tail;
    appendBigEndian(tail, crc);
    return std::fwrite(head.data(), 1, head.size(), stream) == head.size() &&
           (size == 0 || std::fwrite(data, 1, size, stream) == size) &&
           std::fwrite(tail.data(), 1, tail.size(), stream) == tail.size();
}

// The rows, each behind filter type 0 (none), as a zlib stream of stored
// blocks with its Adler-32 check.
std::vector<std::uint8_t> zlibStoredStream(const Image& image) {
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
    std::vector<std::uint8_t> raw;
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(image.height));
    for (std::int32_t y = 0; y < image.height; ++y) {
        raw.push_back(0);
        const std::uint8_t* row = image.rgb.data() + static_cast<std::size_t>(y) * rowBytes;
        raw.insert(raw.end(), row, row + rowBytes);
    }

    std::vector<std::uint8_t> z = {0x78, 0x01};
    std::size_t done = 0;
    do {
        const std::size_t n =
            raw.size() - done < kStoredBlockBytes ? raw.size() - done : kStoredBlockBytes;
        const bool last = done + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(done),
                 raw.begin() + static_cast<std::ptrdiff_t>(done + n));
        done += n;
    } while (done < raw.size());

    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521U;
        b = (b + a) % 65521U;
    }
    appendBigEndian(z, (b << 16) | a);
    return z;
}

}  // namespace

std::uint64_t pngWriterBytes(std::int32_t width, std::int32_t height) {
    // The filtered rows, and the zlib stream made of them.
    return 2 * (static_cast<std::uint64_t>(width) * 3 + 1) * static_cast<std::uint64_t>(height);
}

std::string writePng(std::FILE* stream, const Image& image) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    appendBigEndian(header, static_cast<std::uint32_t>(image.width));
    appendBigEndian(header, static_cast<std::uint32_t>(image.height));
    // 8 bits per sample, colour type 2 (RGB), deflate, adaptive filtering, no
    // interlace.
    header.insert(header.end(), {8, 2, 0, 0, 0});

    const std::vector<std::uint8_t> z = zlibStoredStream(image);
    errno = 0;
    bool ok = std::fwrite(kSignature, 1, sizeof kSignature, stream) == sizeof kSignature &&
              writeChunk(stream, "IHDR", header.data(), header.size());
    for (std::size_t at = 0; ok && at < z.size(); at += kChunkBytes) {
        ok = writeChunk(stream, "IDAT", z.data() + at,
                        z.size() - at < kChunkBytes ? z.size() - at : kChunkBytes);
    }
    ok = ok && writeChunk(stream, "IEND", nullptr, 0);
    if (!ok) {
        return errno != 0 ? hostkit::platform::errorText(errno) : "cannot write the PNG data";
    }
    return {};
}

}  // namespace zhost
