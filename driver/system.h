// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the run asks of the operating system beyond its console and its image file: the
// processors it may use, the local time, and the scene file's bytes.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace driver {

// The default scene file and image, relative to the working directory and written as the
// system's own paths are written.
extern const std::string_view defaultScenePath;
extern const std::string_view defaultImagePath;

// The program's name and arguments in UTF-8, as they were given: on Windows from the wide
// command line, whatever the code page.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Logical processors this process may run on (its affinity mask where the host has one).
std::int64_t AvailableProcessors();

// Local calendar time of `when`.
std::tm LocalTime(std::time_t when);

// Makes a write beyond the process's file size limit fail with an error ("File too large"),
// reported like any other, instead of ending the process on the spot with nothing said and
// its temporary file left behind.
void LetFileSizeLimitFailWrites();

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
