// SPDX-License-Identifier: Apache-2.0
// Reflect written once over a Math, the doubles' (calc/number.h) or the lanes'
// (simd/number-inl.h): material::Reflect for one ray, the lane engine's scatters for every
// lane.
//
// Included inside a namespace rather than at the top, as objects/sphere_rules-inl.h is:
// material.cpp includes it in material::rules for the doubles, the lane engine once per
// instruction set in its own namespace. Hence no guard and no includes of its own.

// v mirrored about the plane whose normal is n; neither is normalised here.
template <class Math>
[[gnu::always_inline]] inline typename Math::Vector ReflectOf(const typename Math::Vector& v,
                                                              const typename Math::Vector& n) {
    return Math::Sub(v, Math::MulScalar(n, Math::Of(2.0) * Math::Dot(v, n)));
}
