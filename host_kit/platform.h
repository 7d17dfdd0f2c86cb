#pragma once

// Everything a host program needs that differs between Linux and Windows:
// loading a plug-in library, asking whether a stream is a terminal, finding
// the executable's folder, creating and replacing files, and running a check
// where a crash cannot take the host down with it. One implementation file
// per platform (platform_posix.cpp, platform_windows.cpp); nothing else in
// the host kit or the host tool knows which platform it runs on.

#include <cstdio>
#include <functional>
#include <string>

namespace hostkit::platform {

// An opened dynamic library. Closing it (or destroying the object) unloads it
// once nobody else holds it.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { close(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    // Moving hands the handle over; the platform's part is open, symbol and
    // close alone.
    DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(other.handle_) {
        other.handle_ = nullptr;
    }
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }

    // Opens the library at `path`. On failure returns false and puts the
    // loader's one-line reason in `error`.
    bool open(const std::string& path, std::string& error);
    // The address of the exported function `name`, or null.
    void* symbol(const char* name) const;
    void close();
    bool isOpen() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

// The file name the plug-in library of this project has on this platform.
const char* defaultPluginFileName();

// The character that separates the entries of a search path such as
// ZOLMI_PLUGIN_PATH: ':' on POSIX systems, ';' on Windows.
char pathListSeparator();

// True when `stream` writes to an interactive terminal.
bool isTerminal(std::FILE* stream);

// The folder holding the running executable, without a trailing separator;
// empty when the platform cannot tell.
std::string executableDirectory();

// The platform's text for an errno value, on one line.
std::string errorText(int errnoValue);

// Creates `path` for writing in binary mode, failing (null, errno set) when it
// already exists, so that two processes never share a temporary file.
std::FILE* createNewFile(const std::string& path);

// Renames `from` to `to`, replacing `to` if it exists, in one step where the
// file system allows. Returns 0, or an errno value.
int replaceFile(const std::string& from, const std::string& to);

// A number that tells this process from others running at the same time.
unsigned long processId();

// How a body run in isolation ended.
struct IsolatedOutcome {
    bool completed;    // the body returned; `text` is what it returned
    std::string text;  // the body's result, or why it did not complete
};

// Runs `body` so that a crash or a hang inside it is reported instead of
// ending the host: where the platform can fork, in a child process that is
// stopped after `timeoutSeconds`. Elsewhere it runs in this process.
IsolatedOutcome runIsolated(const std::function<std::string()>& body, unsigned timeoutSeconds);

}  // namespace hostkit::platform
