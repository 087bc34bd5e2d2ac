// SPDX-License-Identifier: Apache-2.0
// Doubles side by side in the lanes of a vector: the lane types, and a Vec3 per lane whose
// every operation rounds as calc::Vec3's does, in the same order, so that code written with
// them gives each lane the bits the scalar code gives. For files compiled once per
// instruction set (Highway's foreach_target), hence the guard that flips with each pass.
#if defined(SIMD_VEC3_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef SIMD_VEC3_LANES_INL_H_
#undef SIMD_VEC3_LANES_INL_H_
#else
#define SIMD_VEC3_LANES_INL_H_
#endif

#include <cstddef>
#include <cstdint>

#include <hwy/highway.h>
#include "calc/vec3.h"

HWY_BEFORE_NAMESPACE();
namespace simd {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DU = hn::RebindToUnsigned<D>;
using DI = hn::RebindToSigned<D>;
using V = hn::Vec<D>;
using VU = hn::Vec<DU>;
using VI = hn::Vec<DI>;
using M = hn::Mask<D>;

constexpr D d;
constexpr DU du;
constexpr DI di;

// The most lanes of any target; per-lane arrays are this long.
constexpr std::size_t maxLanes = 8;

HWY_INLINE V Splat(double x) { return hn::Set(d, x); }

HWY_INLINE M NoLanes() { return hn::FirstN(d, 0); }

// A Vec3 per lane. Each function is the Vec3 operation of the same name, lane by lane, with
// the same roundings in the same order.
struct Vec3Lanes {
    V X, Y, Z;
};

HWY_INLINE Vec3Lanes Splat3(calc::Vec3 v) { return {Splat(v.X), Splat(v.Y), Splat(v.Z)}; }
HWY_INLINE Vec3Lanes Add(const Vec3Lanes& a, const Vec3Lanes& b) {
    return {hn::Add(a.X, b.X), hn::Add(a.Y, b.Y), hn::Add(a.Z, b.Z)};
}
HWY_INLINE Vec3Lanes Sub(const Vec3Lanes& a, const Vec3Lanes& b) {
    return {hn::Sub(a.X, b.X), hn::Sub(a.Y, b.Y), hn::Sub(a.Z, b.Z)};
}
HWY_INLINE Vec3Lanes Mul(const Vec3Lanes& a, const Vec3Lanes& b) {
    return {hn::Mul(a.X, b.X), hn::Mul(a.Y, b.Y), hn::Mul(a.Z, b.Z)};
}
HWY_INLINE Vec3Lanes MulScalar(const Vec3Lanes& a, V t) { return {hn::Mul(a.X, t), hn::Mul(a.Y, t), hn::Mul(a.Z, t)}; }
HWY_INLINE Vec3Lanes DivScalar(const Vec3Lanes& a, V t) { return {hn::Div(a.X, t), hn::Div(a.Y, t), hn::Div(a.Z, t)}; }
// A sign flip, so that zeros change sign as in Vec3::Negate.
HWY_INLINE Vec3Lanes Negate(const Vec3Lanes& a) { return {hn::Neg(a.X), hn::Neg(a.Y), hn::Neg(a.Z)}; }
HWY_INLINE V Dot(const Vec3Lanes& a, const Vec3Lanes& b) {
    return hn::Add(hn::Add(hn::Mul(a.X, b.X), hn::Mul(a.Y, b.Y)), hn::Mul(a.Z, b.Z));
}
HWY_INLINE V LengthSquared(const Vec3Lanes& a) { return Dot(a, a); }
HWY_INLINE Vec3Lanes Select(M m, const Vec3Lanes& whenSet, const Vec3Lanes& otherwise) {
    return {hn::IfThenElse(m, whenSet.X, otherwise.X), hn::IfThenElse(m, whenSet.Y, otherwise.Y),
            hn::IfThenElse(m, whenSet.Z, otherwise.Z)};
}
// Normalize of `a` whose length, Sqrt(LengthSquared(a)), is at hand: divides in every lane,
// then puts the zero vector where the length is zero (a NaN length is not zero and divides),
// as Vec3::Normalize decides.
HWY_INLINE Vec3Lanes DivideByLength(const Vec3Lanes& a, V length) {
    const M zero = hn::Eq(length, hn::Zero(d));
    const Vec3Lanes divided = DivScalar(a, length);
    return {hn::IfThenZeroElse(zero, divided.X), hn::IfThenZeroElse(zero, divided.Y),
            hn::IfThenZeroElse(zero, divided.Z)};
}
HWY_INLINE Vec3Lanes Normalize(const Vec3Lanes& a) { return DivideByLength(a, hn::Sqrt(LengthSquared(a))); }
HWY_INLINE M NearZero(const Vec3Lanes& a) {
    const V s = Splat(calc::nearZeroBound);
    return hn::And(hn::And(hn::Lt(hn::Abs(a.X), s), hn::Lt(hn::Abs(a.Y), s)), hn::Lt(hn::Abs(a.Z), s));
}
// Bit k of the result is lane k of m.
HWY_INLINE unsigned LaneBits(M m) {
    uint8_t bits[8] = {0};
    hn::StoreMaskBits(d, m, bits);
    return bits[0];
}

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace simd
HWY_AFTER_NAMESPACE();

#endif
