/*
 * Delivers what an attack's record lists once a hit has landed. `HitPayload::Apply` is the entry:
 * it runs `FireConcussion`, starts the camera and feedback blends, and then, if a creature was
 * hit, attaches the sticky bomb and hands the pickup to `PickupReference_Apply`. Records are
 * copied out of package data into locals through `ActionRecord_As` before their fields are read.
 * Questions about creatures, packages and spawning go through the table in `g_payload`, with an
 * engine call as the answer for most empty members. `HitPayload_Install` should therefore run
 * before the first delivery that relies on a replaced answer.
 */
#include "script/effects/hit_payload.h"

#include "core/system/assert.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_slots.h"
#include "render/fx/blend/fx_blend.h"
#include "script/effects/effect_play.h"
#include "script/script_node.h"
#include "script/services/sticky_bomb.h"

#include <new>

namespace {

// Starts with null members, so the helpers below work before anything is installed; an empty
// `aimPoint` has no engine answer, and placement by aim point is then skipped.
constinit HitPayloadServices g_payload{};

goGameObject* PayloadObjectOf(goSoldier* creature) {
    if (creature == nullptr) return nullptr;
    if (g_payload.objectOf != nullptr) return g_payload.objectOf(creature);
    return static_cast<goGameObjectController*>(creature)->gameObject;
}

// Null when the creature has no controller; `PickupReference_Apply` then gives nothing.
Inventory* PayloadInventoryOf(goSoldier* creature) {
    if (creature == nullptr) return nullptr;
    if (g_payload.inventory != nullptr) return g_payload.inventory(creature);
    goCreatureController* controller = ScriptCreatures().controller(creature);
    return controller != nullptr ? controller->inventory : nullptr;
}

// A null object gives a null package, which is what a concussion gets when it has neither an
// override object nor a source object.
wadContext* PayloadPackageOf(goGameObject* object) {
    if (object == nullptr) return nullptr;
    return g_payload.packageOf != nullptr ? g_payload.packageOf(object)
                                          : goGameObject_GetPackageContext(object);
}

// What is read of a concussion record.
struct ConcussionHead {
    uint8_t head[10];
    uint16_t Flags;
    uint8_t reserved0[12];
    uint64_t JointName;
    uint8_t reserved1[8];
    int32_t Heap;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ConcussionHead, Flags) == 10 && offsetof(ConcussionHead, JointName) == 24 &&
              offsetof(ConcussionHead, Heap) == 40);
// These records are read straight from package data, so a field added or resized in the schema
// must fail the build here instead of shifting each later pointer.
static_assert(sizeof(dc::tPayload) == 48 && offsetof(dc::tPayload, Concussion) == 8 &&
              offsetof(dc::tPayload, StickyBomb) == 16 && offsetof(dc::tPayload, CameraShake) == 24 &&
              offsetof(dc::tPayload, ForceFeedback) == 32 && offsetof(dc::tPayload, Pickup) == 40);
static_assert(sizeof(dc::tPickupReference) == 6 && offsetof(dc::tPickupReference, PickupId) == 2 &&
              offsetof(dc::tPickupReference, StageId) == 4);
#pragma GCC diagnostic pop

} // namespace

// Copies the table, so the caller's struct need not outlive the call. Null puts the engine's
// answers back.
void HitPayload_Install(const HitPayloadServices* services) {
    g_payload = services != nullptr ? *services : HitPayloadServices{};
}

HitPayload::HitPayload()
    : hitTransform(Mat44_Identity()), source(nullptr), target(nullptr), overrideObject(nullptr),
      payload(nullptr), concussionEnabled(1) {}

HitPayload::HitPayload(goSoldier* sourceCreature, goSoldier* targetCreature, const dc::tPayload* record,
                       const Mat44& transform, goGameObject* override)
    : hitTransform(transform), source(sourceCreature), target(targetCreature), overrideObject(override),
      payload(record), concussionEnabled(1) {}

// The order matters: concussion, shake and feedback come before the target test, so a hit on
// scenery with no creature still shows them. The sticky bomb and the pickup need a creature to go
// to.
void HitPayload::Apply() {
    TB_ASSERT(ScriptNodes_OnMainThread(), "payloads are delivered on the main thread");
    if (payload == nullptr) return;
    const dc::tPayload record = ActionRecord_As<dc::tPayload>(payload);
    FireConcussion();
    // Each starts once: a live instance of the same effect is kept.
    if (record.CameraShake != nullptr) (void)fxBlend_StartUnique(record.CameraShake);
    if (record.ForceFeedback != nullptr) (void)fxBlend_StartUnique(record.ForceFeedback);
    if (target == nullptr) return;
    // The bomb is attached to a joint, so a negative `TargetJointId` means there is no place for
    // it and it is skipped; the pickup below does not depend on the joint.
    if (record.StickyBomb != nullptr && record.TargetJointId >= 0) {
        if (g_payload.attachStickyBomb != nullptr)
            g_payload.attachStickyBomb(record.StickyBomb, source, target, record.TargetJointId);
        else
            StickyBomb::AttachToCreature(record.StickyBomb, source, target, record.TargetJointId);
    }
    // Passes false for blocked, so the reference's blocking flag plays no part on this path.
    if (record.Pickup != nullptr) PickupReference_Apply(record.Pickup, target, source, false);
}

