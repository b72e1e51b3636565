/*
 * Writes wound values into a creature's effect parameters and reveals cut parts of its skeleton. A
 * wound call finds the struck zone from the joint's rotation, writes that zone's parameter and
 * then shares the amount with neighbouring zones. Severing runs in two stages: the queue step
 * turns a weapon contact into a request with object ids and a cut direction, and the apply step
 * picks a region, tests it, shows a part and ends with the animation and the parameter. Both paths
 * write through the same clamping setter and refresh the skeleton's world matrices before they
 * read a joint.
 */
#include "gameobjects/creatures/hits/hit_wounds.h"

#include "anim/anm_skeleton.h"
#include "engine/physics/collision_client.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_character_fx.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/hits/hit_internal.h"
#include "gameobjects/creatures/soldier/creature_update.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/typed_handle.h"
#include "script/effects/effect_nodes.h"
#include "script/nodes/node_creature.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace hits_detail;

constexpr float kDegreesToRadians = 0.017453292f;
constexpr int16_t kJointAlignsToCut = 0x10;
constexpr uint8_t kJointWorldOverridden = 0x80;

float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}
float Length3(Vec4 v) {
    return std::sqrt(Dot3(v, v));
}
// A vector too short to normalise comes back unchanged, so a zero direction stays zero instead of
// being divided by its own length.
Vec4 Unit3(Vec4 v) {
    return Dot3(v, v) > 1e-30f ? Vec4_Scale(v, 1.0f / Length3(v)) : v;
}

// Effect parameters. Indices are 1-based within a group of 32; data may name 0 or one past the
// group, which would land before or after its floats: those are skipped.
bool ParamInRange(int32_t group, int32_t index) {
    return group >= 0 && group < kFxParamGroups && index >= 1 && index <= kFxParamsPerGroup;
}
// The index is not checked on reading, so callers test ParamInRange first. Without a getter in the
// node table every parameter reads as 0.
float GetParam(goGameObject* object, int32_t group, int32_t index) {
    const auto get = EffectNodes().getFxParam;
    return get != nullptr ? get(object, MaterialFxGroupOffset(group), index) : 0.0f;
}
void SetParam(goGameObject* object, int32_t group, int32_t index, float value) {
    const auto set = EffectNodes().setFxParam;
    if (set == nullptr || !ParamInRange(group, index)) return;
    // std::clamp would hand NaN through, because its comparisons are false for it, so NaN becomes
    // 0 first. A sum such as 0.8 + 0.5 is stored as 1.
    value = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    set(object, MaterialFxGroupOffset(group), index, value);
}
void AddParam(goGameObject* object, int32_t group, int32_t index, float amount) {
    if (!ParamInRange(group, index)) return;
    SetParam(object, group, index, GetParam(object, group, index) + amount);
}

// Package rows are read only where all of them lie in the package holding their record.
template <class T> const T* Rows(const void* record, const dc::Array<T>& array, uint32_t* count) {
    return Creature_DataView(record).Elements(array, count);
}

// Tolerates a null creature or object, so a non-null skeleton also tells the caller that both
// exist.
anmSkeleton* SkeletonOf(goSoldier* creature) {
    return creature != nullptr && creature->gameObject != nullptr ? creature->gameObject->skeleton : nullptr;
}

