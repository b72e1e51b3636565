// Ray and sphere casts: the segment broadphase, then each candidate's shapes through the
// library's cast tables and the shared filter.
#include "engine/physics/collision_casts.h"

#include "engine/physics/collision_client.h"
#include "engine/physics/physicsworld.h"

#include "core/memory/frame_stack.h"
#include "core/system/timer.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"

#include <cmath>
#include <cstring>

namespace collision {

namespace {

// Prediction shifts the segment by velocity × time for each shape, but the broadphase tests the
// unshifted one, so a predicted cast widens it by this much. A shape moving at 60 with an `after`
// of 0.1 shifts the segment's end by 6, which the margin covers.
constexpr float kPredictionMargin = 10.0f;

// A zero vector has no direction and comes back unchanged; without the test the division by its
// length would give infinities and NaNs.
KnmFloat3 Unit(const KnmFloat3& v) {
    const float l2 = KnmFloat3_LengthSq(v);
    return l2 > 0.0f ? v * (1.0f / std::sqrt(l2)) : v;
}

// The transpose of a rotation is its inverse, so this turns a world vector into the body's axes
// without inverting a matrix. The translation is left out: directions go in as they are, points
// need the body's position subtracted first. With the body's x axis along world y, (0, 1, 0)
// becomes (1, 0, 0).
KnmFloat3 IntoBody(const KnmTransform3& body, const KnmFloat3& v) {
    KnmMatrix3 r;
    r.col[0] = body.col[0], r.col[1] = body.col[1], r.col[2] = body.col[2];
    return KnmFloat3_Store(KnmMatrix3_MulVector(KnmMatrix3_Transpose(r), KnmVector3_Load(v)).m);
}

// The surface record a mesh hit names: the facet's or leaf's user value.
uint32_t SubIndex(const KnmSubData& sub) {
    // The kind is compared under its mask, so other bits of m_kind do not disturb the test. A hit
    // of another kind yields 0, the same as a user value of 0.
    const uint8_t kind = sub.m_kind & kKnmSubDataKindMask;
    return kind == kKnmSubDataFacet || kind == kKnmSubDataCompoundChild ? sub.m_userValue : 0;
}

// One walk serves both casts; kSphere picks the routine table and how position and depth are
// worked out. Bodies are filtered first, then shapes, and hits last, so a cast routine runs on
// what has already passed. A true from the lambda ends the candidate walk, a false goes on to the
// next body. The result is the context's count, not the number of routines that reported a hit.
template <bool kSphere>
uint32_t NarrowPhase(physics::PhysicsWorld* world, const physics::HitIdList& candidates,
                     const CastSegment& seg, QueryContext* ctx, uint8_t statsFlags, CastStats* stats) {
    const int64_t begin = (statsFlags & kCastStatsNarrowTime) != 0 ? Timer_GetTicks() : 0;
    candidates.ForEachUntil([&](uint16_t id) {
        if (!ctx->AcceptBody(world, id)) return false;
        const KnmRigidState& state = world->RigidState(id);
        const KnmCollidable& collidable = world->Collidable(id);
        const KnmTransform3 body = BodyTransform(state);
        const KnmFloat3 p = state.m_position.m_local;
        // p is relative to the body's cell, so the start is brought into that cell too; otherwise
        // `point - p` below would mix two origins.
        const KnmFloat3 start = IntoBodyCell(seg.start, state);
        const ShapeVelocity* velocities = ctx->Client()->shapeVelocities;
        for (int32_t i = 0; i < collidable.m_numShapes; ++i) {
            const KnmShape& shape = collidable.GetShapeConst(i);
            if (!ctx->AcceptShape(shape)) continue;
            KnmFloat3 v{0, 0, 0};
            if (seg.predict && velocities != nullptr) v = ToFloat3(velocities[i].linear);
            // Instead of carrying the shape along its velocity, the segment is moved the other way
            // and the shape is tested where it stands. disp works out to displacement − v·(after −
            // before): with a displacement of 10 and a v of 20 along x, before 0 and after 0.1, it
            // is 8.
            const KnmFloat3 from = start - v * seg.before;
            const KnmFloat3 disp = (start + seg.displacement - v * seg.after) - from;
            const KnmTransform3 transform = KnmTransform3_Mul(body, shape.GetScaledOffsetTransform());
            // This comes before the routine lookup, so a type without a routine is counted too.
            // The counts add to what the array already holds, so a caller who wants the tests of
            // one cast clears it first.
            if ((statsFlags & kCastStatsShapeTests) != 0 && shape.m_type < 40)
                ++stats->shapeTests[shape.m_type];
            if (shape.m_type >= kKnmShapeRoutineSlots) continue; // no routine: no hit
            // The context has one hit record, reused from shape to shape. Position, depth,
            // normals, local position and fraction are therefore written again before AcceptHit,
            // or it would judge values left by an earlier shape.
            QueryHit& hit = ctx->hit;
            float t;
            KnmFloat3 point, normal;
            uint32_t sub;
            if constexpr (kSphere) {
                KnmSphereCastInput in{};
                in.m_startPosition = KnmVector3_Load(from);
                in.m_direction = KnmVector3_Load(disp);
                in.m_radius = seg.radius;
                in.m_carriedTail[0] = 0xFFFFFFFFu;
                in.m_carriedTail[1] = 0xFFu;
                KnmSphereCastOutput out{};
                out.m_fraction = 1.0f;
                const KnmSphereCastRoutine routine = KnmSphereCastRoutineTable[shape.m_type];
                if (routine == nullptr || !routine(&in, &out, &shape, transform)) continue;
                t = out.m_fraction;
                const KnmFloat3 contact = KnmFloat3_Store(out.m_contactPoint.m);
                normal = KnmFloat3_Store(out.m_contactNormal.m);
                // The contact was found against the unmoved shape, so the distance the shape
                // travels up to the moment of the hit is added back. With before 0, after 0.1, t
                // 0.5 and v 10 along x, that is 0.5 along x. `point` keeps the unshifted contact,
                // because localPosition is measured from the unmoved body.
                StoreFloat4(hit.position, contact + v * (seg.before + t * (seg.after - seg.before)), 1.0f);
                point = contact;
                // How far the sphere at its start reaches through the contact plane. A radius of
                // 0.5 with the centre 0.3 in front of the plane gives 0.2; a centre 2 in front
                // gives −1.5, which is stored as 0.
                const float depth = seg.radius - KnmFloat3_Dot(from - contact, normal);
                hit.depth = depth > 0.0f ? depth : 0.0f; // also for a NaN
                sub = SubIndex(out.m_subData);
            } else {
                KnmRayCastInput in{};
                in.m_startPosition = KnmVector3_Load(from);
                in.m_direction = KnmVector3_Load(disp);
                in.m_filterMasks[0] = in.m_filterMasks[1] = 0xFFFFFFFFu;
                KnmRayCastOutput out{};
                out.m_fraction = 1.0f;
                const KnmRayCastRoutine routine = KnmRayCastRoutineTable[shape.m_type];
                if (routine == nullptr || !routine(&in, &out, &shape, transform)) continue;
                t = out.m_fraction;
                normal = KnmFloat3_Store(out.m_contactNormal.m);
                // For a ray the shift cancels out: from + disp·t with the shape's travel added
                // back is the plain segment at t, so no velocity term is needed. `point` stays on
                // the shifted segment to match the unmoved body.
                StoreFloat4(hit.position, start + seg.displacement * t, 1.0f);
                point = from + disp * t;
                hit.depth = 0.0f;
                sub = SubIndex(out.m_subData);
            }
            // Normalised before both copies are stored, so the world and the local normal have the
            // same length.
            normal = Unit(normal);
            StoreFloat4(hit.normal, normal, 0.0f);
            StoreFloat4(hit.localNormal, IntoBody(body, normal), 0.0f);
            StoreFloat4(hit.localPosition, IntoBody(body, point - p), 1.0f);
            hit.fraction = t;
            if (ctx->AcceptHit(collidable, static_cast<uint32_t>(i), sub)) return true;
        }
        return ctx->StopAfterBody();
    });
    if ((statsFlags & kCastStatsNarrowTime) != 0) stats->narrowTicks = Timer_GetTicks() - begin;
    return ctx->Count();
}

// The count covers the full list while the ids stop at kMaxIds: 100 candidates give a count of 100
// and 64 ids. The count is also written when just the ids are asked for, since it tells the reader
// how many entries are filled; those beyond keep their old contents.
void CandidatesFrom(const physics::HitIdList& list, uint8_t flags, CastStats* stats) {
    if ((flags & (kCastStatsCounts | kCastStatsCandidateIds)) != 0) stats->candidateCount = list.Count();
    if ((flags & kCastStatsCandidateIds) == 0) return;
    uint32_t n = 0;
    list.ForEachUntil([&](uint16_t id) {
        stats->candidateIds[n++] = id;
        return n == CastStats::kMaxIds;
    });
}

} // namespace

uint32_t NarrowPhaseCast(physics::PhysicsWorld* world, const physics::HitIdList& candidates,
                         const CastSegment& seg, QueryContext* context, uint8_t statsFlags,
                         CastStats* stats) {
    // Clearing the flags for null stats is what allows the narrow phase to test the flags alone
    // before writing through the pointer.
    return NarrowPhase<false>(world, candidates, seg, context, stats != nullptr ? statsFlags : 0, stats);
}

uint32_t NarrowPhaseSphereCast(physics::PhysicsWorld* world, const physics::HitIdList& candidates,
                               const CastSegment& seg, QueryContext* context) {
    return NarrowPhase<true>(world, candidates, seg, context, 0, nullptr);
}

uint32_t CastClosest(const float from[4], const float to[4], bool predict, float t0, float t1,
                     float timeScale, const QueryFilter* filter, QueryHit* result, uint8_t statsFlags,
                     CastStats* stats) {
    QueryContext ctx(filter, result);
    physics::PhysicsWorldHandle world = QueryWorld(filter);
    if (world == nullptr) return 0;
    if (stats == nullptr) statsFlags = 0;
    // Declared before the candidate list, so it is destroyed after it: the list takes its memory
    // from this allocator.
    tb::ScopedStandardBookmarkAllocator scratch;
    physics::HitIdList candidates(&scratch);
    const KnmFloat3 a = ToFloat3(from), b = ToFloat3(to);
    physics::BroadphaseStats bp{};
    const int64_t begin = Timer_GetTicks();
    physics::PhysicsWorld::CastBroadphase(
        world, a, b, predict ? kPredictionMargin : 0.0f, &candidates,
        statsFlags & (kCastStatsStaticTime | kCastStatsMovingTime | kCastStatsCounts),
        stats != nullptr ? &bp : nullptr);
    // broadphaseTicks needs stats alone, the other fields their flag as well. A field whose flag
    // is not set keeps what the caller had in it.
    if (stats != nullptr) {
        stats->broadphaseTicks = Timer_GetTicks() - begin;
        if ((statsFlags & kCastStatsStaticTime) != 0)
            stats->staticTicks = static_cast<int64_t>(bp.staticTicks);
        if ((statsFlags & kCastStatsMovingTime) != 0)
            stats->movingTicks = static_cast<int64_t>(bp.dynamicTicks);
        if ((statsFlags & kCastStatsCounts) != 0)
            stats->staticCount = bp.staticIds, stats->movingCount = bp.dynamicIds;
        CandidatesFrom(candidates, statsFlags, stats);
    }
    const CastSegment seg = {a, b - a, 0.0f, predict, t0 * timeScale, t1 * timeScale};
    return NarrowPhaseCast(*world, candidates, seg, &ctx, statsFlags, stats);
}

uint32_t CastFiltered(const float from[4], const float to[4], const float radius[4], bool predict, float t0,
                      float t1, float timeScale, const QueryFilter* filter, QueryHit* result) {
    QueryContext ctx(filter, result);
    physics::PhysicsWorldHandle world = QueryWorld(filter);
    if (world == nullptr) return 0;
    tb::ScopedStandardBookmarkAllocator scratch;
    physics::HitIdList candidates(&scratch);
    const KnmFloat3 a = ToFloat3(from), b = ToFloat3(to);
    // The broadphase takes a segment and a margin, so the sphere's radius goes into the margin: a
    // radius of 0.5 asks for 10.5 when predicted and for 0.5 otherwise.
    physics::PhysicsWorld::CastBroadphase(world, a, b, (predict ? kPredictionMargin : 0.0f) + radius[0],
                                          &candidates, 0, nullptr);
    const CastSegment seg = {a, b - a, radius[0], predict, t0 * timeScale, t1 * timeScale};
    return NarrowPhaseSphereCast(*world, candidates, seg, &ctx);
}

bool WorldCastQuery::Run(QueryHit* hit) const {
    QueryFilter filter = QueryFilter::Defaults();
    filter.GeometrySet = world;
    filter.ExcludeGameObject = ignore;
    filter.CollidesWith = filterWord;
    filter.objectCallback = candidateFilter;
    filter.hitCallback = hitFilter;
    filter.userData = userData;
    // A radius that is 0, negative or NaN fails this test and the query is cast as a ray.
    if (radius > 0.0f) {
        const float sphere[4] = {radius, radius, radius, radius};
        return CastFiltered(from, to, sphere, false, 0, 0, 0, &filter, hit) != 0;
    }
    return CastClosest(from, to, false, 0, 0, 0, &filter, hit, 0, nullptr) != 0;
}

namespace {

// Candidate lists carry bare body ids, which mean something in one world only. Without the world
// comparison, a client from another world would have its id looked up here and name an unrelated
// body.
bool ClientInQueriedWorld(const CollisionClient* client, const QueryFilter* filter) {
    return client != nullptr && client->InWorld() && client->BodyIndex() >= 0 &&
           client->Data()->worldIndex == static_cast<uint32_t>(filter->GeometrySet);
}

} // namespace

uint32_t CastAgainstClient(const float from[4], const float to[4], const QueryFilter* filter,
                           QueryHit* result, CollisionClient* client, float t0, float t1, float timeScale) {
    QueryContext ctx(filter, result);
    physics::PhysicsWorldHandle world = QueryWorld(filter);
    if (world == nullptr) return 0;
    tb::ScopedStandardBookmarkAllocator scratch;
    physics::HitIdList candidates(&scratch);
    // This list stands in for the broadphase. A client that is null, out of the world or in
    // another one leaves it empty, and the narrow phase has nothing to test.
    if (ClientInQueriedWorld(client, filter))
        physics::HitIdList::Add(static_cast<uint32_t>(client->BodyIndex()), &candidates);
    const KnmFloat3 a = ToFloat3(from), b = ToFloat3(to);
    const CastSegment seg = {a, b - a, 0.0f, true, t0 * timeScale, t1 * timeScale};
    return NarrowPhaseCast(*world, candidates, seg, &ctx, 0, nullptr);
}

uint32_t CastAgainstClients(const float from[4], const float to[4], const QueryFilter* filter,
                            QueryHit* result, CollisionClient* const* clients, uint32_t count) {
    QueryContext ctx(filter, result);
    physics::PhysicsWorldHandle world = QueryWorld(filter);
    if (world == nullptr) return 0;
    tb::ScopedStandardBookmarkAllocator scratch;
    physics::HitIdList candidates(&scratch);
    for (uint32_t i = 0; i < count; ++i)
        if (ClientInQueriedWorld(clients[i], filter))
            physics::HitIdList::Add(static_cast<uint32_t>(clients[i]->BodyIndex()), &candidates);
    const KnmFloat3 a = ToFloat3(from), b = ToFloat3(to);
    // With predict false the shape velocities are not read, so shapes are tested where they stand,
    // unlike in CastAgainstClient.
    const CastSegment seg = {a, b - a, 0.0f, false, 0.0f, 0.0f};
    return NarrowPhaseCast(*world, candidates, seg, &ctx, 0, nullptr);
}

bool RayHitPoint(const float from[4], const float to[4], const QueryFilter* filter, float out[4]) {
    QueryHit hit;
    // Written as a negated comparison so that a NaN fraction counts as no hit too. `out` is
    // written after both tests have passed.
    if (RayCast(from, to, filter, &hit) == 0 || !(hit.fraction <= 1.0f)) return false;
    std::memcpy(out, hit.position, sizeof hit.position);
    return true;
}

bool LookAtObstructed(const float eye[4], const float target[4], goGameObject* ignore) {
    QueryFilter filter = QueryFilter::Defaults();
    filter.EntityType = kLookAtEntityType;
    filter.CollidesWith = kLookAtCollidesWith;
    filter.ExcludeGameObject = ignore;
    QueryHit hit;
    // The fraction test drops a hit beyond the target, which does not block the view of it.
    return RayCast(eye, target, &filter, &hit) != 0 && hit.fraction <= 1.0f;
}

} // namespace collision
