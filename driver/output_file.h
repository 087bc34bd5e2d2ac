// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "driver/output_file_system.h"

namespace driver {

// The output image. When the path names a regular file, or nothing yet, the image goes into a
// new file beside it, which takes the path only at Commit: until then a reader of the path
// sees the old image, and a failure or a SIGINT, SIGTERM or SIGHUP removes the new file. The
// new file gets the mode of the old one, or 0666 less the umask. Errors name the path as
// given, never the new file beside it. When the new file is whole but cannot take the path
// (on Windows, a program holding the old image open), it is kept beside it under the path's
// name with ".unsaved" before the extension, and the error says so.
//
// Anything else (a device, a pipe), and a file in a folder that takes no new file, is written
// in place, under an exclusive lock on the file, so that a second tessel writing the same path
// waits for the first instead of mixing its image into it (a character device such as
// /dev/null keeps nothing to mix and is not locked). From the moment the old content is given
// up until the last byte is written, SIGINT, SIGTERM and SIGHUP are held off and acted on
// once the image is whole; a second one acts at once. A full disk found only while writing,
// or a process killed otherwise, still leaves a partial image: there is nowhere else to write.
//
// A write beyond the process's file size limit fails with an error ("File too large") rather
// than ending the process. One output file at a time.
//
// On Windows the signals are the console's events (Ctrl-C, Ctrl-Break, the window closed, a
// logoff); a replaced image keeps the old file's attributes and access rights instead of its
// mode; the lock is the file opened for readers only; and there is no file size limit.
class OutputFile {
public:
    // Without Commit the new file is removed and the path keeps what it had.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Missing folders on the path are not created: the error names the one missing.
    // `beforeWaiting` is called when another process holds the lock on a file written in
    // place, before waiting for it.
    static common::MaybeError Create(const std::string& path, std::unique_ptr<OutputFile>& file,
                                     const std::function<void()>& beforeWaiting = {});

    // Gives up the old content for an image of `bytes` bytes. Written in place, the file size
    // limit and the free space are checked first, so that an image that cannot fit leaves the
    // old one as it was. The first Write does this without the check when it was not called.
    common::MaybeError Begin(std::uint64_t bytes);
    common::MaybeError Write(std::string_view bytes);
    // Flushes the image to the disk and puts it in place of whatever the path held.
    common::MaybeError Commit();

private:
    OutputFile(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
    output_system::Creation CreatePending(std::string& reason);
    common::MaybeError Fail(const std::string& reason) const;
    common::Error CannotReplace(const std::string& reason);
    void Discard();

    int descriptor_;
    std::string path_;              // as given, for messages
    output_system::Target target_;  // what Commit replaces, when not written in place
    std::string pending_;           // the new file beside it, until Commit
    bool begun_ = false;
    bool holding_ = false;  // signals held off, while writing in place
};

// Makes a write beyond the process's file size limit fail with an error ("File too large"),
// reported like any other, instead of ending the process on the spot with nothing said and
// its temporary file left behind.
void LetFileSizeLimitFailWrites();

}  // namespace driver
