// SPDX-License-Identifier: Apache-2.0
#include "search/sphere_list.h"

#include <utility>

namespace search {

namespace {

// Takes over the caller's coordinate and radius arrays and derives the squared radii from them
// once, so that the in-order search need not square a radius for every ray.
common::LargeArray<double> Squares(const common::LargeArray<double>& values) {
    common::LargeArray<double> squares(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The same single rounding as Radius * Radius inside the sphere's own test.
        squares[i] = values[i] * values[i];
    }
    return squares;
}

}  // namespace

// RadiusSquared reads the member Radius, not the moved-from parameter, so Radius must stay
// declared before it in the class.
SphereList::SphereList(common::LargeArray<double> centerX, common::LargeArray<double> centerY,
                       common::LargeArray<double> centerZ, common::LargeArray<double> radius)
    : CenterX(std::move(centerX)), CenterY(std::move(centerY)), CenterZ(std::move(centerZ)), Radius(std::move(radius)),
      RadiusSquared(Squares(Radius)) {}

// Counts capacity rather than size, so room held beyond the last value is included.
std::size_t SphereList::Bytes() const {
    auto bytes = [](const common::LargeArray<double>& values) { return values.capacity() * sizeof(double); };
    return bytes(CenterX) + bytes(CenterY) + bytes(CenterZ) + bytes(Radius) + bytes(RadiusSquared);
}

}  // namespace search
