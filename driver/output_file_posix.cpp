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
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "common/quote.h"
#include "driver/system.h"

namespace driver {

namespace {

// The new image file that a signal must not leave behind, while it exists.
std::atomic<const char*> pendingFile{nullptr};
// The first signal that came while an image was written in place, to act on once it is whole.
std::atomic<int> heldSignal{0};

constexpr int watchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction earlierActions[std::size(watchedSignals)];

// Async-signal-safe: sigaction only.
void RestoreEarlierAction(int signal) {
    for (std::size_t i = 0; i < std::size(watchedSignals); ++i) {
        if (watchedSignals[i] == signal) {
            sigaction(signal, &earlierActions[i], nullptr);
        }
    }
}

// Async-signal-safe: only unlink, sigaction and raise.
void RemovePendingFile(int signal) {
    // A handler that came before may return to code that reads errno.
    const int savedErrno = errno;
    if (const char* path = pendingFile.load()) {
        ::unlink(path);
    }
    // The signal then does what it did before, usually ending the process, as soon as this
    // handler returns and unblocks it.
    RestoreEarlierAction(signal);
    raise(signal);
    errno = savedErrno;
}

// Async-signal-safe: a lock-free atomic, sigaction and raise. A second signal means the user
// insists, on a write that may never end (a pipe nobody reads): it acts at once.
void HoldSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    if (!heldSignal.compare_exchange_strong(none, signal)) {
        RestoreEarlierAction(signal);
        raise(signal);
    }
    errno = savedErrno;
}

// Signals that are ignored stay ignored: a run started under nohup must not die of a hangup.
// Interrupted calls go on, so a held signal never cuts a write short.
void WatchSignals(void (*handler)(int)) {
    struct sigaction watch {};
    watch.sa_handler = handler;
    watch.sa_flags = SA_RESTART;
    sigemptyset(&watch.sa_mask);
    for (std::size_t i = 0; i < std::size(watchedSignals); ++i) {
        sigaction(watchedSignals[i], nullptr, &earlierActions[i]);
        if (earlierActions[i].sa_handler != SIG_IGN) {
            sigaction(watchedSignals[i], &watch, nullptr);
        }
    }
}

void StopWatchingSignals() {
    for (std::size_t i = 0; i < std::size(watchedSignals); ++i) {
        if (earlierActions[i].sa_handler != SIG_IGN) {
            sigaction(watchedSignals[i], &earlierActions[i], nullptr);
        }
    }
    pendingFile.store(nullptr);
}

// Acts on the signal held off during an in-place write, as it would have acted then.
void ReleaseHeldSignals() {
    StopWatchingSignals();
    if (int signal = heldSignal.exchange(0)) {
        raise(signal);
    }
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

common::MaybeError OutputFile::Create(const std::string& path, std::unique_ptr<OutputFile>& file,
                                      const std::function<void()>& beforeWaiting) {
    LetFileSizeLimitFailWrites();
    auto cannotCreate = [&path](int error) { return common::Error{"cannot create " + common::QuoteText(path) + ": " + std::strerror(error)}; };
    // Opened without emptying it: a second tessel must not cut the image that the first is
    // writing. Begin empties it, once the lock is held.
    auto inPlace = [&]() -> common::MaybeError {
        int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        if (descriptor < 0) {
            return cannotCreate(errno);
        }
        file.reset(new OutputFile(descriptor, path, "", ""));
        struct stat opened {};
        if (::fstat(descriptor, &opened) == 0 && S_ISCHR(opened.st_mode)) {
            return std::nullopt;
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            if (beforeWaiting) {
                beforeWaiting();
            }
            while (::flock(descriptor, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
        // Any other failure to lock (a file system without locks) leaves the image written all
        // the same: the lock only keeps tessels apart.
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
        pendingFile.store(created->pending_.c_str());
        WatchSignals(RemovePendingFile);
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

common::MaybeError OutputFile::Fail(int error) const {
    return common::Error{"cannot write " + common::QuoteText(path_) + ": " + std::strerror(error)};
}

common::MaybeError OutputFile::Begin(std::uint64_t bytes) {
    if (begun_) {
        return std::nullopt;
    }
    begun_ = true;
    if (!pending_.empty()) {
        return std::nullopt;
    }
    struct stat info {};
    const bool regular = ::fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode);
    if (regular) {
        // What would fail only after the old image is gone fails now, while it is still whole.
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && bytes > limit.rlim_cur) {
            return Fail(EFBIG);
        }
        // The old image's blocks come free when it is emptied. Counted generously (blocks kept
        // for the administrator included), so the check never refuses an image that fits.
        struct statvfs space {};
        if (::fstatvfs(descriptor_, &space) == 0 && space.f_blocks > 0 && space.f_frsize > 0) {
            std::uint64_t room = std::uint64_t{space.f_bfree} * space.f_frsize + std::uint64_t(info.st_blocks) * 512;
            if (bytes > room) {
                return Fail(ENOSPC);
            }
        }
    }
    WatchSignals(HoldSignal);
    holding_ = true;
    if (regular && ::ftruncate(descriptor_, 0) != 0) {
        return Fail(errno);
    }
    return std::nullopt;
}

common::MaybeError OutputFile::Write(std::string_view bytes) {
    if (common::MaybeError error = Begin(0)) {
        return error;
    }
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

common::MaybeError OutputFile::Commit() {
    if (pending_.empty()) {
        // Written in place; a failure to close is not reported, the data has gone by then.
        // Closing also lets a waiting tessel have the file.
        Discard();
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
        return Fail(error);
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
    if (holding_) {
        holding_ = false;
        ReleaseHeldSignals();
    }
}

}  // namespace driver
