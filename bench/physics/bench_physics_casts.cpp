// Ray and sphere casts through a scene of 2,000 spheres, boxes and capsules (turned boxes and
// capsules): 1,000 segments, each answered with its nearest hit. Ours: the dynamic tree's segment
// walk (widened by the sphere's radius for sphere casts) and, per candidate, the cast table's
// entry of its shape type with the bound 1, the nearest kept, as the world's casts do. Bullet:
// btCollisionWorld::rayTest and ::convexSweepTest (a btSphereShape) with the closest-hit
// callbacks over a btDbvtBroadphase holding the same shapes. The "PerShape" cases take the
// tree walk out: the same (segment, shape) candidates straight to each side's per-shape routine.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_closest_points.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_broadphase_query.h"

#include "physics_cast_scene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace castscene;

// Our shapes in a dynamic tree: proxy id = index into the shapes.
struct OurWorld {
    // Body i of the scene becomes shapes[i], poses[i] and proxy i. The walk hands back only the
    // id, so the three must be filled in the same order.
    std::vector<KnmShape> shapes;
    std::vector<KnmTransform3> poses;
    // Elements of 16 bytes keep the tree's memory 16-byte aligned. The division rounds down, so
    // one more element covers the remainder: 100 bytes give 6 + 1 elements, 112 bytes. The tree is
    // set up over this memory, so the vector must not be resized afterwards.
    std::vector<__int128> buffer = std::vector<__int128>(knmDynamicBvhWorkBytes(kShapes) / 16 + 1);
    KnmDynamicBvh tree{};

