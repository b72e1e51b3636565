#include "gameplay/combat_moves/beam_attack.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "core/memory/frame_stack.h"
#include "core/reflection/half_float.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/seams.h"
#include "render/fx/mfx/mfx_requests.h"

#include <algorithm>
#include <cmath>

namespace {

BeamAttack g_slots[kBeamSlots];
bool g_inUse[kBeamSlots] = {};
uint32_t g_generations[kBeamSlots] = {};

constexpr float kDegrees = 3.14159265f / 180.0f;
BeamMaterialSink g_materialSink = nullptr;
/// Each slot's own request key, so two beams' sustained effects stay apart.
constexpr uint16_t kBeamMaterialKey = 0xBE00;

float HalfOf(dc::Half h) {
    return HalfToFloat(h.bits);
}

Mat44 JointWorld(goGameObject* object, uint64_t jointName) {
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    const anmSkeleton* skeleton = object->skeleton;
    const int32_t joint = skeleton != nullptr ? skeleton->FindJointByHash(jointName) : -1;
    // A joint the skeleton lacks is the object's root transform.
    if (joint < 0) return world;
    if (anmSkeleton_IsWorldCacheCurrent(skeleton))
        anmSkeleton_GetJointWorldMatrix(skeleton, joint, &world);
    else
        anmSkeleton_ComputeJointWorldMatrix(skeleton, &world, joint);
    return world;
}

int32_t Claim(goGameObject* source, const dc::tBeam* beam) {
    const int32_t slot = BeamAttack_FindFree();
    if (slot < 0 || beam == nullptr) return -1;
    g_inUse[slot] = true;
    BeamAttack& b = g_slots[slot];
    b = BeamAttack{};
    b.source = source != nullptr ? GameObjectId_Of(source) : 0;
    b.beam = beam;
    b.radius = beam->Radius;
    return slot;
}

uint64_t CreatureUp(goGameObject* object) {
    // Bounded: a parent chain is never this deep, and a cycle must not hang the frame.
    for (int32_t depth = 0; object != nullptr && depth < 64; ++depth, object = object->Parent())
        if (goSoldier_OfObject(object) != nullptr) return GameObjectId_Of(object);
    return 0;
}

BeamContact CastContact(goGameObject* source, const BeamAttack& b) {
    BeamContact contact;
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = b.beam->ShouldGoThroughCreatures ? kBeamContactMaskThroughCreatures : kBeamContactMask;
    filter.CollidesWith = ~0u;
    filter.ExcludeGameObject = source;
    filter.excludeDescendants = 1;
    filter.SourceGameObject = source;
    float from[4], to[4];
    Vec4_Store(b.start, from);
    Vec4_Store(b.end, to);
    collision::QueryHit hit;
    hit.Clear();
    uint32_t count = 0;
    {
        // The cast's candidate chunks come from this thread's frame memory.
        tb::ScopedStandardBookmarkAllocator mark;
        count = collision::RayCast(from, to, &filter, &hit);
    }
    if (count == 0) return contact;
    contact.hit = true;
    goGameObject* owner = hit.client != nullptr ? hit.client->owner : nullptr;
    contact.object = owner != nullptr ? GameObjectId_Of(owner) : 0;
    contact.creature = CreatureUp(owner);
    contact.position = Vec4_Set(hit.position[0], hit.position[1], hit.position[2], 1.0f);
    contact.normal = Vec4_Set(hit.normal[0], hit.normal[1], hit.normal[2], 0.0f);
    contact.part = static_cast<int8_t>(hit.shapeIndex);
    return contact;
}

} // namespace

void BeamAttack_ApplyContact(int32_t slot, const BeamContact& contact) {
    BeamAttack* found = BeamAttack_Get(slot);
    if (found == nullptr) return;
    BeamAttack& b = *found;
    alignas(16) mfxRequest requests[2];
    const int32_t n = BeamAttack_MaterialRequests(b, slot, contact, requests);
    for (int32_t i = 0; i < n; ++i) {
        if (g_materialSink != nullptr)
            g_materialSink(requests[i]);
        else
            mfx_QueueRequest(requests[i]);
    }
    if (contact.hit) {
        b.previousContact = contact.position;
        b.hasPreviousContact = true;
    } else {
        b.hasPreviousContact = false;
    }
    b.inContact = contact.hit;
    b.contact = contact;
}

