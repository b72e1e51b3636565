/*
 * Turns a contact near a creature into a joint, part and direction on one of its hit volumes.
 * FindCreatureHitPoint walks the creature's collision clients for the closest volume, then hands
 * RayTestCreature a short segment aimed at that volume's joint, and falls back to the joint itself
 * on a miss. BelongsTo decides ownership both while the ray gathers bodies and once it has struck.
 * The ray tests also add to a shared tally that is never reset here.
 */
#include "gameplay/weapons/creature_hit_point.h"

#include "core/math/mat44.h"
#include "core/memory/frame_stack.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_client_data.h"
#include "engine/physics/collision_query.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameplay/weapons/weapon_hits.h"

#include <cmath>

namespace {

CreatureRayTestTimes g_times{};

/// The first shape of the client whose surface record is of the hit-volume kind; -1 for none.
int32_t HitVolumeShape(const CollisionClient* client) {
    const CollisionClientData* data = client->Data();
    // Byte 8 of each surface record is read below, so a stride of 8 or less has no such byte.
    if (data == nullptr || data->collidable == nullptr || data->surfaceStride <= 8) return -1;
    const uint32_t count = data->GetShapeCount() < kHitVolumeNoShape ? data->GetShapeCount() : 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* surface = data->GetShapeSurface(k);
        if (surface != nullptr && surface[8] == kSurfaceKindHitVolume) return int32_t(k);
    }
    return -1;
}

// Dereferences Data() unchecked, so call it only for a client that HitVolumeShape accepted, which
// proves the data is there.
Vec4 NodePosition(const CollisionClient* client) {
    Mat44 m;
    goGameObject_GetNodeWorldMatrix(client->owner, client->Data()->nodeIndex, &m);
    return Vec4_WithW(m.r[3], 1.0f);
}

float DistanceSq(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_WithW(Vec4_Sub(a, b), 0.0f);
    return Vec4_GetX(Vec4_Dot3(d, d));
}

// A controller match covers the creature's own object; the upward search covers objects attached
// to it.
bool BelongsTo(goGameObject* object, const goCreature* creature) {
    if (object == nullptr) return false;
    if (object->controller == static_cast<const goGameObjectController*>(creature)) return true;
    return goGameObject_FindSoldierUp(object) == creature;
}

int OnlyTheCreature(const collision::QueryFilter* filter, CollisionClient*, goGameObject* object,
                    const collision::QueryFilter*) {
    // 0 keeps the body in the query and 1 drops it, so other objects in the way cannot block the
    // ray.
    return BelongsTo(object, static_cast<const goCreature*>(filter->userData)) ? 0 : 1;
}

} // namespace

bool RayTestCreature(goGameObject* weapon, goCreature* creature, Vec4 from, Vec4 to,
                     attachment::CreatureHitPoint* out) {
    if (creature == nullptr || out == nullptr) return false;
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = kWeaponRayIgnoreWeapon;
    filter.ExcludeGameObject = weapon;
    filter.objectCallback = &OnlyTheCreature;
    filter.userData = creature;
    collision::QueryHit hit;
    // The cast's candidate lists come from this frame-memory bookmark and go with it.
    tb::ScopedStandardBookmarkAllocator scratch;
    collision::CastStats stats{};
    const bool struck = WeaponRay_Segment(from, to, &filter, &hit, &stats);
    // Misses are counted too, so the tally measures casts made, not hits.
    ++g_times.tests;
    g_times.broadphaseTicks += stats.broadphaseTicks;
    // hit.client is read only after a strike. Failing here leaves out untouched, which lets the
    // caller fill it by other means.
    if (!struck || !BelongsTo(hit.client->owner, creature)) return false;
    out->point = Vec4_Set(hit.position[0], hit.position[1], hit.position[2], 1.0f);
    out->direction = Vec4_Normalize3(Vec4_WithW(Vec4_Sub(from, to), 0.0f), Vec4_UnitY());
    out->joint = hit.client->Data()->nodeIndex;
    out->part = Creature_HitVolumeIdOf(hit.client, hit.shapeIndex);
    out->volume = hit.client;
    return true;
}

CreatureRayTestTimes CreatureRayTest_Times() {
    return g_times;
}

bool FindCreatureHitPoint(goGameObject* weapon, goCreature* creature, Vec4 point,
                          attachment::CreatureHitPoint* out) {
    if (creature == nullptr || creature->gameObject == nullptr || out == nullptr) return false;
    point = Vec4_WithW(point, 1.0f);
    CollisionClient* nearest = nullptr;
    int32_t nearestShape = -1;
    Vec4 joint = point;
    float best = 0.0f;
    int32_t seen = 0;
    for (goClient* c = creature->gameObject->FirstClient(kCollisionServerId);
         c != nullptr && seen < kCreatureHitVolumeLimit; c = c->objectLink) {
        auto* client = static_cast<CollisionClient*>(c);
        if (!client->InWorld() || !client->CollisionEnabled()) continue;
        const int32_t shape = HitVolumeShape(client);
        if (shape < 0) continue;
        // Only clients with a hit volume use up the limit; disabled or unrelated ones don't.
        ++seen;
        const Vec4 at = NodePosition(client);
        const float d = DistanceSq(at, point);
        // The null check lets the first volume in despite best starting at 0. On equal distances
        // the earlier client stays.
        if (nearest != nullptr && d >= best) continue;
        nearest = client;
        nearestShape = shape;
        joint = at;
        best = d;
    }
    if (nearest == nullptr) return false;

    // From the far side of the point, so the ray enters the volume around the joint.
    const Vec4 away = Vec4_WithW(Vec4_Sub(point, joint), 0.0f);
    // best is a squared distance, so this skips the ray when the point lies within 0.0001 units of
    // the joint and away has no usable direction.
    if (best > 1e-8f) {
        // With the joint at the origin and the point at z = 2, best is 4, away scales to length 1
        // and the ray runs from z = 3 to z = 0.
        const Vec4 from = Vec4_Add(point, Vec4_Scale(away, 1.0f / std::sqrt(best)));
        if (RayTestCreature(weapon, creature, from, joint, out)) return true;
    }
    out->point = joint;
    // Unit Y stands in when point and joint coincide.
    out->direction = Vec4_Normalize3(away, Vec4_UnitY());
    out->joint = nearest->Data()->nodeIndex;
    out->part = Creature_HitVolumeIdOf(nearest, uint32_t(nearestShape));
    out->volume = nearest;
    return true;
}
