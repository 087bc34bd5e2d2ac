// SPDX-License-Identifier: Apache-2.0
// The output file's primitives on Windows; the policy is output_file.cpp's. The handle of an
// open file travels in a C library descriptor, so that both systems share one declaration.
#include "driver/output_file_system.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "driver/output_file.h"
#include "driver/windows_text.h"

namespace driver {

void LetFileSizeLimitFailWrites() {
    // Windows has no limit on the size of a process's files that would end it.
}

namespace output_system {

namespace {

HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

Reason Failure(DWORD error) { return WindowsErrorText(error); }

int DescriptorOf(HANDLE handle) {
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
    }
    return descriptor;
}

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

}  // namespace

Reason Inspect(const std::string& path, Target& target) {
    target.Replaced = path;
    const std::wstring widePath = WideText(path);
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // A missing folder is told as such when the new file cannot be made in it; a device
        // (NUL, CON) and anything else opens, or fails, as an ordinary open would.
        target.Kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TargetKind::Nothing
                                                                                     : TargetKind::WrittenInPlace;
        return std::nullopt;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::string("it is a folder");
    }
    // The old image may only be replaced by someone allowed to overwrite it; and what is no
    // file on a disk is written in place.
    HANDLE probe = CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return Failure(GetLastError());
    }
    const bool onDisk = GetFileType(probe) == FILE_TYPE_DISK;
    CloseHandle(probe);
    target.Kind = onDisk ? TargetKind::OldImage : TargetKind::WrittenInPlace;
    return std::nullopt;
}

Reason OpenInPlace(const std::string& path, const std::function<void()>& beforeWaiting, int& descriptor) {
    const std::wstring widePath = WideText(path);
    // A file opened without emptying it, and shared with readers only: a second tessel cannot
    // open it for writing until the first has closed it, and waits. Begin empties it. A device
    // (CON, NUL) takes writing only: asked for reading as well, the console refuses.
    bool toldWaiting = false;
    for (;;) {
        HANDLE handle = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (handle == INVALID_HANDLE_VALUE && error != ERROR_SHARING_VIOLATION) {
            handle = CreateFileW(widePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK) {
                // A file on a disk that is not to be shared while written: the first error holds.
                CloseHandle(handle);
                handle = INVALID_HANDLE_VALUE;
            }
        }
        if (handle != INVALID_HANDLE_VALUE) {
            descriptor = DescriptorOf(handle);
            return descriptor < 0 ? Reason("too many open files") : std::nullopt;
        }
        if (error != ERROR_SHARING_VIOLATION) {
            return Failure(error);
        }
        if (!toldWaiting && beforeWaiting) {
            beforeWaiting();
        }
        toldWaiting = true;
        Sleep(100);
    }
}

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

std::uint64_t ProcessNumber() { return GetCurrentProcessId(); }

Creation CreateNew(const std::string& path, const Target&, int& descriptor, std::string& reason) {
    HANDLE handle = CreateFileW(WideText(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        reason = WindowsErrorText(error);
        switch (error) {
            case ERROR_FILE_EXISTS:
            case ERROR_ALREADY_EXISTS: return Creation::NameTaken;
            case ERROR_ACCESS_DENIED: return Creation::NotAllowed;
            case ERROR_PATH_NOT_FOUND: return Creation::NoFolder;
            default: return Creation::Failed;
        }
    }
    descriptor = DescriptorOf(handle);
    if (descriptor < 0) {
        DeleteFileW(WideText(path).c_str());
        reason = "too many open files";
        return Creation::Failed;
    }
    return Creation::Created;
}

void WatchPendingFile(const std::string& pending) {
    WatchConsole();
    std::lock_guard lock(consoleGuard);
    pendingFile = WideText(pending);
}

bool StopWatchingPendingFile() {
    std::lock_guard lock(consoleGuard);
    const bool stillThere = !pendingFile.empty();
    pendingFile.clear();
    return stillThere;
}

void HoldSignals() {
    WatchConsole();
    std::lock_guard lock(consoleGuard);
    writingInPlace = true;
}

// Lets an event that came while the image was written in place end the process now.
void ReleaseSignals() {
    {
        std::lock_guard lock(consoleGuard);
        writingInPlace = false;
    }
    imageWhole.notify_all();
}

bool IsFileOnDisk(int descriptor) { return GetFileType(HandleOf(descriptor)) == FILE_TYPE_DISK; }

Reason RoomMissing(int descriptor, const std::string& path, std::uint64_t bytes) {
    // The old image's room comes free when it is emptied.
    LARGE_INTEGER size{};
    ULARGE_INTEGER free{};
    const std::string prefix = FolderPrefix(path);
    const std::wstring folder = WideText(prefix.empty() ? "." : prefix);
    if (GetFileSizeEx(HandleOf(descriptor), &size) && GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr) &&
        bytes > free.QuadPart + static_cast<std::uint64_t>(size.QuadPart)) {
        return Failure(ERROR_DISK_FULL);
    }
    return std::nullopt;
}

Reason Empty(int descriptor) {
    const HANDLE handle = HandleOf(descriptor);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
        return Failure(GetLastError());
    }
    return std::nullopt;
}

Reason WriteAll(int descriptor, std::string_view bytes) {
    const HANDLE handle = HandleOf(descriptor);
    while (!bytes.empty()) {
        // Large writes go in pieces: a count is 32 bits, and some devices take less at once.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 24));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), piece, &written, nullptr)) {
            return Failure(GetLastError());
        }
        bytes.remove_prefix(written);
    }
    return std::nullopt;
}

Reason FlushAndClose(int descriptor) {
    const bool flushed = FlushFileBuffers(HandleOf(descriptor)) != 0;
    const DWORD error = GetLastError();
    _close(descriptor);
    return flushed ? std::nullopt : Failure(error);
}

void Close(int descriptor) { _close(descriptor); }

Reason Replace(const std::string& pending, const Target& target) {
    const std::wstring widePending = WideText(pending);
    const std::wstring widePath = WideText(target.Replaced);
    std::lock_guard lock(consoleGuard);
    if (pendingFile.empty()) {
        // A console event came first and took the new file away; the process is ending.
        return std::string("interrupted");
    }
    // Replacing keeps the old file's attributes and access rights, as an edit in place would;
    // a path that held nothing takes the new file by a move that returns only once it is on
    // the disk.
    bool moved = target.Kind == TargetKind::OldImage &&
                 ReplaceFileW(widePath.c_str(), widePending.c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr) != 0;
    if (!moved) {
        moved =
            MoveFileExW(widePending.c_str(), widePath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    return moved ? std::nullopt : Failure(GetLastError());
}

Reason RenameWithoutReplacing(const std::string& pending, const std::string& kept, bool& taken) {
    if (MoveFileExW(WideText(pending).c_str(), WideText(kept).c_str(), MOVEFILE_WRITE_THROUGH)) {
        return std::nullopt;
    }
    const DWORD error = GetLastError();
    taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    return Failure(error);
}

void Remove(const std::string& pending) { DeleteFileW(WideText(pending).c_str()); }

void SyncFolderOf(const std::string&) {
    // A move with MOVEFILE_WRITE_THROUGH, and a replacement, are on the disk when they return.
}

}  // namespace output_system

}  // namespace driver
