// SPDX-License-Identifier: Apache-2.0
#include "driver/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/quote.h"

namespace driver {

namespace {

std::string Reason(int error) {
    std::string text = std::strerror(error);
    return text;
}

std::string Quoted(const std::string& path) { return common::QuoteText(path); }

// Closed however the function that opened it is left.
struct Descriptor {
    int Number;
    ~Descriptor() {
        if (Number >= 0) {
            ::close(Number);
        }
    }
};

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

common::MaybeError ReadWholeFile(const std::string& path, std::string& contents, std::size_t maxBytes) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.Number < 0) {
        return common::Error{"cannot open " + Quoted(path) + ": " + Reason(errno)};
    }
    auto cannotRead = [&path](const std::string& reason) {
        return common::Error{"cannot read " + Quoted(path) + ": " + reason};
    };
    const std::string tooLong = "longer than " + std::to_string(maxBytes) + " bytes";
    std::string text;
    struct stat info {};
    if (fstat(file.Number, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return cannotRead(Reason(EISDIR));
        }
        if (S_ISREG(info.st_mode)) {
            if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
                return cannotRead(tooLong);
            }
            // One allocation of the right size; a file that grows meanwhile still reads.
            text.reserve(static_cast<std::size_t>(info.st_size));
        }
    }
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(file.Number, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return cannotRead(Reason(errno));
        }
        if (got == 0) {
            break;
        }
        if (static_cast<std::size_t>(got) > maxBytes - text.size()) {
            return cannotRead(tooLong);
        }
        if (text.size() + static_cast<std::size_t>(got) > text.capacity()) {
            // Doubling, but never beyond the limit, so a stream near it takes no twice as much.
            text.reserve(std::min(maxBytes, std::max(2 * text.capacity(), text.size() + sizeof chunk)));
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    contents = std::move(text);
    return std::nullopt;
}

void OpenClosedStandardStreams() {
    for (int stream = 0; stream <= 2; ++stream) {
        if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free number is the closed stream's own.
        int sink = ::open("/dev/null", stream == 0 ? O_RDONLY : O_WRONLY);
        if (sink >= 0 && sink != stream) {
            ::dup2(sink, stream);
            ::close(sink);
        }
    }
}

namespace {

// The new image file that a signal must not leave behind, while it exists.
std::atomic<const char*> pendingFile{nullptr};

constexpr int cleanedUpSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction earlierActions[std::size(cleanedUpSignals)];

// Async-signal-safe: only unlink, sigaction and raise.
void RemovePendingFile(int signal) {
    // A handler that came before may return to code that reads errno.
    const int savedErrno = errno;
    if (const char* path = pendingFile.load()) {
        ::unlink(path);
    }
    // The signal then does what it did before, usually ending the process, as soon as this
    // handler returns and unblocks it.
    for (std::size_t i = 0; i < std::size(cleanedUpSignals); ++i) {
        if (cleanedUpSignals[i] == signal) {
            sigaction(signal, &earlierActions[i], nullptr);
        }
    }
    raise(signal);
    errno = savedErrno;
}

// Signals that are ignored stay ignored: a run started under nohup must not die of a hangup.
void WatchSignals(const char* pending) {
    pendingFile.store(pending);
    struct sigaction cleanup {};
    cleanup.sa_handler = RemovePendingFile;
    sigemptyset(&cleanup.sa_mask);
    for (std::size_t i = 0; i < std::size(cleanedUpSignals); ++i) {
        sigaction(cleanedUpSignals[i], nullptr, &earlierActions[i]);
        if (earlierActions[i].sa_handler != SIG_IGN) {
            sigaction(cleanedUpSignals[i], &cleanup, nullptr);
        }
    }
}

void StopWatchingSignals() {
    for (std::size_t i = 0; i < std::size(cleanedUpSignals); ++i) {
        if (earlierActions[i].sa_handler != SIG_IGN) {
            sigaction(cleanedUpSignals[i], &earlierActions[i], nullptr);
        }
    }
    pendingFile.store(nullptr);
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name in `folder` for a new file, most likely unused: open it exclusively all the same.
std::string NewNameIn(const std::string& folder) {
    static std::atomic<unsigned> serial{0};
    auto stamp = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return folder + "/.tessel-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + "-" +
           std::to_string(stamp % 1000000007) + ".tmp";
}

}  // namespace

OutputFile::OutputFile(int descriptor, std::string path, std::string replaced, std::string pending)
    : descriptor_(descriptor), path_(std::move(path)), replaced_(std::move(replaced)), pending_(std::move(pending)) {}

OutputFile::~OutputFile() { Discard(); }

common::MaybeError OutputFile::Create(const std::string& path, std::unique_ptr<OutputFile>& file) {
    auto cannotCreate = [&path](int error) { return common::Error{"cannot create " + Quoted(path) + ": " + Reason(error)}; };
    auto inPlace = [&]() -> common::MaybeError {
        int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            return cannotCreate(errno);
        }
        file.reset(new OutputFile(descriptor, path, "", ""));
        return std::nullopt;
    };

