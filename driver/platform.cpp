#include "driver/platform.h"

#include <cerrno>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace driver {

namespace {

std::string Reason(int error) {
    std::string text = std::strerror(error);
    return text;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

std::int64_t AvailableProcessors() {
#ifdef _WIN32
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0) {
        std::int64_t count = 0;
        for (; processMask != 0; processMask &= processMask - 1) {
            ++count;
        }
        return count;
    }
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) {
            return count;
        }
    }
#endif
    unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : hardware;
}

std::tm LocalTime(std::time_t when) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    return local;
}

void WriteStderr(std::string_view text) {
#ifdef _WIN32
    _write(2, text.data(), static_cast<unsigned>(text.size()));
#else
    while (!text.empty()) {
        ssize_t written = ::write(2, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
#endif
}

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(2) != 0;
#else
    return isatty(2) != 0;
#endif
}

int TerminalColumns() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 0;
#else
    winsize size{};
    if (ioctl(2, TIOCGWINSZ, &size) == 0) {
        return size.ws_col;
    }
    return 0;
#endif
}

common::MaybeError ReadWholeFile(const std::string& path, std::string& contents) {
#ifdef _WIN32
    int descriptor = _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    if (descriptor < 0) {
        return common::Error{"cannot open " + Quoted(path) + ": " + Reason(errno)};
    }
    struct stat info {};
    if (fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
#ifdef _WIN32
        _close(descriptor);
#else
        ::close(descriptor);
#endif
        return common::Error{"cannot read " + Quoted(path) + ": " + Reason(EISDIR)};
    }
    std::string text;
    char chunk[65536];
    for (;;) {
#ifdef _WIN32
        int got = _read(descriptor, chunk, sizeof chunk);
#else
        ssize_t got = ::read(descriptor, chunk, sizeof chunk);
#endif
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            int error = errno;
#ifdef _WIN32
            _close(descriptor);
#else
            ::close(descriptor);
#endif
            return common::Error{"cannot read " + Quoted(path) + ": " + Reason(error)};
        }
        if (got == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
#ifdef _WIN32
    _close(descriptor);
#else
    ::close(descriptor);
#endif
    contents = std::move(text);
    return std::nullopt;
}

OutputFile::~OutputFile() { Close(); }

common::MaybeError OutputFile::Create(const std::string& path, std::unique_ptr<OutputFile>& file) {
#ifdef _WIN32
    int descriptor = _open(path.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
    if (descriptor < 0) {
        return common::Error{"cannot create " + Quoted(path) + ": " + Reason(errno)};
    }
    file.reset(new OutputFile(descriptor, path));
    return std::nullopt;
}

common::MaybeError OutputFile::Write(std::string_view bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
        int written = _write(descriptor_, bytes.data(), static_cast<unsigned>(bytes.size()));
#else
        ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
#endif
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return common::Error{"cannot write " + Quoted(path_) + ": " + Reason(errno)};
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

void OutputFile::Close() {
    if (descriptor_ >= 0) {
#ifdef _WIN32
        _close(descriptor_);
#else
        ::close(descriptor_);
#endif
        descriptor_ = -1;
    }
}

StderrMuted::StderrMuted() {
    // Without a copy of the old standard error there would be no way back: stay loud then.
#ifdef _WIN32
    saved_ = _dup(2);
    int sink = saved_ < 0 ? -1 : _open("NUL", _O_WRONLY);
    if (sink >= 0) {
        _dup2(sink, 2);
        _close(sink);
    }
#else
    saved_ = ::dup(2);
    int sink = saved_ < 0 ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink >= 0) {
        ::dup2(sink, 2);
        ::close(sink);
    }
#endif
}

StderrMuted::~StderrMuted() {
    if (saved_ < 0) {
        return;
    }
#ifdef _WIN32
    _dup2(saved_, 2);
    _close(saved_);
#else
    ::dup2(saved_, 2);
    ::close(saved_);
#endif
}

}  // namespace driver