void BeamAttack_SetMaterialSink(BeamMaterialSink sink) {
    g_materialSink = sink;
}

int32_t BeamAttack_MaterialRequests(const BeamAttack& b, int32_t slot, const BeamContact& contact,
                                    mfxRequest out[2]) {
    if (!contact.hit || contact.creature != 0 || b.beam == nullptr) return 0;
    mfxRequest& r = out[0];
    r = mfxRequest{};
    r.vectors[0] = contact.position;
    r.vectors[1] = contact.normal;
    // The contact's motion since the last frame; none on its first frame.
    if (b.inContact && b.hasPreviousContact) {
        const Vec4 moved = Vec4_Sub(contact.position, b.previousContact);
        if (Vec4_GetX(Vec4_Length3(moved)) > 1e-5f) r.vectors[2] = Vec4_Normalize3(moved);
    }
    r.vectors[3] = b.start;
    r.source = b.source;
    r.target = contact.object;
    r.material = contact.surface;
    r.weaponMask = b.beam->Collision.HitFlags;
    r.joint = contact.part;
    r.key = static_cast<uint16_t>(kBeamMaterialKey + slot);
    for (int16_t id : b.beam->Collision.MFXSwitches.SwitchList) {
        if (id == 0) break;
        mfx_AppendSwitch(&r, id);
    }
    mfx_AppendSwitch(&r, kMfxSustained);
    if (b.inContact) return 1;
    out[1] = r;
    for (int16_t& id : out[1].switches)
        if (id == kMfxSustained) id = kMfxOneShot;
    return 2;
}

void BeamAttack_Reset(int32_t slot) {
    if (slot < 0 || slot >= kBeamSlots) return;
    g_slots[slot] = BeamAttack{};
}

int32_t BeamAttack_FindFree() {
    for (int32_t i = 0; i < kBeamSlots; ++i)
        if (!g_inUse[i]) return i;
    return -1;
}

int32_t BeamAttack_CreateStraight(goGameObject* source, const dc::tActionBeamAttack* attack) {
    if (attack == nullptr) return -1;
    const int32_t slot = Claim(source, attack->Beam);
    if (slot < 0) return -1;
    g_slots[slot].kind = kBeamKindStraight;
    g_slots[slot].straight = attack;
    return slot;
}

int32_t BeamAttack_CreateChase(goGameObject* source, const dc::tActionBeamAttackChasePlayer* chase, Vec4 aimPoint) {
    if (chase == nullptr) return -1;
    const int32_t slot = Claim(source, chase->Beam);
    if (slot < 0) return -1;
    g_slots[slot].kind = kBeamKindChase;
    g_slots[slot].chase = chase;
    g_slots[slot].aimPoint = aimPoint;
    return slot;
}

BeamAttack* BeamAttack_Get(int32_t index) {
    if (index < 0 || index >= kBeamSlots || !g_inUse[index]) return nullptr;
    return &g_slots[index];
}

void BeamAttack_Free(int32_t index) {
    if (BeamAttack_Get(index) == nullptr) return;
    g_inUse[index] = false;
    ++g_generations[index];
    BeamAttack_Reset(index);
}

uint32_t BeamAttack_Generation(int32_t index) {
    return index >= 0 && index < kBeamSlots ? g_generations[index] : 0;
}

void BeamAttack_FreeHandle(int32_t index, uint32_t generation) {
    if (BeamAttack_Get(index) == nullptr || g_generations[index] != generation) return;
    BeamAttack_Free(index);
}

void BeamAttack_FreeAll() {
    for (int32_t i = 0; i < kBeamSlots; ++i) BeamAttack_Free(i);
}

