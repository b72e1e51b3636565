/*
 * Casts a beam from a carried light on each execute and reports changes of the lit object as enter
 * and exit events. The node finds the light by name hash, derives the beam's two ends from its
 * world matrix, and casts through the InteractNodes() table. The result goes to the tracking
 * function, which compares it with the id kept in the node and posts events only on a change.
 * Holding an id instead of a pointer lets the lit object disappear between ticks. Stopping the
 * node sends the last exit.
 */
#include "script/interact_nodes/flashlight_node.h"

#include "core/math/mat44.h"
#include "core/memory/frame_stack.h"
#include "core/system/timer.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/hit_id_list.h"
#include "engine/physics/physicsworld.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "script/interact_nodes/interact_node_fields.h"

namespace {

FlashlightCastStats g_lastCast{};

// Query callback: a non-zero result drops the object from the cast, so the beam goes on to
// whatever lies behind it.
int SkipPassThrough(const collision::QueryFilter*, CollisionClient*, goGameObject* object,
                    const collision::QueryFilter*) {
    return GlimwayFlashlight_PassesThrough(object) ? 1 : 0;
}

goGameObject* ObjectOfHit(const collision::QueryHit& hit) {
    return hit.client != nullptr ? hit.client->owner : nullptr;
}

void PostExitIfAlive(uint64_t target, goGameObject* light) {
    // The object may have gone since it was lit: it gets no exit then.
    if (goGameObject* old = target != 0 ? InteractNodes().resolveObject(target) : nullptr)
        InteractNodes().postObjectEvent(kFlashlightExitEvent, light, old);
}

} // namespace

bool GlimwayFlashlight_PassesThrough(const goGameObject* object) {
    if (object == nullptr) return false;
    // The range covers two neighbouring client types, and one flagged client among them is enough
    // to let the beam through the whole object.
    goClientIterator it = goClientIterator::Over(object, int16_t(kGoClientTypePhysics - 1), int16_t(kGoClientTypePhysics), -1);
    for (goClient* c = it.Next(); c != nullptr; c = it.Next())
        if ((c->stateFlags & kFlashlightPassThrough) != 0) return true;
    return false;
}

bool GlimwayFlashlight_Cast(const float from[4], const float to[4], goGameObject** hitObject,
                            FlashlightCastStats* stats) {
    *hitObject = nullptr;
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.objectCallback = &SkipPassThrough;
    collision::QueryHit hit;
    collision::QueryContext context(&filter, &hit);
    physics::PhysicsWorld** world = collision::QueryWorld(&filter);
    if (world == nullptr || *world == nullptr) return false;
    // Backs the candidate list below. It must be declared first, since locals are destroyed in
    // reverse order and the list has to go before its allocator.
    tb::ScopedStandardBookmarkAllocator scratch;
    physics::HitIdList candidates(&scratch, kFlashlightCandidates, kFlashlightCandidates);
    const KnmFloat3 a = collision::ToFloat3(from), b = collision::ToFloat3(to);
    const int64_t begin = Timer_GetTicks();
    physics::PhysicsWorld::CastBroadphase(world, a, b, 0.0f, &candidates, 0, nullptr);
    // Stored before the narrow phase, so a cast that hits nothing still updates the figures. A
    // cast that left early for lack of a world keeps the previous ones and leaves the caller's
    // stats untouched.
    g_lastCast = {Timer_GetTicks() - begin, candidates.Count()};
    if (stats != nullptr) *stats = g_lastCast;
    // The segment takes a start and a displacement, not two end points, hence b - a.
    const collision::CastSegment segment = {a, b - a, 0.0f, false, 0.0f, 0.0f};
    if (collision::NarrowPhaseCast(*world, candidates, segment, &context, 0, nullptr) == 0) return false;
    *hitObject = ObjectOfHit(hit);
    // True even when the hit has no client; the caller then sees a hit with a null object.
    return true;
}

const FlashlightCastStats& GlimwayFlashlight_LastStats() {
    return g_lastCast;
}

void GlimwayFlashlight_Track(uint64_t* target, bool hit, goGameObject* hitObject, goGameObject* light) {
    const InteractNodeFields& f = InteractNodes();
    if (!hit) {
        if (*target != 0) PostExitIfAlive(*target, light);
        *target = 0;
        return;
    }
    // Only objects with an id can be held across ticks; one without reads as no object.
    const uint64_t now = hitObject != nullptr ? f.idOfObject(hitObject) : 0;
    // Also covers a first hit on something without an id: both sides are 0 and nothing is posted.
    // Coming from id 7 instead, the same hit posts an exit for 7 and an enter with a null object,
    // then stores 0, so the next tick is silent.
    if (now == *target) return;
    if (*target != 0) PostExitIfAlive(*target, light);
    *target = now;
    f.postObjectEvent(kFlashlightEnterEvent, light, now != 0 ? hitObject : nullptr);
}

void SCR_GlimwayFlashlight::OnFirstStart(goSoldier* creature) {
    // Clears any id left from an earlier run, so the first hit is compared with no object.
    target = 0;
    const auto block = ActionRecord_As<tActionGlimwayFlashlight>(Definition());
    goGameObject* light = InteractNodes().findCarried(creature, block.Glimway);
    if (light != nullptr && InteractNodes().idOfObject(light) == 0) InteractNodes().registerObject(light);
}

void SCR_GlimwayFlashlight::OnExecute(goSoldier* creature) {
    const InteractNodeFields& f = InteractNodes();
    const auto block = ActionRecord_As<tActionGlimwayFlashlight>(Definition());
    goGameObject* light = f.findCarried(creature, block.Glimway);
    Mat44 world;
    if (light == nullptr || !f.objectWorld(light, &world)) return;
    float from[4], axis[4], to[4];
    Vec4_Store(world.r[3], from);
    Vec4_Store(world.r[2], axis);
    // The beam runs against the matrix's third row. With the light at z = 10 and that row at (0,
    // 0, 1), the end lies at z = 10 - 100 = -90.
    for (int i = 0; i < 3; ++i) to[i] = from[i] - kFlashlightReach * axis[i];
    from[3] = to[3] = 1.0f;
    goGameObject* hitObject = nullptr;
    const bool hit = f.castBeam(from, to, &hitObject);
    GlimwayFlashlight_Track(&target, hit, hitObject, light);
}

void SCR_GlimwayFlashlight::OnStop(goSoldier* creature) {
    // A target still lit when the node ends is told it is dark again.
    if (target == 0) return;
    const auto block = ActionRecord_As<tActionGlimwayFlashlight>(Definition());
    goGameObject* light = InteractNodes().findCarried(creature, block.Glimway);
    // Without the light there is no sender, so no exit is posted, but the id is cleared all the
    // same.
    if (light != nullptr) PostExitIfAlive(target, light);
    target = 0;
}
