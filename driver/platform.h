// SPDX-License-Identifier: Apache-2.0
#pragma once

// Every call to the operating system (Linux) lives behind these few functions.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace driver {

// Logical processors this process may run on (its affinity mask where the host has one).
std::int64_t AvailableProcessors();

// Local calendar time of `when`.
std::tm LocalTime(std::time_t when);

// Writes `text` to standard error in a single write call, so lines from one writer
// never interleave.
void WriteStderr(std::string_view text);

bool StderrIsTerminal();

// Width of the terminal on standard error, or 0 when unknown.
int TerminalColumns();

// Reads a whole file of at most `maxBytes` bytes; a longer one is refused without being read
// to its end (a device such as /dev/zero has none). The error names the path and the reason
// (missing, unreadable, a folder, too long).
common::MaybeError ReadWholeFile(const std::string& path, std::string& contents, std::size_t maxBytes);

// Opens /dev/null on each of standard input, output and error that is closed, so that no file
// opened later takes its number and receives what is meant for the stream.
void OpenClosedStandardStreams();

// The output image. When the path names a regular file, or nothing yet, the image goes into a
// new file beside it, which takes the path only at Commit: until then a reader of the path
// sees the old image, and a failure or a SIGINT, SIGTERM or SIGHUP removes the new file. The
// new file gets the mode of the old one, or 0666 less the umask. Anything else (a device, a
// pipe) is written in place. Errors name the path as given, never the new file beside it.
// One output file at a time.
class OutputFile {
public:
    // Without Commit the new file is removed and the path keeps what it had.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Missing folders on the path are not created.
    static common::MaybeError Create(const std::string& path, std::unique_ptr<OutputFile>& file);

    common::MaybeError Write(std::string_view bytes);
    // Flushes the image to the disk and puts it in place of whatever the path held.
    common::MaybeError Commit();

private:
    OutputFile(int descriptor, std::string path, std::string replaced, std::string pending);
    void Discard();

    int descriptor_;
    std::string path_;      // as given, for messages
    std::string replaced_;  // the file that Commit replaces; empty when written in place
    std::string pending_;   // the new file beside it, until Commit
};

// While alive, everything written to standard error is discarded; on destruction standard
// error goes where it went before.
class StderrMuted {
public:
    StderrMuted();
    ~StderrMuted();
    StderrMuted(const StderrMuted&) = delete;
    StderrMuted& operator=(const StderrMuted&) = delete;

private:
    int saved_;  // the previous standard error, or -1 when it could not be kept
};

}  // namespace driver
