// Convex queries of the physics library against Bullet's: GJK distance between separated
// 32-vertex hulls against btGjkPairDetector, the expanding-polytope penetration of overlapping
// ones against btGjkEpaSolver2::Penetration, box pairs in contact against btBoxBoxDetector, and
// the reduction of eight points per pair to four against btPersistentManifold (its cache-entry
// match and its replacement by area, as a narrowphase feeds it). The same shapes, poses and
// points on both sides; each iteration runs all the pairs.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_closest_points.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_buffer.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_gjk_solver.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"

#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kHullVertices = 32;
// Sizes the pose arrays, the box pairs and the timed loops of the hull and box benchmarks. The
// names registered at the end of the file spell out 64, so changing the count means changing them
// too.
constexpr int kPairs = 64;

struct Pose {
    float q[4]; // x, y, z, w
    float t[3];
};

struct Scene {
    // The hulls keep raw pointers into these vectors, so a Scene must stay where it was built: a
    // copy's hulls would still point at the original's vertices. TheScene therefore hands out a
    // reference to one static instance.
    std::vector<KnmFloat3> points[2];
    KnmConvexMesh hulls[2]{};
    std::vector<Pose> apart[2], overlapping[2];

    Scene() {
        // A fixed seed gives the same shapes and poses on each run. The order of the draws
        // matters: adding or moving one shifts the values after it. The standard fixes the
        // engine's sequence but not the distributions' algorithms, so another standard library may
        // produce another scene.
        std::mt19937 random(77);
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int h = 0; h < 2; ++h) {
            for (int i = 0; i < kHullVertices; ++i) {
                float v[3] = {gauss(random), gauss(random), gauss(random)};
                // Normalizing a Gaussian triple gives an even spread over the unit sphere. The
                // factors 1, 0.8 and 0.6 then squash it to an ellipsoid, so a vertex lies at most
                // 1 from the hull's origin. The distances used for the poses below rely on that
                // bound.
                const float n = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                points[h].push_back({v[0] * n, v[1] * n * 0.8f, v[2] * n * 0.6f});
            }
            // Taken only after the last push_back, because growing the vector can move its storage
            // and leave an earlier pointer dangling.
            hulls[h].m_vertices = points[h].data();
            hulls[h].m_numVerts = kHullVertices;
        }
        // Builds a random unit quaternion and a random direction scaled to the given length. With
        // distance 0 the scale dn is 0 and the position is the origin, but the direction is still
        // drawn, so each call takes its values from the same distributions.
        auto pose = [&](float distance) {
            float q[4] = {unit(random), unit(random), unit(random), unit(random)};
            const float qn = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            float d[3] = {gauss(random), gauss(random), gauss(random)};
            const float dn = distance / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            return Pose{{q[0] * qn, q[1] * qn, q[2] * qn, q[3] * qn}, {d[0] * dn, d[1] * dn, d[2] * dn}};
        };
        for (int i = 0; i < kPairs; ++i) {
            apart[0].push_back(pose(0.0f));
            // Each hull fits in a sphere of radius 1 around its origin, so centres 3 apart leave a
            // gap of at least 3 - 2 = 1 whatever the rotations.
            apart[1].push_back(pose(3.0f));
            overlapping[0].push_back(pose(0.0f));
            // The full ellipsoids reach at least 0.6 from their centres in each direction, so at
            // 0.9 apart they overlap by at least 0.6 + 0.6 - 0.9 = 0.3. The hulls lie inside the
            // ellipsoids and overlap somewhat less.
            overlapping[1].push_back(pose(0.9f));
        }
    }
};

const Scene& TheScene() {
    static const Scene scene;
    return scene;
}

// Ours and Theirs must describe the same rigid motion. Both take the quaternion as x, y, z, w, the
// order in which Pose stores it, so no component is swapped on either side.
KnmTransform3 Ours(const Pose& p) {
    return KnmTransform3_FromQuat({knm::Set(p.q[0], p.q[1], p.q[2], p.q[3])}, KnmVector3_Load({p.t[0], p.t[1], p.t[2]}));
}

btTransform Theirs(const Pose& p) {
    return btTransform(btQuaternion(p.q[0], p.q[1], p.q[2], p.q[3]), btVector3(p.t[0], p.t[1], p.t[2]));
}

