// SPDX-License-Identifier: Apache-2.0
#include "objects/sphere_set.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#if defined(__AVX__)
#include <immintrin.h>
#endif

// The lane helpers below return 32-byte vectors by value. Without AVX the compilers warn
// that this calling convention differs from AVX builds; the helpers never leave this file,
// so no call crosses that difference.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace objects {

namespace {

// Four doubles handled as one value. Each arithmetic operator is the IEEE operation of each
// lane, rounded by itself, so a lane computes exactly what the scalar code computes.
typedef double Lanes __attribute__((vector_size(32)));
typedef std::int64_t LaneMask __attribute__((vector_size(32)));

constexpr double infinity = std::numeric_limits<double>::infinity();

// Rays and spheres whose coordinates stay within this magnitude cannot overflow anywhere in
// the root computation (squares of sums stay below 2^810), so no root is NaN or infinite.
constexpr double largestCoordinate = 0x1p200;
// The smallest squared direction length handled here; it keeps roots below 2^810 as well.
constexpr double smallestLengthSquared = 0x1p-400;
// A computed root may lie off the exact sphere: for grazing rays the discriminant keeps
// only half its digits, which puts the point up to about 1e-7 * (|origin| + |centre| +
// |radius|) away. Boxes are widened by over a hundred times that, plus a floor for the
// absolute error of values near underflow. The cost is nil: a few 1e-4 on a scene of
// size 20, against spheres of radius 0.2.
constexpr double relativePadding = 0x1p-16;
constexpr double absolutePadding = 0x1p-300;

// Scenes this small are searched fastest by testing every sphere.
constexpr std::size_t directOnlyCount = 8;
// A sphere this many times larger than the median is tested directly: its box would
// swallow those of its neighbours.
constexpr double largeRadiusFactor = 4;

// The traversal stack: a node pushes at most four entries and pops one, and the hierarchy's
// depth is the base-4 logarithm of its leaf count, at most 15 for int32 indices.
constexpr int stackSize = 64;
// Spheres per leaf: eight, two blocks, save a level of the hierarchy over four, which costs
// more than testing a second block.
constexpr std::size_t leafSize = 2 * 4;

Lanes Splat(double x) { return Lanes{x, x, x, x}; }

Lanes Load(const double* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

int Bits(const LaneMask& m) {
#if defined(__AVX__)
    return _mm256_movemask_pd(std::bit_cast<__m256d>(m));
#else
    return static_cast<int>(m[0] != 0) | static_cast<int>(m[1] != 0) << 1 | static_cast<int>(m[2] != 0) << 2 |
           static_cast<int>(m[3] != 0) << 3;
#endif
}

Lanes Sqrt(const Lanes& x) {
#if defined(__AVX__)
    return _mm256_sqrt_pd(x);
#else
    return Lanes{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

Lanes Select(const LaneMask& m, const Lanes& whenSet, const Lanes& otherwise) {
    return std::bit_cast<Lanes>((std::bit_cast<LaneMask>(whenSet) & m) | (std::bit_cast<LaneMask>(otherwise) & ~m));
}

// The larger of x and `kept` per lane, and `kept` where x is NaN.
Lanes MaxOrKept(const Lanes& x, const Lanes& kept) {
#if defined(__AVX__)
    return _mm256_max_pd(x, kept);
#else
    return Select(x > kept, x, kept);
#endif
}

// The smaller of x and `kept` per lane, and `kept` where x is NaN.
Lanes MinOrKept(const Lanes& x, const Lanes& kept) {
#if defined(__AVX__)
    return _mm256_min_pd(x, kept);
#else
    return Select(x < kept, x, kept);
#endif
}

double MaxAbs(calc::Vec3 v) { return std::max({std::fabs(v.X), std::fabs(v.Y), std::fabs(v.Z)}); }

// One ray spread over the lanes, as the sphere test needs it.
struct RayLanes {
    Lanes OriginX, OriginY, OriginZ;
    Lanes DirectionX, DirectionY, DirectionZ;
    Lanes A;
    Lanes TMin;
};

// The roots of four spheres, each lane by the operations of Sphere::Root in the same order:
// per lane the smallest computed root at least tMin (the near root, else the far one).
// Lanes with a root within [tMin, bound] are set in `accepted`.
[[gnu::always_inline]] inline Lanes Roots(const SphereSet::Block& block, const RayLanes& ray, double bound,
                                          LaneMask& accepted) {
    Lanes ocX = ray.OriginX - Load(block.CenterX);
    Lanes ocY = ray.OriginY - Load(block.CenterY);
    Lanes ocZ = ray.OriginZ - Load(block.CenterZ);
    Lanes halfB = (ocX * ray.DirectionX + ocY * ray.DirectionY) + ocZ * ray.DirectionZ;
    Lanes c = ((ocX * ocX + ocY * ocY) + ocZ * ocZ) - Load(block.RadiusSquared);
    Lanes discriminant = halfB * halfB - ray.A * c;
    Lanes sqrtDiscriminant = Sqrt(discriminant);
    Lanes nearRoot = (-halfB - sqrtDiscriminant) / ray.A;
    Lanes farRoot = (-halfB + sqrtDiscriminant) / ray.A;
    // A near root above the bound needs no look at the far one: with A > 0 it is larger.
    // A negative discriminant makes both roots NaN, which no bound accepts.
    Lanes root = Select(nearRoot >= ray.TMin, nearRoot, farRoot);
    accepted = (root >= ray.TMin) & (root <= Splat(bound));
    return root;
}

// Keeps the nearest accepted root of a block; on a tie the later sphere wins, as in the
// in-order list. Lanes hold their spheres in list order, so among equal roots in a block
// the highest lane wins.
[[gnu::always_inline]] inline void KeepNearest(const SphereSet::Block& block, const Lanes& root, const LaneMask& accepted,
                                               double& best, std::int32_t& bestIndex) {
    Lanes candidates = Select(accepted, root, Splat(infinity));
    double nearest = std::min(std::min(candidates[0], candidates[1]), std::min(candidates[2], candidates[3]));
    int ties = Bits(accepted & (candidates == Splat(nearest)));
    int lane = 31 - std::countl_zero(static_cast<unsigned>(ties | 1));
    // The winner's own root, not `nearest`: of +0 and -0 the minimum may carry either sign.
    double winner = root[lane];
    std::int32_t index = block.Index[lane];
    bool take = (ties != 0) & ((winner < best) | ((winner == best) & (index > bestIndex)));
    if (take) {
        best = winner;
        bestIndex = index;
    }
}

struct Item {
    std::int32_t Index;
    calc::Vec3 Center;
    double Radius;
    calc::Vec3 Min;
    calc::Vec3 Max;
};

// Up to four spheres, in the order given.
SphereSet::Block PackBlock(std::span<const Item> items, const std::vector<Sphere>& spheres) {
    SphereSet::Block block;
    for (int lane = 0; lane < 4; ++lane) {
        block.CenterX[lane] = 0;
        block.CenterY[lane] = 0;
        block.CenterZ[lane] = 0;
        block.RadiusSquared[lane] = -infinity;
        block.Index[lane] = -1;
    }
    for (std::size_t lane = 0; lane < items.size(); ++lane) {
        const Sphere& sphere = spheres[static_cast<std::size_t>(items[lane].Index)];
        block.CenterX[lane] = sphere.Center.X;
        block.CenterY[lane] = sphere.Center.Y;
        block.CenterZ[lane] = sphere.Center.Z;
        // The same single rounding as Radius * Radius inside Sphere::Hit.
        block.RadiusSquared[lane] = sphere.Radius * sphere.Radius;
        block.Index[lane] = items[lane].Index;
    }
    return block;
}

// The spheres of a leaf in list order, four to a block.
SphereSet::Leaf PackLeaf(std::span<Item> items, const std::vector<Sphere>& spheres) {
    std::sort(items.begin(), items.end(), [](const Item& x, const Item& y) { return x.Index < y.Index; });
    SphereSet::Leaf leaf;
    leaf.BlockCount = static_cast<int>((items.size() + 3) / 4);
    for (int b = 0; b < leaf.BlockCount; ++b) {
        std::size_t first = 4 * static_cast<std::size_t>(b);
        leaf.Blocks[b] = PackBlock(items.subspan(first, std::min<std::size_t>(4, items.size() - first)), spheres);
    }
    return leaf;
}

// Splits items into two parts along the longest extent of their centres, the first part a
// whole number of full leaves, so the hierarchy stays balanced and its leaves full.
struct Halves {
    std::span<Item> Low;
    std::span<Item> High;
    int Axis;
};

Halves Halve(std::span<Item> items) {
    calc::Vec3 low{infinity, infinity, infinity};
    calc::Vec3 high{-infinity, -infinity, -infinity};
    for (const Item& item : items) {
        low = {std::min(low.X, item.Center.X), std::min(low.Y, item.Center.Y), std::min(low.Z, item.Center.Z)};
        high = {std::max(high.X, item.Center.X), std::max(high.Y, item.Center.Y), std::max(high.Z, item.Center.Z)};
    }
    calc::Vec3 extent = high.Sub(low);
    int axis = extent.X >= extent.Y && extent.X >= extent.Z ? 0 : (extent.Y >= extent.Z ? 1 : 2);
    auto coordinate = [axis](const Item& item) {
        return axis == 0 ? item.Center.X : (axis == 1 ? item.Center.Y : item.Center.Z);
    };
    std::size_t leaves = (items.size() + leafSize - 1) / leafSize;
    std::size_t middle = leaves / 2 * leafSize;
    std::nth_element(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(middle), items.end(),
                     [&](const Item& x, const Item& y) {
                         double cx = coordinate(x);
                         double cy = coordinate(y);
                         return cx < cy || (cx == cy && x.Index < y.Index);
                     });
    return {items.first(middle), items.subspan(middle), axis};
}

// Searches the hierarchy, nearest boxes first, for a root nearer than `best`. `extent` is
// the largest |centre component| + |radius| of its spheres.
void Traverse(const std::vector<SphereSet::Node>& nodes, const std::vector<SphereSet::Leaf>& leaves, double extent,
              const emitters::Ray& ray, const RayLanes& lanes, double& best, std::int32_t& bestIndex) {
    // Boxes are widened by the padding: the origin moves that far towards the face the ray
    // enters by and away from the face it leaves by.
    const double padding = (MaxAbs(ray.Origin) + extent) * relativePadding + absolutePadding;
    const double o[3] = {ray.Origin.X, ray.Origin.Y, ray.Origin.Z};
    const double d[3] = {ray.Direction.X, ray.Direction.Y, ray.Direction.Z};
    Lanes inverse[3];
    Lanes entryOrigin[3];
    Lanes exitOrigin[3];
    int entryRow[3];
    int exitRow[3];
    int octant = 0;
    for (int axis = 0; axis < 3; ++axis) {
        double reciprocal = 1 / d[axis];
        int negative = std::signbit(reciprocal) ? 1 : 0;
        double towardsEntry = std::copysign(padding, reciprocal);
        octant |= negative << axis;
        inverse[axis] = Splat(reciprocal);
        entryRow[axis] = axis + 3 * negative;
        exitRow[axis] = axis + 3 - 3 * negative;
        entryOrigin[axis] = Splat(o[axis] + towardsEntry);
        exitOrigin[axis] = Splat(o[axis] - towardsEntry);
    }

    struct Pending {
        std::int32_t Child;
        double Entry;
    };
    // Pushes are written before the stack pointer decides whether they count, so the stack
    // keeps room for four beyond its deepest use.
    Pending stack[stackSize + 4];
    int top = 0;
    stack[top++] = {0, lanes.TMin[0]};
    while (top > 0) {
        const Pending pending = stack[--top];
        // Pruned only when strictly beyond the nearest root so far: a tie may still win.
        if (pending.Entry > best) {
            continue;
        }
        if (pending.Child < 0) {
            const SphereSet::Leaf& leaf = leaves[static_cast<std::size_t>(~pending.Child)];
            for (int b = 0; b < leaf.BlockCount; ++b) {
                LaneMask accepted;
                Lanes root = Roots(leaf.Blocks[b], lanes, best, accepted);
                KeepNearest(leaf.Blocks[b], root, accepted, best, bestIndex);
            }
            continue;
        }
        const SphereSet::Node& node = nodes[static_cast<std::size_t>(pending.Child)];
        // Slab test of the four boxes. A NaN slab (the ray runs exactly in a widened face's
        // plane, 0 times infinity) is ignored, which keeps the test inclusive.
        Lanes entry = lanes.TMin;
        Lanes exit = Splat(best);
        for (int axis = 0; axis < 3; ++axis) {
            Lanes enters = (Load(node.Bounds[entryRow[axis]]) - entryOrigin[axis]) * inverse[axis];
            Lanes leaves = (Load(node.Bounds[exitRow[axis]]) - exitOrigin[axis]) * inverse[axis];
            entry = MaxOrKept(enters, entry);
            exit = MinOrKept(leaves, exit);
        }
        int entered = Bits(entry <= exit);
        // Every lane is written in order from farthest to nearest, and counts only when its
        // box was entered: no branch on which boxes those are.
        unsigned order = node.FarToNear[octant];
        for (int k = 0; k < 4; ++k) {
            int lane = static_cast<int>(order & 3);
            order >>= 2;
            stack[top] = {node.Child[lane], entry[lane]};
            top += (entered >> lane) & 1;
        }
    }
}

}  // namespace

SphereSet::SphereSet(std::vector<std::shared_ptr<const Sphere>> spheres)
    : inOrder_(std::vector<std::shared_ptr<const canvas::Intersectable>>(spheres.begin(), spheres.end())) {
    spheres_.reserve(spheres.size());
    for (const auto& sphere : spheres) {
        spheres_.push_back(*sphere);
    }
    Build(spheres);
}

void SphereSet::Build(const std::vector<std::shared_ptr<const Sphere>>& spheres) {
    std::vector<Item> direct;
    std::vector<Item> boxed;

    // NaN radii stay out of the median, which must be sorted for.
    std::vector<double> radii;
    for (const auto& sphere : spheres) {
        if (!std::isnan(sphere->Radius)) {
            radii.push_back(std::fabs(sphere->Radius));
        }
    }
    double medianRadius = 0;
    if (!radii.empty()) {
        auto middle = radii.begin() + static_cast<std::ptrdiff_t>(radii.size() / 2);
        std::nth_element(radii.begin(), middle, radii.end());
        medianRadius = *middle;
    }

    for (std::size_t i = 0; i < spheres.size(); ++i) {
        const Sphere& sphere = *spheres[i];
        double radius = std::fabs(sphere.Radius);
        calc::Vec3 reach{radius, radius, radius};
        Item item{static_cast<std::int32_t>(i), sphere.Center, radius, sphere.Center.Sub(reach), sphere.Center.Add(reach)};
        bool bounded = MaxAbs(sphere.Center) + radius <= largestCoordinate;
        bool large = radius > largeRadiusFactor * medianRadius;
        if (spheres.size() <= directOnlyCount || !bounded || large) {
            direct.push_back(item);
        } else {
            boxed.push_back(item);
        }
    }
    for (const Item& item : boxed) {
        extent_ = std::max(extent_, MaxAbs(item.Center) + item.Radius);
    }
    for (const Item& item : direct) {
        direct_.push_back(item.Index);
    }
    if (boxed.empty()) {
        return;
    }

    // Each node splits its spheres in two and each half in two again, so it has up to four
    // children; a part of at most leafSize spheres becomes a leaf.
    auto buildNode = [&](auto& self, std::span<Item> items) -> std::int32_t {
        auto id = static_cast<std::int32_t>(nodes_.size());
        nodes_.emplace_back();
        struct Part {
            std::span<Item> Items;
            // The half it lies in, and its side within that half (0 low, 1 high).
            int Half;
            int Side;
        };
        Part parts[4];
        int partCount = 0;
        int halfAxis[2] = {0, 0};
        auto quarter = [&](std::span<Item> half, int which) {
            if (half.size() <= leafSize) {
                parts[partCount++] = {half, which, 0};
                return;
            }
            Halves halves = Halve(half);
            halfAxis[which] = halves.Axis;
            parts[partCount++] = {halves.Low, which, 0};
            parts[partCount++] = {halves.High, which, 1};
        };
        int axis = 0;
        if (items.size() <= leafSize) {
            parts[partCount++] = {items, 0, 0};
        } else {
            Halves halves = Halve(items);
            axis = halves.Axis;
            quarter(halves.Low, 0);
            quarter(halves.High, 1);
        }

        Node node;
        for (int lane = 0; lane < 4; ++lane) {
            for (int row = 0; row < 3; ++row) {
                node.Bounds[row][lane] = infinity;
                node.Bounds[row + 3][lane] = -infinity;
            }
            node.Child[lane] = 0;
        }
        for (int lane = 0; lane < partCount; ++lane) {
            calc::Vec3 low{infinity, infinity, infinity};
            calc::Vec3 high{-infinity, -infinity, -infinity};
            for (const Item& item : parts[lane].Items) {
                low = {std::min(low.X, item.Min.X), std::min(low.Y, item.Min.Y), std::min(low.Z, item.Min.Z)};
                high = {std::max(high.X, item.Max.X), std::max(high.Y, item.Max.Y), std::max(high.Z, item.Max.Z)};
            }
            node.Bounds[0][lane] = low.X;
            node.Bounds[1][lane] = low.Y;
            node.Bounds[2][lane] = low.Z;
            node.Bounds[3][lane] = high.X;
            node.Bounds[4][lane] = high.Y;
            node.Bounds[5][lane] = high.Z;
            if (parts[lane].Items.size() <= leafSize) {
                node.Child[lane] = ~static_cast<std::int32_t>(leaves_.size());
                leaves_.push_back(PackLeaf(parts[lane].Items, spheres_));
            } else {
                node.Child[lane] = self(self, parts[lane].Items);
            }
        }
        // The visiting order per octant: the half on the side the ray comes from first, and
        // within each half likewise. Lanes past the children fill the order but are never
        // entered, as their boxes are empty.
        for (int octant = 0; octant < 8; ++octant) {
            auto nearness = [&](int lane) {
                if (lane >= partCount) {
                    return 4;
                }
                int half = (octant >> axis & 1) != 0 ? 1 - parts[lane].Half : parts[lane].Half;
                int side = (octant >> halfAxis[parts[lane].Half] & 1) != 0 ? 1 - parts[lane].Side : parts[lane].Side;
                return 2 * half + side;
            };
            int lanes[4] = {0, 1, 2, 3};
            std::stable_sort(lanes, lanes + 4, [&](int x, int y) { return nearness(x) > nearness(y); });
            node.FarToNear[octant] = static_cast<std::uint8_t>(lanes[0] | lanes[1] << 2 | lanes[2] << 4 | lanes[3] << 6);
        }
        nodes_[static_cast<std::size_t>(id)] = node;
        return id;
    };
    buildNode(buildNode, std::span<Item>(boxed));
}

bool SphereSet::Hit(const emitters::Ray& ray, double tMin, double tMax, common::HitRecord& record) const {
    const bool boxed = !nodes_.empty();
    const calc::Vec3 origin = ray.Origin;
    const calc::Vec3 direction = ray.Direction;
    const double a = direction.LengthSquared();
    if (boxed) {
        // A sum of magnitudes, which NaN and infinities fail as well.
        double magnitude = (std::fabs(origin.X) + std::fabs(origin.Y) + std::fabs(origin.Z)) +
                           (std::fabs(direction.X) + std::fabs(direction.Y) + std::fabs(direction.Z));
        bool conditioned =
            (magnitude <= largestCoordinate) & (a >= smallestLengthSquared) & (tMin == tMin) & (tMax == tMax);
        if (!conditioned) {
            return inOrder_.Hit(ray, tMin, tMax, record);
        }
    }

    // The direct spheres in list order, with the bound shrinking as in the list; without a
    // hierarchy this alone is the list's answer, whatever the ray. Only the winner's record
    // is filled, once, at the end.
    double best = tMax;
    std::int32_t bestIndex = -1;
    bool unordered = false;
    for (std::int32_t index : direct_) {
        double root;
        if (spheres_[static_cast<std::size_t>(index)].Root(ray, tMin, best, root)) {
            best = root;
            bestIndex = index;
            unordered |= root != root;
        }
    }

    if (boxed) {
        // An accepted NaN root makes the list's answer depend on the order of the spheres.
        if (unordered) {
            return inOrder_.Hit(ray, tMin, tMax, record);
        }
        RayLanes lanes;
        lanes.OriginX = Splat(origin.X);
        lanes.OriginY = Splat(origin.Y);
        lanes.OriginZ = Splat(origin.Z);
        lanes.DirectionX = Splat(direction.X);
        lanes.DirectionY = Splat(direction.Y);
        lanes.DirectionZ = Splat(direction.Z);
        lanes.A = Splat(a);
        lanes.TMin = Splat(tMin);
        Traverse(nodes_, leaves_, extent_, ray, lanes, best, bestIndex);
    }

    if (bestIndex < 0) {
        return false;
    }
    spheres_[static_cast<std::size_t>(bestIndex)].FillRecord(ray, best, record);
    return true;
}

std::shared_ptr<SphereSet> NewSphereSet(std::vector<std::shared_ptr<const Sphere>> spheres) {
    return std::make_shared<SphereSet>(std::move(spheres));
}

}  // namespace objects
