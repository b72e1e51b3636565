/*
 * Moves a point over the ground away from a creature and spawns concussions along its path.
 * Activate fixes the start and the base direction; Update then turns that direction by the
 * accumulated angle, probes for ground one step ahead, spawns at the point's present place if a
 * concussion is due, and only then moves the point to the hit. The probe and the time step come
 * from g_rakeHost when installed there, else from the collision world and the creature.
 */
#include "gameplay/pickups/features/rake_feature.h"

#include "core/math/mat44.h"
#include "core/math/mat44_build.h"
#include "core/math/ranmar.h"
#include "core/memory/frame_stack.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/pickups/concussion.h"
#include "gameplay/pickups/pickups_host.h"

#include <cmath>

namespace pickup {

namespace {

RakeHost g_rakeHost{};

constexpr float kDegreesToRadians = 0.017453292f;

bool CollisionProbe(Vec4 from, Vec4 to, RakeGroundHit* out) {
    // The cast's scratch comes from the thread's frame memory and goes back with the probe.
    tb::ScopedStandardBookmarkAllocator scratch;
    alignas(16) float a[4], b[4];
    Vec4_Store(Vec4_WithW(from, 1.0f), a);
    Vec4_Store(Vec4_WithW(to, 1.0f), b);
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    collision::QueryHit hit;
    hit.Clear();
    if (collision::RayCast(a, b, &filter, &hit) == 0 || hit.client == nullptr || hit.fraction > 1.0f)
        return false;
    out->point = Vec4_Set(hit.position[0], hit.position[1], hit.position[2], 1.0f);
    out->object = hit.client->owner;
    out->joint = hit.nodeIndex;
    return true;
}

/// Turned about the world up axis by `radians` (the direction a row vector).
Vec4 TurnAboutUp(Vec4 d, float radians) {
    Mat44 turn;
    Mat44_FromAxisAngle(&turn, Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f), radians);
    return Mat44_Transform(Vec4_WithW(d, 0.0f), turn);
}

// Null in the default mode or when the host lacks the lookup; Activate then keeps the creature's
// facing.
goSoldier* Target(goSoldier* creature, uint8_t mode) {
    const PickupsHost& host = PickupsHost_Get();
    if (mode == kRakeModeAlignToTarget)
        return host.moveTarget != nullptr ? host.moveTarget(creature) : nullptr;
    if (mode == kRakeModeAlignToLastHit)
        return host.lastAttacker != nullptr ? host.lastAttacker(creature) : nullptr;
    return nullptr;
}

} // namespace

void RakeHost_Install(const RakeHost& host) {
    g_rakeHost = host;
}

RakeFeature::RakeFeature(goSoldier* creature_, const dc::tRakeFeature* definition_)
    : creature(creature_), definition(definition_) {}

bool RakeFeature::Activate() {
    const dc::tRakeFeature& d = *definition;
    Mat44 world = Mat44_Identity();
    if (creature != nullptr) creature->GetWorldMatrix(&world);
    // All three start at the holder, so the first concussion waits until the point has moved far
    // enough from it.
    current = start = lastConcussion = Vec4_WithW(world.r[3], 1.0f);
    angle = 0.0f;
    // Drawn once per activation: StartAngle 10 with RandomOffsetAngle 5 gives one turn between 5
    // and 15 degrees for the whole travel.
    const float base = d.StartAngle + Ranmar_RandomRange(-d.RandomOffsetAngle, d.RandomOffsetAngle);
    Vec4 heading = Vec4_Neg(world.r[2]);
    if (goSoldier* target = creature != nullptr ? Target(creature, d.RakeMode) : nullptr) {
        Vec4 from, to;
        creature->GetWorldPosition(&from);
        target->GetWorldPosition(&to);
        heading = Vec4_Sub(to, from);
        const float lengthSquared = Vec4_GetX(Vec4_LengthSquared3(heading));
        // A target standing on the holder leaves a zero heading: the point stays.
        if (lengthSquared > 1e-30f) heading = Vec4_Scale(heading, 1.0f / std::sqrt(lengthSquared));
    }
    direction = TurnAboutUp(heading, base * kDegreesToRadians);
    // Tested last, so the travel is set up even when the result is false.
    return d.Concussion != nullptr &&
           Pickups_ViewOf(definition).Record<dc::tConcussionBase>(d.Concussion) != nullptr;
}

