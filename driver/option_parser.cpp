// SPDX-License-Identifier: Apache-2.0
#include "driver/option_parser.h"

#include <algorithm>
#include <cstddef>

#include "common/ascii.h"
#include "common/quote.h"

namespace driver {

namespace {

// Value of a digit in any base up to 36, or 36 for a character that is no digit.
unsigned DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    char lower = common::AsciiLower(c);
    if (lower >= 'a' && lower <= 'z') {
        return static_cast<unsigned>(lower - 'a') + 10;
    }
    return 36;
}

}  // namespace

IntegerReading ReadInteger(std::string_view text, std::int64_t& value) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return IntegerReading::Malformed;
    }

    unsigned base = 10;
    // An underscore may follow a digit or a base prefix, and must be followed by a digit.
    bool underscoreAllowed = false;
    if (text[0] == '0') {
        const char marker = text.size() >= 3 ? common::AsciiLower(text[1]) : '\0';
        if (marker == 'x' || marker == 'o' || marker == 'b') {
            base = marker == 'x' ? 16 : marker == 'o' ? 8 : 2;
            text.remove_prefix(2);
            underscoreAllowed = true;
        } else {
            // The leading 0 stays in the text: read as an octal digit it adds nothing, and
            // it lets an underscore follow it.
            base = 8;
        }
    }

    // The whole text is checked before the range, so a malformed value is reported as
    // such however many digits it has.
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    bool overflow = false;
    bool endsInUnderscore = false;
    for (char c : text) {
        if (c == '_') {
            if (!underscoreAllowed) {
                return IntegerReading::Malformed;
            }
            underscoreAllowed = false;
            endsInUnderscore = true;
            continue;
        }
        const unsigned digit = DigitValue(c);
        if (digit >= base) {
            return IntegerReading::Malformed;
        }
        underscoreAllowed = true;
        endsInUnderscore = false;
        if (!overflow) {
            if (magnitude > (limit - digit) / base) {
                overflow = true;
            } else {
                magnitude = magnitude * base + digit;
            }
        }
    }
    if (endsInUnderscore) {
        return IntegerReading::Malformed;
    }
    if (overflow) {
        return IntegerReading::OutOfRange;
    }
    // Negating in unsigned arithmetic reaches the most negative value without overflow.
    value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
    return IntegerReading::Read;
}

void OptionSet::AddText(std::string name, std::string* target, std::string defaultValue, std::string usage) {
    Option option;
    option.Name = std::move(name);
    option.Usage = std::move(usage);
    if (!defaultValue.empty()) {
        option.ListedDefault = " (default " + common::QuoteText(defaultValue) + ")";
    }
    *target = std::move(defaultValue);
    option.Text = target;
    options_.push_back(std::move(option));
}

void OptionSet::AddInteger(std::string name, std::int64_t* target, std::int64_t defaultValue, std::string usage,
                           std::int64_t minimum) {
    *target = defaultValue;
    Option option;
    option.Name = std::move(name);
    option.Usage = std::move(usage);
    if (defaultValue != 0) {
        option.ListedDefault = " (default " + std::to_string(defaultValue) + ")";
    }
    option.Integer = target;
    option.Minimum = minimum;
    options_.push_back(std::move(option));
}

std::string OptionSet::Assign(const Option& option, std::string_view value) {
    if (option.Text != nullptr) {
        *option.Text = value;
        return {};
    }
    std::int64_t number = 0;
    switch (ReadInteger(value, number)) {
        case IntegerReading::Malformed: return "parse error";
        case IntegerReading::OutOfRange: return "value out of range";
        case IntegerReading::Read: break;
    }
    if (number < option.Minimum) {
        return "must be at least " + std::to_string(option.Minimum);
    }
    *option.Integer = number;
    return {};
}

ParseOutcome OptionSet::Parse(std::span<const char* const> args) {
    auto bad = [](std::string message) { return ParseOutcome{ParseOutcome::Kind::Bad, std::move(message)}; };
    std::size_t next = 0;
    while (next < args.size()) {
        const std::string_view arg = args[next];
        // A lone "-" or anything without a leading hyphen ends the options, unconsumed.
        if (arg.size() < 2 || arg[0] != '-') {
            break;
        }
        std::size_t hyphens = 1;
        if (arg[1] == '-') {
            hyphens = 2;
            if (arg.size() == 2) {
                break;  // "--" ends the options too
            }
        }
        std::string_view name = arg.substr(hyphens);
        if (name[0] == '-' || name[0] == '=') {
            return bad("bad flag syntax: " + common::PlainOrQuoted(arg));
        }
        ++next;

        // The name is never empty, so an equals sign in it starts at position 1 at the earliest.
        bool hasValue = false;
        std::string_view value;
        if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
            hasValue = true;
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }

        auto found =
            std::find_if(options_.begin(), options_.end(), [&](const Option& option) { return option.Name == name; });
        if (found == options_.end()) {
            if (name == "h" || name == "help") {
                return {ParseOutcome::Kind::Help, {}};
            }
            // An unknown name can hold anything; it is shown so that the message stays one line.
            return bad("flag provided but not defined: -" + common::PlainOrQuoted(name));
        }
        if (!hasValue) {
            if (next == args.size()) {
                return bad("flag needs an argument: -" + std::string(name));
            }
            // The next argument is the value whatever it looks like, so "-wi -5" works.
            value = args[next++];
        }
        if (std::string reason = Assign(*found, value); !reason.empty()) {
            return bad("invalid value " + common::QuoteText(value) + " for flag -" + std::string(name) + ": " + reason);
        }
    }
    return {};
}

std::string OptionSet::Usage(std::string_view program) const {
    std::vector<const Option*> byName;
    for (const Option& option : options_) {
        byName.push_back(&option);
    }
    std::sort(byName.begin(), byName.end(), [](const Option* a, const Option* b) { return a->Name < b->Name; });

    std::string text = "Usage of " + common::PlainOrQuoted(program) + ":\n";
    for (const Option* option : byName) {
        text += "  -" + option->Name + (option->Text != nullptr ? " string" : " int");
        text += "\n    \t" + option->Usage + option->ListedDefault + "\n";
    }
    return text;
}

}  // namespace driver