Vec4 BeamAttack_TurnToward(Vec4 from, Vec4 to, float maxDegrees) {
    const float cosine = std::clamp(Vec4_GetX(Vec4_Dot3(from, to)), -1.0f, 1.0f);
    const float angle = std::acos(cosine) / kDegrees;
    if (!(angle > 0.001f)) return from;
    if (angle <= maxDegrees) return to;
    // About the common perpendicular: from rotated by the step within their plane.
    Vec4 axis = Vec4_Cross3(from, to);
    const float axisLength = Vec4_GetX(Vec4_Length3(axis));
    if (!(axisLength > 1e-6f)) return from; // opposite: no plane to turn in
    const Vec4 side = Vec4_Normalize3(Vec4_Cross3(Vec4_Scale(axis, 1.0f / axisLength), from));
    const float step = std::max(maxDegrees, 0.0f) * kDegrees;
    return Vec4_Normalize3(Vec4_Add(Vec4_Scale(from, std::cos(step)), Vec4_Scale(side, std::sin(step))));
}

void BeamAttack_Update(int32_t slot, float dt) {
    BeamAttack* b = BeamAttack_Get(slot);
    if (b == nullptr || b->beam == nullptr) return;
    goGameObject* source = GameObjectId_Resolve(b->source);
    if (source == nullptr) return;
    if (b->kind == kBeamKindStraight && b->straight != nullptr) {
        const dc::tActionBeamAttack& a = *b->straight;
        const Mat44 joint = JointWorld(source, a.SourceJointName);
        const Vec4 offset = Vec4_Set(HalfOf(a.SourceJointOffset.X), HalfOf(a.SourceJointOffset.Y),
                                     HalfOf(a.SourceJointOffset.Z), 1.0f);
        const Vec4 along = Vec4_Set(HalfOf(a.SourceJointDirection.X), HalfOf(a.SourceJointDirection.Y),
                                    HalfOf(a.SourceJointDirection.Z), 0.0f);
        b->start = Mat44_Transform(offset, joint);
        const Vec4 direction = Vec4_Normalize3(Mat44_Transform(along, joint), Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f));
        float length = b->beam->Length;
        if (a.EmitSpeed > 0.0f) {
            b->emitTime += dt;
            length = std::min(b->emitTime * a.EmitSpeed, b->beam->Length);
        }
        b->end = Vec4_Add(b->start, Vec4_Scale(direction, length));
    } else if (b->kind == kBeamKindChase && b->chase != nullptr) {
        if (b->pauseTimer > 0.0f) {
            b->pauseTimer = std::max(b->pauseTimer - dt, 0.0f);
            return;
        }
        const dc::tActionBeamAttackChasePlayer& c = *b->chase;
        const Mat44 joint = JointWorld(source, c.SourceJointName);
        const Vec4 offset = Vec4_Set(HalfOf(c.SourceJointOffset.X), HalfOf(c.SourceJointOffset.Y),
                                     HalfOf(c.SourceJointOffset.Z), 1.0f);
        b->start = Mat44_Transform(offset, joint);
        const Vec4 current = Vec4_Normalize3(Vec4_Sub(b->aimPoint, b->start), Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f));
        // The player's position is the chase node's; without it the beam keeps its aim.
        const Vec4 direction = BeamAttack_TurnToward(current, current, c.RotationSpeed * dt);
        b->firstUpdate = false;
        b->end = Vec4_Add(b->start, Vec4_Scale(direction, b->beam->Length));
        b->aimPoint = b->end;
    } else {
        return;
    }
    const BeamContact contact = CastContact(source, *b);
    if (b->kind == kBeamKindChase) b->aimPoint = contact.hit ? contact.position : b->end;
    BeamAttack_ApplyContact(slot, contact);
}

void BeamAttacks_FramePass(bool paused) {
    if (paused) return;
    for (int32_t i = 0; i < kBeamSlots; ++i) {
        BeamAttack* b = BeamAttack_Get(i);
        if (b == nullptr) continue;
        goGameObject* source = GameObjectId_Resolve(b->source);
        if (source == nullptr) {
            BeamAttack_Free(i);
            continue;
        }
        BeamAttack_Update(i, goGameObject_GetDeltaTime(source));
    }
}
