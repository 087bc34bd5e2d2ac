// SPDX-License-Identifier: Apache-2.0
#include "driver/output_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "common/quote.h"
#include "driver/windows_text.h"

// The handle of the open file travels in the descriptor that the class keeps, through the C
// library's own wrapping of handles, so that both systems share one declaration.

namespace driver {

namespace {

HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

// What a console event (Ctrl-C, Ctrl-Break, the window closed, a logoff) must not leave
// behind: the new image file while it exists, and a half-written image in place. The handler
// runs on a thread of its own, so both are guarded.
std::mutex consoleGuard;
std::condition_variable imageWhole;
std::wstring pendingFile;
bool writingInPlace = false;
bool eventWaiting = false;

BOOL WINAPI OnConsoleEvent(DWORD) {
    std::unique_lock lock(consoleGuard);
    if (!pendingFile.empty()) {
        // The file is open with delete sharing: it goes when the process closes it at exit.
        DeleteFileW(pendingFile.c_str());
        pendingFile.clear();
    }
    // An image being written in place is finished first; a second event means the user
    // insists, on a write that may never end, and acts at once.
    if (writingInPlace && !eventWaiting) {
        eventWaiting = true;
        imageWhole.wait(lock, [] { return !writingInPlace; });
    }
    // The handler before this one, in the end the system's, then ends the process.
    return FALSE;
}

void WatchConsole() {
    static const bool installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
    (void)installed;
}

void WatchPendingFile(const std::wstring& pending) {
    WatchConsole();
    std::lock_guard lock(consoleGuard);
    pendingFile = pending;
}

// Whether the file is still ours to commit: the handler may have removed it meanwhile.
bool StopWatchingPendingFile() {
    std::lock_guard lock(consoleGuard);
    const bool stillThere = !pendingFile.empty();
    pendingFile.clear();
    return stillThere;
}

void HoldConsoleEvents() {
    WatchConsole();
    std::lock_guard lock(consoleGuard);
    writingInPlace = true;
}

// Lets an event that came while the image was written in place end the process now.
void ReleaseConsoleEvents() {
    {
        std::lock_guard lock(consoleGuard);
        writingInPlace = false;
    }
    imageWhole.notify_all();
}

// The folder part of a path with its closing separator ("C:\images\", "C:", ""), so that a
// new name can be put behind it.
std::string FolderPrefix(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) {
        return path.substr(0, separator + 1);
    }
    if (path.size() >= 2 && path[1] == ':') {
        return path.substr(0, 2);
    }
    return "";
}

// A name beside the image for a new file, most likely unused: created exclusively all the same.
std::string NewNameIn(const std::string& folder) {
    static std::atomic<unsigned> serial{0};
    auto stamp = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return folder + ".tessel-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++) + "-" +
           std::to_string(stamp % 1000000007) + ".tmp";
}

int DescriptorOf(HANDLE handle) {
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
    }
    return descriptor;
}

}  // namespace

OutputFile::OutputFile(int descriptor, std::string path, std::string replaced, std::string pending)
    : descriptor_(descriptor), path_(std::move(path)), replaced_(std::move(replaced)), pending_(std::move(pending)) {}

OutputFile::~OutputFile() { Discard(); }

common::MaybeError OutputFile::Create(const std::string& path, std::unique_ptr<OutputFile>& file,
                                      const std::function<void()>& beforeWaiting) {
    const std::wstring widePath = WideText(path);
    auto cannotCreate = [&path](const std::string& reason) {
        return common::Error{"cannot create " + common::QuoteText(path) + ": " + reason};
    };
    auto opened = [&](HANDLE handle, std::string replaced, std::string pending) -> common::MaybeError {
        const int descriptor = DescriptorOf(handle);
        if (descriptor < 0) {
            return cannotCreate("too many open files");
        }
        file.reset(new OutputFile(descriptor, path, std::move(replaced), std::move(pending)));
        return std::nullopt;
    };
    // Opened without emptying it, and shared with readers only: a second tessel cannot open
    // it for writing until the first has closed it, and waits. Begin empties it.
    auto inPlace = [&]() -> common::MaybeError {
        bool toldWaiting = false;
        for (;;) {
            HANDLE handle = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE) {
                return opened(handle, "", "");
            }
            const DWORD error = GetLastError();
            if (error != ERROR_SHARING_VIOLATION) {
                return cannotCreate(WindowsErrorText(error));
            }
            if (!toldWaiting && beforeWaiting) {
                beforeWaiting();
            }
            toldWaiting = true;
            Sleep(100);
        }
    };

    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) {
        // A missing folder fails here with the system's own words; a device (NUL, CON) opens.
        return inPlace();
    }
    if (exists) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return cannotCreate("it is a folder");
        }
        // The old image may only be replaced by someone allowed to overwrite it; and what is
        // no file on a disk is written in place.
        HANDLE probe = CreateFileW(widePath.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            return cannotCreate(WindowsErrorText(GetLastError()));
        }
        const bool onDisk = GetFileType(probe) == FILE_TYPE_DISK;
        CloseHandle(probe);
        if (!onDisk) {
            return inPlace();
        }
    }

    const std::string folder = FolderPrefix(path);
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string pending = NewNameIn(folder);
        const std::wstring widePending = WideText(pending);
        // Watched from before the file exists, so no Ctrl-C can leave it behind.
        WatchPendingFile(widePending);
        HANDLE handle = CreateFileW(widePending.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            common::MaybeError failure = opened(handle, exists ? path : "", pending);
            if (failure) {
                DeleteFileW(widePending.c_str());
                StopWatchingPendingFile();
            }
            return failure;
        }
        error = GetLastError();
        StopWatchingPendingFile();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    // A writable file in a folder that takes no new files can still be written in place.
    if (exists && error == ERROR_ACCESS_DENIED) {
        return inPlace();
    }
    return cannotCreate(WindowsErrorText(error));
}

