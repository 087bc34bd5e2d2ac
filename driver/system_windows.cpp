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

namespace {

// Closed however the function that opened it is left.
struct Handle {
    HANDLE Value;
    ~Handle() {
        if (Value != INVALID_HANDLE_VALUE) {
            CloseHandle(Value);
        }
    }
};

}  // namespace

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

common::MaybeError ReadWholeFile(const std::string& path, std::string& contents, std::size_t maxBytes) {
    const std::wstring widePath = WideText(path);
    auto cannotRead = [&path](const std::string& reason) {
        return common::Error{"cannot read " + common::QuoteText(path) + ": " + reason};
    };
    // Opening a folder fails as "access denied", which would send the user looking for the
    // wrong cause.
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return cannotRead("it is a folder");
    }
    Handle file{CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.Value == INVALID_HANDLE_VALUE) {
        return common::Error{"cannot open " + common::QuoteText(path) + ": " + WindowsErrorText(GetLastError())};
    }
    const std::string tooLong = "longer than " + std::to_string(maxBytes) + " bytes";
    std::string text;
    LARGE_INTEGER size{};
    if (GetFileType(file.Value) == FILE_TYPE_DISK && GetFileSizeEx(file.Value, &size)) {
        if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
            return cannotRead(tooLong);
        }
        // One allocation of the right size; a file that grows meanwhile still reads.
        text.reserve(static_cast<std::size_t>(size.QuadPart));
    }
    char chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.Value, chunk, sizeof chunk, &got, nullptr)) {
            const DWORD error = GetLastError();
            // The writer of a pipe closing it is the pipe's end, not a failure.
            if (error == ERROR_BROKEN_PIPE) {
                break;
            }
            return cannotRead(WindowsErrorText(error));
        }
        if (got == 0) {
            break;
        }
        if (got > maxBytes - text.size()) {
            return cannotRead(tooLong);
        }
        if (text.size() + got > text.capacity()) {
            // Doubling, but never beyond the limit, so a stream near it takes no twice as much.
            text.reserve(std::min(maxBytes, std::max(2 * text.capacity(), text.size() + sizeof chunk)));
        }
        text.append(chunk, got);
    }
    contents = std::move(text);
    return std::nullopt;
}

}  // namespace driver
