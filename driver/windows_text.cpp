// SPDX-License-Identifier: Apache-2.0
#include "driver/windows_text.h"

#include <windows.h>

namespace driver {

// Converts text between UTF-8 and UTF-16 and turns Windows error codes into one-line messages.
// Both conversions ask the system twice, first with no output buffer to learn the length, then to
// fill a string of exactly that size. WindowsErrorText passes the system's wide text through
// Utf8Text before trimming it.
std::wstring WideText(std::string_view text) {
    // A length of zero is an error to the API, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string Utf8Text(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string WindowsErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? Utf8Text(std::wstring_view(buffer, length)) : std::string();
    // Freed only after the text is copied out; if the lookup failed the pointer is still null,
    // which LocalFree ignores.
    LocalFree(buffer);
    // Some texts span lines; a message is one line.
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    // With line breaks already spaces, "Access is denied.\r\n" loses both spaces and then the full
    // stop.
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    std::size_t start = text.find_first_not_of(' ');
    text.erase(0, start == std::string::npos ? text.size() : start);
    if (text.empty()) {
        return "Windows error " + std::to_string(code);
    }
    return text;
}

}  // namespace driver