    OurWorld() {
        tree.Init(kShapes, buffer.data(), static_cast<uint32_t>(buffer.size() * 16));
        for (uint32_t i = 0; i < kShapes; ++i) {
            const Body& b = TheScene().bodies[i];
            KnmShape s = KnmShape::Defaults();
            s.m_type = b.type;
            // The meaning of the three numbers depends on the type: half extents for a box, half
            // length along local x and then radius for a capsule, radius alone for a sphere.
            for (int k = 0; k < 3; ++k) s.m_vecData[k] = b.dims[k];
            shapes.push_back(s);
            const KnmTransform3 t =
                KnmTransform3_FromQuat({knm::Set(b.q[0], b.q[1], b.q[2], b.q[3])}, KnmVector3_Load(b.at));
            poses.push_back(t);
            // The box about the shape: the sum of |axis k| times the extent along it.
            const KnmFrame f = KnmFrame_Of(t);
            // The part of the size that turns with the body. A capsule has only its inner segment
            // here and a sphere nothing; their radius is added separately because no rotation
            // changes it.
            const KnmFloat3 extent = b.type == kKnmShapeBox       ? KnmFloat3{b.dims[0], b.dims[1], b.dims[2]}
                                     : b.type == kKnmShapeCapsule ? KnmFloat3{b.dims[0], 0.0f, 0.0f}
                                                                  : KnmFloat3{0.0f, 0.0f, 0.0f};
            const float round = b.type == kKnmShapeBox       ? 0.0f
                                : b.type == kKnmShapeCapsule ? b.dims[1]
                                                             : b.dims[0];
            // Starts from the radius and adds each turned axis. A capsule of half length 2 and
            // radius 0.5 whose local x points along world y gets (0.5, 0.5 + 2, 0.5) = (0.5, 2.5,
            // 0.5).
            KnmFloat3 half{round, round, round};
            for (int k = 0; k < 3; ++k) {
                const KnmFloat3 a = f.axis[k] * (&extent.x)[k];
                half = half + KnmFloat3{std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)};
            }
            KnmCellPoint centre{};
            centre.m_local = b.at;
            tree.Insert(-1, i, 1, 1, 0, 0, 0xFFFF, 0xFFFF, centre, half);
        }
    }

    // The state of one query, shared by ray and sphere casts. It lives on the caller's stack, and
    // its address travels through the tree as the 64-bit user value, so it has to outlast the
    // CastSegment call.
    template <class Input, class Output, class Routine> struct Walk {
        const OurWorld* world;
        Input input;
        // Means something only once hit is true; on a miss it still holds its starting value.
        Output best;
        bool hit = false;
        Routine (*get)(uint8_t);

        static uint8_t Visit(uint32_t id, const KnmCellPoint*, const KnmCellPoint*, uint64_t user) {
            auto* w = reinterpret_cast<Walk*>(user);
            Output out;
            // Each candidate starts from the full segment, not from the best fraction so far, so
            // the cost of a shape does not depend on the order in which the tree finds them.
            out.m_fraction = 1.0f;
            out.m_flags = 0;
            const KnmShape& shape = w->world->shapes[id];
            // The first hit is taken whatever best holds; later ones must be strictly nearer, so a
            // tie keeps the earlier shape. Hits at 0.7, 0.3 and 0.5 leave 0.3.
            if (w->get(shape.m_type)(&w->input, &out, &shape, w->world->poses[id]) &&
                (!w->hit || out.m_fraction < w->best.m_fraction)) {
                w->best = out;
                w->hit = true;
            }
            // The same value after a hit as after a miss, since a later candidate may still be
            // nearer.
            return 1;
        }
    };

    Answer Ray(const Segment& s) const {
        // The initialisers follow the order of Walk's members: world, input, best, hit, get.
        Walk<KnmRayCastInput, KnmRayCastOutput, KnmRayCastRoutine> walk{
            this, {}, {}, false, &KnmGetRayCastRoutine};
        walk.input.m_startPosition = KnmVector3_Load(s.from);
        // The direction is the whole segment, not a unit vector, so fractions run from 0 at the
        // start to 1 at the end: on a segment 10 long, a hit 4 along it is 0.4.
        walk.input.m_direction = KnmVector3_Load(s.to - s.from);
        walk.input.m_filterMasks[0] = walk.input.m_filterMasks[1] = 0xFFFFFFFFu;
        KnmBroadphaseSegment segment{};
        segment.m_start.m_local = s.from;
        segment.m_direction = s.to - s.from;
        // The tree needs the segment in its own form; it must describe the same line as
        // walk.input, or the routines would be given the wrong candidates.
        tree.CastSegment(segment, 0.0f, {&decltype(walk)::Visit, reinterpret_cast<uint64_t>(&walk)});
        return {walk.hit, walk.best.m_fraction};
    }
    Answer Sweep(const Segment& s) const {
        Walk<KnmSphereCastInput, KnmSphereCastOutput, KnmSphereCastRoutine> walk{
            this, {}, {}, false, &KnmGetSphereCastRoutine};
        walk.input.m_startPosition = KnmVector3_Load(s.from);
        walk.input.m_direction = KnmVector3_Load(s.to - s.from);
        walk.input.m_radius = kSweepRadius;
        KnmBroadphaseSegment segment{};
        segment.m_start.m_local = s.from;
        segment.m_direction = s.to - s.from;
        // The radius goes to the tree as well as to the routine. With a narrower walk, shapes that
        // the sphere only grazes would never reach Visit.
        tree.CastSegment(segment, kSweepRadius, {&decltype(walk)::Visit, reinterpret_cast<uint64_t>(&walk)});
        return {walk.hit, walk.best.m_fraction};
    }
};

// Built on the first call and then shared by the query rows, the candidate lists and the per-shape
// rows.
OurWorld& Ours() {
    static OurWorld world;
    return world;
}
BulletWorld& Theirs() {
    static BulletWorld world;
    return world;
}

