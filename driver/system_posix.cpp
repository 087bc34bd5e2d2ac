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

namespace {

// Closed however the function that opened it is left.
struct Descriptor {
    int Number;
    ~Descriptor() {
        if (Number >= 0) {
            ::close(Number);
        }
    }
};

}  // namespace

const std::string_view defaultScenePath = "./scenes/default_scene.json";
const std::string_view defaultImagePath = "./created_images/default.ppm";

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

std::int64_t AvailableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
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

common::MaybeError ReadWholeFile(const std::string& path, std::string& contents, std::size_t maxBytes) {
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.Number < 0) {
        return common::Error{"cannot open " + common::QuoteText(path) + ": " + std::strerror(errno)};
    }
    auto cannotRead = [&path](const std::string& reason) {
        return common::Error{"cannot read " + common::QuoteText(path) + ": " + reason};
    };
    const std::string tooLong = "longer than " + std::to_string(maxBytes) + " bytes";
    std::string text;
    struct stat info {};
    if (fstat(file.Number, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return cannotRead(std::strerror(EISDIR));
        }
        if (S_ISREG(info.st_mode)) {
            if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
                return cannotRead(tooLong);
            }
            // One allocation of the right size; a file that grows meanwhile still reads.
            text.reserve(static_cast<std::size_t>(info.st_size));
        }
    }
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(file.Number, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return cannotRead(std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        if (static_cast<std::size_t>(got) > maxBytes - text.size()) {
            return cannotRead(tooLong);
        }
        if (text.size() + static_cast<std::size_t>(got) > text.capacity()) {
            // Doubling, but never beyond the limit, so a stream near it takes no twice as much.
            text.reserve(std::min(maxBytes, std::max(2 * text.capacity(), text.size() + sizeof chunk)));
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    contents = std::move(text);
    return std::nullopt;
}

}  // namespace driver
