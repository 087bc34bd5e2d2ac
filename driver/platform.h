#pragma once

// Every call to the operating system (Linux) lives behind these few functions.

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

// Reads a whole file. The error names the path and the reason (missing, unreadable, a folder).
common::MaybeError ReadWholeFile(const std::string& path, std::string& contents);

// An output file opened for reading and writing: created with permission bits 0666 (less
// the umask) or emptied. Writes go straight to the file, unbuffered.
class OutputFile {
public:
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Missing folders on the path are not created.
    static common::MaybeError Create(const std::string& path, std::unique_ptr<OutputFile>& file);

    common::MaybeError Write(std::string_view bytes);
    // A failure to close is not reported: the data has been written by then.
    void Close();

private:
    OutputFile(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}

    int descriptor_;
    std::string path_;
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
