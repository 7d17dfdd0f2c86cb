#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_kit/platform.h"

namespace hostkit::platform {

bool DynamicLibrary::open(const std::string& path, std::string& error) {
    close();
    // dlopen searches the library path for a bare name; a path with a
    // separator is taken as it is, which is what a user naming a file means.
    const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW: a library with unresolved symbols is refused here, not half
    // way through a frame. RTLD_LOCAL: plug-ins do not see each other.
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "unknown loader error";
        return false;
    }
    return true;
}

void* DynamicLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void DynamicLibrary::close() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

const char* defaultPluginFileName() {
    return "zolmi_CameraFilmTrans.so";
}

char pathListSeparator() {
    return ':';
}

bool isTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

std::string executableDirectory() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

std::string errorText(int errnoValue) {
    return std::strerror(errnoValue);
}

std::FILE* createNewFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = saved;
    }
    return file;
}

int replaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

unsigned long processId() {
    return static_cast<unsigned long>(getpid());
}

namespace {

constexpr char kResultMarker[] = "result:";
constexpr std::size_t kResultMarkerLength = sizeof kResultMarker - 1;

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

IsolatedOutcome runIsolated(const std::function<std::string()>& body, unsigned timeoutSeconds) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {false, "cannot isolate the check: " + errorText(errno)};
    }
    // Whatever stdio holds now would otherwise be written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        const int saved = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return {false, "cannot isolate the check: " + errorText(saved)};
    }
    if (child == 0) {
        ::close(fds[0]);
        // The default action of SIGALRM ends the child: a plug-in caught in a
        // loop is reported as a hang instead of stalling the whole run.
        alarm(timeoutSeconds);
        // The marker tells a body that returned from a plug-in that called
        // exit(0) on its own.
        writeAll(fds[1], std::string(kResultMarker) + body());
        ::close(fds[1]);
        // No exit handlers: the plug-in's static objects and stdio buffers
        // belong to the parent's copy of the process.
        _exit(0);
    }
    ::close(fds[1]);
    std::string text = readAll(fds[0]);
    ::close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && text.rfind(kResultMarker, 0) == 0) {
        return {true, text.substr(kResultMarkerLength)};
    }
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGALRM) {
            return {false, "did not finish within " + std::to_string(timeoutSeconds) + " s"};
        }
        const char* name = strsignal(sig);
        return {false, "crashed with signal " + std::to_string(sig) + " (" +
                           (name != nullptr ? name : "unknown") + ")"};
    }
    return {false, "the check process exited with code " + std::to_string(WEXITSTATUS(status))};
}

}  // namespace hostkit::platform
