// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the run asks of the operating system beyond its console and its image file: the
// processors it may use, the local time, and the scene file's bytes.

#include <cstddef>
#include <cstdint>
#include <ctime>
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

// Reads a whole file of at most `maxBytes` bytes; a longer one is refused without being read
// to its end (a device such as /dev/zero has none). The error names the path and the reason
// (missing, unreadable, a folder, too long).
common::MaybeError ReadWholeFile(const std::string& path, std::string& contents, std::size_t maxBytes);

}  // namespace driver
