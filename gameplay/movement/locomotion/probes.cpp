/*
 * Casts rays around a creature or a boat's rider to classify walls and choose a docking pose, and
 * moves carried props on and off creatures. Wall and dock casts both go through g_ray, so an
 * installed replacement serves both. Soldier_ProbeWall snapshots the creature, then WallProbe_Run
 * casts, classifies and copies the hit into a shared list that fills until WallProbeResults_Clear.
 * BoatDock_Probe gets a point from BoatDock_FindDockPoint, then settles offset, direction and side
 * code. Prop carrying keeps its own table of creatures and records, which Attach fills and Drop
 * empties.
 */
#include "gameplay/movement/locomotion/probes.h"

#include "core/reflection/half_float.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/rigid_body_client.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/movement/locomotion/locomotion_math.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace ms {
using namespace loco;

namespace {

// A zero filter word leaves the matching field at its QueryFilter default, so zero cannot ask for
// "nothing". The hit is written only after the cast succeeds; a miss leaves the caller's ProbeHit
// as it was.
bool PhysicsRay(Vec4 from, Vec4 to, uint32_t entityType, uint32_t collidesWith, uint64_t materialFlags,
                goGameObject* ignore, ProbeHit* hit) {
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    if (entityType != 0) filter.EntityType = entityType;
    if (collidesWith != 0) filter.CollidesWith = collidesWith;
    if (materialFlags != 0) filter.AcceptMaterialFlags = materialFlags;
    filter.ExcludeGameObject = ignore;
    float a[4] = {X(from), Y(from), Z(from), 1.0f};
    float b[4] = {X(to), Y(to), Z(to), 1.0f};
    collision::QueryHit q;
    q.Clear();
    if (collision::RayCast(a, b, &filter, &q) == 0) return false;
    hit->point = Vec4_Set(q.position[0], q.position[1], q.position[2], 1.0f);
    hit->normal = Vec4_Set(q.normal[0], q.normal[1], q.normal[2], 0.0f);
    hit->object = q.client != nullptr ? q.client->owner : nullptr;
    hit->distance = Length3(Vec4_Sub(hit->point, from));
    hit->materialFlags = collision::AttributeFlags(q.attributes);
    // The surface record's first byte is its class.
    hit->materialClass = q.attributes != nullptr ? q.attributes[0] : 0;
    // A hit without an owning object keeps zero here, so check object before relying on this
    // position. Row 3 of the world matrix is the translation.
    hit->objectPosition = Vec4_Zero();
    if (hit->object != nullptr) {
        Mat44 world = Mat44_Identity();
        hit->object->transform.GetWorldMatrix(&world);
        hit->objectPosition = Mat44_Row(world, 3);
    }
    return true;
}

// Stays non-null because installing null puts PhysicsRay back, so the probes call it unchecked.
// g_navRay has no such fallback and must be tested before use.
constinit ProbeRayFn g_ray = &PhysicsRay;
constinit ProbeNavRayFn g_navRay = nullptr;

// Counts claims, not stored entries, and keeps rising past the capacity. A tenth hit takes index
// 9, fails the bounds test in WallProbe_Run and is not stored, while the counter reads 10.
std::atomic<int32_t> g_wallClaimed{0};
WallProbeResult g_wallResults[kWallProbeResultCapacity];

} // namespace

void Probes_InstallRay(ProbeRayFn ray) {
    g_ray = ray != nullptr ? ray : &PhysicsRay;
}
void Probes_InstallNavRay(ProbeNavRayFn ray) {
    g_navRay = ray;
}

