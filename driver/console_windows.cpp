// SPDX-License-Identifier: Apache-2.0
#include "driver/console.h"

#include <windows.h>

#include "driver/windows_text.h"

namespace driver {

namespace {

HANDLE StandardError() { return GetStdHandle(STD_ERROR_HANDLE); }

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void WriteStderr(std::string_view text) {
    const HANDLE stream = StandardError();
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE || text.empty()) {
        return;
    }
    // A console shows UTF-8 correctly only as UTF-16, whatever its code page; a file or a pipe
    // gets the bytes as they are.
    if (IsConsole(stream)) {
        const std::wstring wide = WideText(text);
        DWORD written = 0;
        WriteConsoleW(stream, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

bool StderrIsTerminal() { return IsConsole(StandardError()); }

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(StandardError(), &info)) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void OpenClosedStandardStreams() {
    // Nothing to do: Tessel writes through the standard handles, which a file opened later
    // never takes, and a missing handle makes a write do nothing.
}

}  // namespace driver
