// SPDX-License-Identifier: Apache-2.0
#include "driver/input_file.h"

#include <algorithm>

#include <windows.h>

#include "common/quote.h"
#include "driver/windows_text.h"

namespace driver {

common::MaybeError InputFile::Open(const std::string& path, std::size_t maxBytes, std::unique_ptr<InputFile>& file) {
    const std::wstring widePath = WideText(path);
    // Opening a folder fails as "access denied", which would send the user looking for the
    // wrong cause.
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return CannotRead(path, "it is a folder");
    }
    HANDLE handle = CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return common::Error{"cannot open " + common::PlainOrQuoted(path) + ": " + WindowsErrorText(GetLastError())};
    }
    std::unique_ptr<InputFile> opened(
        new InputFile(reinterpret_cast<std::intptr_t>(handle), path, maxBytes, std::nullopt));
    LARGE_INTEGER size{};
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size)) {
        if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
            return CannotRead(path, TooLong(maxBytes));
        }
        opened->size_ = static_cast<std::uint64_t>(size.QuadPart);
    }
    file = std::move(opened);
    return std::nullopt;
}

InputFile::~InputFile() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

common::MaybeError InputFile::ReadSome(std::span<char> into, std::size_t& got) {
    DWORD count = 0;
    // ReadFile counts in 32 bits; a gibibyte a call is plenty.
    const DWORD most = static_cast<DWORD>(std::min<std::size_t>(into.size(), DWORD{1} << 30));
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), into.data(), most, &count, nullptr)) {
        const DWORD error = GetLastError();
        // The writer of a pipe closing it is the pipe's end, not a failure.
        if (error != ERROR_BROKEN_PIPE) {
            return CannotRead(path_, WindowsErrorText(error));
        }
        count = 0;
    }
    got = count;
    return std::nullopt;
}

}  // namespace driver