// The cross product's y is the sine of the angle between the cast and the line straight into the
// wall, given a unit horizontal direction. Facing (0, 0, -1), casting forwards at a wall with
// normal (0.866, 0, 0.5) gives c = 0.866; with a limit of 0.707 that is side 3. Negating the
// direction flips both c and x, so swapping 3 and 4 for backward casts keeps the same code for the
// same wall.
int32_t WallProbe_ClassifySide(Vec4 facing, Vec4 direction, Vec4 normal, float limit) {
    const float x = Dot3(direction, facing);
    // A floor or ceiling normal has no horizontal part, so w falls back to zero, c becomes 0 and
    // the hit counts as ahead or behind.
    const Vec4 w = UnitXZ(Vec4_Neg(normal), Vec4_Zero());
    // y of cross(d, w) = d.z w.x − d.x w.z.
    const float c = Z(direction) * X(w) - X(direction) * Z(w);
    if (c > limit) return x >= 0.0f ? 3 : 4;
    if (c < -limit) return x >= 0.0f ? 4 : 3;
    return x >= 0.0f ? 1 : 2;
}

int32_t WallProbe_Run(const WallProbeCreature& creature, float length, float height, uint8_t kind, float limit,
                      WallProbeResult* result) {
    Vec4 d = Vec4_Zero();
    switch (kind) {
    case kWallProbeForwards: d = creature.facing; break;
    case kWallProbeBackwards: d = creature.zAxis; break;
    case kWallProbeAwayFromAttacker: d = creature.awayFromAttacker; break;
    case kWallProbeMovement: {
        const float speed = Length3(creature.velocity);
        // Written as a negated comparison so that a NaN speed is refused too; it also keeps the
        // division below away from zero.
        if (!(speed > 0.001f)) return 0; // a standing creature has no movement direction
        d = Vec4_Scale(creature.velocity, 1.0f / speed);
        break;
    }
    default: break;
    }
    d = Vec4_WithW(d, 0.0f);
    // The cast starts at the raised height, and the distance is measured from there, but the
    // reported point is put back at the creature's own height.
    const Vec4 g = Vec4_Add(Vec4_WithW(creature.position, 1.0f), Vec4_Set(0, height, 0, 0));
    const Vec4 h = Vec4_Add(g, Vec4_Scale(d, length));
    ProbeHit hit;
    if (!g_ray(g, h, 0x10002u, 0x400u, 0, creature.object, &hit)) return 0;
    result->point = Vec4_Set(X(hit.point), Y(creature.position), Z(hit.point), 1.0f);
    result->normal = hit.normal;
    result->object = hit.object;
    result->distance = hit.distance;
    result->radius = creature.radius;
    result->side = WallProbe_ClassifySide(creature.facing, d, hit.normal, limit);
    result->flag = 0;
    result->creature = creature.handle;
    // The claim hands out a unique index before the copy. Once the list is full the caller still
    // gets its filled result and a return of 1; only the shared copy is skipped.
    const int32_t index = g_wallClaimed.fetch_add(1, std::memory_order_relaxed);
    if (index < kWallProbeResultCapacity) g_wallResults[index] = *result;
    return 1;
}

Vec4 Soldier_GetAwayFromAttackerDirection(goSoldier* creature) {
    if (creature == nullptr) return Vec4_UnitZ();
    // The attacker position is treated as local to the creature, so negating it points away from
    // the attacker. A stored (0, 0, -2), straight ahead, becomes (0, 0, 1), which the rows below
    // turn into the creature's backward axis.
    const Vec4 local = Unit3(Vec4_Neg(creature->lastHit[kHitRecordLast].attackerPosition), Vec4_UnitZ());
    Mat44 world = Mat44_Identity();
    creature->GetWorldMatrix(&world);
    // Only the three axis rows are combined. Adding row 3 would mix the creature's position into a
    // direction.
    const Vec4 out = Vec4_Add(Vec4_Add(Vec4_Scale(Mat44_Row(world, 0), X(local)), Vec4_Scale(Mat44_Row(world, 1), Y(local))),
                              Vec4_Scale(Mat44_Row(world, 2), Z(local)));
    return Vec4_WithW(out, 0.0f);
}

