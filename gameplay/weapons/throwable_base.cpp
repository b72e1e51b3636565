/*
 * Keeps one pending creature hit for a throwable, stored as a frame relative to the struck joint
 * so the hit point follows the body as it moves. TakeCreatureHit turns a contact into that record
 * through an installed finder callback, and GetPendingHitPoint later multiplies it back into world
 * space. The target is held as an object id and resolved on each read, so readers must handle a
 * null result. The throw range and a bounded list of pass-through targets are handled here too.
 */
#include "gameplay/weapons/throwable_base.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameobjects/seams.h"
#include "gameplay/pickups/attribute_scale.h"

namespace attachment {

namespace {

// Shared by all throwables. While it is null, FindHitPoint and TakeCreatureHit return false.
constinit CreatureHitPointFinder g_findHitPoint = nullptr;

/// A frame looking against the hit direction at the point. A vertical direction takes the side
/// axis from (1, 0, 0), so the frame is never singular.
Mat44 HitFrame(Vec4 point, Vec4 direction) {
    const Vec4 z = Vec4_Normalize3(Vec4_Neg(Vec4_WithW(direction, 0.0f)), Vec4_UnitZ());
    Vec4 side = Vec4_Cross3(Vec4_UnitY(), z);
    // The limit applies to the squared length, so the fallback starts at a sine of about 0.001
    // from vertical. With z = (0, 1, 0) the first cross product is zero, and the X axis gives a
    // usable side instead.
    if (Vec4_GetX(Vec4_Dot3(side, side)) < 1e-6f) side = Vec4_Cross3(Vec4_UnitX(), z);
    const Vec4 x = Vec4_Normalize3(Vec4_WithW(side, 0.0f), Vec4_UnitX());
    const Vec4 y = Vec4_Cross3(x, z);
    return Mat44_FromRows(Vec4_WithW(x, 0.0f), Vec4_WithW(y, 0.0f), z, Vec4_WithW(point, 1.0f));
}

} // namespace

void ThrowableBase_InstallHitPointFinder(CreatureHitPointFinder finder) {
    g_findHitPoint = finder;
}

// Writes out in every case: identity for a null object, the object's own transform for a negative
// joint or a missing skeleton, otherwise the joint's matrix.
void goGameObject_GetJointWorldMatrix(goGameObject* object, int32_t joint, Mat44* out) {
    *out = Mat44_Identity();
    if (object == nullptr) return;
    if (joint >= 0 && object->skeleton != nullptr) {
        // Refreshes the joint matrices before the read, which could otherwise return an older
        // pose.
        anmSkeleton_UpdateWorldMatrices(object->skeleton, 0, 0);
        anmSkeleton_GetJointWorldMatrix(object->skeleton, joint, out);
        return;
    }
    object->transform.GetWorldMatrix(out);
}

tThrowableBase::tThrowableBase(AttachmentSystem* system_, const dc::tAttachments* set_,
                               const dc::tAttachments_tThrowableBase* entry_, goGameObject* object_,
                               eKind kind_)
    : tHand(system_, set_, entry_, object_, -1, kind_) {
    for (PassThrough& p : passThroughs) p = PassThrough{0, nullptr, -1.0f};
    (void)ClearPendingCreatureHit();
}

// The cast is unchecked and relies on the constructor accepting only this entry type. A null entry
// stays null.
const dc::tAttachments_tThrowableBase* tThrowableBase::Data() const {
    return static_cast<const dc::tAttachments_tThrowableBase*>(entry);
}

void tThrowableBase::SetPendingCreatureHit(const goGameObject* creature, int32_t joint, const Mat44& local,
                                           int32_t part) {
    pendingHit.pending = 1;
    pendingHit.part = part;
    // The field is 16 bits wide, so a joint such as 40000 would wrap to a negative number.
    // Out-of-range values become -1, which later selects the object's transform.
    pendingHit.joint = static_cast<int16_t>(joint < -1 || joint > 0x7FFF ? -1 : joint);
    pendingHit.object = creature != nullptr ? GameObjectId_Of(creature) : 0;
    pendingHit.local = local;
}

int32_t tThrowableBase::ClearPendingCreatureHit() {
    pendingHit = PendingCreatureHit{Mat44_Identity(), 0, {0, 0}, 0.0f, kHitVolumeNoId, -1, 0};
    return -1;
}

goGameObject* tThrowableBase::GetPendingHitObject() const {
    if (pendingHit.pending == 0 || pendingHit.object == 0) return nullptr;
    return GameObjectId_ResolveWhole(pendingHit.object);
}

// Tests the id without the pending flag; ClearPendingCreatureHit resets both together.
bool tThrowableBase::IsPendingHitOnCreature() const {
    goGameObject* object = pendingHit.object != 0 ? GameObjectId_ResolveWhole(pendingHit.object) : nullptr;
    if (object == nullptr) return false;
    if (object->controller != nullptr && object->controller->kind == kGoControllerCreature) return true;
    return goGameObject_FindSoldierUp(object) != nullptr;
}

// Writes out only when it returns kFound. A dead or dying soldier also drops the record, so the
// next call reports kNoObject.
ePendingHitPoint tThrowableBase::GetPendingHitPoint(Vec4* out) {
    goGameObject* object = GetPendingHitObject();
    if (object == nullptr) return ePendingHitPoint::kNoObject;
    const auto* soldier = dynamic_cast<const goSoldier*>(object->controller);
    if (soldier != nullptr && soldier->IsDeadOrDying()) {
        (void)ClearPendingCreatureHit();
        return ePendingHitPoint::kCreatureDead;
    }
    Mat44 joint, world;
    goGameObject_GetJointWorldMatrix(object, pendingHit.joint, &joint);
    // The middle argument receives the product: local times the current joint matrix, whose last
    // row is the position.
    Mat44::Mul(pendingHit.local, world, joint);
    *out = world.r[3];
    return ePendingHitPoint::kFound;
}

bool tThrowableBase::FindHitPoint(goCreature* creature, Vec4 point, CreatureHitPoint* out) const {
    return creature != nullptr && out != nullptr && g_findHitPoint != nullptr &&
           g_findHitPoint(object, creature, point, out);
}

// Clears the old record first, so a refused contact leaves no earlier hit behind.
bool tThrowableBase::TakeCreatureHit(goCreature* creature, const CreatureContact& contact) {
    (void)ClearPendingCreatureHit();
    // Only a seeking throw takes a new creature on the way.
    const auto* modeData = static_cast<const dc::tThrowModeData*>(throwModeData);
    // Null mode data does not refuse the hit.
    if (modeData != nullptr && modeData->SeekTarget == 0) return false;
    if (creature == nullptr || contact.skip != 0 || g_findHitPoint == nullptr) return false;
    CreatureHitPoint hit{};
    if (!g_findHitPoint(object, creature, contact.point, &hit)) return false;
    const Mat44 frame = HitFrame(hit.point, hit.direction);
    Mat44 jointWorld, inverse, local;
    goGameObject_GetJointWorldMatrix(creature->gameObject, hit.joint, &jointWorld);
    Mat44_InverseAffine(&inverse, jointWorld);
    // Frame times inverse joint, so multiplying by the joint matrix in GetPendingHitPoint restores
    // the frame.
    Mat44::Mul(frame, local, inverse);
    SetPendingCreatureHit(creature->gameObject, hit.joint, local, hit.part);
    pendingHit.words[0] = contact.words[0];
    pendingHit.words[1] = contact.words[1];
    pendingHit.value = contact.value;
    return pendingHit.object != 0;
}

float tThrowableBase::GetMaxThrowRange() const {
    const dc::tAttachments_tThrowableBase* data = Data();
    if (data == nullptr) return 0.0f;
    return AttributeScale_Apply(dynamic_cast<goSoldier*>(Owner()), &data->MaxThrowRange, nullptr);
}

// Returns false only for a new target when the list is full. A target already listed returns true
// and keeps its first entry.
bool tThrowableBase::AddPassThrough(const PassThrough& entry) {
    for (int32_t i = 0; i < passThroughCount && i < kPassThroughCapacity; ++i)
        if (passThroughs[i].target == entry.target) return true;
    if (passThroughCount >= kPassThroughCapacity) return false;
    passThroughs[passThroughCount++] = entry;
    return true;
}

} // namespace attachment
