// SPDX-License-Identifier: Apache-2.0
// The rules every walk of the hierarchy keeps, written once over a Math, the doubles'
// (calc/number.h) for one ray or the lanes' (simd/number-inl.h) for the rays of all lanes.
//
// Included inside a namespace rather than at the top, as objects/sphere_rules-inl.h is:
// hierarchy_layout.h includes it in search::rules for the doubles, lane_rules-inl.h once per
// instruction set for the lanes. Hence no guard and no includes of its own; the includer has
// the layout's constants.

// Whether the boxes may be searched for a ray: no huge coordinate, no tiny direction
// component, and bounds that are numbers; the sum of magnitudes fails for NaN and infinities
// as well. Other rays are rare; they search the whole list in order.
template <class Math, class Number = typename Math::Number>
[[gnu::always_inline]] inline typename Math::Truth TakesRay(Number originX, Number originY, Number originZ,
                                                            Number directionX, Number directionY, Number directionZ,
                                                            Number tMin, Number tMax) {
    const Number magnitude = (Math::Abs(originX) + Math::Abs(originY) + Math::Abs(originZ)) +
                             (Math::Abs(directionX) + Math::Abs(directionY) + Math::Abs(directionZ));
    const Number smallest = Math::Min(Math::Min(Math::Abs(directionX), Math::Abs(directionY)), Math::Abs(directionZ));
    return Math::And(Math::And(magnitude <= Math::Of(largestCoordinate), smallest >= Math::Of(smallestComponent)),
                     Math::And(tMin == tMin, tMax == tMax));
}

// The padding of every box for a ray from this origin (see relativePadding).
template <class Math, class Number = typename Math::Number>
[[gnu::always_inline]] inline Number BoxPadding(Number originX, Number originY, Number originZ, double extent) {
    const Number largest = Math::Max(Math::Max(Math::Abs(originX), Math::Abs(originY)), Math::Abs(originZ));
    return (largest + Math::Of(extent)) * Math::Of(relativePadding) + Math::Of(absolutePadding);
}

// The tie rule, which makes the order of the walk's visits irrelevant: for a ray that meets
// sphere i, the in-order list reports the smallest of its two computed roots that is at least
// tMin, and accepts it when it is at most the upper bound, which shrinks to each accepted
// root. So, as long as no root is NaN, the list's answer is the sphere with the smallest such
// root, a tie going to the later sphere. A root within the bounds replaces the nearest so far
// when it is smaller, or equal and its sphere later in the list (`later`). Equal roots
// include +0 and -0: the later sphere's own zero is kept.
template <class Math, class Number = typename Math::Number>
[[gnu::always_inline]] inline typename Math::Truth Beats(Number root, Number best, typename Math::Truth later) {
    return Math::Or(root < best, Math::And(root == best, later));
}