// Picks the place in order of preference: the target's aim point, then the named joint of the
// source, then the hit transform. It can be called without `Apply`, which is why it repeats the
// payload test.
void HitPayload::FireConcussion() {
    if (concussionEnabled == 0 || payload == nullptr) return;
    const dc::tPayload record = ActionRecord_As<dc::tPayload>(payload);
    if (record.Concussion == nullptr) return;
    const ConcussionHead concussion = ActionRecord_As<ConcussionHead>(record.Concussion);
    ConcussionSpawnParams desc = ConcussionSpawnParams_Default();
    // The fallback place, overwritten below when an aim point or a joint is found.
    desc.transform = hitTransform;
    desc.joint = -1;
    bool placed = false;
    if (target != nullptr && record.TargetJointId >= 0 && g_payload.aimPoint != nullptr) {
        // An index past the target's aim points counts as none.
        if (g_payload.aimPoint(target, record.TargetJointId, &desc.transform)) {
            placed = true;
            // The concussion follows the target only when it was placed on one of its aim points
            // and the record asks for it; the other two placements leave the parent at its
            // default.
            if ((concussion.Flags & kConcussionFAttached) != 0) desc.parent = PayloadObjectOf(target);
        }
    }
    goGameObject* sourceObject = PayloadObjectOf(source);
    if (!placed && sourceObject != nullptr && concussion.JointName != 0) {
        Mat44 joint;
        int32_t index = -1;
        // A joint name no joint bears leaves the hit transform.
        if (Go_GetJointTransform(sourceObject, concussion.JointName, &joint, &index) && index >= 0)
            desc.transform = joint;
    }
    // Taken after the transform is final; copied any earlier, the position would still be that of
    // the hit while the transform was that of a joint.
    desc.position = desc.transform.r[3];
    // The source travels as a handle, 0 when there is none, so the concussion can outlive the
    // attacker's object without holding a stale pointer.
    desc.source = 0;
    if (sourceObject != nullptr) TypedHandle_FirstOfObject(&desc.source, sourceObject);
    desc.package = PayloadPackageOf(overrideObject != nullptr ? overrideObject : sourceObject);
    desc.concussion = record.Concussion;
    desc.payload = payload;
    if (g_payload.spawnConcussion != nullptr)
        g_payload.spawnConcussion(desc);
    else
        ConcussionScript_Spawn(desc);
}

// With 3 stages the highest is 2: a `stageId` of 5 is capped to 2. With `kFNextStage` and stage 1
// held the answer is 2, but with stage 2 held it would be 3, past the end, so -1. When nothing is
// held the flag has no effect and the capped `stageId` stands. A count of 0 makes the highest -1
// and so always answers -1.
int32_t PickupReference_ChooseStage(uint8_t flags, int32_t stageId, int32_t stageCount, int32_t heldStage) {
    const int32_t highest = stageCount - 1;
    int32_t stage = stageId < highest ? stageId : highest;
    if ((flags & kFNextStage) != 0 && heldStage >= 0) stage = heldStage + 1;
    // Tests `stageId` as well as the result, because the next-stage branch would otherwise turn a
    // negative `stageId` into a valid stage.
    return stageId >= 0 && stage >= 0 && stage <= highest ? stage : -1;
}

void PickupReference_Apply(const dc::tPickupReference* reference, goSoldier* target, goSoldier* source,
                           bool blocked) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "pickups are given on the main thread");
    if (reference == nullptr || target == nullptr) return;
    const dc::tPickupReference ref = ActionRecord_As<dc::tPickupReference>(reference);
    if (blocked && (ref.Flags & kFApplyPickupOnBlockingCreature) == 0) return;
    // The sign tests come first, so the database is not asked about a negative id.
    if (ref.PickupId < 0 || ref.StageId < 0 || !PickupDb_IsValidId(ref.PickupId)) return;
    Inventory* table = PayloadInventoryOf(target);
    if (table == nullptr) return;
    // Read before the assignment, since the next stage is counted from what the target holds now.
    const int32_t held = PickupSlots_GetPickupStage(table, ref.PickupId);
    const int32_t stage =
        PickupReference_ChooseStage(ref.Flags, ref.StageId, PickupDb_GetStageCount(ref.PickupId), held);
    if (stage < 0) return;
    PickupSlots_AssignPickup(table, ref.PickupId, stage, source, 2);
}

// The order is needed: the clear also zeroes the padding, and the constructor then sets the
// switches and the identity transform, which a later clear would wipe.
void HitRecord_InitDefaults(HitRecord* record) {
    std::memset(static_cast<void*>(record), 0, sizeof(HitRecord));
    new (record) HitRecord();
}
