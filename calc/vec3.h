// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "calc/random.h"

namespace calc {

// A vector whose every component is smaller than this in magnitude counts as zero
// (NearZero): a Lambertian scatter direction that short gives way to the normal.
inline constexpr double nearZeroBound = 1e-8;

// A point, a direction or an RGB colour (X red, Y green, Z blue).
// Every operation takes its operands by value and rounds each step by itself, in the
// order written, so that results are the same on every compiler.
// Mirrored in simd/vec3_lanes-inl.h (Vec3Lanes);
// the frames of tests/renderer/lane_engine_test.cpp hold the pair.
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

    // Every component below nearZeroBound in magnitude.
    bool NearZero() const {
        return std::fabs(X) < nearZeroBound && std::fabs(Y) < nearZeroBound && std::fabs(Z) < nearZeroBound;
    }

    // "(%f, %f, %f)", for diagnostics.
    std::string String() const;

    // IEEE comparison per component: NaN is unequal to everything, +0 equals -0.
    bool operator==(const Vec3&) const = default;
};

inline double Dot(Vec3 a, Vec3 b) { return (a.X * b.X + a.Y * b.Y) + a.Z * b.Z; }

inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X}; }

// One draw mapped from [0, 1) to (0, 1].
inline double CurandUniformEquivalent() { return 1 - RandomDouble(); }

inline Vec3 RandomVec3() {
    // Separate statements fix the order of the three draws.
    double x = CurandUniformEquivalent();
    double y = CurandUniformEquivalent();
    double z = CurandUniformEquivalent();
    return {x, y, z};
}

namespace detail {

// Either of two words, chosen by masking: the choice between two attempts of a rejection
// loop is close to a coin toss, and a mispredicted branch costs more than both attempts.
inline std::uint64_t Pick(bool first, std::uint64_t ifFirst, std::uint64_t otherwise) {
    std::uint64_t mask = 0 - static_cast<std::uint64_t>(first);
    return (ifFirst & mask) | (otherwise & ~mask);
}

inline double Pick(bool first, double ifFirst, double otherwise) {
    return std::bit_cast<double>(
        Pick(first, std::bit_cast<std::uint64_t>(ifFirst), std::bit_cast<std::uint64_t>(otherwise)));
}

inline Vec3 Pick(bool first, Vec3 ifFirst, Vec3 otherwise) {
    return {Pick(first, ifFirst.X, otherwise.X), Pick(first, ifFirst.Y, otherwise.Y),
            Pick(first, ifFirst.Z, otherwise.Z)};
}

// An attempt of RandomInUnitSphere from its three values of CurandUniformEquivalent.
inline Vec3 SphereAttempt(Vec3 r) { return r.MulScalar(2).Sub(Vec3{1, 1, 1}); }

// An attempt of RandomInUnitDisk from its two values of CurandUniformEquivalent.
inline Vec3 DiskAttempt(double x, double y) { return {2 * x - 1, 2 * y - 1, 0}; }

// Runs a rejection loop two attempts at a time on a copy of this thread's state: `attempt`
// takes its draws from the copy. The stream then moves past the draws of the attempts up
// to the first accepted one, exactly as one attempt after another would leave it.
template <typename Attempt>
inline Vec3 TwoAttemptsAtATime(ThreadStream& stream, Attempt attempt) {
    for (;;) {
        std::uint64_t state[4] = {stream.State[0], stream.State[1], stream.State[2], stream.State[3]};
        Vec3 first = attempt(state);
        const std::uint64_t afterFirst[4] = {state[0], state[1], state[2], state[3]};
        Vec3 second = attempt(state);
        bool firstInside = first.LengthSquared() < 1;
        bool secondInside = second.LengthSquared() < 1;
        for (int i = 0; i < 4; ++i) {
            stream.State[i] = Pick(firstInside, afterFirst[i], state[i]);
        }
        if (firstInside | secondInside) {
            return Pick(firstInside, first, second);
        }
    }
}

}  // namespace detail

// Rejection sampling; a component of exactly 1 always lands outside and is rejected.
// Mirrored in renderer/lane_maths-inl.h (InUnitSphere);
// the frames of tests/renderer/lane_engine_test.cpp hold the pair.
inline Vec3 RandomInUnitSphere() {
    detail::ThreadStream& stream = detail::threadStream;
    if (!stream.Ready && !detail::MakeReady(stream)) {
        // Scripted draws, one attempt at a time.
        for (;;) {
            Vec3 p = detail::SphereAttempt(RandomVec3());
            if (p.LengthSquared() < 1) {
                return p;
            }
        }
    }
    return detail::TwoAttemptsAtATime(stream, [](std::uint64_t(&state)[4]) {
        // Braces fix the order of the three draws.
        return detail::SphereAttempt(Vec3{1 - detail::Draw(state), 1 - detail::Draw(state), 1 - detail::Draw(state)});
    });
}

inline Vec3 RandomUnitVector() { return RandomInUnitSphere().Normalize(); }

// Mirrored in renderer/lane_maths-inl.h (InUnitDisk);
// the frames of tests/renderer/lane_engine_test.cpp hold the pair.
inline Vec3 RandomInUnitDisk() {
    detail::ThreadStream& stream = detail::threadStream;
    if (!stream.Ready && !detail::MakeReady(stream)) {
        for (;;) {
            double x = CurandUniformEquivalent();
            double y = CurandUniformEquivalent();
            Vec3 p = detail::DiskAttempt(x, y);
            if (p.LengthSquared() < 1) {
                return p;
            }
        }
    }
    return detail::TwoAttemptsAtATime(stream, [](std::uint64_t(&state)[4]) {
        double x = 1 - detail::Draw(state);
        double y = 1 - detail::Draw(state);
        return detail::DiskAttempt(x, y);
    });
}

}  // namespace calc
