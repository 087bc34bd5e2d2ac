// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the output file's policy (output_file.cpp) asks of each system, one primitive a step;
// output_file_posix.cpp and output_file_windows.cpp each define them all. A file is a C
// library descriptor on both systems (on Windows wrapping the file's handle). Failures come
// back as the system's own words.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace driver::output_system {

using Reason = std::optional<std::string>;

// What the path names now, and so how the image is written.
enum class TargetKind : std::uint8_t {
    Nothing,         // a new file beside it takes the path
    OldImage,        // a file that a new file beside it replaces
    WrittenInPlace,  // a device, a pipe, or what only an ordinary open can tell
};

struct Target {
    TargetKind Kind = TargetKind::Nothing;
    // The file that the new one replaces: the path, or for an old image reached through a
    // symbolic link the file it leads to.
    std::string Replaced;
    // The old image's permissions, which the new file takes (unused on Windows).
    std::uint32_t Mode = 0666;
    std::uint32_t Owner = 0;
    std::uint32_t Group = 0;
};

// Looks at `path`: fails when an old image is there that the user may not overwrite, or
// something that cannot take an image (a folder).
Reason Inspect(const std::string& path, Target& target);

// Opens `path` for writing without emptying it, creating it if need be, and keeps other
// tessels from writing it at the same time: `beforeWaiting` is called before waiting for one.
Reason OpenInPlace(const std::string& path, const std::function<void()>& beforeWaiting, int& descriptor);

// The folder part of a path with its closing separator ("images/", "C:\images\", "C:"), or
// "" for a name in the working folder, so that a name can be put behind it.
std::string FolderPrefix(const std::string& path);
// A number that tells this process apart from others creating files in the same folder.
std::uint64_t ProcessNumber();

enum class Creation : std::uint8_t { Created, NameTaken, NotAllowed, NoFolder, Failed };
// Creates `path`, which must not exist yet, for writing, with the target's permissions.
Creation CreateNew(const std::string& path, const Target& target, int& descriptor, std::string& reason);

// From before the new file `pending` exists until Commit or Discard: a signal (on Windows a
// console event) that ends the process removes it first. `pending` must stay as it is until
// StopWatchingPendingFile, which tells whether the file is still there to commit.
void WatchPendingFile(const std::string& pending);
bool StopWatchingPendingFile();

// While an image is written in place: signals are held off until ReleaseSignals, which acts
// on one that came meanwhile; a second one acts at once.
void HoldSignals();
void ReleaseSignals();

// Whether the descriptor is a file on a disk, which an image in place must be emptied of.
bool IsFileOnDisk(int descriptor);
// Fails, with the reason a write would give, when an image of `bytes` bytes cannot take the
// place of the file's content: beyond the file size limit, or the disk's free space together
// with the file's own.
Reason RoomMissing(int descriptor, const std::string& path, std::uint64_t bytes);
Reason Empty(int descriptor);
Reason WriteAll(int descriptor, std::string_view bytes);
// Puts the written bytes on the disk and closes the descriptor, which is closed either way.
Reason FlushAndClose(int descriptor);
void Close(int descriptor);

// Puts the closed file `pending` in place of `target`; fails, leaving `pending` as it is, also
// when a console event took it away meanwhile.
Reason Replace(const std::string& pending, const Target& target);
// Renames `pending` to `kept`, which must not exist: nothing is ever overwritten. `taken` is
// set when it failed for that reason.
Reason RenameWithoutReplacing(const std::string& pending, const std::string& kept, bool& taken);
void Remove(const std::string& pending);
// The renaming of a file in the folder of `path` on the disk, where the system needs asking.
void SyncFolderOf(const std::string& path);

}  // namespace driver::output_system