// Raise (keep the larger) or add around the zone.
void WoundParam(goSoldier* creature, Vec4 origin, Vec4 point, int32_t joint, int32_t group, float amount,
                bool add) {
    const int32_t zone = goSoldier_GetHitZone(creature, joint, origin, point);
    if (zone < 0) return;
    // No null test is needed: goSoldier_GetHitZone gives -1 unless the creature has an object with
    // a skeleton.
    goGameObject* object = creature->gameObject;
    if (std::isnan(amount)) amount = 0.0f;
    // When raising, the struck zone takes the amount even if that lowers it; only the neighbours
    // keep the larger value.
    if (add)
        AddParam(object, group, zone, amount);
    else
        SetParam(object, group, zone, amount);
    const dc::tCharacterFxNeighbors* table = CharacterFx_Neighbors();
    uint32_t count = 0;
    const dc::tCharacterFxNeighbor* rows = table != nullptr ? Rows(table, table->Neighbors, &count) : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tCharacterFxNeighbor& row = rows[i];
        // A row is an undirected pair, so the struck zone may stand on either side of it. Rows
        // that do not name the zone give -1 and are passed over.
        const int32_t other = row.RegionIdA == zone   ? row.RegionIdB
                              : row.RegionIdB == zone ? row.RegionIdA
                                                      : -1;
        if (other < 0) continue;
        // With a weight of 0.4 an amount of 0.5 shares 0.2: raising leaves a neighbour at 0.3
        // alone, adding takes it to 0.5.
        const float share = row.Weight * amount;
        if (add)
            AddParam(object, group, other, share);
        else if (ParamInRange(group, other))
            SetParam(object, group, other, std::max(GetParam(object, group, other), share));
    }
}

// The creature of an object: its own controller's, else the first up its parents.
goSoldier* CreatureOfObject(goGameObject* object) {
    // The depth limit ends the walk after 64 objects, so a parent chain that loops cannot hang the
    // frame.
    for (int32_t depth = 0; object != nullptr && depth < 64; ++depth, object = object->Parent())
        if (object->controller != nullptr && object->controller->kind == kGoControllerCreature)
            return static_cast<goSoldier*>(object->controller);
    return nullptr;
}

// Gives -1 for a null client as well, so a caller that gets a joint may use the client, its owner
// and the owner's skeleton without testing them again.
int32_t HitSurfaceJoint(const CollisionClient* client) {
    if (client == nullptr || !client->InWorld() || client->owner == nullptr) return -1;
    static const uint64_t kHitSurfaceJoint = StringHash64NoCase("HitSurfaceJoint");
    const anmSkeleton* skeleton = client->owner->skeleton;
    return skeleton != nullptr ? skeleton->FindJointByHash(kHitSurfaceJoint) : -1;
}

// Players are named by their controller handle, other creatures by the typed creature handle found
// in their object, or 0 when they have no object. The victim itself must not be null.
uint64_t VictimHandle(goSoldier* victim) {
    if (IsPlayer(victim)) return ControllerHandle(victim);
    TypedHandle handle = 0;
    if (victim->gameObject != nullptr)
        TypedHandle_FindInObject(&handle, victim->gameObject, TypedHandle_CreatureTag());
    return handle;
}

// Whether an exclusive partner of the joint is shown.
bool PartnerShown(anmSkeleton* skeleton, const dc::tSoldier* data, uint64_t joint) {
    uint32_t count = 0;
    const dc::BinaryDecal* pairs = Rows(data, data->BinaryDecalSet.BinaryDecals, &count);
    for (uint32_t i = 0; i < count; ++i) {
        // The joint may be either half of a pair. A pair without it gives 0 and is skipped, and so
        // does a pair whose other half is unset.
        const uint64_t other = pairs[i].DecalA == joint   ? pairs[i].DecalB
                               : pairs[i].DecalB == joint ? pairs[i].DecalA
                                                          : 0;
        if (other == 0) continue;
        const int32_t index = skeleton->FindJointByHash(other);
        if (index >= 0 && Joint_IsEnabled(skeleton, index)) return true;
    }
    return false;
}

