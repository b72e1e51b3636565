#include "gameplay/combat_moves/beam_attack.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"

#include <algorithm>
#include <cmath>

namespace {

BeamAttack g_slots[kBeamSlots];
bool g_inUse[kBeamSlots] = {};
uint32_t g_generations[kBeamSlots] = {};

constexpr float kDegrees = 3.14159265f / 180.0f;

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

} // namespace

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
    }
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
