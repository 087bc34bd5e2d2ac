// SPDX-License-Identifier: Apache-2.0
// What both systems' sides of the input file share.
#include "driver/input_file.h"

#include <algorithm>

#include "common/quote.h"

namespace driver {

common::Error InputFile::CannotRead(const std::string& path, const std::string& reason) {
    return {"cannot read " + common::PlainOrQuoted(path) + ": " + reason};
}

std::string InputFile::TooLong(std::size_t maxBytes) { return "longer than " + std::to_string(maxBytes) + " bytes"; }

common::MaybeError InputFile::Read(std::span<char> into, std::size_t& got) {
    if (common::MaybeError error = ReadSome(into, got)) {
        return error;
    }
    if (got > maxBytes_ - read_) {
        return CannotRead(path_, TooLong(maxBytes_));
    }
    read_ += got;
    return std::nullopt;
}

common::MaybeError ReadWholeFile(const std::string& path, std::string& contents, std::size_t maxBytes) {
    std::unique_ptr<InputFile> file;
    if (common::MaybeError error = InputFile::Open(path, maxBytes, file)) {
        return error;
    }
    std::string text;
    if (std::optional<std::uint64_t> size = file->Size()) {
        // One allocation of the right size; a file that grows meanwhile still reads.
        text.reserve(static_cast<std::size_t>(*size));
    }
    char chunk[65536];
    for (;;) {
        std::size_t got = 0;
        if (common::MaybeError error = file->Read(chunk, got)) {
            return error;
        }
        if (got == 0) {
            break;
        }
        if (text.size() + got > text.capacity()) {
            // Doubling, but never beyond the limit, so a stream near it takes no twice as much.
            text.reserve(std::min(maxBytes, std::max(2 * text.capacity(), text.size() + sizeof chunk)));
        }
        text.append(chunk, got);
    }
    contents = std::move(text);
    return std::nullopt;
}

}  // namespace driver
