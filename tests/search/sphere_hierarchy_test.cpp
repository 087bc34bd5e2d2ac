// SPDX-License-Identifier: Apache-2.0
#include "search/sphere_hierarchy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "canvas/hitlist.h"
#include "objects/sphere.h"
#include "tests/support/lane_search.h"
#include "tests/support/same_bits.h"
#include "tests/support/scene_doubles.h"

namespace {

using calc::Vec3;
using common::HitRecord;
using emitters::Ray;
using testsupport::SameBits;

constexpr double largest = std::numeric_limits<double>::max();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Field by field, so that padding bytes do not count.
bool SameRecord(const HitRecord& x, const HitRecord& y) {
    return SameBits(x.HitPoint, y.HitPoint) && SameBits(x.Normal, y.Normal) && SameBits(x.T, y.T) &&
           x.FrontFace == y.FrontFace && x.Material == y.Material;
}

std::string Describe(const Ray& ray, double tMin, double tMax) {
    std::ostringstream out;
    out.precision(17);
    out << "ray (" << ray.Origin.X << ", " << ray.Origin.Y << ", " << ray.Origin.Z << ") + t (" << ray.Direction.X
        << ", " << ray.Direction.Y << ", " << ray.Direction.Z << "), t in [" << tMin << ", " << tMax << "]";
    return out.str();
}

// A record no Hit would write: a miss must leave every bit of it as it was.
HitRecord Sentinel(const common::Material* marker) {
    HitRecord record;
    record.HitPoint = {-1e-300, -0.0, 3};
    record.Normal = {-0.0, 5e-324, 7};
    record.T = -infinity;
    record.FrontFace = true;
    record.Material = marker;
    return record;
}

// Random scenes built to provoke every way the hierarchy could part from the in-order list:
// exact duplicates (ties), concentric and nested spheres, hollow glass pairs (radius r, then
// -0.9 r at the same centre), zero and negative radii, the ground and larger bodies, huge and
// NaN values, spheres on an integer grid (exact tangents), and scenes small enough to skip
// the hierarchy as well as large ones several nodes deep.
class SceneMaker {
public:
    explicit SceneMaker(std::uint64_t seed) : random_(seed) {}

    std::vector<std::shared_ptr<const objects::Sphere>> Scene() {
        std::vector<std::shared_ptr<const objects::Sphere>> spheres;
        const int sizes[] = {0, 1, 3, 4, 8, 9, 17, 20, 60, 150, 400, 2000};
        int count = sizes[Below(std::size(sizes))];
        if (Chance(0.7)) {
            spheres.push_back(Make({0, -1000, 0}, 1000));
        }
        while (static_cast<int>(spheres.size()) < count) {
            double kind = Uniform(0, 1);
            if (kind < 0.12 && !spheres.empty()) {
                // An exact duplicate of an earlier sphere, with its own material.
                const objects::Sphere& earlier = *spheres[Below(spheres.size())];
                spheres.push_back(Make(earlier.Center, Chance(0.3) ? -earlier.Radius : earlier.Radius));
            } else if (kind < 0.17 && !spheres.empty()) {
                const objects::Sphere& earlier = *spheres[Below(spheres.size())];
                spheres.push_back(Make(earlier.Center, earlier.Radius * Uniform(0.2, 1.5)));
            } else if (kind < 0.2) {
                const Vec3 center = Point();
                const double radius = Uniform(0.05, 1.5);
                spheres.push_back(Make(center, radius));
                spheres.push_back(Make(center, -0.9 * radius));
            } else if (kind < 0.22) {
                spheres.push_back(Make(Point(), 0));
            } else if (kind < 0.32) {
                spheres.push_back(Make(Point(), -Uniform(0.05, 1.5)));
            } else if (kind < 0.42) {
                spheres.push_back(Make(Vec3{Integer(-6, 6), Integer(-1, 3), Integer(-6, 6)}, Chance(0.5) ? 1 : 0.5));
            } else if (kind < 0.44) {
                spheres.push_back(Make(Point().MulScalar(1000), Uniform(100, 1e5)));
            } else if (kind < 0.46) {
                spheres.push_back(Make(Point(), Uniform(1e-9, 1e-3)));
            } else if (kind < 0.47) {
                // Beyond what squares can hold, or no number at all: roots turn infinite or NaN.
                const double huge[] = {1e300, std::nan("")};
                spheres.push_back(Chance(0.5) ? Make(Point().MulScalar(huge[Below(2)]), 1)
                                              : Make(Point(), huge[Below(2)]));
            } else {
                spheres.push_back(Make(Point(), Uniform(0.05, 1.5)));
            }
        }
        return spheres;
    }

