// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

namespace common {

// A failure passed up as a value to the one place that reports it. Text is one line that
// names the cause.
struct Error {
    std::string Text;
};

// The result of an operation that yields nothing but may fail: empty means success.
using MaybeError = std::optional<Error>;

}  // namespace common
