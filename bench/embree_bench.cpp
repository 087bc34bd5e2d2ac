// SPDX-License-Identifier: Apache-2.0
// Tessel's sphere search against Embree 3's rtcIntersect1 on the same rays, one thread:
//
//   tessel_embree_bench scene.json WIDTH HEIGHT SAMPLES ROUNDS
//
// The rays are those of a render: the scalar engine renders a WIDTH x HEIGHT frame with
// SAMPLES samples per pixel through a world that records every segment it is asked about
// (origin, direction, tMin, tMax), in the order the render asks. Each is then answered by
// the in-order list (every sphere in list order, the bound shrinking to each accepted root):
// the answer every search must give bit for bit.
//
// Then, in ROUNDS alternating rounds, every recorded ray is traced once by Embree (the
// spheres as user geometry, tested in single precision, one ray at a time) and once by
// SphereHierarchy::Nearest. Tessel's answers must equal the recorded ones exactly (hit, the
// root's bits and the sphere's index), or the program fails; Embree's, in single precision,
// are only counted: how many agree on hit or miss, and on the sphere hit.
//
// Prints one line of key=value pairs for bench/run_embree_bench.py; the times are the thread's
// processor time per ray, which other jobs on the machine inflate less than wall time.
#include <embree3/rtcore.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "driver/run.h"
#include "driver/scene_loader.h"
#include "objects/sphere.h"
#include "renderer/renderer.h"
#include "search/sphere_hierarchy.h"
#include "tests/support/scene_objects.h"

namespace {

// A fixed seed, so that every run records the same rays.
constexpr std::uint64_t recordSeed = 1;

struct RecordedRay {
    emitters::Ray Ray;
    double TMin;
    double TMax;
    // The in-order list's answer; Root and Index mean something only when Hit.
    bool Hit = false;
    double Root = 0;
    std::int64_t Index = -1;
};

// Passes every test on to the world, and keeps the ray and its bounds. The render runs on
// one thread, so the list needs no lock.
class RecordingWorld : public canvas::Intersectable {
public:
    RecordingWorld(const canvas::Intersectable& world, std::vector<RecordedRay>& rays) : world_(world), rays_(rays) {}

