// SPDX-License-Identifier: Apache-2.0
#pragma once

// The standard streams: where log lines and the progress line go.

#include <string_view>

namespace driver {

// Writes `text` to standard error in a single write call, so lines from one writer
// never interleave.
void WriteStderr(std::string_view text);

bool StderrIsTerminal();

// Width of the terminal on standard error, or 0 when unknown.
int TerminalColumns();

// Opens /dev/null on each of standard input, output and error that is closed, so that no file
// opened later takes its number and receives what is meant for the stream.
void OpenClosedStandardStreams();

}  // namespace driver