common::MaybeError OutputFile::Fail(int error) const {
    return common::Error{"cannot write " + common::QuoteText(path_) + ": " +
                         WindowsErrorText(static_cast<unsigned long>(error))};
}

common::MaybeError OutputFile::Begin(std::uint64_t bytes) {
    if (begun_) {
        return std::nullopt;
    }
    begun_ = true;
    if (!pending_.empty()) {
        return std::nullopt;
    }
    const HANDLE handle = HandleOf(descriptor_);
    const bool onDisk = GetFileType(handle) == FILE_TYPE_DISK;
    if (onDisk) {
        // What would fail only after the old image is gone fails now, while it is still whole:
        // the old image's room comes free when it is emptied.
        LARGE_INTEGER size{};
        ULARGE_INTEGER free{};
        const std::wstring folder = WideText(FolderPrefix(path_).empty() ? "." : FolderPrefix(path_));
        if (GetFileSizeEx(handle, &size) && GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr) &&
            bytes > free.QuadPart + static_cast<std::uint64_t>(size.QuadPart)) {
            return Fail(ERROR_DISK_FULL);
        }
    }
    HoldConsoleEvents();
    holding_ = true;
    LARGE_INTEGER start{};
    if (onDisk && (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))) {
        return Fail(static_cast<int>(GetLastError()));
    }
    return std::nullopt;
}

common::MaybeError OutputFile::Write(std::string_view bytes) {
    if (common::MaybeError error = Begin(0)) {
        return error;
    }
    const HANDLE handle = HandleOf(descriptor_);
    while (!bytes.empty()) {
        // Large writes go in pieces: a count is 32 bits, and some devices take less at once.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 24));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), piece, &written, nullptr)) {
            return Fail(static_cast<int>(GetLastError()));
        }
        bytes.remove_prefix(written);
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
    // new one.
    if (!FlushFileBuffers(HandleOf(descriptor_))) {
        const DWORD error = GetLastError();
        Discard();
        return Fail(static_cast<int>(error));
    }
    _close(descriptor_);
    descriptor_ = -1;
    const std::wstring widePending = WideText(pending_);
    const std::wstring widePath = WideText(path_);
    std::lock_guard lock(consoleGuard);
    if (pendingFile.empty()) {
        // Ctrl-C came first and took the new file away; the process is ending.
        pending_.clear();
        return common::Error{"cannot replace " + common::QuoteText(path_) + ": interrupted"};
    }
    // Replacing keeps the old file's attributes and access rights, as an edit in place would;
    // a path that held nothing takes the new file by a move that returns only once it is on
    // the disk.
    bool moved = !replaced_.empty() && ReplaceFileW(widePath.c_str(), widePending.c_str(), nullptr,
                                                    REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                                                    nullptr, nullptr) != 0;
    if (!moved) {
        moved = MoveFileExW(widePending.c_str(), widePath.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!moved) {
        const DWORD error = GetLastError();
        DeleteFileW(widePending.c_str());
        pendingFile.clear();
        pending_.clear();
        return common::Error{"cannot replace " + common::QuoteText(path_) + ": " + WindowsErrorText(error)};
    }
    pendingFile.clear();
    pending_.clear();
    return std::nullopt;
}

void OutputFile::Discard() {
    if (descriptor_ >= 0) {
        _close(descriptor_);
        descriptor_ = -1;
    }
    if (!pending_.empty()) {
        DeleteFileW(WideText(pending_).c_str());
        StopWatchingPendingFile();
        pending_.clear();
    }
    if (holding_) {
        holding_ = false;
        ReleaseConsoleEvents();
    }
}

}  // namespace driver