    bool Hit(const emitters::Ray& ray, double tMin, double tMax, common::HitRecord& record) const override {
        rays_.push_back({ray, tMin, tMax});
        return world_.Hit(ray, tMin, tMax, record);
    }

private:
    const canvas::Intersectable& world_;
    std::vector<RecordedRay>& rays_;
};

// The in-order list's answer for every ray: each sphere tested in list order by its own
// test, as canvas::HitList tests its spheres, the upper bound shrinking to each accepted
// root so that an equal root later in the list wins. Checking a million spheres for each
// of many rays takes long, so two things make it quicker without changing a bit of it:
// the spheres are taken a block at a time for all rays (each ray still meets them in list
// order, and a block stays in cache), and the discriminant that decides most misses is first
// computed for the whole block by the test's own operations, which the compiler can do for
// several spheres at once; only spheres whose discriminant is not negative (or NaN) go on to
// the whole test.
void AnswerInOrder(const search::SphereHierarchy& spheres, std::vector<RecordedRay>& rays) {
    constexpr std::int64_t block = 2048;
    std::vector<double> closest(rays.size());
    for (std::size_t r = 0; r < rays.size(); ++r) {
        closest[r] = rays[r].TMax;
    }
    std::vector<double> discriminant(block);
    for (std::int64_t first = 0; first < spheres.Size(); first += block) {
        const std::int64_t count = std::min(block, spheres.Size() - first);
        const double* x = spheres.CenterX.data() + first;
        const double* y = spheres.CenterY.data() + first;
        const double* z = spheres.CenterZ.data() + first;
        const double* radiusSquared = spheres.RadiusSquared.data() + first;
        for (std::size_t r = 0; r < rays.size(); ++r) {
            RecordedRay& ray = rays[r];
            const calc::Vec3 origin = ray.Ray.Origin;
            const calc::Vec3 direction = ray.Ray.Direction;
            const double a = direction.LengthSquared();
            for (std::int64_t j = 0; j < count; ++j) {
                const calc::Vec3 originCenter = origin.Sub({x[j], y[j], z[j]});
                const double halfB = calc::Dot(originCenter, direction);
                const double c = originCenter.LengthSquared() - radiusSquared[j];
                discriminant[j] = halfB * halfB - a * c;
            }
            for (std::int64_t j = 0; j < count; ++j) {
                double root;
                if (!(discriminant[j] < 0) &&
                    objects::SphereRoot(ray.Ray, {x[j], y[j], z[j]}, radiusSquared[j], ray.TMin, closest[r], root)) {
                    closest[r] = root;
                    ray.Hit = true;
                    ray.Root = root;
                    ray.Index = first + j;
                }
            }
        }
    }
}

// The spheres as Embree's user geometry: centre and radius in single precision.
struct FloatSpheres {
    std::vector<float> X, Y, Z, Radius;
};

void SphereBounds(const RTCBoundsFunctionArguments* args) {
    const auto& spheres = *static_cast<const FloatSpheres*>(args->geometryUserPtr);
    const unsigned i = args->primID;
    const float r = std::abs(spheres.Radius[i]);
    *args->bounds_o = {spheres.X[i] - r, spheres.Y[i] - r, spheres.Z[i] - r, 0,
                       spheres.X[i] + r, spheres.Y[i] + r, spheres.Z[i] + r, 0};
}

// The nearest root within [tnear, tfar] in single precision; rtcIntersect1 passes one ray.
void IntersectSphere(const RTCIntersectFunctionNArguments* args) {
    if (!args->valid[0]) {
        return;
    }
    const auto& spheres = *static_cast<const FloatSpheres*>(args->geometryUserPtr);
    const unsigned i = args->primID;
    RTCRayHit& rayHit = *reinterpret_cast<RTCRayHit*>(args->rayhit);
    RTCRay& ray = rayHit.ray;
    const float ox = ray.org_x - spheres.X[i];
    const float oy = ray.org_y - spheres.Y[i];
    const float oz = ray.org_z - spheres.Z[i];
    const float a = ray.dir_x * ray.dir_x + ray.dir_y * ray.dir_y + ray.dir_z * ray.dir_z;
    const float halfB = ox * ray.dir_x + oy * ray.dir_y + oz * ray.dir_z;
    const float c = ox * ox + oy * oy + oz * oz - spheres.Radius[i] * spheres.Radius[i];
    const float discriminant = halfB * halfB - a * c;
    if (discriminant < 0) {
        return;
    }
    const float root = std::sqrt(discriminant);
    float t = (-halfB - root) / a;
    if (t < ray.tnear || t > ray.tfar) {
        t = (-halfB + root) / a;
        if (t < ray.tnear || t > ray.tfar) {
            return;
        }
    }
    ray.tfar = t;
    // The outward normal, as a tracer would ask for it.
    rayHit.hit.Ng_x = ox + t * ray.dir_x;
    rayHit.hit.Ng_y = oy + t * ray.dir_y;
    rayHit.hit.Ng_z = oz + t * ray.dir_z;
    rayHit.hit.u = 0;
    rayHit.hit.v = 0;
    rayHit.hit.primID = i;
    rayHit.hit.geomID = args->geomID;
    rayHit.hit.instID[0] = args->context->instID[0];
}

RTCRayHit EmbreeRay(const RecordedRay& recorded) {
    RTCRayHit rayHit{};
    const emitters::Ray& ray = recorded.Ray;
    rayHit.ray.org_x = static_cast<float>(ray.Origin.X);
    rayHit.ray.org_y = static_cast<float>(ray.Origin.Y);
    rayHit.ray.org_z = static_cast<float>(ray.Origin.Z);
    rayHit.ray.dir_x = static_cast<float>(ray.Direction.X);
    rayHit.ray.dir_y = static_cast<float>(ray.Direction.Y);
    rayHit.ray.dir_z = static_cast<float>(ray.Direction.Z);
    rayHit.ray.tnear = static_cast<float>(recorded.TMin);
    rayHit.ray.tfar = static_cast<float>(recorded.TMax);
    rayHit.ray.mask = ~0u;
    rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rayHit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    return rayHit;
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s scene.json WIDTH HEIGHT SAMPLES ROUNDS\n", argv[0]);
        return 2;
    }
    driver::Settings settings;
    settings.Width = std::atoll(argv[2]);
    settings.Height = std::atoll(argv[3]);
    settings.NumProcesses = settings.NumThreads = settings.ProcessorLimit = 1;
    const std::int64_t samples = std::atoll(argv[4]);
    const int rounds = std::atoi(argv[5]);
    if (settings.Width < 1 || settings.Height < 1 || samples < 1 || rounds < 1) {
        return Fail("WIDTH, HEIGHT, SAMPLES and ROUNDS must be positive");
    }

    objects::SceneConfig sceneConfig;
    if (common::MaybeError error = driver::loadSpheresFromJSON(argv[1], sceneConfig)) {
        return Fail(error->Text);
    }
    const renderer::WorldAndCamera scene = renderer::CreateWorld(std::move(sceneConfig));
    const std::shared_ptr<const canvas::Intersectable> scalarWorld = testsupport::ScalarWorldOf(*scene.World);
    const search::SphereHierarchy& spheres = *scene.World->Hierarchy;

