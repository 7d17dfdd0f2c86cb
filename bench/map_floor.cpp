// The floor of `zolmi-host map`: what reading "x y" lines with from_chars and
// printing them with to_chars costs, with nothing mapped and nothing checked.
// Reads the files given ('-' or none: standard input) through the same
// buffer sizes as map and writes the same text. scripts/bench-map runs it
// beside map.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr std::size_t kInputBuffer = 1U << 20U;
constexpr std::size_t kOutputBuffer = 1U << 16U;

struct Output {
    char buffer[kOutputBuffer];
    std::size_t used = 0;
    void flush() {
        std::fwrite(buffer, 1, used, stdout);
        used = 0;
    }
};

const char* skipBlanks(const char* p, const char* end) {
    while (p != end && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    return p;
}

// One line: two numbers, echoed through to_chars. False on a line that is
// not two numbers.
bool copyLine(std::string_view line, Output& out) {
    const char* p = line.data();
    const char* end = line.data() + line.size();
    if (p != end && end[-1] == '\r') {
        --end;
    }
    double xy[2];
    for (double& v : xy) {
        p = skipBlanks(p, end);
        const auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc{}) {
            return false;
        }
        p = next;
    }
    if (skipBlanks(p, end) != end) {
        return false;
    }
    if (kOutputBuffer - out.used < 64) {
        out.flush();
    }
    char* o = out.buffer + out.used;
    o = std::to_chars(o, o + 32, xy[0]).ptr;
    *o++ = ' ';
    o = std::to_chars(o, o + 32, xy[1]).ptr;
    *o++ = '\n';
    out.used = static_cast<std::size_t>(o - out.buffer);
    return true;
}

int copyFile(std::FILE* in, Output& out) {
    std::vector<char> buffer(kInputBuffer);
    std::size_t begin = 0;
    std::size_t end = 0;
    for (;;) {
        const void* newline = std::memchr(buffer.data() + begin, '\n', end - begin);
        if (newline != nullptr) {
            const auto stop =
                static_cast<std::size_t>(static_cast<const char*>(newline) - buffer.data());
            if (!copyLine(std::string_view(buffer.data() + begin, stop - begin), out)) {
                return 1;
            }
            begin = stop + 1;
            continue;
        }
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
        const std::size_t n = std::fread(buffer.data() + end, 1, buffer.size() - end, in);
        if (n == 0) {
            return end == 0 || copyLine(std::string_view(buffer.data(), end), out) ? 0 : 1;
        }
        end += n;
    }
}

}  // namespace

int main(int argc, char** argv) {
    static Output out;
    int status = 0;
    for (int i = 1; i < argc || i == 1; ++i) {
        const bool useStdin = i >= argc || std::strcmp(argv[i], "-") == 0;
        std::FILE* in = useStdin ? stdin : std::fopen(argv[i], "rb");
        if (in == nullptr) {
            std::fprintf(stderr, "map_floor: cannot open '%s'\n", argv[i]);
            return 2;
        }
        status |= copyFile(in, out);
        if (!useStdin) {
            std::fclose(in);
        }
        if (status != 0) {
            std::fprintf(stderr, "map_floor: a line that is not two numbers\n");
            break;
        }
    }
    out.flush();
    return status == 0 ? 0 : 2;
}
