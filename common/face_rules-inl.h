// SPDX-License-Identifier: Apache-2.0
// The side of a surface a ray meets, written once over a Math, the doubles' (calc/number.h)
// or the lanes' (simd/number-inl.h): HitRecord::SetFaceNormal for one ray, the lane engine's
// record for every lane.
//
// Included inside a namespace rather than at the top, as objects/sphere_rules-inl.h is:
// common/hitrecord.h includes it in common::rules for the doubles, the lane engine once per
// instruction set in its own namespace. Hence no guard and no includes of its own.

// The normal turned to face against the ray, and whether the ray meets the outer side: a ray
// along the outward normal, or exactly perpendicular to it, meets the inner side.
template <class Math>
struct Face {
    typename Math::Vector Normal;
    typename Math::Truth FrontFace;
};

template <class Math>
[[gnu::always_inline]] inline Face<Math> FaceOf(const typename Math::Vector& direction,
                                                const typename Math::Vector& outwardNormal) {
    const typename Math::Truth frontFace = Math::Dot(direction, outwardNormal) < Math::Of(0.0);
    return {Math::Select(frontFace, outwardNormal, Math::Negate(outwardNormal)), frontFace};
}
