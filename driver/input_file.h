// SPDX-License-Identifier: Apache-2.0
#pragma once

// The scene file's bytes: read in pieces as they are decoded, or whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/error.h"

namespace driver {

// A file read from its start in pieces, at most a given number of bytes in all: a scene is
// decoded as it arrives, so its text is never held whole.
class InputFile {
public:
    // Opens `path` to read at most `maxBytes` bytes; a file known to be longer is refused at
    // once. The error names the path and the reason (missing, unreadable, a folder, too long).
    static common::MaybeError Open(const std::string& path, std::size_t maxBytes, std::unique_ptr<InputFile>& file);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The next bytes, at most into.size(); `got` is 0 at the end of the file. A file that
    // turns out longer than its limit fails here, before its end is read (a device such as
    // /dev/zero has none).
    common::MaybeError Read(std::span<char> into, std::size_t& got);
    // The size of a regular file when it was opened.
    std::optional<std::uint64_t> Size() const { return size_; }

private:
    InputFile(std::intptr_t handle, const std::string& path, std::size_t maxBytes, std::optional<std::uint64_t> size)
        : handle_(handle), path_(path), maxBytes_(maxBytes), size_(size) {}
    // The system's own read, on each side: the next bytes, `got` 0 at the end.
    common::MaybeError ReadSome(std::span<char> into, std::size_t& got);
    // "cannot read <path>: <reason>", and the reason of a file beyond its limit.
    static common::Error CannotRead(const std::string& path, const std::string& reason);
    static std::string TooLong(std::size_t maxBytes);

    std::intptr_t handle_;  // a descriptor or a handle
    std::string path_;
    std::size_t maxBytes_;
    std::size_t read_ = 0;
    std::optional<std::uint64_t> size_;
};

// Reads a whole file of at most `maxBytes` bytes; a longer one is refused without being read
// to its end (a device such as /dev/zero has none). The error names the path and the reason
// (missing, unreadable, a folder, too long).
common::MaybeError ReadWholeFile(const std::string& path, std::string& contents, std::size_t maxBytes);

}  // namespace driver