struct BulletHulls {
    btConvexHullShape shapes[2];
    // The margin is a parameter because the two queries need different ones: 0 for distances,
    // where the pair detector would subtract the margins from the gap, and kKnmEpaMargin for
    // penetration.
    explicit BulletHulls(float margin) {
        for (int h = 0; h < 2; ++h) {
            // Passing false skips the bounding box update after each vertex. The single
            // recalcLocalAabb call after the loop does it once for the finished hull.
            for (const KnmFloat3& v : TheScene().points[h]) shapes[h].addPoint(btVector3(v.x, v.y, v.z), false);
            shapes[h].recalcLocalAabb();
            shapes[h].setMargin(margin);
        }
    }
};

// Scratch memory for the solver and the contact buffer, which receive a pointer to the heap. Its
// users declare it before them, so that it is destroyed after them. The heap works in the vector's
// storage, so the vector must not be resized.
struct OurHeap {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(64 * 1024);
    KnmHeapManager heap{};
    OurHeap() { heap.Initialize(buffer.data(), uint32_t(buffer.size())); }
};

// Both sides answer the same questions: distances within 1e-3, depths within 0.05 (the
// polytope stops after 16 expansions, Bullet's goes on, so ours can come out a little shallower).
// Bullet's depth is that of the shapes grown by their margins; ours takes the margins off again.
bool SameAnswers(std::string* why) {
    const Scene& scene = TheScene();
    // Both solvers are set up once and reused for all the pairs, the way the timed loops use them.
    // The check stops at the first failure and leaves the reason in why, which stays untouched on
    // success.
    OurHeap scratch;
    KnmGjkSolver gjk(&scratch.heap);
    gjk.SetShapes(&scene.hulls[0], &scene.hulls[1], &KnmSupportConvexMesh, &KnmSupportConvexMesh);
    BulletHulls sharp(0.0f), rounded(kKnmEpaMargin);
    btVoronoiSimplexSolver simplex;
    btGjkPairDetector detector(&sharp.shapes[0], &sharp.shapes[1], &simplex, nullptr);
    for (int i = 0; i < kPairs; ++i) {
        float ours = kKnmApart;
        KnmFloat3 n, pa, pb;
        // Zero means success here; another value ends the check before the outputs are compared.
        if (gjk.ComputeDistance(&ours, &n, &pa, &pb, Ours(scene.apart[0][i]), Ours(scene.apart[1][i])) != 0) {
            *why = "a distance query failed";
            return false;
        }
        btGjkPairDetector::ClosestPointInput input;
        input.m_transformA = Theirs(scene.apart[0][i]);
        input.m_transformB = Theirs(scene.apart[1][i]);
        // A new collector per pair is needed: it keeps the smallest distance it is given, so a
        // reused one would carry an earlier pair's value along. It starts at a huge distance, so a
        // query that reports nothing shows up as a difference.
        btPointCollector out;
        detector.getClosestPoints(input, out, nullptr);
        if (std::fabs(ours - out.m_distance) > 1e-3f) {
            *why = "distances differ at pair " + std::to_string(i);
            return false;
        }
        float depth = kKnmApart;
        if (gjk.ComputePenetration(&depth, &n, &pa, &pb, Ours(scene.overlapping[0][i]),
                                   Ours(scene.overlapping[1][i])) != 0) {
            *why = "a penetration query failed";
            return false;
        }
        btGjkEpaSolver2::sResults results;
        const btTransform a = Theirs(scene.overlapping[0][i]), b = Theirs(scene.overlapping[1][i]);
        // The last input is a starting direction for the search, here from A's centre to B's.
        // Penetration_Bullet passes the same guess, so the checked call and the timed call do the
        // same work.
        btGjkEpaSolver2::Penetration(&rounded.shapes[0], a, &rounded.shapes[1], b, b.getOrigin() - a.getOrigin(),
                                     results);
        // Both values are negative for overlap. With margin m on each shape, hulls overlapping by
        // 0.30 overlap by 0.30 + 2m once grown; Bullet reports -(0.30 + 2m), and adding 2m gives
        // -0.30, which is comparable with ours.
        if (std::fabs(depth - (results.distance + 2.0f * kKnmEpaMargin)) > 0.05f) {
            *why = "depths differ at pair " + std::to_string(i) + ": " + std::to_string(depth) + " against " +
                   std::to_string(results.distance);
            return false;
        }
    }
    return true;
}