    // A ray of one of several kinds aimed at the scene, with its bounds; `extent` is the
    // hierarchy's, which sets the boxes' padding.
    void Shoot(const std::vector<std::shared_ptr<const objects::Sphere>>& spheres, double extent, Ray& ray,
               double& tMin, double& tMax) {
        tMin = 0.001;
        tMax = largest;
        const objects::Sphere* target = spheres.empty() ? nullptr : spheres[Below(spheres.size())].get();
        double kind = Uniform(0, 1);
        if (target == nullptr || kind < 0.25) {
            ray = {Point().MulScalar(1.3), Direction()};
        } else if (kind < 0.45) {
            // Aimed near a sphere's centre.
            Vec3 origin = Point().MulScalar(1.3);
            ray = {origin, target->Center.Add(Direction().MulScalar(target->Radius)).Sub(origin)};
        } else if (kind < 0.65) {
            // Leaving a sphere's surface, as a scattered ray does.
            Vec3 normal = Direction().Normalize();
            ray = {target->Center.Add(normal.MulScalar(target->Radius)), Direction()};
        } else if (kind < 0.72) {
            // Starting inside.
            ray = {target->Center.Add(Direction().MulScalar(target->Radius * Uniform(0, 0.9))), Direction()};
        } else if (kind < 0.85) {
            // Grazing: the line passes at about the radius from the centre, where the
            // discriminant is near zero and loses most of its digits.
            Vec3 along = Direction().Normalize();
            Vec3 across = calc::Cross(along, Direction()).Normalize();
            double miss = target->Radius * (1 + Uniform(-1e-9, 1e-9));
            Vec3 origin = target->Center.Add(across.MulScalar(miss)).Sub(along.MulScalar(Uniform(0.5, 40)));
            ray = {origin, along.MulScalar(Uniform(0.1, 10))};
        } else if (kind < 0.92) {
            // Along an axis, past a grid sphere's rim: exactly tangent when the radius fits, or
            // where its box's padding ends, just inside or outside. The other components are
            // zeros of either sign (the list's search) or the smallest the boxes take.
            const Vec3 c = target->Center;
            const double r = target->Radius;
            const double others[] = {0, -0.0, search::smallestComponent, -search::smallestComponent};
            const double e = others[Below(4)];
            const double f = others[Below(4)];
            const int axis = static_cast<int>(Below(3));
            switch (axis) {
                case 0: ray = {{c.X + r, c.Y, c.Z - Integer(1, 9)}, {e, f, Integer(1, 3)}}; break;
                case 1: ray = {{c.X - Integer(1, 9), c.Y + r, c.Z}, {Integer(1, 3), e, f}}; break;
                default: ray = {{c.X, c.Y - Integer(1, 9), c.Z - r}, {e, Integer(1, 3), f}}; break;
            }
            if (Chance(0.5)) {
                const Vec3 o = ray.Origin;
                const double padding =
                    (std::max({std::fabs(o.X), std::fabs(o.Y), std::fabs(o.Z)}) + extent) * search::relativePadding +
                    search::absolutePadding;
                const double sides[] = {1 - 0x1p-8, 1, 1 + 0x1p-8};
                const double out = std::copysign(padding * sides[Below(3)], axis == 2 ? -r : r);
                (axis == 0 ? ray.Origin.X : axis == 1 ? ray.Origin.Y : ray.Origin.Z) += out;
            }
        } else {
            ray = Degenerate();
        }
        if (Chance(0.15)) {
            const double choices[][2] = {{0, infinity},   {-infinity, infinity}, {-5, 5},          {1, 2},
                                         {3, 2},          {0.001, 0.001},        {-largest, 0},    {0, 0},
                                         {0.001, 1e-300}, {std::nan(""), 1},     {0, std::nan("")}};
            const auto& bounds = choices[Below(std::size(choices))];
            tMin = bounds[0];
            tMax = bounds[1];
        }
    }

private:
    std::shared_ptr<const objects::Sphere> Make(Vec3 center, double radius) {
        auto material = std::make_shared<testsupport::InertMaterial>();
        return objects::NewSphere(center, radius, material);
    }