    std::vector<RecordedRay> rays;
    RecordingWorld recording(*scalarWorld, rays);
    renderer::RenderJob job = driver::RenderJobOf(settings, scene, recordSeed);
    job.ForTests = {.Engine = renderer::RenderEngine::Scalar, .ScalarWorld = &recording};
    job.SamplesPerPixel = samples;
    std::vector<calc::Vec3> frameBuffer(static_cast<std::size_t>(settings.Width * settings.Height));
    renderer::Render(job, frameBuffer);
    double started = ThreadSeconds();
    AnswerInOrder(spheres, rays);
    const double inOrderSeconds = ThreadSeconds() - started;

    FloatSpheres floatSpheres;
    for (std::int64_t i = 0; i < spheres.Size(); ++i) {
        floatSpheres.X.push_back(static_cast<float>(spheres.CenterX[i]));
        floatSpheres.Y.push_back(static_cast<float>(spheres.CenterY[i]));
        floatSpheres.Z.push_back(static_cast<float>(spheres.CenterZ[i]));
        floatSpheres.Radius.push_back(static_cast<float>(spheres.Radius[i]));
    }
    // One build thread: the machine may be shared, and only the tracing is measured.
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene embreeScene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
    rtcSetGeometryUserPrimitiveCount(geometry, static_cast<unsigned>(spheres.Size()));
    rtcSetGeometryUserData(geometry, &floatSpheres);
    rtcSetGeometryBoundsFunction(geometry, SphereBounds, nullptr);
    rtcSetGeometryIntersectFunction(geometry, IntersectSphere);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(embreeScene, geometry);
    rtcReleaseGeometry(geometry);
    started = ThreadSeconds();
    rtcCommitScene(embreeScene);
    const double embreeBuildSeconds = ThreadSeconds() - started;
    if (rtcGetDeviceError(device) != RTC_ERROR_NONE) {
        return Fail("Embree could not build the scene");
    }

    std::int64_t agreeHit = 0, agreeSphere = 0, bothHit = 0, wrong = 0;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    auto traceByEmbree = [&] {
        agreeHit = agreeSphere = bothHit = 0;
        for (const RecordedRay& recorded : rays) {
            RTCRayHit rayHit = EmbreeRay(recorded);
            rtcIntersect1(embreeScene, &context, &rayHit);
            const bool hit = rayHit.hit.geomID != RTC_INVALID_GEOMETRY_ID;
            agreeHit += hit == recorded.Hit;
            bothHit += hit && recorded.Hit;
            agreeSphere += hit && recorded.Hit && rayHit.hit.primID == recorded.Index;
        }
    };
    auto traceByTessel = [&] {
        wrong = 0;
        for (const RecordedRay& recorded : rays) {
            double root;
            std::int64_t index;
            const bool hit = spheres.Nearest(recorded.Ray, recorded.TMin, recorded.TMax, root, index);
            wrong += hit != recorded.Hit ||
                     (hit && (std::bit_cast<std::uint64_t>(root) != std::bit_cast<std::uint64_t>(recorded.Root) ||
                              index != recorded.Index));
        }
    };
    auto timed = [](auto trace, std::vector<double>& times) {
        const double start = ThreadSeconds();
        trace();
        times.push_back(ThreadSeconds() - start);
    };
    // Each goes first in every other round, so that neither always finds the caches as the
    // other left them.
    std::vector<double> embreeTimes, tesselTimes;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            timed(traceByEmbree, embreeTimes);
            timed(traceByTessel, tesselTimes);
        } else {
            timed(traceByTessel, tesselTimes);
            timed(traceByEmbree, embreeTimes);
        }
        if (wrong != 0) {
            return Fail("tessel's search differs from the in-order list on " + std::to_string(wrong) + " of " +
                        std::to_string(rays.size()) + " rays");
        }
    }
    rtcReleaseScene(embreeScene);
    rtcReleaseDevice(device);

    std::int64_t hits = 0;
    for (const RecordedRay& recorded : rays) {
        hits += recorded.Hit;
    }
    const double count = static_cast<double>(rays.size());
    std::printf("scene=%s spheres=%" PRId64 " rays=%zu hits=%" PRId64
                " in_order_s=%.2f embree_build_s=%.3f"
                " embree_ns=%.1f tessel_ns=%.1f embree_best_ns=%.1f tessel_best_ns=%.1f"
                " embree_agree_hit=%" PRId64 " embree_agree_sphere=%" PRId64 " both_hit=%" PRId64 "\n",
                argv[1], spheres.Size(), rays.size(), hits, inOrderSeconds, embreeBuildSeconds,
                Median(embreeTimes) / count * 1e9, Median(tesselTimes) / count * 1e9,
                *std::min_element(embreeTimes.begin(), embreeTimes.end()) / count * 1e9,
                *std::min_element(tesselTimes.begin(), tesselTimes.end()) / count * 1e9, agreeHit, agreeSphere,
                bothHit);
    return 0;
}
