#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_kit/platform.h"

namespace hostkit::platform {

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::string lastErrorText(DWORD code) {
    char* message = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text =
        n > 0 && message != nullptr ? std::string(message, n) : "error " + std::to_string(code);
    LocalFree(message);
    // System messages end in a line break; errors are reported on one line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

bool DynamicLibrary::open(const std::string& path, std::string& error) {
    close();
    // LOAD_WITH_ALTERED_SEARCH_PATH: the plug-in's own dependencies (the host
    // library) are looked for in the plug-in's folder first.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD code = GetLastError();
    SetErrorMode(previousMode);
    if (module == nullptr) {
        error = lastErrorText(code);
        return false;
    }
    handle_ = module;
    return true;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DynamicLibrary::close() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = nullptr;
    }
}

char pathListSeparator() {
    return ';';
}

bool isTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

namespace {

// The full path of this program, however long.
std::wstring executablePathW() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            return {};
        }
        if (n < buffer.size()) {
            return std::wstring(buffer.data(), n);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string executableDirectory() {
    const std::wstring path = executablePathW();
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string{} : narrow(path.substr(0, slash));
}

std::string errorText(int errnoValue) {
    return std::strerror(errnoValue);
}

std::FILE* createNewFile(const std::string& path, unsigned mode, bool /*exactMode*/) {
    // Windows keeps one permission bit: read-only, when nobody may write.
    const int fd = _wopen(widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                          (mode & 0222U) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        const int saved = errno;
        _close(fd);
        _wremove(widen(path).c_str());
        errno = saved;
    }
    return file;
}

std::FILE* openInPlace(const std::string& path) {
    return _wfopen(widen(path).c_str(), L"wb");
}

std::FILE* binaryStdout() {
    _setmode(_fileno(stdout), _O_BINARY);
    return stdout;
}

namespace {

std::wstring gRemoveOnSignal;
volatile std::sig_atomic_t gHaveRemoveOnSignal = 0;

void removeAndEnd(int sig) {
    if (gHaveRemoveOnSignal != 0) {
        DeleteFileW(gRemoveOnSignal.c_str());
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

std::FILE* createTemporaryFile(const std::string& path, unsigned mode, bool exactMode) {
    std::FILE* file = createNewFile(path, mode, exactMode);
    if (file != nullptr) {
        gHaveRemoveOnSignal = 0;
        gRemoveOnSignal = widen(path);
        gHaveRemoveOnSignal = 1;
        std::signal(SIGINT, removeAndEnd);
        std::signal(SIGTERM, removeAndEnd);
    }
    return file;
}

void forgetTemporaryFile() {
    gHaveRemoveOnSignal = 0;
}

int replaceFile(const std::string& from, const std::string& to) {
    // A plain rename refuses to replace an existing file on Windows.
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        default:
            return EIO;
    }
}

unsigned long processId() {
    return static_cast<unsigned long>(GetCurrentProcessId());
}

namespace {

// More than any check writes; a child that floods its channel is cut here.
constexpr std::size_t kMaxChildOutput = std::size_t{1} << 20;

// One argument as CommandLineToArgvW and the C runtime read it back:
// quoted, with backslashes doubled only where they precede a quote.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

HANDLE inheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

void readAvailable(HANDLE pipe, bool& open, std::string& output) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            open = false;  // every writer has closed its end
            return;
        }
        if (available == 0) {
            return;
        }
        char buffer[4096];
        DWORD n = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) || n == 0) {
            open = false;
            return;
        }
        if (output.size() < kMaxChildOutput) {
            output.append(buffer, n);
        }
    }
}

HANDLE gResultChannel = nullptr;

// A crash in a check's process ends it at once with the exception's code, as
// the parent expects: no error report box, no debugger started (Wine starts
// one by default) that would keep the process alive until its time limit.
LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

