#include "driver/option_parser.h"

#include <algorithm>
#include <cstddef>

namespace driver {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Value of a digit in any base up to 36, or 36 for a character that is no digit.
unsigned DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    char lower = Lower(c);
    if (lower >= 'a' && lower <= 'z') {
        return static_cast<unsigned>(lower - 'a') + 10;
    }
    return 36;
}

// Decodes one UTF-8 character at the front of `text` into `rune`; returns its length, or 0
// when the front byte starts no well-formed sequence (overlong forms and surrogates
// included).
std::size_t DecodeRune(std::string_view text, char32_t& rune) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    if (first < 0x80) {
        rune = first;
        return 1;
    }
    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        rune = first & 0x1Fu;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        rune = first & 0x0Fu;
        if (first == 0xE0) {
            secondLow = 0xA0;
        } else if (first == 0xED) {
            secondHigh = 0x9F;
        }
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        rune = first & 0x07u;
        if (first == 0xF0) {
            secondLow = 0x90;
        } else if (first == 0xF4) {
            secondHigh = 0x8F;
        }
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < secondLow || byte(1) > secondHigh) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
        rune = (rune << 6) | (byte(i) & 0x3Fu);
    }
    return length;
}

// Characters outside ASCII that show nothing a reader could tell apart: C1 controls,
// spaces other than the plain one, line and paragraph separators, format characters,
// private use and noncharacters. Unassigned code points are not listed; they pass as
// they are.
bool PrintsVisibly(char32_t rune) {
    struct Range {
        char32_t First;
        char32_t Last;
    };
    static constexpr Range hidden[] = {
        {0x80, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
        {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},
        {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
        {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
    };
    if ((rune & 0xFFFE) == 0xFFFE) {
        return false;
    }
    const Range* after = std::upper_bound(std::begin(hidden), std::end(hidden), rune,
                                          [](char32_t r, const Range& range) { return r < range.First; });
    return after == std::begin(hidden) || rune > (after - 1)->Last;
}

void AppendHex(std::string& out, std::uint32_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out += hexDigits[(value >> shift) & 0xF];
    }
}

void AppendEscapedAscii(std::string& out, unsigned char c) {
    switch (c) {
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\v': out += "\\v"; return;
        default:
            out += "\\x";
            AppendHex(out, c, 2);
    }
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
        const char marker = text.size() >= 3 ? Lower(text[1]) : '\0';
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

std::string QuoteText(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        char32_t rune = 0;
        const std::size_t length = DecodeRune(text, rune);
        if (length == 0) {
            out += "\\x";
            AppendHex(out, static_cast<unsigned char>(text[0]), 2);
            text.remove_prefix(1);
            continue;
        }
        if (rune == '"' || rune == '\\') {
            out += '\\';
            out += static_cast<char>(rune);
        } else if (rune < 0x80) {
            if (rune < 0x20 || rune == 0x7F) {
                AppendEscapedAscii(out, static_cast<unsigned char>(rune));
            } else {
                out += static_cast<char>(rune);
            }
        } else if (PrintsVisibly(rune)) {
            out.append(text.substr(0, length));
        } else if (rune < 0x10000) {
            out += "\\u";
            AppendHex(out, rune, 4);
        } else {
            out += "\\U";
            AppendHex(out, rune, 8);
        }
        text.remove_prefix(length);
    }
    out += '"';
    return out;
}

void OptionSet::AddText(std::string name, std::string* target, std::string defaultValue, std::string usage) {
    Option option;
    option.Name = std::move(name);
    option.Usage = std::move(usage);
    if (!defaultValue.empty()) {
        option.ListedDefault = " (default " + QuoteText(defaultValue) + ")";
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
        case IntegerReading::Malformed:
            return "parse error";
        case IntegerReading::OutOfRange:
            return "value out of range";
        case IntegerReading::Read:
            break;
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
            return bad("bad flag syntax: " + std::string(arg));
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

        auto found = std::find_if(options_.begin(), options_.end(),
                                  [&](const Option& option) { return option.Name == name; });
        if (found == options_.end()) {
            if (name == "h" || name == "help") {
                return {ParseOutcome::Kind::Help, {}};
            }
            return bad("flag provided but not defined: -" + std::string(name));
        }
        if (!hasValue) {
            if (next == args.size()) {
                return bad("flag needs an argument: -" + std::string(name));
            }
            // The next argument is the value whatever it looks like, so "-wi -5" works.
            value = args[next++];
        }
        if (std::string reason = Assign(*found, value); !reason.empty()) {
            return bad("invalid value " + QuoteText(value) + " for flag -" + std::string(name) + ": " + reason);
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

    std::string text = "Usage of " + std::string(program) + ":\n";
    for (const Option* option : byName) {
        text += "  -" + option->Name + (option->Text != nullptr ? " string" : " int");
        text += "\n    \t" + option->Usage + option->ListedDefault + "\n";
    }
    return text;
}

}  // namespace driver
