// SPDX-License-Identifier: Apache-2.0
#include "driver/system.h"

#include <algorithm>
#include <bit>
#include <vector>

#include <windows.h>
#include <shellapi.h>

#include "common/quote.h"
#include "driver/windows_text.h"

namespace driver {

const std::string_view defaultScenePath = R"(.\scenes\default_scene.json)";
const std::string_view defaultImagePath = R"(.\created_images\default.ppm)";

std::vector<std::string> CommandLineArguments(int, char**) {
    // The narrow arguments are in the code page, which may not hold every character of a path.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Utf8Text(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

std::int64_t AvailableProcessors() {
    // A process lives in one processor group or, on newer systems, spans several; in one group
    // its affinity mask says which of that group's processors it may use.
    const HANDLE process = GetCurrentProcess();
    USHORT groupCount = 0;
    GetProcessGroupAffinity(process, &groupCount, nullptr);
    if (groupCount > 1) {
        std::vector<USHORT> groups(groupCount);
        if (GetProcessGroupAffinity(process, &groupCount, groups.data())) {
            std::int64_t count = 0;
            for (USHORT group : groups) {
                count += GetActiveProcessorCount(group);
            }
            if (count > 0) {
                return count;
            }
        }
    }
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (GetProcessAffinityMask(process, &processMask, &systemMask) && processMask != 0) {
        return std::popcount(static_cast<std::uint64_t>(processMask));
    }
    const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return all == 0 ? 1 : all;
}

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    localtime_s(&local, &when);
    return local;
}

void LetFileSizeLimitFailWrites() {
    // Windows has no limit on the size of a process's files that would end it.
}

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
        return common::Error{"cannot open " + common::QuoteText(path) + ": " + WindowsErrorText(GetLastError())};
    }
    std::unique_ptr<InputFile> opened(new InputFile(reinterpret_cast<std::intptr_t>(handle), path, maxBytes, std::nullopt));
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
