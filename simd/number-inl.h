// SPDX-License-Identifier: Apache-2.0
// The vocabulary of the rules written once for one ray and for the lanes of a vector: the
// lanes' side, with the names of the doubles' side (calc/number.h), each operation Highway's
// own lane by lane, which rounds as the doubles' does. For files compiled once per
// instruction set (Highway's foreach_target), hence the guard that flips with each pass.
#if defined(SIMD_NUMBER_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef SIMD_NUMBER_INL_H_
#undef SIMD_NUMBER_INL_H_
#else
#define SIMD_NUMBER_INL_H_
#endif

#include <hwy/highway.h>
#include "simd/vec3_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace simd {
namespace HWY_NAMESPACE {
namespace {

struct LaneMath {
    using Number = V;
    using Truth = M;
    using Vector = Vec3Lanes;

    static HWY_INLINE Number Of(double x) { return Splat(x); }
    static HWY_INLINE Vector Of(calc::Vec3 v) { return Splat3(v); }
    static HWY_INLINE Number Abs(Number x) { return hn::Abs(x); }
    static HWY_INLINE Number Min(Number x, Number y) { return hn::Min(x, y); }
    static HWY_INLINE Number Max(Number x, Number y) { return hn::Max(x, y); }
    static HWY_INLINE Number Neg(Number x) { return hn::Neg(x); }
    static HWY_INLINE Number Sqrt(Number x) { return hn::Sqrt(x); }
    static HWY_INLINE Number Select(Truth condition, Number whenTrue, Number otherwise) {
        return hn::IfThenElse(condition, whenTrue, otherwise);
    }

    static HWY_INLINE Truth And(Truth x, Truth y) { return hn::And(x, y); }
    static HWY_INLINE Truth Or(Truth x, Truth y) { return hn::Or(x, y); }

    static HWY_INLINE Vector Add(const Vector& a, const Vector& b) { return simd::HWY_NAMESPACE::Add(a, b); }
    static HWY_INLINE Vector Sub(const Vector& a, const Vector& b) { return simd::HWY_NAMESPACE::Sub(a, b); }
    static HWY_INLINE Vector MulScalar(const Vector& a, Number t) { return simd::HWY_NAMESPACE::MulScalar(a, t); }
    static HWY_INLINE Vector DivScalar(const Vector& a, Number t) { return simd::HWY_NAMESPACE::DivScalar(a, t); }
    static HWY_INLINE Vector Negate(const Vector& a) { return simd::HWY_NAMESPACE::Negate(a); }
    static HWY_INLINE Number Dot(const Vector& a, const Vector& b) { return simd::HWY_NAMESPACE::Dot(a, b); }
    static HWY_INLINE Vector Select(Truth condition, const Vector& whenTrue, const Vector& otherwise) {
        return simd::HWY_NAMESPACE::Select(condition, whenTrue, otherwise);
    }
};

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace simd
HWY_AFTER_NAMESPACE();

#endif
