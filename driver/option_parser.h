// SPDX-License-Identifier: Apache-2.0
#pragma once

// A small command-line option parser: typed options with defaults, a generated usage
// listing and fixed one-line messages for a bad command line.

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace driver {

enum class IntegerReading { Read, Malformed, OutOfRange };

// Reads a signed 64-bit integer: an optional sign, then decimal digits, or digits after a
// 0x, 0o or 0b prefix (either case), or after a leading 0 for octal. Single underscores may
// separate digits, and may follow a base prefix. Sets `value` only when the text is read.
IntegerReading ReadInteger(std::string_view text, std::int64_t& value);

struct ParseOutcome {
    enum class Kind { Parsed, Help, Bad };
    Kind Result = Kind::Parsed;
    std::string Message;  // for Bad: the one line that says what is wrong, without newline
};

class OptionSet {
public:
    void AddText(std::string name, std::string* target, std::string defaultValue, std::string usage);
    // A value below `minimum` is refused like one that cannot be read.
    void AddInteger(std::string name, std::int64_t* target, std::int64_t defaultValue, std::string usage,
                    std::int64_t minimum = std::numeric_limits<std::int64_t>::min());

    // Reads `args` (the arguments after the program's name) up to the first one that is no
    // option, filling the targets; a later repetition of an option wins.
    ParseOutcome Parse(std::span<const char* const> args);

    // "Usage of <program>:" and two lines per option, in order of name.
    std::string Usage(std::string_view program) const;

private:
    struct Option {
        std::string Name;
        std::string Usage;
        std::string ListedDefault;  // " (default ...)", or empty for an empty or zero default
        std::string* Text = nullptr;
        std::int64_t* Integer = nullptr;
        std::int64_t Minimum = 0;
    };

    // Stores `value` into the option; returns the reason when it is refused, else empty.
    static std::string Assign(const Option& option, std::string_view value);

    std::vector<Option> options_;
};

}  // namespace driver