    Ray Degenerate() {
        const double tiny = 1e-200;
        const double huge = 1e250;
        const Ray rays[] = {
            {Point(), {0, 0, 0}},
            {Point(), {tiny, 0, tiny}},
            {Point(), Direction().MulScalar(huge)},
            {Point().MulScalar(1e250), Direction()},
            {Point(), {std::nan(""), 0, 1}},
            {{infinity, 0, 0}, {-1, 0, 0}},
            {Point(), {-0.0, 0, 1}},
            {Point(), {0, -0.0, -0.0}},
        };
        return rays[Below(std::size(rays))];
    }

    Vec3 Point() { return {Uniform(-12, 12), Uniform(-2, 4), Uniform(-12, 12)}; }
    Vec3 Direction() { return {Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)}; }
    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    double Integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::size_t Below(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }
    bool Chance(double p) { return Uniform(0, 1) < p; }

    std::mt19937_64 random_;
};

// The hierarchy and the world over it, from the spheres of an in-order list.
struct Searched {
    explicit Searched(const std::vector<std::shared_ptr<const objects::Sphere>>& spheres, std::int64_t buildThreads = 1)
        : List({spheres.begin(), spheres.end()}), Hierarchy(HierarchyOf(spheres, buildThreads)),
          World(Hierarchy, MaterialsOf(spheres)) {}

    static std::shared_ptr<const search::SphereHierarchy> HierarchyOf(
        const std::vector<std::shared_ptr<const objects::Sphere>>& spheres, std::int64_t buildThreads = 1) {
        common::LargeArray<double> x, y, z, radius;
        for (const auto& sphere : spheres) {
            x.push_back(sphere->Center.X);
            y.push_back(sphere->Center.Y);
            z.push_back(sphere->Center.Z);
            radius.push_back(sphere->Radius);
        }
        return std::make_shared<const search::SphereHierarchy>(x, y, z, radius, buildThreads);
    }

    static std::vector<std::shared_ptr<const common::Material>> MaterialsOf(
        const std::vector<std::shared_ptr<const objects::Sphere>>& spheres) {
        std::vector<std::shared_ptr<const common::Material>> materials;
        for (const auto& sphere : spheres) {
            materials.push_back(sphere->Material);
        }
        return materials;
    }

    canvas::HitList List;
    std::shared_ptr<const search::SphereHierarchy> Hierarchy;
    search::SphereWorld World;
};

// A ray asked of a scene, with the in-order list's answer.
struct Asked {
    emitters::Ray Ray;
    double TMin;
    double TMax;
    bool Hit;
    double Root;
    const common::Material* Material;
};

// The lanes' search of every compiled instruction set against the list's answers: the rays
// with the same bounds go side by side in the lanes, several vectors of them in turn.
// Returns the number of wrong answers.
long LaneMismatches(const std::vector<std::shared_ptr<const objects::Sphere>>& spheres,
                    const search::SphereHierarchy& hierarchy, std::vector<Asked> asked) {
    auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    std::stable_sort(asked.begin(), asked.end(), [&](const Asked& x, const Asked& y) {
        return std::pair(bits(x.TMin), bits(x.TMax)) < std::pair(bits(y.TMin), bits(y.TMax));
    });
    long mismatches = 0;
    for (std::size_t start = 0; start < asked.size();) {
        std::size_t end = start;
        while (end < asked.size() && bits(asked[end].TMin) == bits(asked[start].TMin) &&
               bits(asked[end].TMax) == bits(asked[start].TMax)) {
            ++end;
        }
        const auto count = static_cast<int>(end - start);
        std::vector<Ray> rays;
        for (std::size_t k = start; k < end; ++k) {
            rays.push_back(asked[k].Ray);
        }
        for (const testsupport::LaneSearchVariant& variant : testsupport::LaneSearchVariants()) {
            if (!variant.Supported) {
                continue;
            }
            const auto hit = std::make_unique<bool[]>(rays.size());
            std::vector<double> root(rays.size());
            std::vector<std::int64_t> index(rays.size());
            variant.Function(hierarchy, rays.data(), count, asked[start].TMin, asked[start].TMax, hit.get(),
                             root.data(), index.data());
            for (int k = 0; k < count; ++k) {
                const Asked& expected = asked[start + static_cast<std::size_t>(k)];
                const bool same = hit[k] == expected.Hit &&
                                  (!expected.Hit ||
                                   (SameBits(root[k], expected.Root) &&
                                    spheres[static_cast<std::size_t>(index[k])]->Material.get() == expected.Material));
                if (!same && ++mismatches <= 5) {
                    ADD_FAILURE() << "lanes " << variant.Name << ", " << spheres.size() << " spheres, "
                                  << Describe(expected.Ray, expected.TMin, expected.TMax) << ": list " << expected.Hit
                                  << " at " << expected.Root << ", lanes " << hit[k] << " at " << root[k];
                }
            }
        }
        start = end;
    }
    return mismatches;
}