int32_t Soldier_ProbeWall(goSoldier* creature, float length, float height, uint8_t kind, float limit,
                          WallProbeResult* result) {
    if (creature == nullptr || creature->gameObject == nullptr || result == nullptr) return 0;
    Mat44 world = Mat44_Identity();
    creature->GetWorldMatrix(&world);
    WallProbeCreature c;
    c.position = Vec4_WithW(Mat44_Row(world, 3), 1.0f);
    c.zAxis = Vec4_WithW(Mat44_Row(world, 2), 0.0f);
    // Creatures face along negative Z of their world matrix, so facing and zAxis must stay exact
    // opposites for the forward and backward kinds to agree.
    c.facing = Vec4_Neg(c.zAxis);
    c.awayFromAttacker = Soldier_GetAwayFromAttackerDirection(creature);
    c.velocity = creature->velocity;
    c.radius = creature->GetCapsuleRadius();
    c.object = creature->gameObject;
    TypedHandle handle = 0;
    creature->GetControllerHandle(&handle);
    c.handle = handle;
    return WallProbe_Run(c, length, height, kind, limit, result);
}

// The return value has two meanings: distance bits when the cached distance is usable, otherwise
// an object handle. With a longest distance of 3, a cached 0x4000 (2.0) is returned as 0x4000. The
// flag is set but never cleared here, so the caller must initialise it, and the matrix is written
// only on that same path.
uint64_t WallProbe_AlignFromCache(const WallAlignProbe& probe, const WallAlignCacheEntry& entry, bool* flag,
                                  Mat44* out) {
    const float cached = HalfToFloat(entry.distance);
    if (cached > 0.0f && cached <= probe.maxDistance) return entry.distance & 0x7FFFu;
    if (entry.object != 0 && entry.object != probe.object) return entry.object;
    if (flag != nullptr) *flag = true;
    if (out != nullptr) {
        const Vec4 z = UnitXZ(probe.direction, Vec4_UnitZ());
        *out = Mat44_Identity();
        // This row is the cross product of up and z, which keeps the basis right-handed: z = (1,
        // 0, 0) gives (0, 0, -1).
        out->r[0] = Vec4_Set(Z(z), 0.0f, -X(z), 0.0f);
        out->r[1] = Vec4_UnitY();
        out->r[2] = z;
        out->r[3] = Vec4_WithW(probe.position, 1.0f);
    }
    return entry.object;
}

int32_t WallProbeResults_Count() {
    // The clamp is needed because claims run past the array; the entry accessors rely on it for
    // their bounds.
    return std::min(g_wallClaimed.load(std::memory_order_relaxed), kWallProbeResultCapacity);
}
const WallProbeResult* WallProbeResults_Entry(int32_t index) {
    return index >= 0 && index < WallProbeResults_Count() ? &g_wallResults[index] : nullptr;
}
WallProbeResult* WallProbeResults_MutableEntry(int32_t index) {
    return index >= 0 && index < WallProbeResults_Count() ? &g_wallResults[index] : nullptr;
}
void WallProbeResults_Clear() {
    // Only the count is reset. Old entries stay in memory but cannot be reached through the
    // accessors until their slots are claimed again.
    g_wallClaimed.store(0, std::memory_order_relaxed);
}

float BoatDock_ProbeLength() {
    return 30.0f;
}