ChildOutcome runToolChild(const std::vector<std::string>& args, unsigned timeoutSeconds,
                          ChildErrors errors) {
    ChildOutcome outcome;
    const std::wstring self = executablePathW();
    if (self.empty()) {
        outcome.reason = "cannot find this tool's own executable";
        return outcome;
    }
    std::wstring commandLine = quoted(self);
    for (const std::string& a : args) {
        commandLine += L" " + quoted(widen(a));
    }

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        outcome.reason = "cannot make a pipe: " + lastErrorText(GetLastError());
        return outcome;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // The child reads nothing of ours (map's points stay on our standard
    // input) and its standard output is the pipe, read here as data.
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    HANDLE errorOutput =
        errors == ChildErrors::Shown
            ? inheritableCopy(GetStdHandle(STD_ERROR_HANDLE))
            : CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
    if (errorOutput == INVALID_HANDLE_VALUE) {
        errorOutput = nullptr;
    }

    // A job of its own: a timeout, or the end of this process (the job's
    // last handle closes), kills the child and whatever it started.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writeEnd;
    startup.hStdError = errorOutput != nullptr ? errorOutput : writeEnd;
    PROCESS_INFORMATION process{};
    // No crash dialog box: a crashing check must end, not wait for a click.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const BOOL created = CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
    const DWORD createError = GetLastError();
    CloseHandle(writeEnd);
    if (input != INVALID_HANDLE_VALUE) {
        CloseHandle(input);
    }
    if (errorOutput != nullptr) {
        CloseHandle(errorOutput);
    }
    if (!created) {
        CloseHandle(readEnd);
        if (job != nullptr) {
            CloseHandle(job);
        }
        outcome.reason = "cannot start a check process: " + lastErrorText(createError);
        return outcome;
    }
    if (job != nullptr && !AssignProcessToJobObject(job, process.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);

    const ULONGLONG deadline = GetTickCount64() + ULONGLONG{timeoutSeconds} * 1000;
    bool open = true;
    bool exited = false;
    while (!exited && GetTickCount64() < deadline) {
        if (open) {
            readAvailable(readEnd, open, outcome.output);
        }
        exited = WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0;
    }
    if (!exited) {
        if (job != nullptr) {
            TerminateJobObject(job, 1);
        }
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        outcome.end = ChildOutcome::End::TimedOut;
    } else {
        if (open) {
            readAvailable(readEnd, open, outcome.output);
        }
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        // Exception codes (0xC0000005, an access violation) are how a crash
        // ends a process here.
        outcome.end = (code & 0xF0000000U) == 0xC0000000U ? ChildOutcome::End::Signalled
                                                          : ChildOutcome::End::Exited;
        outcome.code = static_cast<int>(code);
    }
    if (job != nullptr) {
        TerminateJobObject(job, 1);
        CloseHandle(job);
    }
    CloseHandle(process.hProcess);
    CloseHandle(readEnd);
    return outcome;
}

std::string describeEnd(const ChildOutcome& outcome, unsigned timeoutSeconds) {
    switch (outcome.end) {
        case ChildOutcome::End::NotStarted:
            return outcome.reason;
        case ChildOutcome::End::TimedOut:
            return "did not finish within " + std::to_string(timeoutSeconds) + " s";
        case ChildOutcome::End::Signalled: {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(outcome.code));
            return std::string("crashed with exception ") + code;
        }
        case ChildOutcome::End::Exited:
            break;
    }
    return "exited with code " + std::to_string(outcome.code);
}

void claimResultChannel() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endWithExceptionCode);
    std::fflush(stdout);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &gResultChannel, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    // From here on, what anyone writes to standard output (a plug-in's
    // printf, through any C runtime) goes to standard error.
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    _dup2(_fileno(stderr), _fileno(stdout));
}

void writeResult(const std::string& text) {
    const HANDLE channel =
        gResultChannel != nullptr ? gResultChannel : GetStdHandle(STD_OUTPUT_HANDLE);
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD n = 0;
        if (!WriteFile(channel, text.data() + done, static_cast<DWORD>(text.size() - done), &n,
                       nullptr) ||
            n == 0) {
            return;
        }
        done += n;
    }
}

}  // namespace hostkit::platform