// Every compiled variant of the search of one ray against the list's answer to one ray:
// the same root of the same sphere (told by its material), or a miss.
bool VariantsAgree(const std::vector<std::shared_ptr<const objects::Sphere>>& spheres,
                   const search::SphereHierarchy& hierarchy, const Ray& ray, double tMin, double tMax, bool expectedHit,
                   const HitRecord& expected) {
    bool same = true;
    for (const auto& variant : search::SphereHierarchy::SearchVariants()) {
        if (!variant.Supported) {
            continue;
        }
        double root = -1;
        std::int64_t index = -1;
        const bool found = hierarchy.NearestWith(variant.Function, ray, tMin, tMax, root, index);
        if (found != expectedHit ||
            (found && (!SameBits(root, expected.T) ||
                       spheres[static_cast<std::size_t>(index)]->Material.get() != expected.Material))) {
            same = false;
            ADD_FAILURE() << variant.Name << ": " << Describe(ray, tMin, tMax);
        }
    }
    return same;
}

// The world's Hit fills the list's record, bit for bit; every compiled variant of the search
// of one ray, and of the lanes' search, finds the same root of the same sphere.
TEST(SphereHierarchy, ReportsExactlyWhatTheInOrderListReports) {
    const int sceneCount = 250;
    const int raysPerScene = 3000;
    SceneMaker maker(20261214);
    const testsupport::InertMaterial marker;
    long hits = 0;
    long mismatches = 0;
    long boxedRays = 0;
    std::int64_t deepest = 0;
    for (int scene = 0; scene < sceneCount; ++scene) {
        auto spheres = maker.Scene();
        const Searched searched(spheres);
        deepest = std::max(deepest, searched.Hierarchy->InnerNodeCount());
        std::vector<Asked> asked;
        for (int i = 0; i < raysPerScene; ++i) {
            Ray ray;
            double tMin;
            double tMax;
            maker.Shoot(spheres, searched.Hierarchy->Extent(), ray, tMin, tMax);
            // Every fifth ray is asked again with its own hit as both bounds, which both
            // searches must still accept.
            for (int pass = 0; pass < (i % 5 == 0 ? 2 : 1); ++pass) {
                HitRecord expected = Sentinel(&marker);
                HitRecord actual = Sentinel(&marker);
                bool expectedHit = searched.List.Hit(ray, tMin, tMax, expected);
                bool actualHit = searched.World.Hit(ray, tMin, tMax, actual);
                hits += expectedHit;
                boxedRays += searched.Hierarchy->HasBoxes() && search::SphereHierarchy::TakesRay(ray, tMin, tMax);
                bool same = expectedHit == actualHit && SameRecord(expected, actual);
                asked.push_back({ray, tMin, tMax, expectedHit, expected.T, expected.Material});
                same = VariantsAgree(spheres, *searched.Hierarchy, ray, tMin, tMax, expectedHit, expected) && same;
                if (!same && ++mismatches <= 5) {
                    ADD_FAILURE() << "scene " << scene << " of " << spheres.size() << " spheres, "
                                  << Describe(ray, tMin, tMax) << ": list " << expectedHit << " at " << expected.T
                                  << ", hierarchy " << actualHit << " at " << actual.T;
                }
                if (!expectedHit) {
                    break;
                }
                tMin = expected.T;
                tMax = expected.T;
            }
        }
        mismatches += LaneMismatches(spheres, *searched.Hierarchy, std::move(asked));
    }
    EXPECT_EQ(mismatches, 0);
    // Not a vacuous comparison: a good share of the rays hit something, most go through the
    // boxes, and some scenes are several nodes deep.
    EXPECT_GT(hits, sceneCount * raysPerScene / 3);
    EXPECT_GT(boxedRays, sceneCount * raysPerScene / 3);
    EXPECT_GT(deepest, 8);
}