// The first ray looks ahead for a surface and the second looks for dock material from the same
// start. A near surface is searched 8 units against its normal. If the second ray misses, a
// dockable first hit closer than 6 still serves as the point, with closeHit set: a reach of 5
// succeeds that way, a reach of 7 fails.
bool BoatDock_FindDockPoint(Vec4* dockPoint, const BoatDockRider& rider, bool* closeHit, BoatDockResult* result,
                            Vec4* dockObjectPosition) {
    const Vec4 c = Vec4_WithW(rider.position, 1.0f);
    ProbeHit first;
    if (!g_ray(c, Vec4_Add(c, Vec4_Scale(rider.facing, BoatDock_ProbeLength())), 0, 0, 0, rider.object, &first))
        return false;
    const Vec4 a = first.point;
    Vec4 n = first.normal;
    const bool dockFlag = (first.materialFlags & kDockMaterialFlag) != 0;
    const bool dockable = dockFlag || (first.materialFlags & (1u << 28)) != 0;
    if (dockable) {
        result->dockable = true;
        result->firstHitPoint = a;
        result->surfaceNormal = n;
    }
    const float reach = Length3(Vec4_Sub(a, c));
    if (reach > 8.0f) {
        // Only the local search normal changes; result->surfaceNormal keeps the real one, which
        // BoatDock_Probe needs for its angles.
        n = Vec4_UnitY(); // far away: the dock edge is looked for straight down
    } else if (!dockFlag) {
        if (first.materialClass == 1) {
            result->firstHitNormal = n;
            return false;
        }
    } else {
        *dockObjectPosition = first.object != nullptr ? first.objectPosition : Vec4_Zero();
    }
    ProbeHit edge;
    if (g_ray(c, Vec4_Sub(c, Vec4_Scale(n, 8.0f)), 0, 0, kDockMaterialFlag, rider.object, &edge)) {
        *dockPoint = edge.point;
        return true;
    }
    if (dockable && reach < 6.0f) {
        *dockPoint = a;
        *closeHit = true;
        return true;
    }
    return false;
}

// Casts from 2.5 units out on the chosen side back towards the position, and accepts the side if
// the height reached is within 0.5 of the start. With no navigation ray installed both sides fail,
// which sends BoatDock_Probe's straight approach down its negative-side branch.
bool BoatDock_SideIsNavigable(Vec4 position, Vec4 side, bool positive) {
    if (g_navRay == nullptr) return false;
    const Vec4 start = Vec4_Add(position, Vec4_Scale(side, positive ? 2.5f : -2.5f));
    float height = 0.0f;
    return g_navRay(start, position, &height) && std::fabs(height - Y(start)) < 0.5f;
}

// Turns the direction by up to half the angle, fading to none as the vector's part along the axis
// reaches 6. With a part of 3 and an angle of 0.8, theta is 0.5 * 0.8 * 0.5 = 0.2. The result has
// unit length only if direction and axis are perpendicular unit vectors.
Vec4 BoatDock_BlendDirection(Vec4 vector, Vec4 axis, Vec4 direction, float angle, Vec4 signSource) {
    const float along = std::fabs(Length3(Vec4_Scale(axis, Dot3(vector, axis))));
    const float theta = (1.0f - std::min(along / 6.0f, 1.0f)) * angle * 0.5f;
    const float sine = X(signSource) < 0.0f ? -std::sin(theta) : std::sin(theta);
    return Vec4_Sub(Vec4_Scale(direction, std::cos(theta)), Vec4_Scale(axis, sine));
}