template <bool kSweep> void Queries_Ours(benchmark::State& state) {
    std::string why;
    const auto ours = [](uint32_t i) {
        return kSweep ? Ours().Sweep(TheScene().segments[i]) : Ours().Ray(TheScene().segments[i]);
    };
    const auto peer = [](uint32_t i) {
        return kSweep ? Theirs().Sweep(TheScene().segments[i]) : Theirs().Ray(TheScene().segments[i]);
    };
    // Both sides must agree on the scene before anything is timed; otherwise the row shows the
    // reason instead of a time. The check also builds both worlds outside the timed loop.
    if (!SameAnswers(ours, peer, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    int64_t hits = 0;
    for (auto _ : state)
        for (const Segment& s : TheScene().segments) hits += (kSweep ? Ours().Sweep(s) : Ours().Ray(s)).hit;
    // The share of segments that hit something, averaged over the iterations: 1,200 hits in 3
    // iterations of 1,000 segments show as 0.4.
    state.counters["hit"] = static_cast<double>(hits) / static_cast<double>(state.iterations() * kSegments);
    state.SetItemsProcessed(state.iterations() * kSegments);
}

template <bool kSweep> void Queries_Bullet(benchmark::State& state) {
    int64_t hits = 0;
    for (auto _ : state)
        for (const Segment& s : TheScene().segments)
            hits += (kSweep ? Theirs().Sweep(s) : Theirs().Ray(s)).hit;
    state.counters["hit"] = static_cast<double>(hits) / static_cast<double>(state.iterations() * kSegments);
    state.SetItemsProcessed(state.iterations() * kSegments);
}

// The shapes alone: every (segment, shape) pair our tree walk hands on, given to the shape's cast
// routine with nothing else around it. Ours: the table entry; Bullet: the per-object routine its
// world calls (rayTestSingle, objectQuerySingle) with a fresh closest-hit callback.
struct Candidate {
    // Indices into the scene's segments and into the shapes; the Bullet rows use the same shape
    // index for world.objects.
    uint32_t segment, shape;
};
// Each value of kSweep has its own list, as the sphere's wider walk can meet more shapes. Both
// sides read the list made by our tree, so they are given identical pairs.
template <bool kSweep> const std::vector<Candidate>& Candidates() {
    static const std::vector<Candidate> list = [] {
        struct Collect {
            std::vector<Candidate>* out;
            uint32_t segment;
            static uint8_t Visit(uint32_t id, const KnmCellPoint*, const KnmCellPoint*, uint64_t user) {
                auto* c = reinterpret_cast<Collect*>(user);
                // No shape test here: pairs whose boxes are met but whose shapes are missed stay
                // in the list, and the routines have to reject them.
                c->out->push_back({c->segment, id});
                return 1;
            }
        };
        std::vector<Candidate> out;
        for (uint32_t i = 0; i < kSegments; ++i) {
            const Segment& s = TheScene().segments[i];
            KnmBroadphaseSegment segment{};
            segment.m_start.m_local = s.from;
            segment.m_direction = s.to - s.from;
            Collect collect{&out, i};
            Ours().tree.CastSegment(segment, kSweep ? kSweepRadius : 0.0f,
                                    {&Collect::Visit, reinterpret_cast<uint64_t>(&collect)});
        }
        return out;
    }();
    return list;
}

void RayShapes_Ours(benchmark::State& state) {
    const OurWorld& world = Ours();
    // One input per segment, prepared before timing and looked up by the candidate's segment
    // index.
    std::vector<KnmRayCastInput> inputs(kSegments);
    for (uint32_t i = 0; i < kSegments; ++i) {
        const Segment& s = TheScene().segments[i];
        inputs[i].m_startPosition = KnmVector3_Load(s.from);
        inputs[i].m_direction = KnmVector3_Load(s.to - s.from);
    }
    int64_t hits = 0;
    for (auto _ : state)
        for (const Candidate& c : Candidates<false>()) {
            KnmRayCastOutput out;
            out.m_fraction = 1.0f;
            out.m_flags = 0;
            const KnmShape& shape = world.shapes[c.shape];
            hits +=
                KnmGetRayCastRoutine(shape.m_type)(&inputs[c.segment], &out, &shape, world.poses[c.shape]);
        }
    // The count is not reported in this row, so this keeps the compiler from treating it as
    // unused.
    benchmark::DoNotOptimize(hits);
    // Items here are pairs, not segments, so the rates do not compare directly with those of the
    // whole-query rows.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Candidates<false>().size()));
}

void RayShapes_Bullet(benchmark::State& state) {
    BulletWorld& world = Theirs();
    int64_t hits = 0;
    for (auto _ : state)
        for (const Candidate& c : Candidates<false>()) {
            const Segment& s = TheScene().segments[c.segment];
            btTransform from, to;
            // A default btTransform is uninitialised, so the rotation must be set before the
            // origin is filled in.
            from.setIdentity(), to.setIdentity();
            from.setOrigin(Bt(s.from)), to.setOrigin(Bt(s.to));
            // The callback remembers its closest fraction; reused, a hit on one shape would cut
            // the segment short for the next pair.
            btCollisionWorld::ClosestRayResultCallback result(Bt(s.from), Bt(s.to));
            const btCollisionObject* object = world.objects[c.shape].get();
            btCollisionWorld::rayTestSingle(from, to, const_cast<btCollisionObject*>(object),
                                            object->getCollisionShape(), object->getWorldTransform(), result);
            hits += result.hasHit();
        }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Candidates<false>().size()));
}

