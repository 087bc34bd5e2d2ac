// SPDX-License-Identifier: Apache-2.0
#include "driver/console.h"

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace driver {

void WriteStderr(std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(2, text.data(), text.size());
        if (written < 0) {
            // A signal that interrupts the call before any byte is written only means trying
            // again.
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // A write may take only part of the text, say 10 of 25 bytes; the loop then sends the
        // other 15.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool StderrIsTerminal() { return isatty(2) != 0; }

int TerminalColumns() {
    winsize size{};
    if (ioctl(2, TIOCGWINSZ, &size) == 0) {
        return size.ws_col;
    }
    return 0;
}

void OpenClosedStandardStreams() {
    // Going upward fills the lower numbers first: with 0 and 2 closed, 0 is taken before open has
    // to return 2.
    for (int stream = 0; stream <= 2; ++stream) {
        if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free number is the closed stream's own.
        int sink = ::open("/dev/null", stream == 0 ? O_RDONLY : O_WRONLY);
        if (sink >= 0 && sink != stream) {
            ::dup2(sink, stream);
            ::close(sink);
        }
    }
}

}  // namespace driver