bool BoatDock_Probe(const BoatDockRider& rider, BoatDockResult* result) {
    constexpr float kCos70 = 0.34202012f, kCos40 = 0.76604444f;
    Vec4 p = Vec4_Zero(), dockObject = Vec4_Zero();
    bool closeHit = false;
    // Work happens on a copy, so a failed probe leaves the caller's result alone except for
    // firstHitNormal when no dock point is found.
    BoatDockResult found = *result;
    if (!BoatDock_FindDockPoint(&p, rider, &closeHit, &found, &dockObject)) {
        result->firstHitNormal = found.firstHitNormal;
        return false;
    }
    const Vec4 c = Vec4_WithW(rider.position, 1.0f);
    const Vec4 n = found.surfaceNormal;
    const Vec4 g = Unit3(Vec4_Sub(p, c), rider.facing);
    const Vec4 f = rider.facing;
    // Cosine of the angle between the rider's facing and the line straight into the surface: 1 is
    // head-on, and approaches at 70 degrees or more are refused below.
    const float o = Dot3(f, Vec4_Neg(n));
    const Vec4 s = UnitXZ(Vec4_Cross3(Vec4_Neg(n), Vec4_UnitY()), Vec4_UnitX());
    const float lateral = Dot3(Vec4_Sub(p, c), rider.xAxis);
    bool straight = false;
    float d = 0.0f;
    int32_t code = found.sideCode;
    if (closeHit) {
        if (!(o > kCos70)) return false;
        // Slides along the edge in proportion to how slanted the approach is. Head-on gives 0; at
        // 60 degrees o is 0.5 and the size is 0.866 * 8.4 * 0.4, about 2.9. The test above keeps o
        // clear of zero.
        d = -Dot3(f, s) * (4.2f / o) * 0.4f;
        straight = true;
    } else if (o > kCos40) {
        straight = true;
        d = lateral;
    } else {
        if (!(o > kCos70)) return false;
        // Between 40 and 70 degrees the sideways offset grows from 2 to 4; o = 0.554 gives k = 0.5
        // and an offset of 3. This case picks code 0 or 3 by side and skips the navigation tests.
        const float k = std::clamp((o - kCos70) / (kCos40 - kCos70), 0.0f, 1.0f);
        d = 2.0f * k + 4.0f * (1.0f - k);
        if (lateral > 0.0f) {
            code = 0;
        } else {
            code = 3;
            d = -d;
        }
    }
    Vec4 position = Vec4_Add(Vec4_Sub(Vec4_Sub(p, Vec4_Scale(n, 4.2f)), Vec4_Scale(s, d)), Vec4_Set(0, 0.615f, 0, 0));
    Vec4 direction;
    bool e;
    if (closeHit) {
        Vec3_Slerp(&direction, g, Vec4_Neg(n), 0.5f);
        e = Dot3(s, g) < 0.0f;
    } else {
        const float theta = std::acos(std::clamp(o, -1.0f, 1.0f)) *
                            (1.0f - std::min(std::fabs(Dot3(s, rider.velocity)) / 6.0f, 1.0f)) * 0.5f;
        const float sine = lateral < 0.0f ? -std::sin(theta) : std::sin(theta);
        direction = Vec4_Sub(Vec4_Scale(g, std::cos(theta)), Vec4_Scale(s, sine));
        e = lateral > 0.0f;
    }
    // With both sides navigable, e decides between codes 1 and 2. If only the positive side
    // passes, the pose shifts 1.2 that way. If the positive side fails, it shifts the other way
    // without testing the negative side.
    if (straight) {
        bool flagSet;
        if (BoatDock_SideIsNavigable(position, s, true)) {
            if (BoatDock_SideIsNavigable(position, s, false)) {
                flagSet = e;
            } else {
                position = Vec4_Add(position, Vec4_Scale(s, 1.2f));
                if (!closeHit) direction = Unit3(Vec4_Add(g, Vec4_Scale(s, 0.2f)), g);
                flagSet = true;
            }
        } else {
            position = Vec4_Sub(position, Vec4_Scale(s, 1.2f));
            if (!closeHit) direction = Unit3(Vec4_Sub(g, Vec4_Scale(s, 0.2f)), g);
            flagSet = false;
        }
        code = flagSet ? 1 : 2;
        const float limit = Dot3(Vec4_Sub(position, dockObject), s);
        // More than 4 units from the dock object along the edge, the end codes 0 and 3 replace 1
        // and 2, and the pose moves one unit back: -4.5 becomes -3.5.
        if (limit < -4.0f) {
            code = 0;
            position = Vec4_Add(position, s);
        } else if (limit > 4.0f) {
            code = 3;
            position = Vec4_Sub(position, s);
        }
    }
    found.position = Vec4_WithW(position, 1.0f);
    found.direction = Vec4_WithW(direction, 0.0f);
    found.sideCode = code;
    *result = found;
    return true;
}

