// SPDX-License-Identifier: Apache-2.0
// The output file's primitives on POSIX systems; the policy is output_file.cpp's.
#include "driver/output_file_system.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "driver/output_file.h"

namespace driver {

void LetFileSizeLimitFailWrites() { ::signal(SIGXFSZ, SIG_IGN); }

namespace output_system {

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

Reason Failure(int error) { return std::string(std::strerror(error)); }

}  // namespace

Reason Inspect(const std::string& path, Target& target) {
    target.Replaced = path;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        struct stat link {};
        // Whatever stat could not follow (a dangling link, a folder that refuses searching)
        // fails or succeeds in place exactly as an ordinary open would.
        target.Kind =
            errno != ENOENT || ::lstat(path.c_str(), &link) == 0 ? TargetKind::WrittenInPlace : TargetKind::Nothing;
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        target.Kind = TargetKind::WrittenInPlace;
        return std::nullopt;
    }
    // The old image may only be replaced by someone allowed to overwrite it.
    const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (probe < 0) {
        return Failure(errno);
    }
    ::close(probe);
    // Through a symbolic link the file it leads to is replaced, not the link.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        target.Replaced = resolved;
        std::free(resolved);
    }
    target.Kind = TargetKind::OldImage;
    target.Mode = info.st_mode & 07777;
    target.Owner = info.st_uid;
    target.Group = info.st_gid;
    return std::nullopt;
}

Reason OpenInPlace(const std::string& path, const std::function<void()>& beforeWaiting, int& descriptor) {
    // Opened without emptying it: a second tessel must not cut the image that the first is
    // writing. Begin empties it, once the lock is held.
    descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0) {
        return Failure(errno);
    }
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
}

std::string FolderPrefix(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::uint64_t ProcessNumber() { return static_cast<std::uint64_t>(::getpid()); }

Creation CreateNew(const std::string& path, const Target& target, int& descriptor, std::string& reason) {
    descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, target.Mode);
    if (descriptor < 0) {
        const int error = errno;
        reason = std::strerror(error);
        switch (error) {
            case EEXIST: return Creation::NameTaken;
            case EACCES:
            case EPERM:
            case EROFS: return Creation::NotAllowed;
            case ENOENT: return Creation::NoFolder;
            default: return Creation::Failed;
        }
    }
    if (target.Kind == TargetKind::OldImage) {
        // The old image's owner where the system allows it (otherwise the image belongs to
        // whoever wrote it), and its mode exactly, which the umask must not narrow.
        [[maybe_unused]] const int ownerKept = ::fchown(descriptor, target.Owner, target.Group);
        ::fchmod(descriptor, target.Mode);
    }
    return Creation::Created;
}

void WatchPendingFile(const std::string& pending) {
    pendingFile.store(pending.c_str());
    WatchSignals(RemovePendingFile);
}

bool StopWatchingPendingFile() {
    StopWatchingSignals();
    // A signal that removed the file ended the process too.
    return true;
}

void HoldSignals() { WatchSignals(HoldSignal); }

// Acts on the signal held off during an in-place write, as it would have acted then.
void ReleaseSignals() {
    StopWatchingSignals();
    if (int signal = heldSignal.exchange(0)) {
        raise(signal);
    }
}

bool IsFileOnDisk(int descriptor) {
    struct stat info {};
    return ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
}

Reason RoomMissing(int descriptor, const std::string&, std::uint64_t bytes) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && bytes > limit.rlim_cur) {
        return Failure(EFBIG);
    }
    // The old image's blocks come free when it is emptied. Counted generously (blocks kept
    // for the administrator included), so the check never refuses an image that fits.
    struct stat info {};
    struct statvfs space {};
    if (::fstat(descriptor, &info) == 0 && ::fstatvfs(descriptor, &space) == 0 && space.f_blocks > 0 &&
        space.f_frsize > 0) {
        const std::uint64_t room = std::uint64_t{space.f_bfree} * space.f_frsize + std::uint64_t(info.st_blocks) * 512;
        if (bytes > room) {
            return Failure(ENOSPC);
        }
    }
    return std::nullopt;
}

Reason Empty(int descriptor) { return ::ftruncate(descriptor, 0) == 0 ? std::nullopt : Failure(errno); }

Reason WriteAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failure(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

Reason FlushAndClose(int descriptor) {
    if (::fsync(descriptor) != 0) {
        const int error = errno;
        ::close(descriptor);
        return Failure(error);
    }
    return ::close(descriptor) == 0 ? std::nullopt : Failure(errno);
}

void Close(int descriptor) { ::close(descriptor); }

Reason Replace(const std::string& pending, const Target& target) {
    return ::rename(pending.c_str(), target.Replaced.c_str()) == 0 ? std::nullopt : Failure(errno);
}

Reason RenameWithoutReplacing(const std::string& pending, const std::string& kept, bool& taken) {
    if (::renameat2(AT_FDCWD, pending.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
        return std::nullopt;
    }
    // A file system that cannot rename so: a second name, then the first one let go, as link
    // never replaces what is there either.
    if (errno == EINVAL || errno == ENOSYS) {
        if (::link(pending.c_str(), kept.c_str()) == 0) {
            ::unlink(pending.c_str());
            return std::nullopt;
        }
    }
    taken = errno == EEXIST;
    return Failure(errno);
}

void Remove(const std::string& pending) { ::unlink(pending.c_str()); }

void SyncFolderOf(const std::string& path) {
    const std::string prefix = FolderPrefix(path);
    const int folder = ::open(prefix.empty() ? "." : prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

}  // namespace output_system

}  // namespace driver
