// SPDX-License-Identifier: Apache-2.0
// The output file's policy, the same on every system: which file is written, when the old
// image is given up, and what is left when something fails. Each step is one primitive of
// output_file_system.h.
#include "driver/output_file.h"

#include <atomic>
#include <chrono>

#include "common/quote.h"

namespace driver {

namespace os = output_system;

namespace {

// A name beside `target` for a new file, most likely unused: created exclusively all the same.
std::string NewNameBeside(const std::string& target) {
    static std::atomic<unsigned> serial{0};
    auto stamp = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return os::FolderPrefix(target) + ".tessel-" + std::to_string(os::ProcessNumber()) + "-" +
           std::to_string(serial++) + "-" + std::to_string(stamp % 1000000007) + ".tmp";
}

// The name a whole image that could not take `path` is kept under: "out.unsaved.ppm" for
// "out.ppm", then "out.unsaved-2.ppm" and so on, for the attempt numbered `attempt` from 1.
std::string UnsavedName(const std::string& path, int attempt) {
    const std::size_t nameStart = os::FolderPrefix(path).size();
    std::size_t dot = path.rfind('.');
    // A dot that starts the name (".ppm") or lies in a folder's name is no extension's.
    if (dot == std::string::npos || dot <= nameStart) {
        dot = path.size();
    }
    const std::string mark = attempt == 1 ? ".unsaved" : ".unsaved-" + std::to_string(attempt);
    return path.substr(0, dot) + mark + path.substr(dot);
}

// "cannot <doing> <path>: <reason>", the form of every failure of the output file, which names
// the path as given, never the new file beside it.
common::Error Cannot(std::string_view doing, const std::string& path, const std::string& reason) {
    return {"cannot " + std::string(doing) + " " + common::PlainOrQuoted(path) + ": " + reason};
}

// The folder of `path`, as the user wrote it, for a message.
std::string FolderShown(const std::string& path) {
    std::string folder = os::FolderPrefix(path);
    if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) {
        folder.pop_back();
    }
    return common::PlainOrQuoted(folder);
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

common::MaybeError OutputFile::Create(const std::string& path, std::unique_ptr<OutputFile>& file,
                                      const std::function<void()>& beforeWaiting) {
    LetFileSizeLimitFailWrites();
    auto cannotCreate = [&path](const std::string& reason) { return Cannot("create", path, reason); };
    auto inPlace = [&]() -> common::MaybeError {
        int descriptor = -1;
        if (os::Reason reason = os::OpenInPlace(path, beforeWaiting, descriptor)) {
            return cannotCreate(*reason);
        }
        file.reset(new OutputFile(descriptor, path));
        return std::nullopt;
    };

    os::Target target;
    if (os::Reason reason = os::Inspect(path, target)) {
        return cannotCreate(*reason);
    }
    if (target.Kind == os::TargetKind::WrittenInPlace) {
        return inPlace();
    }
    std::unique_ptr<OutputFile> created(new OutputFile(-1, path));
    created->target_ = target;
    std::string reason;
    const os::Creation creation = created->CreatePending(reason);
    if (creation == os::Creation::Created) {
        file = std::move(created);
        return std::nullopt;
    }
    // A writable file in a folder that takes no new files can still be written in place.
    if (creation == os::Creation::NotAllowed && target.Kind == os::TargetKind::OldImage) {
        return inPlace();
    }
    if (creation == os::Creation::NoFolder) {
        return cannotCreate("the folder " + FolderShown(path) +
                            " does not exist; create it, or give another image path with -fn");
    }
    return cannotCreate(reason);
}

// Creates the new file beside the target under a name that no file has yet.
output_system::Creation OutputFile::CreatePending(std::string& reason) {
    os::Creation creation = os::Creation::NameTaken;
    for (int attempt = 0; attempt < 100 && creation == os::Creation::NameTaken; ++attempt) {
        pending_ = NewNameBeside(target_.Replaced);
        // Watched from before the file exists, so no signal can leave it behind.
        os::WatchPendingFile(pending_);
        creation = os::CreateNew(pending_, target_, descriptor_, reason);
        if (creation != os::Creation::Created) {
            os::StopWatchingPendingFile();
            pending_.clear();
        }
    }
    return creation;
}

common::MaybeError OutputFile::Fail(const std::string& reason) const { return Cannot("write", path_, reason); }

common::MaybeError OutputFile::Begin(std::uint64_t bytes) {
    if (begun_) {
        return std::nullopt;
    }
    begun_ = true;
    if (!pending_.empty()) {
        return std::nullopt;
    }
    const bool onDisk = os::IsFileOnDisk(descriptor_);
    // What would fail only after the old image is gone fails now, while it is still whole.
    if (onDisk) {
        if (os::Reason reason = os::RoomMissing(descriptor_, path_, bytes)) {
            return Fail(*reason);
        }
    }
    os::HoldSignals();
    holding_ = true;
    if (onDisk) {
        if (os::Reason reason = os::Empty(descriptor_)) {
            return Fail(*reason);
        }
    }
    return std::nullopt;
}

common::MaybeError OutputFile::Write(std::string_view bytes) {
    if (common::MaybeError error = Begin(0)) {
        return error;
    }
    if (os::Reason reason = os::WriteAll(descriptor_, bytes)) {
        return Fail(*reason);
    }
    return std::nullopt;
}

common::MaybeError OutputFile::Commit() {
    if (pending_.empty()) {
        // Written in place; a failure to close is not reported, the data has gone by then.
        // Closing also lets a waiting tessel have the file.
        Discard();
        return std::nullopt;
    }
    // On the disk before it takes the path, so that even a crash leaves the old image or the
    // new one; closing reports the write errors that some file systems keep until then.
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (os::Reason reason = os::FlushAndClose(descriptor)) {
        Discard();
        return Fail(*reason);
    }
    if (os::Reason reason = os::Replace(pending_, target_)) {
        return CannotReplace(*reason);
    }
    os::StopWatchingPendingFile();
    pending_.clear();
    // The renaming itself on the disk; failing that, only a crash could undo it.
    os::SyncFolderOf(target_.Replaced);
    return std::nullopt;
}

// The image is whole but cannot take the path: it is kept under a name of its own rather than
// thrown away with the time it took to render.
common::Error OutputFile::CannotReplace(const std::string& reason) {
    const std::string text = Cannot("replace", path_, reason).Text;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string kept = UnsavedName(path_, attempt);
        bool taken = false;
        if (!os::RenameWithoutReplacing(pending_, kept, taken)) {
            os::StopWatchingPendingFile();
            pending_.clear();
            return {text + "; the new image is kept in " + common::PlainOrQuoted(kept)};
        }
        if (!taken) {
            break;
        }
    }
    Discard();
    return {text};
}

void OutputFile::Discard() {
    if (descriptor_ >= 0) {
        os::Close(descriptor_);
        descriptor_ = -1;
    }
    if (!pending_.empty()) {
        os::Remove(pending_);
        os::StopWatchingPendingFile();
        pending_.clear();
    }
    if (holding_) {
        holding_ = false;
        os::ReleaseSignals();
    }
}

}  // namespace driver
