// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace driver {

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

}  // namespace driver