namespace PropCarry {

namespace {
// Which prop a creature carries: a small table (creatures carry one prop at a time).
constexpr int32_t kCarriers = 32;
struct Carrier {
    const goSoldier* creature;
    PropCarryRecord* record;
};
constinit Carrier g_carriers[kCarriers] = {};

// Updates an existing entry first so that a creature never holds two, then takes a free slot. When
// all slots are taken nothing is stored, and CarriedProp returns null for that creature.
void SetCarried(goSoldier* creature, PropCarryRecord* record) {
    for (Carrier& c : g_carriers)
        if (c.creature == creature) {
            c.record = record;
            return;
        }
    for (Carrier& c : g_carriers)
        if (c.creature == nullptr) {
            c = {creature, record};
            return;
        }
}

constexpr int32_t kClientTypeRigidBody = 4;
} // namespace

PropCarryRecord* CarriedProp(const goSoldier* creature) {
    for (const Carrier& c : g_carriers)
        if (c.creature == creature && creature != nullptr) return c.record;
    return nullptr;
}

void Attach(PropCarryRecord* record, goSoldier* creature, uint16_t jointWord, int16_t propJoint, int16_t slot,
            const Mat44& local, bool keepUnregistered) {
    if (record == nullptr || record->object == nullptr || creature == nullptr || creature->gameObject == nullptr)
        return;
    if (!keepUnregistered) SetCarried(creature, record);
    record->attached = 1;
    record->slot = slot;
    goGameObject* prop = record->object;
    // The old parent link is dropped before the new node is built, so the prop does not stay tied
    // to a previous carrier.
    prop->DetachFromParent();
    goTransformNode node;
    node.Init();
    node.Reset();
    node.AttachToObject(creature->gameObject, jointWord); // kind 3 for the model root, else 2
    node.local = local;
    node.Touch();
    prop->ReattachTo(node);
    node.Destroy();
    if (!goGameObject_IsAnyBodyHeld(prop)) goGameObject_SetBodiesHeld(prop, true);
    // Paired with Drop, which enables the rigid-body client again.
    goGameObject_DisableClientType(prop, kClientTypeRigidBody, false, false);
    record->jointWord = jointWord;
    record->propJoint = propJoint;
}

Mat44 UprightMatrix(const Mat44& world) {
    const Vec4 z = Mat44_Row(world, 2);
    // Flattening z keeps only the heading: z = (0.6, 0.8, 0) becomes (1, 0, 0). Rebuilding the
    // rows from it also discards any scale.
    const Vec4 flat = UnitXZ(z, Flat(z));
    Mat44 out = Mat44_Identity();
    out.r[0] = Vec4_Set(Z(flat), 0.0f, -X(flat), 0.0f);
    out.r[1] = Vec4_UnitY();
    out.r[2] = flat;
    out.r[3] = Vec4_WithW(Mat44_Row(world, 3), 1.0f);
    return out;
}

void Drop(PropCarryRecord* record) {
    if (record == nullptr) return;
    record->attached = 0;
    record->slot = -1;
    goGameObject* prop = record->object;
    if (prop == nullptr) return;
    for (Carrier& c : g_carriers)
        if (c.record == record) c = {};
    Mat44 world = Mat44_Identity();
    // Read before detaching, while the matrix still includes the carrier's joint. Once there is no
    // parent, the upright world matrix can be written as the local one.
    prop->transform.GetWorldMatrix(&world);
    const Mat44 upright = UprightMatrix(world);
    if (record->body != nullptr && (record->body->clientFlags & physics::kBodyInWorld) != 0)
        record->body->SetWorldMatrix(upright);
    goGameObject_SetBodiesHeld(prop, true);
    goGameObject_EnableClientType(prop, kClientTypeRigidBody, false, false);
    prop->DetachFromParent();
    prop->transform.node.local = upright;
    prop->transform.node.Touch();
}

} // namespace PropCarry

} // namespace ms