// A world large enough that the root's subtrees are built on several threads and then joined.
std::vector<std::shared_ptr<const objects::Sphere>> LargeWorld() {
    std::mt19937_64 random(77);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    auto material = std::make_shared<testsupport::InertMaterial>();
    std::vector<std::shared_ptr<const objects::Sphere>> spheres;
    spheres.push_back(objects::NewSphere({0, -1000, 0}, 1000, material));
    while (spheres.size() < 60000) {
        const Vec3 center{uniform(-100, 100), uniform(0, 10), uniform(-100, 100)};
        const double radius = uniform(0.1, 0.5);
        // Each its own material, so that the record tells which sphere was hit.
        auto own = std::make_shared<testsupport::InertMaterial>();
        spheres.push_back(objects::NewSphere(center, radius, own));
        if (uniform(0, 1) < 0.05) {
            spheres.push_back(objects::NewSphere(center, -0.9 * radius, own));
        }
    }
    return spheres;
}

TEST(SphereHierarchy, LargeWorldReportsWhatTheInOrderListReports) {
    std::mt19937_64 random(78);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    const std::vector<std::shared_ptr<const objects::Sphere>> spheres = LargeWorld();
    const Searched searched(spheres, 4);
    ASSERT_GT(searched.Hierarchy->InnerNodeCount(), 1000);
    int hits = 0;
    std::vector<Asked> asked;
    for (int i = 0; i < 600; ++i) {
        const Ray ray{{uniform(-100, 100), uniform(0.5, 10), uniform(-100, 100)},
                      {uniform(-1, 1), uniform(-0.2, 0.2), uniform(-1, 1)}};
        HitRecord expected;
        HitRecord actual;
        const bool expectedHit = searched.List.Hit(ray, 0.001, largest, expected);
        const bool actualHit = searched.World.Hit(ray, 0.001, largest, actual);
        hits += expectedHit;
        EXPECT_TRUE(expectedHit == actualHit && (!expectedHit || SameRecord(expected, actual)))
            << Describe(ray, 0.001, largest);
        asked.push_back({ray, 0.001, largest, expectedHit, expected.T, expected.Material});
    }
    EXPECT_EQ(LaneMismatches(spheres, *searched.Hierarchy, std::move(asked)), 0);
    EXPECT_GT(hits, 300);
}

// Each subtree of the root is built alone, whichever thread builds it: the hierarchy is the
// same, byte for byte, on any number of threads, so also when fewer start than were asked for.
TEST(SphereHierarchy, LargeWorldIsTheSameOnAnyNumberOfThreads) {
    const std::vector<std::shared_ptr<const objects::Sphere>> spheres = LargeWorld();
    const auto one = Searched::HierarchyOf(spheres, 1);
    // The values, not the padding that aligns a node.
    auto bytesOf = [](const auto& values) {
        return std::string(reinterpret_cast<const char*>(&values), sizeof values);
    };
    auto nodeBytes = [&](const search::SphereHierarchy& hierarchy) {
        std::string bytes;
        for (std::int64_t i = 0; i < hierarchy.InnerNodeCount(); ++i) {
            bytes += bytesOf(hierarchy.Nodes()[i].Bounds) + bytesOf(hierarchy.Nodes()[i].Child);
        }
        return bytes;
    };
    auto leafBytes = [&](const search::SphereHierarchy& hierarchy) {
        std::string bytes;
        for (std::int64_t i = 0; i < hierarchy.LeafCount(); ++i) {
            bytes += bytesOf(hierarchy.Leaves()[i]);
            for (int lane = 0; lane < search::leafWidth; ++lane) {
                bytes += bytesOf(hierarchy.LeafIndices()[i * search::leafWidth + lane]);
            }
        }
        return bytes;
    };
    for (std::int64_t threads : {2, 3, 8, 64}) {
        SCOPED_TRACE(threads);
        const auto other = Searched::HierarchyOf(spheres, threads);
        ASSERT_EQ(other->InnerNodeCount(), one->InnerNodeCount());
        ASSERT_EQ(other->LeafCount(), one->LeafCount());
        EXPECT_EQ(nodeBytes(*other), nodeBytes(*one));
        EXPECT_EQ(leafBytes(*other), leafBytes(*one));
        EXPECT_EQ(std::vector(other->Direct().begin(), other->Direct().end()),
                  std::vector(one->Direct().begin(), one->Direct().end()));
    }
}