// Turns a revealed joint about its own Y so that its X follows the cut; each row keeps its length.
void AlignToCut(anmSkeleton* skeleton, int32_t joint, const ContactEvent& request) {
    Mat44 world;
    skeleton->GetJointWorldMatrix(&world, joint);
    const Vec4 v = Unit3(Vec4_MaskXYZ(world.r[1]));
    // Removes the part of a direction that runs along the joint's Y axis, leaving what lies in the
    // plane the joint may turn in.
    const auto across = [v](Vec4 d) { return Vec4_Sub(Vec4_MaskXYZ(d), Vec4_Scale(v, Dot3(d, v))); };
    const Vec4 a = across(request.attackTransform.r[2]);
    const Vec4 b = across(request.cutDirection);
    // Of the attack's Z axis and the cut direction, the one with the longer remainder in that
    // plane wins. A direction almost parallel to Y leaves only a tiny remainder, which would give
    // an unsteady X axis.
    const Vec4 h = Unit3(Dot3(a, a) >= Dot3(b, b) ? a : b);
    Mat44 turned = world;
    turned.r[0] = Vec4_WithW(Vec4_Scale(h, Length3(world.r[0])), 0.0f);
    turned.r[1] = Vec4_WithW(Vec4_Scale(v, Length3(world.r[1])), 0.0f);
    // X cross Y gives Z, so the axes keep their handedness: (1,0,0) and (0,1,0) give (0,0,1). The
    // translation row is left as copied, so the part turns in place.
    turned.r[2] = Vec4_WithW(Vec4_Scale(Vec4_Cross3(h, v), Length3(world.r[2])), 0.0f);
    skeleton->SetJointWorldMatrix(joint, turned);
    skeleton->visibility[joint] |= kJointWorldOverridden;
}

} // namespace

int32_t goSoldier_GetHitZone(goSoldier* creature, int32_t joint, Vec4 origin, Vec4 point) {
    const dc::tCharacterFxJointMappings* table = CharacterFx_JointMappings();
    anmSkeleton* skeleton = SkeletonOf(creature);
    if (table == nullptr || skeleton == nullptr || joint < 0 || joint >= skeleton->jointCount ||
        skeleton->jointNameHashes == nullptr)
        return -1;
    // The joint matrix read below comes from the current pose only after this refresh.
    skeleton->UpdateWorldMatrices(false, false);
    Mat44 frame;
    skeleton->GetJointWorldMatrix(&frame, joint);
    // Only the rotation of the joint is wanted; with the origin as translation, the point's local
    // signs say on which side of the origin it lies.
    frame.r[3] = Vec4_WithW(origin, 1.0f);
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, frame);
    const Vec4 local = Mat44_Transform(Vec4_WithW(point, 1.0f), inverse);
    const uint64_t name = skeleton->jointNameHashes[joint];
    uint32_t count = 0;
    const dc::tCharacterFxJointMapping* rows = Rows(table, table->JointMappings, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (rows[i].JointName != name) continue;
        // A local point of (-0.1, 0, 0.2) is front and left. A coordinate of exactly 0 counts as
        // front or right, so each point falls into one zone.
        const bool front = Vec4_GetZ(local) >= 0.0f;
        const bool right = Vec4_GetX(local) >= 0.0f;
        return front ? (right ? rows[i].FrontRightRegionID : rows[i].FrontLeftRegionID)
                     : (right ? rows[i].BackRightRegionID : rows[i].BackLeftRegionID);
    }
    return -1;
}

void goSoldier_RaiseWoundParam(goSoldier* creature, Vec4 origin, Vec4 point, int32_t joint, int32_t group,
                               float amount) {
    WoundParam(creature, origin, point, joint, group, amount, false);
}

void goSoldier_AddWoundParam(goSoldier* creature, Vec4 origin, Vec4 point, int32_t joint, int32_t group,
                             float amount) {
    WoundParam(creature, origin, point, joint, group, amount, true);
}

bool SeverRequest_GetHitSurfaceMatrix(const CollisionClient* client, Mat44* out) {
    const int32_t joint = HitSurfaceJoint(client);
    if (joint < 0) return false;
    client->owner->skeleton->GetJointWorldMatrix(out, joint);
    return true;
}