void SphereCastShapes_Ours(benchmark::State& state) {
    const OurWorld& world = Ours();
    std::vector<KnmSphereCastInput> inputs(kSegments);
    for (uint32_t i = 0; i < kSegments; ++i) {
        const Segment& s = TheScene().segments[i];
        inputs[i].m_startPosition = KnmVector3_Load(s.from);
        inputs[i].m_direction = KnmVector3_Load(s.to - s.from);
        // Must equal the radius Candidates<true> walks with, or the pairs would not fit the sphere
        // being cast.
        inputs[i].m_radius = kSweepRadius;
    }
    int64_t hits = 0;
    for (auto _ : state)
        for (const Candidate& c : Candidates<true>()) {
            KnmSphereCastOutput out;
            out.m_fraction = 1.0f;
            out.m_flags = 0;
            const KnmShape& shape = world.shapes[c.shape];
            hits +=
                KnmGetSphereCastRoutine(shape.m_type)(&inputs[c.segment], &out, &shape, world.poses[c.shape]);
        }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Candidates<true>().size()));
}

void SphereCastShapes_Bullet(benchmark::State& state) {
    BulletWorld& world = Theirs();
    int64_t hits = 0;
    for (auto _ : state)
        for (const Candidate& c : Candidates<true>()) {
            const Segment& s = TheScene().segments[c.segment];
            btTransform from, to;
            from.setIdentity(), to.setIdentity();
            from.setOrigin(Bt(s.from)), to.setOrigin(Bt(s.to));
            btCollisionWorld::ClosestConvexResultCallback result(Bt(s.from), Bt(s.to));
            const btCollisionObject* object = world.objects[c.shape].get();
            // Both transforms have no rotation, so the sphere only moves. The last argument is the
            // allowed penetration, none here.
            btCollisionWorld::objectQuerySingle(
                &world.sweepShape, from, to, const_cast<btCollisionObject*>(object),
                object->getCollisionShape(), object->getWorldTransform(), result, 0.0f);
            hits += result.hasHit();
        }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Candidates<true>().size()));
}

} // namespace

// The part of a name before the slash pairs our row with its peer.
BENCHMARK(Queries_Ours<false>)->Name("Rays1000x2000/ours:tree walk+KnmRayCast");
BENCHMARK(Queries_Bullet<false>)->Name("Rays1000x2000/peer:btCollisionWorld::rayTest");
BENCHMARK(Queries_Ours<true>)->Name("SphereCasts1000x2000/ours:tree walk+KnmSphereCast");
BENCHMARK(Queries_Bullet<true>)->Name("SphereCasts1000x2000/peer:btCollisionWorld::convexSweepTest");
BENCHMARK(RayShapes_Ours)->Name("RayPerShape/ours:KnmRayCast");
BENCHMARK(RayShapes_Bullet)->Name("RayPerShape/peer:btCollisionWorld::rayTestSingle");
BENCHMARK(SphereCastShapes_Ours)->Name("SphereCastPerShape/ours:KnmSphereCast");
BENCHMARK(SphereCastShapes_Bullet)->Name("SphereCastPerShape/peer:btCollisionWorld::objectQuerySingle");