int32_t RakeFeature::Update(int32_t) {
    if (creature == nullptr) return 1;
    const dc::tRakeFeature& d = *definition;
    const float dt =
        g_rakeHost.timeStep != nullptr ? g_rakeHost.timeStep(creature) : creature->GetScaledDeltaTime();
    // The angle is in radians and is applied to the unchanged base direction each time, so
    // rounding does not build up in the vector. It advances even when the probe below misses, so a
    // turning rake tries another spot on the next update.
    angle += d.RotationSpeed * dt;
    const Vec4 candidate = Vec4_Add(current, Vec4_Scale(TurnAboutUp(direction, angle), d.Speed * dt));
    // The ray spans MaxHeightDelta above and below the candidate: at height 5 with a delta of 1 it
    // runs from 6 to 4. Ground outside that span is not found, and the point stays where it is.
    const Vec4 up = Vec4_Set(0.0f, d.MaxHeightDelta, 0.0f, 0.0f);
    RakeGroundHit hit{Vec4_Zero(), nullptr, -1};
    const bool found = g_rakeHost.probe != nullptr
                           ? g_rakeHost.probe(Vec4_Add(candidate, up), Vec4_Sub(candidate, up), &hit)
                           : CollisionProbe(Vec4_Add(candidate, up), Vec4_Sub(candidate, up), &hit);
    if (!found) return 1;

    const float spacing = d.ConcussionMinLength;
    // Compared squared, and in a straight line rather than along the path. With a spacing of 2 and
    // level, straight steps of 0.5, a distance of 2.0 is not enough and the concussion comes at
    // 2.5.
    if (Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(current, lastConcussion))) > spacing * spacing) {
        lastConcussion = current;
        const auto* concussion = d.Concussion != nullptr
                                     ? Pickups_ViewOf(definition).Record<dc::tConcussionBase>(d.Concussion)
                                     : nullptr;
        if (concussion != nullptr) {
            ConcussionSpawnParams spawn = ConcussionSpawnParams_Default();
            spawn.position = Vec4_WithW(current, 1.0f);
            spawn.sourceData = 0;
            TypedHandle_FirstOfObject(&spawn.source, creature->gameObject);
            spawn.level = nullptr;
            const goSpawnWadResolver resolve = goAttachmentSet_SpawnWadResolver();
            spawn.package = resolve != nullptr ? resolve(d.Heap, creature, nullptr) : nullptr;
            spawn.concussion = concussion;
            spawn.payload = nullptr;
            // When attaching, the spawn gets the object and joint the probe hit; otherwise it has
            // no parent and its joint is looked up in the creature's own skeleton.
            if (d.ConcussionAttachToMovingPlatform != 0) {
                spawn.parent = hit.object;
                spawn.joint = int16_t(hit.object != nullptr ? hit.joint : -1);
            } else {
                const anmSkeleton* skeleton =
                    creature->gameObject != nullptr ? creature->gameObject->skeleton : nullptr;
                spawn.parent = nullptr;
                spawn.joint = int16_t(concussion->JointName != 0 && skeleton != nullptr
                                          ? anmSkeleton_FindJointByHash(skeleton, concussion->JointName)
                                          : -1);
            }
            ConcussionScript_Spawn(spawn);
        }
    }
    // The test uses the point before the step, so the point may end one step past MaxDistance.
    if (Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(current, start))) <= d.MaxDistance * d.MaxDistance)
        current = Vec4_WithW(hit.point, 1.0f);
    // With MaxDistance 10 and straight steps of 4 the point goes 0, 4, 8, 12 and stays there,
    // while the feature itself keeps running.
    return 1;
}

} // namespace pickup