bool SeverRequest_Queue(goSoldier* attacker, const CollisionClient* weapon, const CollisionClient* victim,
                        uint64_t hitTypeMask, const Mat44& attackTransform, const Mat44& contactFrame) {
    // This also rules out a null weapon, which is used without a further test below.
    if (HitSurfaceJoint(weapon) < 0) return false;
    ContactEvent request{};
    request.point = Vec4_WithW(contactFrame.r[3], 1.0f);
    // The weapon body's velocity at the contact point is the cut's direction.
    if (const KnmRigidState* body = weapon->State()) {
        const KnmFloat3 at = body->GetWorldPosition();
        const Vec4 arm = Vec4_Sub(request.point, Vec4_Set(at.x, at.y, at.z, 1.0f));
        const Vec4 angular =
            Vec4_Set(body->m_angularVelocity.x, body->m_angularVelocity.y, body->m_angularVelocity.z, 0.0f);
        const Vec4 linear =
            Vec4_Set(body->m_linearVelocity.x, body->m_linearVelocity.y, body->m_linearVelocity.z, 0.0f);
        // Velocity at the contact is angular cross arm plus linear. An angular velocity of (0,2,0)
        // with an arm of (1,0,0) gives (0,0,-2); a linear part of (0,0,0.5) makes it (0,0,-1.5),
        // normalised to (0,0,-1). A body at rest, or a weapon without a rigid state, leaves the
        // direction zero.
        const Vec4 velocity = Vec4_MaskXYZ(Vec4_Add(Vec4_Cross3(angular, arm), linear));
        request.cutDirection = Dot3(velocity, velocity) > 1e-30f ? Unit3(velocity) : Vec4_Zero();
    }
    if (victim == nullptr || !victim->InWorld()) return false;
    goSoldier* creature = CreatureOfObject(victim->owner);
    if (creature == nullptr || creature->gameObject == nullptr) return false;
    // Ids are stored instead of pointers because the request is applied later, when the attacker
    // may be gone; the apply step looks it up again.
    request.object = GameObjectId_Of(creature->gameObject);
    request.attacker =
        attacker != nullptr && attacker->gameObject != nullptr ? GameObjectId_Of(attacker->gameObject) : 0;
    request.hitTypeMask = hitTypeMask;
    request.attackTransform = attackTransform;
    // Only the three axis rows are copied, as the translation already went into the request's
    // point.
    for (int32_t i = 0; i < 3; ++i) request.contactFrame[i] = contactFrame.r[i];
    return ContactEvents_Queue(request);
}