void Distance_Ours(benchmark::State& state) {
    std::string why;
    // The check covers the distance and the penetration poses, but it runs only from this
    // benchmark. It comes before the loop over state, so its cost is not in the measured time, and
    // on a mismatch the benchmark reports the reason in place of a timing.
    if (!SameAnswers(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const Scene& scene = TheScene();
    std::vector<KnmTransform3> a, b;
    // The poses are converted ahead of the timed loop, so that only the queries are measured. The
    // other hull and box benchmarks do the same.
    for (int i = 0; i < kPairs; ++i) a.push_back(Ours(scene.apart[0][i])), b.push_back(Ours(scene.apart[1][i]));
    OurHeap scratch;
    KnmGjkSolver gjk(&scratch.heap);
    gjk.SetShapes(&scene.hulls[0], &scene.hulls[1], &KnmSupportConvexMesh, &KnmSupportConvexMesh);
    for (auto _ : state) {
        float total = 0.0f;
        for (int i = 0; i < kPairs; ++i) {
            float distance = kKnmApart;
            KnmFloat3 n, pa, pb;
            gjk.ComputeDistance(&distance, &n, &pa, &pb, a[size_t(i)], b[size_t(i)]);
            total += distance;
        }
        // The sum depends on each query's result, and handing it to DoNotOptimize keeps the
        // compiler from dropping the queries as unused.
        benchmark::DoNotOptimize(total);
    }
    // Counts pairs, not passes over the array, so the reported rate is queries per second on both
    // sides.
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void Distance_Bullet(benchmark::State& state) {
    const Scene& scene = TheScene();
    BulletHulls hulls(0.0f);
    std::vector<btTransform> a, b;
    for (int i = 0; i < kPairs; ++i) a.push_back(Theirs(scene.apart[0][i])), b.push_back(Theirs(scene.apart[1][i]));
    btVoronoiSimplexSolver simplex;
    btGjkPairDetector gjk(&hulls.shapes[0], &hulls.shapes[1], &simplex, nullptr);
    for (auto _ : state) {
        float total = 0.0f;
        for (int i = 0; i < kPairs; ++i) {
            btGjkPairDetector::ClosestPointInput input;
            input.m_transformA = a[size_t(i)];
            input.m_transformB = b[size_t(i)];
            btPointCollector out;
            gjk.getClosestPoints(input, out, nullptr);
            total += out.m_distance;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void Penetration_Ours(benchmark::State& state) {
    const Scene& scene = TheScene();
    std::vector<KnmTransform3> a, b;
    for (int i = 0; i < kPairs; ++i)
        a.push_back(Ours(scene.overlapping[0][i])), b.push_back(Ours(scene.overlapping[1][i]));
    OurHeap scratch;
    KnmGjkSolver gjk(&scratch.heap);
    gjk.SetShapes(&scene.hulls[0], &scene.hulls[1], &KnmSupportConvexMesh, &KnmSupportConvexMesh);
    for (auto _ : state) {
        float total = 0.0f;
        for (int i = 0; i < kPairs; ++i) {
            float distance = kKnmApart;
            KnmFloat3 n, pa, pb;
            gjk.ComputePenetration(&distance, &n, &pa, &pb, a[size_t(i)], b[size_t(i)]);
            total += distance;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void Penetration_Bullet(benchmark::State& state) {
    const Scene& scene = TheScene();
    // The same margin our polytope's supports carry on each shape.
    BulletHulls hulls(kKnmEpaMargin);
    std::vector<btTransform> a, b;
    for (int i = 0; i < kPairs; ++i)
        a.push_back(Theirs(scene.overlapping[0][i])), b.push_back(Theirs(scene.overlapping[1][i]));
    for (auto _ : state) {
        float total = 0.0f;
        for (int i = 0; i < kPairs; ++i) {
            btGjkEpaSolver2::sResults results;
            // Computed inside the timed loop, as a caller of this query would have to supply it.
            // The cost is one vector subtraction per pair.
            const btVector3 guess = b[size_t(i)].getOrigin() - a[size_t(i)].getOrigin();
            btGjkEpaSolver2::Penetration(&hulls.shapes[0], a[size_t(i)], &hulls.shapes[1], b[size_t(i)], guess, results);
            total += results.distance;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

// Box pairs in shallow contact: B's centre 0.5 to 0.8 from A's (half extents 0.5 and 0.4), so both
// sides do their whole work (the detector returns early on separated pairs).
struct BoxPairs {
    std::vector<Pose> a, b;
    BoxPairs() {
        std::mt19937 random(91);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), reach(0.5f, 0.8f);
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        for (int i = 0; i < kPairs; ++i) {
            for (std::vector<Pose>* side : {&a, &b}) {
                float q[4] = {unit(random), unit(random), unit(random), unit(random)};
                const float qn = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                float d[3] = {gauss(random), gauss(random), gauss(random)};
                // A's factor is 0, which puts it at the origin without drawing from reach. The
                // spheres inscribed in the boxes have radii 0.5 and 0.4, and 0.9 is more than the
                // largest offset of 0.8, so the pairs overlap by at least 0.1 whatever their
                // rotations.
                const float dn = (side == &a ? 0.0f : reach(random)) / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                side->push_back(Pose{{q[0] * qn, q[1] * qn, q[2] * qn, q[3] * qn}, {d[0] * dn, d[1] * dn, d[2] * dn}});
            }
        }
    }
};
const float kBoxA[3] = {0.5f, 0.5f, 0.5f};
const float kBoxB[3] = {0.4f, 0.4f, 0.4f};

void BoxBox_Ours(benchmark::State& state) {
    // Each of the two box benchmarks has its own static copy. The constructor's fixed seed makes
    // them identical, so both sides still see the same pairs.
    static const BoxPairs pairs;
    std::vector<KnmTransform3> a, b;
    for (int i = 0; i < kPairs; ++i) a.push_back(Ours(pairs.a[size_t(i)])), b.push_back(Ours(pairs.b[size_t(i)]));
    for (auto _ : state) {
        float total = 0.0f;
        for (int i = 0; i < kPairs; ++i) {
            KnmFloat3 n, pa, pb;
            total += KnmBoxBoxDistance(&n, &pa, &pb, kBoxA, a[size_t(i)], kBoxB, b[size_t(i)]);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

// Collects the deepest point the detector reports.
struct DeepestPoint : btDiscreteCollisionDetectorInterface::Result {
    float distance = 1e30f;
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override {
        // Overlap is reported as a negative depth, so the smallest value is the deepest: of -0.10,
        // -0.25 and -0.05 the struct keeps -0.25. The minimum is never reset, which is why the
        // caller makes a new object for each pair.
        if (depth < distance) distance = depth;
    }
};

void BoxBox_Bullet(benchmark::State& state) {
    static const BoxPairs pairs;
    btBoxShape boxA(btVector3(kBoxA[0], kBoxA[1], kBoxA[2])), boxB(btVector3(kBoxB[0], kBoxB[1], kBoxB[2]));
    // Bullet's box keeps its outer size when the margin changes, so the half extents stay 0.5 and
    // 0.4 and match the arrays given to KnmBoxBoxDistance.
    boxA.setMargin(0.0f);
    boxB.setMargin(0.0f);
    std::vector<btTransform> a, b;
    for (int i = 0; i < kPairs; ++i) a.push_back(Theirs(pairs.a[size_t(i)])), b.push_back(Theirs(pairs.b[size_t(i)]));
    btBoxBoxDetector detector(&boxA, &boxB);
    for (auto _ : state) {
        float total = 0.0f;
        for (int i = 0; i < kPairs; ++i) {
            btDiscreteCollisionDetectorInterface::ClosestPointInput input;
            input.m_transformA = a[size_t(i)];
            input.m_transformB = b[size_t(i)];
            DeepestPoint out;
            detector.getClosestPoints(input, out, nullptr);
            total += out.distance;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

// Eight points per pair, reduced to four: 10,000 pairs. Points scatter over a 1 x 1 patch with
// depths in [-0.1, 0]; about one in eight lands within 0.01 of an earlier one of its pair.
constexpr int kReducedPairs = 10000;
constexpr int kPointsPerPair = 8;

struct PointSet {
    std::vector<KnmFloat3> a, b;
    std::vector<float> depth;
    PointSet() {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < kReducedPairs * kPointsPerPair; ++i) {
            KnmFloat3 p{unit(random), unit(random), 0.0f};
            // Makes the last point of each set a near copy of the fifth: i = 15 belongs to the
            // second pair (8 to 15) and copies a[12], shifted by 0.002 in x. This exercises the
            // matching of nearby points as well as the reduction.
            if (i % kPointsPerPair == 7) p = a[size_t(i - 3)] + KnmFloat3{0.002f, 0.0f, 0.0f};
            a.push_back(p);
            b.push_back(p + KnmFloat3{0.0f, 0.0f, -0.05f});
            depth.push_back(-0.1f * unit(random));
        }
    }
};
const PointSet& Points() {
    static const PointSet points;
    return points;
}

void Reduce_Ours(benchmark::State& state) {
    const PointSet& p = Points();
    OurHeap scratch;
    const KnmSubData sub{};
    const KnmFloat3 up{0, 0, 1};
    // One buffer emptied per pair, as the peer empties its one manifold: taking and giving
    // back the scratch blocks is not the reduction.
    KnmContactBuffer buffer(&scratch.heap);
    for (auto _ : state) {
        uint32_t kept = 0;
        for (int pair = 0; pair < kReducedPairs; ++pair) {
            // Must come before the first point of a pair, or the points of the previous pair would
            // compete with the new ones and the kept count would grow across pairs.
            buffer.Reset();
            for (int k = 0; k < kPointsPerPair; ++k) {
                const size_t i = size_t(pair * kPointsPerPair + k);
                buffer.AddContactPoint(p.depth[i], up, p.a[i], p.b[i], sub, sub);
            }
            kept += buffer.m_numContacts;
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * kReducedPairs * kPointsPerPair);
}

void Reduce_Bullet(benchmark::State& state) {
    const PointSet& p = Points();
    // The bodies are null because only the point cache is used. The 0.02 is the breaking
    // threshold, which getCacheEntry also takes as its matching radius, so the copies shifted by
    // 0.002 fall within it.
    btPersistentManifold manifold(nullptr, nullptr, 0, 0.02f, 0.0f);
    for (auto _ : state) {
        uint32_t kept = 0;
        for (int pair = 0; pair < kReducedPairs; ++pair) {
            manifold.clearManifold();
            for (int k = 0; k < kPointsPerPair; ++k) {
                const size_t i = size_t(pair * kPointsPerPair + k);
                const btVector3 a(p.a[i].x, p.a[i].y, p.a[i].z), b(p.b[i].x, p.b[i].y, p.b[i].z);
                btManifoldPoint point(a, b, btVector3(0, 0, 1), p.depth[i]);
                // The local and world positions are given the same values, as if both bodies sat
                // unrotated at the origin. The constructor fills only the local ones, which
                // getCacheEntry compares.
                point.m_positionWorldOnA = a;
                point.m_positionWorldOnB = b;
                // A negative index means that no cached point is near enough. Then the point is
                // added, and with four already held addManifoldPoint picks one to replace, so a
                // pair never counts more than four.
                const int match = manifold.getCacheEntry(point);
                if (match >= 0)
                    manifold.replaceContactPoint(point, match);
                else
                    manifold.addManifoldPoint(point);
            }
            kept += uint32_t(manifold.getNumContacts());
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * kReducedPairs * kPointsPerPair);
}

} // namespace

// The part of a name before the slash is shared by the two sides of a comparison, and the part
// after it tells ours from the peer. A filter on the prefix runs both.
BENCHMARK(Reduce_Ours)->Name("ReduceTo4x10k/ours:KnmContactBuffer");
BENCHMARK(Reduce_Bullet)->Name("ReduceTo4x10k/peer:btPersistentManifold");
BENCHMARK(BoxBox_Ours)->Name("BoxPairs64/ours:KnmBoxBoxDistance");
BENCHMARK(BoxBox_Bullet)->Name("BoxPairs64/peer:btBoxBoxDetector");
BENCHMARK(Distance_Ours)->Name("HullDistance64/ours:KnmGjkSolver");
BENCHMARK(Distance_Bullet)->Name("HullDistance64/peer:btGjkPairDetector");
BENCHMARK(Penetration_Ours)->Name("HullPenetration64/ours:KnmGjkSolver");
BENCHMARK(Penetration_Bullet)->Name("HullPenetration64/peer:btGjkEpaSolver2");
