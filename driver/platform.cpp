#include "driver/platform.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace driver {

namespace {

std::string Reason(int error) {
    std::string text = std::strerror(error);
    return text;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

std::int64_t AvailableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) {
            return count;
        }
    }
    unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : hardware;
}

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

void WriteStderr(std::string_view text) {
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
}

bool StderrIsTerminal() {
    return isatty(2) != 0;
}

int TerminalColumns() {
    winsize size{};
    if (ioctl(2, TIOCGWINSZ, &size) == 0) {
        return size.ws_col;
    }
    return 0;
}

common::MaybeError ReadWholeFile(const std::string& path, std::string& contents) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return common::Error{"cannot open " + Quoted(path) + ": " + Reason(errno)};
    }
    struct stat info {};
    if (fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        return common::Error{"cannot read " + Quoted(path) + ": " + Reason(EISDIR)};
    }
    std::string text;
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            int error = errno;
            ::close(descriptor);
            return common::Error{"cannot read " + Quoted(path) + ": " + Reason(error)};
        }
        if (got == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    contents = std::move(text);
    return std::nullopt;
}

OutputFile::~OutputFile() { Close(); }

common::MaybeError OutputFile::Create(const std::string& path, std::unique_ptr<OutputFile>& file) {
    int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return common::Error{"cannot create " + Quoted(path) + ": " + Reason(errno)};
    }
    file.reset(new OutputFile(descriptor, path));
    return std::nullopt;
}

common::MaybeError OutputFile::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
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
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

StderrMuted::StderrMuted() {
    // Without a copy of the old standard error there would be no way back: stay loud then.
    saved_ = ::dup(2);
    int sink = saved_ < 0 ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink >= 0) {
        ::dup2(sink, 2);
        ::close(sink);
    }
}

StderrMuted::~StderrMuted() {
    if (saved_ < 0) {
        return;
    }
    ::dup2(saved_, 2);
    ::close(saved_);
}

}  // namespace driver
