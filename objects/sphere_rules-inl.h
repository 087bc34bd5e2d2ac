// SPDX-License-Identifier: Apache-2.0
// A sphere's hit test written once over a Math, the doubles' (calc/number.h) or the lanes'
// (simd/number-inl.h): the quadratic of a ray and a sphere, its roots, the choice of root
// and the outward normal. Every search of spheres computes through these, which is what lets
// them all report the same bits.
//
// Included inside a namespace rather than at the top: objects/sphere.h includes it in
// objects::rules for the doubles, and each file compiled once per instruction set in its own
// namespace for the lanes, inside Highway's target region, where the lanes' operations may
// be inlined. Hence no guard and no includes of its own: the includer has the Math. Every
// rule is always inlined where it is used: otherwise the compiler kept RootOf of the portable
// lanes a call per sphere.

// The quadratic of a ray and a sphere, from the ray's origin relative to the centre, in
// half-b form: the factors 2 and 4 cancel, saving two roundings. The ray meets the sphere's
// surface unless the discriminant is negative (Misses); a tangent ray (exactly 0) still
// counts, and a NaN discriminant goes on to a NaN root, which the in-order list takes.
template <class Math>
struct SphereQuadratic {
    typename Math::Number HalfB;
    typename Math::Number Discriminant;

    typename Math::Truth Misses() const { return Discriminant < Math::Of(0.0); }
};

// `a` is the direction's squared length, the same for every sphere a ray is tested against.
template <class Math>
[[gnu::always_inline]] inline SphereQuadratic<Math> QuadraticOf(const typename Math::Vector& origin,
                                                                const typename Math::Vector& direction,
                                                                typename Math::Number a,
                                                                const typename Math::Vector& center,
                                                                typename Math::Number radiusSquared) {
    const typename Math::Vector originCenter = Math::Sub(origin, center);
    const typename Math::Number halfB = Math::Dot(originCenter, direction);
    const typename Math::Number c = Math::Dot(originCenter, originCenter) - radiusSquared;
    return {halfB, halfB * halfB - a * c};
}

// The root the hit test reports, of a quadratic that meets the sphere: the near root when it
// lies in [tMin, tMax], else the far one; Out where neither does. Both bounds are
// inclusive, and a NaN root is not out: the in-order list takes it.
//
// The far root, a division, is computed for every ray (every lane) whose line meets the
// sphere, although only a near root out of bounds needs it. Measured over whole renders on one
// thread (the 3-sphere, 477-sphere and default scenes, both binaries side by side), against
// dividing only where some lane needs it: the lane engine 1 to 2 % faster, the scalar engine
// through the hierarchy alike (its compiler made the question a conditional move, the same
// code); asking costs the lanes more than the division it spares.
template <class Math>
struct RootChoice {
    typename Math::Truth Out;
    typename Math::Number Root;
};

template <class Math>
[[gnu::always_inline]] inline RootChoice<Math> RootOf(const SphereQuadratic<Math>& quadratic, typename Math::Number a,
                                                      typename Math::Number tMin, typename Math::Number tMax) {
    const typename Math::Number sqrtDiscriminant = Math::Sqrt(quadratic.Discriminant);
    const typename Math::Number minusHalfB = Math::Neg(quadratic.HalfB);
    const typename Math::Number nearRoot = (minusHalfB - sqrtDiscriminant) / a;
    const typename Math::Truth nearOut = Math::Or(nearRoot<tMin, nearRoot> tMax);
    // Try the farther root
    const typename Math::Number farRoot = (minusHalfB + sqrtDiscriminant) / a;
    const typename Math::Truth farOut = Math::Or(farRoot<tMin, farRoot> tMax);
    return {Math::And(nearOut, farOut), Math::Select(nearOut, farRoot, nearRoot)};
}

// The outward normal at a hit point: divided by the signed radius, it turns inwards for a
// negative radius.
template <class Math>
[[gnu::always_inline]] inline typename Math::Vector OutwardNormalOf(const typename Math::Vector& hitPoint,
                                                                    const typename Math::Vector& center,
                                                                    typename Math::Number radius) {
    return Math::DivScalar(Math::Sub(hitPoint, center), radius);
}
