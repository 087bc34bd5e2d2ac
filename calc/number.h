// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cmath>

#include "calc/vec3.h"

namespace calc {

// The vocabulary of the rules written once for one ray and for the lanes of a vector: the
// doubles' side. A rule takes its Math as a template parameter and reaches every operation
// through it, besides + - * / and the comparisons, which a Number has either way; the lanes'
// side (simd/number-inl.h) has the same names. Truth is what a comparison gives: a bool
// here, a mask of lanes there.
struct DoubleMath {
    using Number = double;
    using Truth = bool;
    using Vector = Vec3;

    static Number Of(double x) { return x; }
    static Vector Of(Vec3 v) { return v; }
    static Number Abs(Number x) { return std::fabs(x); }
    static Number Min(Number x, Number y) { return x < y ? x : y; }
    static Number Max(Number x, Number y) { return x > y ? x : y; }
    // A sign flip, as the lanes' Neg: zeros change sign.
    static Number Neg(Number x) { return -x; }
    static Number Sqrt(Number x) { return std::sqrt(x); }
    static Number Select(Truth condition, Number whenTrue, Number otherwise) {
        return condition ? whenTrue : otherwise;
    }

    static Truth And(Truth x, Truth y) { return x && y; }
    static Truth Or(Truth x, Truth y) { return x || y; }

    static Vector Add(Vector a, Vector b) { return a.Add(b); }
    static Vector Sub(Vector a, Vector b) { return a.Sub(b); }
    static Vector MulScalar(Vector a, Number t) { return a.MulScalar(t); }
    static Vector DivScalar(Vector a, Number t) { return a.DivScalar(t); }
    static Vector Negate(Vector a) { return a.Negate(); }
    static Number Dot(Vector a, Vector b) { return calc::Dot(a, b); }
    // Component by component: a choice of whole vectors compiles to a choice of addresses,
    // which sends both through memory.
    static Vector Select(Truth condition, Vector whenTrue, Vector otherwise) {
        return {Select(condition, whenTrue.X, otherwise.X), Select(condition, whenTrue.Y, otherwise.Y),
                Select(condition, whenTrue.Z, otherwise.Z)};
    }
};

}  // namespace calc
