// SPDX-License-Identifier: Apache-2.0
#include "driver/duration.h"

namespace driver {

namespace {

// `whole` followed by the `digits` decimals of `fraction`, trailing zeros dropped along
// with a point that has nothing after it.
std::string Decimal(std::uint64_t whole, std::uint64_t fraction, int digits) {
    std::string text = std::to_string(whole);
    if (fraction == 0) {
        return text;
    }
    std::string decimals(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        decimals[static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    decimals.erase(decimals.find_last_not_of('0') + 1);
    return text + "." + decimals;
}

}  // namespace

std::string DurationText(std::int64_t nanoseconds) {
    if (nanoseconds == 0) {
        return "0s";
    }
    // The magnitude in unsigned arithmetic, so that the most negative value has one too.
    std::uint64_t n = static_cast<std::uint64_t>(nanoseconds);
    std::string sign;
    if (nanoseconds < 0) {
        n = 0 - n;
        sign = "-";
    }
    constexpr std::uint64_t microsecond = 1000;
    constexpr std::uint64_t millisecond = 1000 * microsecond;
    constexpr std::uint64_t second = 1000 * millisecond;
    if (n < microsecond) {
        return sign + std::to_string(n) + "ns";
    }
    if (n < millisecond) {
        return sign + Decimal(n / microsecond, n % microsecond, 3) + "\u00b5s";
    }
    if (n < second) {
        return sign + Decimal(n / millisecond, n % millisecond, 6) + "ms";
    }
    std::uint64_t wholeSeconds = n / second;
    std::string text = Decimal(wholeSeconds % 60, n % second, 9) + "s";
    std::uint64_t minutes = wholeSeconds / 60;
    if (minutes > 0) {
        std::uint64_t hours = minutes / 60;
        text = std::to_string(minutes % 60) + "m" + text;
        if (hours > 0) {
            text = std::to_string(hours) + "h" + text;
        }
    }
    return sign + text;
}

}  // namespace driver