    // Through a symbolic link the file it leads to is replaced, not the link.
    std::string replaced = path;
    mode_t mode = 0666;
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (exists) {
        if (!S_ISREG(info.st_mode)) {
            return inPlace();
        }
        // The old image may only be replaced by someone allowed to overwrite it.
        int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) {
            return cannotCreate(errno);
        }
        ::close(probe);
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            replaced = resolved;
            std::free(resolved);
        }
        mode = info.st_mode & 07777;
    } else {
        struct stat link {};
        // Whatever stat could not follow (a dangling link, a folder that refuses searching)
        // fails or succeeds in place exactly as an ordinary open would.
        if (errno != ENOENT || ::lstat(path.c_str(), &link) == 0) {
            return inPlace();
        }
    }

    std::unique_ptr<OutputFile> created(new OutputFile(-1, path, std::move(replaced), ""));
    int error = 0;
    for (int attempt = 0; attempt < 100 && created->descriptor_ < 0; ++attempt) {
        created->pending_ = NewNameIn(FolderOf(created->replaced_));
        // Watched from before the file exists, so no signal can leave it behind.
        WatchSignals(created->pending_.c_str());
        created->descriptor_ = ::open(created->pending_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (created->descriptor_ < 0) {
            error = errno;
            StopWatchingSignals();
            created->pending_.clear();
            if (error != EEXIST) {
                break;
            }
        }
    }
    if (created->descriptor_ < 0) {
        // A writable file in a folder that takes no new files can still be written in place.
        if (exists && (error == EACCES || error == EPERM || error == EROFS)) {
            return inPlace();
        }
        return cannotCreate(error);
    }
    if (exists) {
        // The old image's owner where the system allows it (otherwise the image belongs to
        // whoever wrote it), and its mode exactly, which the umask must not narrow.
        [[maybe_unused]] const int ownerKept = ::fchown(created->descriptor_, info.st_uid, info.st_gid);
        ::fchmod(created->descriptor_, mode);
    }
    file = std::move(created);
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

common::MaybeError OutputFile::Commit() {
    if (pending_.empty()) {
        // Written in place; a failure to close is not reported, the data has gone by then.
        ::close(descriptor_);
        descriptor_ = -1;
        return std::nullopt;
    }
    // On the disk before it takes the path, so that even a crash leaves the old image or the
    // new one; close reports the write errors that some file systems keep until then.
    int flushed = ::fsync(descriptor_);
    int error = errno;
    if (flushed == 0) {
        flushed = ::close(descriptor_);
        error = errno;
        descriptor_ = -1;
    }
    if (flushed != 0) {
        Discard();
        return common::Error{"cannot write " + Quoted(path_) + ": " + Reason(error)};
    }
    if (::rename(pending_.c_str(), replaced_.c_str()) != 0) {
        error = errno;
        Discard();
        return common::Error{"cannot replace " + Quoted(path_) + ": " + Reason(error)};
    }
    StopWatchingSignals();
    pending_.clear();
    // The renaming itself on the disk; failing that, only a crash could undo it.
    int folder = ::open(FolderOf(replaced_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

void OutputFile::Discard() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    if (!pending_.empty()) {
        ::unlink(pending_.c_str());
        StopWatchingSignals();
        pending_.clear();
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
