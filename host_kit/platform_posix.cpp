#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_kit/platform.h"

extern char** environ;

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

std::FILE* createNewFile(const std::string& path, unsigned mode, bool exactMode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          static_cast<mode_t>(mode & 0777U));
    if (fd < 0) {
        return nullptr;
    }
    // open() takes the umask off; a replacing file keeps the old bits whole.
    if (exactMode && fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = saved;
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

std::FILE* openInPlace(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

std::FILE* binaryStdout() {
    return stdout;
}

namespace {

// What the termination handler cleans up: the temporary file of a render
// (written while the signals are held back) and the process group of a child
// that runs a check or a probe. The handler needs nothing but unlink and kill.
char gRemoveOnSignal[PATH_MAX + 1];
volatile sig_atomic_t gHaveRemoveOnSignal = 0;
volatile sig_atomic_t gChildGroup = 0;

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onTermination(int sig) {
    if (gHaveRemoveOnSignal != 0) {
        ::unlink(gRemoveOnSignal);
    }
    if (gChildGroup > 0) {
        ::kill(-static_cast<pid_t>(gChildGroup), SIGKILL);
    }
    // The default action again, so the process ends as the signal asked and
    // its parent sees which signal it was.
    signal(sig, SIG_DFL);
    raise(sig);
}

void installTerminationHandlers() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    for (const int sig : kTerminationSignals) {
        sigaddset(&action.sa_mask, sig);
    }
    for (const int sig : kTerminationSignals) {
        struct sigaction previous {};
        // A signal ignored by whoever started the tool (nohup) stays ignored.
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(sig, &action, nullptr);
    }
}

// Holds back the termination signals while it lives, so that the handler
// finds the cleanup state either before or after a change, never half way.
class TerminationHeld {
public:
    TerminationHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int sig : kTerminationSignals) {
            sigaddset(&held, sig);
        }
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~TerminationHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    TerminationHeld(const TerminationHeld&) = delete;
    TerminationHeld& operator=(const TerminationHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace

std::FILE* createTemporaryFile(const std::string& path, unsigned mode, bool exactMode) {
    if (path.size() > PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    installTerminationHandlers();
    const TerminationHeld held;
    std::FILE* file = createNewFile(path, mode, exactMode);
    const int saved = errno;
    if (file != nullptr) {
        std::memcpy(gRemoveOnSignal, path.c_str(), path.size() + 1);
        gHaveRemoveOnSignal = 1;
    }
    errno = saved;
    return file;
}

void forgetTemporaryFile() {
    gHaveRemoveOnSignal = 0;
}

int replaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

unsigned long processId() {
    return static_cast<unsigned long>(getpid());
}

namespace {

// More than any check writes; a child that floods its channel is cut here.
constexpr std::size_t kMaxChildOutput = std::size_t{1} << 20;

std::string executablePath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string{};
}

int gResultChannel = -1;

}  // namespace

ChildOutcome runToolChild(const std::vector<std::string>& args, unsigned timeoutSeconds,
                          ChildErrors errors) {
    ChildOutcome outcome;
    const std::string self = executablePath();
    if (self.empty()) {
        outcome.reason = "cannot find this tool's own executable";
        return outcome;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        outcome.reason = "cannot make a pipe: " + errorText(errno);
        return outcome;
    }
    installTerminationHandlers();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads nothing of ours (map's points stay on our standard
    // input) and its standard output is the pipe, read here as data.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (errors == ChildErrors::Discarded) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own: a timeout or our own end kills the child
    // and whatever it started, and a terminal's Ctrl-C reaches us, not it.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    for (const int sig : kTerminationSignals) {
        sigaddset(&defaults, sig);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argText{self};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argText.size() + 1);
    for (std::string& a : argText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    int spawned = 0;
    {
        // The group is named for the handler before any signal can come.
        const TerminationHeld held;
        spawned = posix_spawn(&child, self.c_str(), &actions, &attributes, argv.data(), environ);
        if (spawned == 0) {
            gChildGroup = child;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        outcome.reason = "cannot start a check process: " + errorText(spawned);
        return outcome;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    bool open = true;
    bool exited = false;
    int status = 0;
    while (!exited) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (open) {
            pollfd readable{fds[0], POLLIN, 0};
            const int ready =
                poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
            if (ready > 0) {
                char buffer[4096];
                const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
                if (n > 0) {
                    if (outcome.output.size() < kMaxChildOutput) {
                        outcome.output.append(buffer, static_cast<std::size_t>(n));
                    }
                } else if (n == 0 || errno != EINTR) {
                    open = false;
                }
            }
        } else {
            usleep(10000);
        }
        const pid_t waited = waitpid(child, &status, WNOHANG);
        exited = waited == child;
    }
    if (!exited) {
        ::kill(-child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.end = ChildOutcome::End::TimedOut;
    } else {
        // What the child wrote just before it ended.
        for (;;) {
            pollfd readable{fds[0], POLLIN, 0};
            char buffer[4096];
            if (!open || poll(&readable, 1, 0) <= 0) {
                break;
            }
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            if (outcome.output.size() < kMaxChildOutput) {
                outcome.output.append(buffer, static_cast<std::size_t>(n));
            }
        }
        if (WIFSIGNALED(status)) {
            outcome.end = ChildOutcome::End::Signalled;
            outcome.code = WTERMSIG(status);
        } else {
            outcome.end = ChildOutcome::End::Exited;
            outcome.code = WEXITSTATUS(status);
        }
    }
    // Whatever the child started in its group goes with it.
    ::kill(-child, SIGKILL);
    gChildGroup = 0;
    ::close(fds[0]);
    return outcome;
}

std::string describeEnd(const ChildOutcome& outcome, unsigned timeoutSeconds) {
    switch (outcome.end) {
        case ChildOutcome::End::NotStarted:
            return outcome.reason;
        case ChildOutcome::End::TimedOut:
            return "did not finish within " + std::to_string(timeoutSeconds) + " s";
        case ChildOutcome::End::Signalled: {
            const char* name = strsignal(outcome.code);
            return "crashed with signal " + std::to_string(outcome.code) + " (" +
                   (name != nullptr ? name : "unknown") + ")";
        }
        case ChildOutcome::End::Exited:
            break;
    }
    return "exited with code " + std::to_string(outcome.code);
}

void claimResultChannel() {
    std::fflush(stdout);
    gResultChannel = fcntl(1, F_DUPFD_CLOEXEC, 10);
    // From here on, what anyone writes to standard output (a plug-in's
    // printf) goes to standard error, never into the result.
    ::dup2(2, 1);
}

void writeResult(const std::string& text) {
    const int fd = gResultChannel >= 0 ? gResultChannel : 1;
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

}  // namespace hostkit::platform
