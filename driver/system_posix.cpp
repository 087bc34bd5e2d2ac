// SPDX-License-Identifier: Apache-2.0
#include "driver/system.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/quote.h"

namespace driver {

// Answers the run's questions to a POSIX system: processors, local time, the file size signal and
// file input. Open hands out an InputFile that owns its descriptor, ReadSome takes bytes from it
// in order, and the destructor closes it. System call failures on a file become errors carrying
// the errno text.
const std::string_view defaultScenePath = "./scenes/default_scene.json";
const std::string_view defaultImagePath = "./created_images/default.ppm";

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

std::int64_t AvailableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // This call fails when the kernel's mask is larger than cpu_set_t; the count then comes from
    // hardware_concurrency, whose 0 means unknown and becomes 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) {
            return count;
        }
    }
    unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : hardware;
}

std::tm LocalTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

void LetFileSizeLimitFailWrites() { ::signal(SIGXFSZ, SIG_IGN); }

common::MaybeError InputFile::Open(const std::string& path, std::size_t maxBytes, std::unique_ptr<InputFile>& file) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return common::Error{"cannot open " + common::QuoteText(path) + ": " + std::strerror(errno)};
    }
    // Owns the descriptor from here on, so the early returns below close it.
    std::unique_ptr<InputFile> opened(new InputFile(descriptor, path, maxBytes, std::nullopt));
    struct stat info {};
    if (fstat(descriptor, &info) == 0) {
        // Opening a folder read-only succeeds on POSIX, so it has to be turned away here.
        if (S_ISDIR(info.st_mode)) {
            return CannotRead(path, std::strerror(EISDIR));
        }
        if (S_ISREG(info.st_mode)) {
            // A file of exactly maxBytes passes. Pipes and devices have no meaningful st_size, so
            // they skip this check and size_ stays empty.
            if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
                return CannotRead(path, TooLong(maxBytes));
            }
            opened->size_ = static_cast<std::uint64_t>(info.st_size);
        }
    }
    file = std::move(opened);
    return std::nullopt;
}

InputFile::~InputFile() { ::close(static_cast<int>(handle_)); }

common::MaybeError InputFile::ReadSome(std::span<char> into, std::size_t& got) {
    // Goes round again only when a signal interrupted the read before any byte came. A short count
    // is returned as it is, and 0 means the end.
    for (;;) {
        ssize_t count = ::read(static_cast<int>(handle_), into.data(), into.size());
        if (count >= 0) {
            got = static_cast<std::size_t>(count);
            return std::nullopt;
        }
        if (errno != EINTR) {
            return CannotRead(path_, std::strerror(errno));
        }
    }
}

}  // namespace driver
