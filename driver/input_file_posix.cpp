// SPDX-License-Identifier: Apache-2.0
#include "driver/input_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/quote.h"

namespace driver {

// Opens, reads and closes the file through a POSIX descriptor held in `handle_`. Open turns away
// folders and oversized regular files before handing over the object; ReadSome then delivers raw
// pieces, whose running total Read checks against the limit.
common::MaybeError InputFile::Open(const std::string& path, std::size_t maxBytes, std::unique_ptr<InputFile>& file) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return common::Error{"cannot open " + common::PlainOrQuoted(path) + ": " + std::strerror(errno)};
    }
    // Owns the descriptor from here on, so the early returns below close it, and `file` is set
    // only on success.
    std::unique_ptr<InputFile> opened(new InputFile(descriptor, path, maxBytes, std::nullopt));
    struct stat info {};
    if (fstat(descriptor, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return CannotRead(path, std::strerror(EISDIR));
        }
        if (S_ISREG(info.st_mode)) {
            if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
                return CannotRead(path, TooLong(maxBytes));
            }
            // Pipes and devices get no size, so for them only the limit in Read applies.
            opened->size_ = static_cast<std::uint64_t>(info.st_size);
        }
    }
    file = std::move(opened);
    return std::nullopt;
}

InputFile::~InputFile() { ::close(static_cast<int>(handle_)); }

common::MaybeError InputFile::ReadSome(std::span<char> into, std::size_t& got) {
    for (;;) {
        ssize_t count = ::read(static_cast<int>(handle_), into.data(), into.size());
        if (count >= 0) {
            got = static_cast<std::size_t>(count);
            return std::nullopt;
        }
        // A signal before any data arrived is no failure; the read is repeated.
        if (errno != EINTR) {
            return CannotRead(path_, std::strerror(errno));
        }
    }
}

}  // namespace driver
