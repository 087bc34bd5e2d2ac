// SPDX-License-Identifier: Apache-2.0
#include "driver/output_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/quote.h"

namespace driver {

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
    auto cannotCreate = [&path](int error) { return common::Error{"cannot create " + common::QuoteText(path) + ": " + std::strerror(error)}; };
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
            return common::Error{"cannot write " + common::QuoteText(path_) + ": " + std::strerror(errno)};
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
        return common::Error{"cannot write " + common::QuoteText(path_) + ": " + std::strerror(error)};
    }
    if (::rename(pending_.c_str(), replaced_.c_str()) != 0) {
        error = errno;
        Discard();
        return common::Error{"cannot replace " + common::QuoteText(path_) + ": " + std::strerror(error)};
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

}  // namespace driver
