// SPDX-License-Identifier: Apache-2.0
// RayColor's sky written once over a Math, the doubles' (calc/number.h) or the lanes'
// (simd/number-inl.h): for one ray in ray_color.cpp, for every lane in the lane engine.
//
// Included inside a namespace rather than at the top, as objects/sphere_rules-inl.h is:
// ray_color.cpp includes it in renderer::rules for the doubles, the lane engine once per
// instruction set in its own namespace. Hence no guard and no includes of its own; the
// includer has skyWhite and skyBlue (path_constants.h).

// The sky's colour for a ray whose unit direction has this Y: a vertical gradient from white
// straight down to blue straight up.
template <class Math>
[[gnu::always_inline]] inline typename Math::Vector SkyOf(typename Math::Number unitY) {
    const typename Math::Number t = Math::Of(0.5) * (unitY + Math::Of(1.0));
    return Math::Add(Math::MulScalar(Math::Of(skyWhite), Math::Of(1.0) - t), Math::MulScalar(Math::Of(skyBlue), t));
}
