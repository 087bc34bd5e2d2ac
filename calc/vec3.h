#pragma once

#include <cmath>
#include <string>

#include "calc/random.h"

namespace calc {

// A point, a direction or an RGB colour (X red, Y green, Z blue).
// Every operation takes its operands by value and rounds each step by itself, in the
// order written, so that results are the same on every compiler.
struct Vec3 {
    double X = 0;
    double Y = 0;
    double Z = 0;

    Vec3 Negate() const { return {-X, -Y, -Z}; }
    Vec3 Add(Vec3 other) const { return {X + other.X, Y + other.Y, Z + other.Z}; }
    Vec3 Sub(Vec3 other) const { return {X - other.X, Y - other.Y, Z - other.Z}; }
    Vec3 Mul(Vec3 other) const { return {X * other.X, Y * other.Y, Z * other.Z}; }
    Vec3 MulScalar(double t) const { return {X * t, Y * t, Z * t}; }
    // Three true divisions: a reciprocal multiplied in would round differently.
    Vec3 DivScalar(double t) const { return {X / t, Y / t, Z / t}; }
    double LengthSquared() const { return (X * X + Y * Y) + Z * Z; }
    double Length() const { return std::sqrt(LengthSquared()); }

    // A zero vector stays zero instead of turning into NaN; callers rely on that.
    Vec3 Normalize() const {
        double length = Length();
        if (length == 0) {
            return {};
        }
        return DivScalar(length);
    }

    bool NearZero() const {
        constexpr double s = 1e-8;
        return std::fabs(X) < s && std::fabs(Y) < s && std::fabs(Z) < s;
    }

    // "(%f, %f, %f)", for diagnostics.
    std::string String() const;

    // IEEE comparison per component: NaN is unequal to everything, +0 equals -0.
    bool operator==(const Vec3&) const = default;
};

inline double Dot(Vec3 a, Vec3 b) { return (a.X * b.X + a.Y * b.Y) + a.Z * b.Z; }

inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

// One draw mapped from [0, 1) to (0, 1].
inline double CurandUniformEquivalent() { return 1 - RandomDouble(); }

inline Vec3 RandomVec3() {
    // Separate statements fix the order of the three draws.
    double x = CurandUniformEquivalent();
    double y = CurandUniformEquivalent();
    double z = CurandUniformEquivalent();
    return {x, y, z};
}

// Rejection sampling; a component of exactly 1 always lands outside and is rejected.
inline Vec3 RandomInUnitSphere() {
    for (;;) {
        Vec3 p = RandomVec3().MulScalar(2).Sub(Vec3{1, 1, 1});
        if (p.LengthSquared() < 1) {
            return p;
        }
    }
}

inline Vec3 RandomUnitVector() { return RandomInUnitSphere().Normalize(); }

inline Vec3 RandomInUnitDisk() {
    for (;;) {
        double x = 2 * CurandUniformEquivalent() - 1;
        double y = 2 * CurandUniformEquivalent() - 1;
        Vec3 p{x, y, 0};
        if (p.LengthSquared() < 1) {
            return p;
        }
    }
}

}  // namespace calc
