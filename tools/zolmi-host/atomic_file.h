#pragma once

#include <cstdio>
#include <string>

namespace zhost {

// An output file that appears under its name complete or not at all: the
// bytes go to a new temporary file in the same folder, which commit() renames
// over the target in one step. Destroying the object before commit() removes
// the temporary file, so a failed run leaves nothing behind.
class AtomicFile {
public:
    // Creates the temporary file; raises a ToolError naming `path` when the
    // folder cannot be written.
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    std::FILE* stream() const { return file_; }
    // Flushes, closes and renames; raises a ToolError (and removes the
    // temporary file) when any of these fails.
    void commit();

private:
    void discard();
    std::string path_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
};

}  // namespace zhost