// The list's answers to the rays, each with the bounds given, asked of the world, of every
// compiled variant of the search of one ray and of the lanes' search: the number of rays
// the list hits.
long ExpectListsAnswers(const std::vector<std::shared_ptr<const objects::Sphere>>& spheres, const Searched& searched,
                        const std::vector<Ray>& rays, double tMin, double tMax) {
    long hits = 0;
    std::vector<Asked> asked;
    for (const Ray& ray : rays) {
        HitRecord expected;
        HitRecord actual;
        const bool expectedHit = searched.List.Hit(ray, tMin, tMax, expected);
        const bool actualHit = searched.World.Hit(ray, tMin, tMax, actual);
        hits += expectedHit;
        EXPECT_TRUE(expectedHit == actualHit && (!expectedHit || SameRecord(expected, actual)))
            << Describe(ray, tMin, tMax);
        EXPECT_TRUE(VariantsAgree(spheres, *searched.Hierarchy, ray, tMin, tMax, expectedHit, expected));
        asked.push_back({ray, tMin, tMax, expectedHit, expected.T, expected.Material});
    }
    EXPECT_EQ(LaneMismatches(spheres, *searched.Hierarchy, std::move(asked)), 0);
    return hits;
}

// Rays far out on an axis whose direction component there is tiny: the walk of one ray
// takes its slab distances as bound * reciprocal - origin * reciprocal, and for these the
// second product is beyond single precision; they must still find the list's answer.
TEST(SphereHierarchy, RaysWithAHugeOriginOverDirectionOnAnAxisReportWhatTheListReports) {
    std::mt19937_64 random(9);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    constexpr double height = 3e8;
    std::vector<std::shared_ptr<const objects::Sphere>> spheres;
    for (int i = 0; i < 400; ++i) {
        spheres.push_back(objects::NewSphere({uniform(-100, 100), height + uniform(-5, 5), uniform(-100, 100)},
                                             uniform(1, 2), std::make_shared<testsupport::InertMaterial>()));
    }
    const Searched searched(spheres);
    ASSERT_TRUE(searched.Hierarchy->HasBoxes());
    std::vector<Ray> rays;
    for (int i = 0; i < 400; ++i) {
        // |origin.Y| / |direction.Y| about 2^128.2, beyond single precision.
        const double tiny = (i % 2 == 0 ? 1 : -1) * search::smallestComponent;
        const Ray ray{{uniform(-100, 100), height + uniform(-5, 5), 150}, {uniform(-0.5, 0.5), tiny, -1}};
        ASSERT_TRUE(search::SphereHierarchy::TakesRay(ray, 0.001, largest));
        rays.push_back(ray);
    }
    EXPECT_GT(ExpectListsAnswers(spheres, searched, rays, 0.001, largest), 100);
}

TEST(SphereHierarchy, TieGoesToTheLaterSphereWithinAndAcrossTheBoxes) {
    // Enough spheres for a hierarchy; copies of sphere 5 sit at both ends of the list.
    auto first = std::make_shared<testsupport::InertMaterial>();
    auto last = std::make_shared<testsupport::InertMaterial>();
    std::vector<std::shared_ptr<const objects::Sphere>> spheres;
    for (int i = 0; i < 40; ++i) {
        spheres.push_back(objects::NewSphere({2.0 * i, 0, 0}, 0.5, first));
    }
    spheres.insert(spheres.begin(), objects::NewSphere({10, 0, 0}, 0.5, first));
    spheres.push_back(objects::NewSphere({10, 0, 0}, 0.5, last));
    const Searched searched(spheres);
    ASSERT_TRUE(searched.Hierarchy->HasBoxes());
    ASSERT_TRUE(searched.Hierarchy->Direct().empty());
    HitRecord record;
    ASSERT_TRUE(searched.World.Hit({{10, 0, -5}, {0.001, 0.001, 1}}, 0.001, largest, record));
    EXPECT_EQ(record.Material, last.get());
}