void goSoldier_ApplySever(goSoldier* victim, const ContactEvent& request) {
    anmSkeleton* skeleton = SkeletonOf(victim);
    const dc::tSoldier* data = victim != nullptr ? victim->SoldierRecord() : nullptr;
    if (skeleton == nullptr || data == nullptr || skeleton->visibility == nullptr) return;
    uint32_t regionCount = 0;
    const dc::SlashWound* regions = Rows(data, data->SlashWoundSet.SlashWounds, &regionCount);
    // 1. The region whose reference joint lies nearest the contact.
    skeleton->UpdateWorldMatrices(false, false);
    const dc::SlashWound* nearest = nullptr;
    float nearestSquared = 0.0f;
    Vec4 axis = Vec4_Zero();
    for (uint32_t i = 0; i < regionCount; ++i) {
        const int32_t joint = skeleton->FindJointByHash(regions[i].JointName);
        if (joint < 0) continue;
        Mat44 world;
        skeleton->GetJointWorldMatrix(&world, joint);
        const Vec4 offset = Vec4_MaskXYZ(Vec4_Sub(world.r[3], request.point));
        const float squared = Dot3(offset, offset);
        // The first region found is taken whatever its distance. After that only a strictly
        // smaller distance replaces it, so a tie stays with the earlier row.
        if (nearest != nullptr && !(squared < nearestSquared)) continue;
        nearest = &regions[i];
        nearestSquared = squared;
        axis = Unit3(Vec4_MaskXYZ(world.r[2]));
    }
    if (nearest == nullptr) return;
    // 2. Close enough, along the cut and of the kinds the region needs.
    float cosine = std::clamp(Dot3(axis, request.cutDirection), -1.0f, 1.0f);
    // A region cut from either side ignores the sign: a cosine of -0.9, about 154 degrees, becomes
    // 0.9, about 26 degrees.
    if (nearest->Bidirectional) cosine = std::fabs(cosine);
    // Every bit of the region's mask must be in the request: a mask of 6 refuses a hit type of 4,
    // and a mask of 0 accepts any. A zero cut direction has cosine 0 and counts as 90 degrees. The
    // outcome is used only after the part search, so a part's condition is evaluated even for a
    // hit that fails here.
    const bool allowed = nearestSquared < nearest->MaxDistance * nearest->MaxDistance &&
                         std::acos(cosine) < nearest->MaxAngle * kDegreesToRadians &&
                         (request.hitTypeMask & nearest->HitFlags) == nearest->HitFlags;
    // 3. The first hidden part whose exclusive partners are hidden too.
    uint32_t partCount = 0;
    const dc::SlashDecal* parts = Rows(data, nearest->Decals, &partCount);
    int32_t reveal = -1;
    for (uint32_t i = 0; i < partCount && reveal < 0; ++i) {
        const int32_t joint = skeleton->FindJointByHash(parts[i].DecalName);
        // Parts missing from the skeleton, already shown or excluded by a shown partner are passed
        // over, so repeated cuts on one region work through its list in order.
        if (joint < 0 || Joint_IsEnabled(skeleton, joint) || PartnerShown(skeleton, data, parts[i].DecalName))
            continue;
        if (parts[i].Decision != nullptr) {
            // Stays null when the id is invalid, the object is no longer in the pool or its
            // controller is not a creature; the condition is then evaluated without an attacker.
            goSoldier* attacker = nullptr;
            const GameObjectIdParts id = GameObjectId_Unpack(request.attacker);
            goGameObject* object =
                id.valid ? GameObjectPool_Lookup(id.poolId, id.slot, id.spawnArray) : nullptr;
            if (object != nullptr && object->controller != nullptr &&
                object->controller->kind == kGoControllerCreature)
                attacker = static_cast<goSoldier*>(object->controller);
            // A missing condition hook counts as a condition that does not hold.
            const bool holds = N().severCondition != nullptr &&
                               N().severCondition(parts[i].Decision, attacker, VictimHandle(victim));
            if (!holds) return;
        }
        reveal = joint;
    }
    // A region that lists no parts still goes on to its animation and parameter, while one whose
    // parts are all used up does nothing more.
    if ((partCount > 0 && reveal < 0) || !allowed) return;
    // 4. The part shown, turned along the cut when its joint asks for it.
    if (reveal >= 0) {
        skeleton->SetJointVisible(reveal, true);
        if (skeleton->hierarchy != nullptr && (skeleton->hierarchy[reveal].flags & kJointAlignsToCut) != 0)
            AlignToCut(skeleton, reveal, request);
    }
    // 5. The region's animation.
    if (nearest->AnimName != 0 && NodeCreature().findAnimation != nullptr &&
        NodeCreature().playAnimationIndex != nullptr) {
        // An animation the creature does not have is skipped, and the effect parameter below is
        // still raised.
        const int32_t index = NodeCreature().findAnimation(victim, nearest->AnimName);
        if (index >= 0) NodeCreature().playAnimationIndex(victim, index, -1.0f, true);
    }
    // 6. Its effect parameter.
    if (nearest->RegionId != 0 && nearest->RegionWeight > 0.0f)
        AddParam(victim->gameObject, kWoundParamGroup, nearest->RegionId, nearest->RegionWeight);
}

// Walks the parts of all regions, whether or not they were revealed, so no record of past cuts is
// needed. Effect parameters raised by wounds and cuts are left as they are.
void goSoldier_ResetSeveredParts(goSoldier* creature) {
    anmSkeleton* skeleton = SkeletonOf(creature);
    const dc::tSoldier* data = creature != nullptr ? creature->SoldierRecord() : nullptr;
    if (skeleton == nullptr || data == nullptr) return;
    uint32_t regionCount = 0;
    const dc::SlashWound* regions = Rows(data, data->SlashWoundSet.SlashWounds, &regionCount);
    for (uint32_t i = 0; i < regionCount; ++i) {
        uint32_t partCount = 0;
        const dc::SlashDecal* parts = Rows(data, regions[i].Decals, &partCount);
        for (uint32_t k = 0; k < partCount; ++k) {
            const int32_t joint = skeleton->FindJointByHash(parts[k].DecalName);
            if (joint >= 0) skeleton->SetJointVisible(joint, false);
        }
    }
}
