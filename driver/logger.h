// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace driver {

// `message` behind the local date and time, "YYYY/MM/DD hh:mm:ss ", ending in one newline:
// added unless the message already ends in one.
std::string LogLine(const std::tm& localTime, std::string_view message);

// Writes the log line of `message`, stamped now, to standard error in one write.
void Log(std::string_view message);

}  // namespace driver
