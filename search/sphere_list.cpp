// SPDX-License-Identifier: Apache-2.0
#include "search/sphere_list.h"

#include <utility>

#include "objects/sphere.h"

namespace search {

namespace {

common::LargeArray<double> Squares(const common::LargeArray<double>& values) {
    common::LargeArray<double> squares(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The same single rounding as Radius * Radius inside the sphere's own test.
        squares[i] = values[i] * values[i];
    }
    return squares;
}

}  // namespace

SphereList::SphereList(common::LargeArray<double> centerX, common::LargeArray<double> centerY,
                       common::LargeArray<double> centerZ, common::LargeArray<double> radius)
    : CenterX(std::move(centerX)), CenterY(std::move(centerY)), CenterZ(std::move(centerZ)),
      Radius(std::move(radius)), RadiusSquared(Squares(Radius)) {}

bool SphereList::InOrder(const emitters::Ray& ray, double tMin, double tMax, double& root,
                         std::int64_t& index) const {
    double best = tMax;
    std::int64_t bestIndex = -1;
    for (std::size_t i = 0; i < CenterX.size(); ++i) {
        double candidate;
        if (objects::SphereRoot(ray, {CenterX[i], CenterY[i], CenterZ[i]}, RadiusSquared[i], tMin, best, candidate)) {
            best = candidate;
            bestIndex = static_cast<std::int64_t>(i);
        }
    }
    if (bestIndex < 0) {
        return false;
    }
    root = best;
    index = bestIndex;
    return true;
}

std::size_t SphereList::Bytes() const {
    auto bytes = [](const common::LargeArray<double>& values) { return values.capacity() * sizeof(double); };
    return bytes(CenterX) + bytes(CenterY) + bytes(CenterZ) + bytes(Radius) + bytes(RadiusSquared);
}

}  // namespace search
