// SPDX-License-Identifier: Apache-2.0
#include "calc/vec3.h"

#include <cmath>
#include <cstdio>

namespace calc {

namespace {

// printf's "%f" spells non-finite values inf/nan; diagnostics use +Inf, -Inf and NaN.
std::string FormatComponent(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    char text[400];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

}  // namespace

std::string Vec3::String() const {
    std::string text = "(";
    text.append(FormatComponent(X)).append(", ").append(FormatComponent(Y)).append(", ");
    text.append(FormatComponent(Z)).append(")");
    return text;
}

}  // namespace calc