TEST(SphereHierarchy, TieOfSignedZerosKeepsTheWinnersOwnZero) {
    // From the origin along (-1, 4, -3): the first sphere touches the ray there (its near
    // root is -0), the second is entered there (its near root is +0). The list keeps the
    // later one, with +0. Both are boxed.
    auto other = std::make_shared<testsupport::InertMaterial>();
    auto later = std::make_shared<testsupport::InertMaterial>();
    std::vector<std::shared_ptr<const objects::Sphere>> spheres;
    spheres.push_back(objects::NewSphere({0, -3, -4}, 5, other));
    spheres.push_back(objects::NewSphere({-3, 4, 0}, 5, later));
    for (int i = 1; i <= 20; ++i) {
        spheres.push_back(objects::NewSphere({20.0 * i, 0, 0}, 5, other));
    }
    const Searched searched(spheres);
    ASSERT_TRUE(searched.Hierarchy->HasBoxes());
    ASSERT_TRUE(searched.Hierarchy->Direct().empty());
    const Ray ray{{0, 0, 0}, {-1, 4, -3}};
    ASSERT_TRUE(search::SphereHierarchy::TakesRay(ray, -1, largest));
    double touching;
    ASSERT_TRUE(spheres[0]->Root(ray, -1, largest, touching));
    ASSERT_TRUE(touching == 0 && std::signbit(touching));
    HitRecord expected;
    ASSERT_TRUE(searched.List.Hit(ray, -1, largest, expected));
    ASSERT_TRUE(std::signbit(expected.T) == false && expected.T == 0 && expected.Material == later.get());
    HitRecord actual;
    ASSERT_TRUE(searched.World.Hit(ray, -1, largest, actual));
    EXPECT_TRUE(SameRecord(actual, expected)) << actual.T;
}

// The unused lanes of a leaf that is not full must never be hit, whatever the ray: with a
// squared radius of 0 rather than an impossible one, each would be a point at the origin,
// and a ray through the origin into such a leaf would take that point, which is no sphere of
// the list, as its nearest hit and report a miss.
TEST(SphereHierarchy, UnusedLanesOfAPartlyFilledLeafAreNeverHit) {
    auto target = std::make_shared<testsupport::InertMaterial>();
    auto other = std::make_shared<testsupport::InertMaterial>();
    // Through the origin at t = 4 exactly, then into the target at about t = 6.4.
    const Ray ray{{-4, -4, -4}, {1, 1, 1}};
    int partlyFilled = 0;
    for (int count = 17; count <= 48; ++count) {
        std::vector<std::shared_ptr<const objects::Sphere>> spheres;
        spheres.push_back(objects::NewSphere({3, 3, 3}, 1, target));
        for (int i = 1; i < count; ++i) {
            spheres.push_back(objects::NewSphere({100.0 + 3 * i, 50, 0}, 1, other));
        }
        const Searched searched(spheres);
        ASSERT_TRUE(searched.Hierarchy->HasBoxes());
        ASSERT_TRUE(searched.Hierarchy->Direct().empty());
        for (std::int64_t leaf = 0; leaf < searched.Hierarchy->LeafCount(); ++leaf) {
            const std::int32_t* indices = searched.Hierarchy->LeafIndices() + search::leafWidth * leaf;
            if (std::find(indices, indices + search::leafWidth, 0) != indices + search::leafWidth &&
                std::find(indices, indices + search::leafWidth, -1) != indices + search::leafWidth) {
                ++partlyFilled;
            }
        }
        HitRecord expected;
        ASSERT_TRUE(searched.List.Hit(ray, 0.001, largest, expected));
        ASSERT_EQ(expected.Material, target.get());
        HitRecord actual;
        EXPECT_TRUE(searched.World.Hit(ray, 0.001, largest, actual) && SameRecord(actual, expected)) << count;
        for (const auto& variant : search::SphereHierarchy::SearchVariants()) {
            double root = -1;
            std::int64_t index = -1;
            if (variant.Supported) {
                EXPECT_TRUE(searched.Hierarchy->NearestWith(variant.Function, ray, 0.001, largest, root, index) &&
                            index == 0 && SameBits(root, expected.T))
                    << variant.Name << ", " << count << " spheres";
            }
        }
    }
    // Not vacuous: the target's leaf has unused lanes in some of the worlds.
    EXPECT_GT(partlyFilled, 0);
}

// The nodes from the root down to the deepest leaf, through the used lanes (a box that is not
// empty) that hold a node.
int Depth(const search::BoxHierarchy& boxes, std::int32_t node = 0) {
    const search::Node& inner = boxes.Nodes()[node];
    int deepest = 0;
    for (int lane = 0; lane < search::nodeWidth; ++lane) {
        if (inner.Bounds[0][lane] <= inner.Bounds[3][lane] && inner.Child[lane] >= 0) {
            deepest = std::max(deepest, Depth(boxes, inner.Child[lane]));
        }
    }
    return deepest + 1;
}

