// SPDX-License-Identifier: Apache-2.0
#include "driver/logger.h"

#include <cstdio>

#include "driver/console.h"
#include "driver/local_time.h"

namespace driver {

std::string LogLine(const std::tm& localTime, std::string_view message) {
    char stamp[80];
    // A tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 prints as
    // 2024/01.
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", localTime.tm_year + 1900, localTime.tm_mon + 1,
                  localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    std::string line = stamp;
    line += message;
    // The stamp ends in a space, so there is a last character even when the message is empty.
    if (line.back() != '\n') {
        line += '\n';
    }
    return line;
}

void Log(std::string_view message) { WriteStderr(LogLine(LocalTimeNow(), message)); }

}  // namespace driver
