// SPDX-License-Identifier: Apache-2.0
// The side of a surface a ray meets, written once over a Math, the doubles' (calc/number.h)
// or the lanes' (simd/number-inl.h): HitRecord::SetFaceNormal for one ray, the lane engine's
// record for every lane.
//
// Included inside a namespace rather than at the top, as objects/sphere_rules-inl.h is:
// common/hitrecord.h includes it in common::rules for the doubles, the lane engine once per
// instruction set in its own namespace. Hence no guard and no includes of its own.

// Whether the ray meets the outer side of the surface: a ray along the outward normal, or
// exactly perpendicular to it, meets the inner side.
template <class Math>
[[gnu::always_inline]] inline typename Math::Truth FrontFaceOf(const typename Math::Vector& direction,
                                                               const typename Math::Vector& outwardNormal) {
    return Math::Dot(direction, outwardNormal) < Math::Of(0.0);
}

// The normal turned to face against the ray.
template <class Math>
[[gnu::always_inline]] inline typename Math::Vector FacingNormalOf(typename Math::Truth frontFace,
                                                                   const typename Math::Vector& outwardNormal) {
    return Math::Select(frontFace, outwardNormal, Math::Negate(outwardNormal));
}