// Spheres whose gaps grow geometrically make the surface area heuristic cut a few spheres off
// at a time, for a deep tree: it stays within the walks' stacks, and is searched as the list
// searches it.
TEST(SphereHierarchy, GeometricScenesStayWithinTheWalksDepth) {
    std::vector<std::shared_ptr<const objects::Sphere>> spheres;
    auto material = std::make_shared<testsupport::InertMaterial>();
    double x = 1;
    for (int i = 0; i < 1500; ++i) {
        spheres.push_back(objects::NewSphere({x, 0, 0}, 1, material));
        x *= 1.05;
    }
    const Searched searched(spheres);
    ASSERT_TRUE(searched.Hierarchy->HasBoxes());
    const int depth = Depth(*searched.Hierarchy);
    // Deep enough to show the rule: 26 nodes when written.
    EXPECT_GT(depth, 20);
    EXPECT_LE(depth, search::maxDepth);
    // Along the row, and from around it at spheres all along, through every variant of the
    // walk of one ray and of the lanes' search: the deepest paths hold the most pending
    // children.
    std::vector<Ray> rays;
    for (double y : {-0.01, 0.0, 0.01}) {
        rays.push_back({{-1, y, 0}, {1, 0, 0.0001}});
    }
    std::mt19937_64 random(5);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    for (int i = 0; i < 600; ++i) {
        const Vec3 target = spheres[static_cast<std::size_t>(uniform(0, 1) * uniform(0, 1) * 1499)]->Center;
        const Vec3 origin{target.X * uniform(0, 2), uniform(-5, 5), uniform(-5, 5)};
        rays.push_back({origin, target.Add({uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)}).Sub(origin)});
    }
    EXPECT_GT(ExpectListsAnswers(spheres, searched, rays, 0.001, largest), 150);
}

TEST(SphereHierarchy, MissLeavesTheRecordUntouched) {
    std::vector<std::shared_ptr<const objects::Sphere>> spheres;
    auto material = std::make_shared<testsupport::InertMaterial>();
    for (int i = 0; i < 30; ++i) {
        spheres.push_back(objects::NewSphere({2.0 * i, 0, 0}, 0.5, material));
    }
    for (std::size_t count : {std::size_t{0}, std::size_t{3}, spheres.size()}) {
        const Searched searched({spheres.begin(), spheres.begin() + static_cast<std::ptrdiff_t>(count)});
        const testsupport::InertMaterial marker;
        HitRecord record = Sentinel(&marker);
        EXPECT_FALSE(searched.World.Hit({{0, 5, 0}, {1, 0.001, 0.001}}, 0.001, largest, record));
        EXPECT_TRUE(SameRecord(record, Sentinel(&marker)));
    }
}

}  // namespace

namespace {

TEST(SphereHierarchy, BoxBoundsRoundOutwardsToTheNearestFloat) {
    constexpr double largest = std::numeric_limits<float>::max();
    const double tiny = std::numeric_limits<float>::denorm_min();
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.1,
                                  -0.1,
                                  1e-300,
                                  -1e-300,
                                  tiny,
                                  -tiny,
                                  tiny / 3,
                                  -tiny / 3,
                                  1.5 * tiny,
                                  largest,
                                  -largest,
                                  largest * 1.0000001,
                                  -largest * 1.0000001,
                                  1e300,
                                  -1e300,
                                  std::numeric_limits<double>::infinity()};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-160, 130);
    for (int i = 0; i < 20000; ++i) {
        const double magnitude = std::exp2(exponent(random));
        values.push_back(i % 2 == 0 ? magnitude : -magnitude);
    }
    for (double x : values) {
        SCOPED_TRACE(x);
        const float below = search::FloatBelow(x);
        const float above = search::FloatAbove(x);
        // Each bound holds x and is the float nearest it on its side.
        EXPECT_LE(static_cast<double>(below), x);
        EXPECT_GE(static_cast<double>(above), x);
        if (std::isfinite(below) && below < std::numeric_limits<float>::max()) {
            EXPECT_GT(static_cast<double>(std::nextafter(below, std::numeric_limits<float>::infinity())), x);
        }
        if (std::isfinite(above) && above > -std::numeric_limits<float>::max()) {
            EXPECT_LT(static_cast<double>(std::nextafter(above, -std::numeric_limits<float>::infinity())), x);
        }
    }
}

}  // namespace
