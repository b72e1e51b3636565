/*
 * Carries out the script nodes that force joints, edit modifier lists, enable weapons and set the
 * attachment mode and scale of a creature's hands. The nodes read their typed record from the
 * definition and reach the creature through the table in g_services, whose built-in entries mostly
 * select and write nothing until another table is installed. Nodes that undo their work do so from
 * the same record, so that record must not change while the node runs. SCR_SetAttachmentMode also
 * carries state from its first start to its end: the chosen hands, the two scales, the last
 * progress and whether the mode was applied with a regrip.
 */
#include "script/weapon_nodes/attachment_nodes.h"

#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_slots.h"

#include <cmath>

namespace {

AttachmentMaskSet* ModifierLists(goSoldier* creature) {
    attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(creature);
    return system != nullptr ? system->filters : nullptr;
}
// Only a creature whose controller is a player yields an inventory; for others the result is null
// and SCR_EnableWeapon just finishes.
Inventory* PlayerInventory(goSoldier* creature) {
    goCreatureController* brain = creature->brain;
    return brain != nullptr && brain->AsPlayer() != nullptr ? brain->inventory : nullptr;
}
// The weapon code's fields the nodes write (forced joint, grips, the hands' scale, the player's
// switch byte, the mode and snap bits) land with the weapons: nothing is selected or written.
int32_t NoJoint(goSoldier*, const void*) {
    // The same -1 that SCR_ForceAttachment passes at its stop to release the joint.
    return -1;
}
void NoForcedJoint(goSoldier*, uint32_t, int32_t) {}
uint8_t* NoByte(goSoldier*) {
    return nullptr;
}
uint32_t* NoWord(goSoldier*) {
    return nullptr;
}
// With no hands selected, SCR_SetAttachmentMode keeps a count of 0, so its loops over the hands do
// nothing.
int32_t NoHands(goSoldier*, const void*, AttachmentHand*, int32_t) {
    return 0;
}
bool HoldsNoHand(goSoldier*, AttachmentHand) {
    return false;
}
float UnitScale(AttachmentHand) {
    return 1.0f;
}
float UnitGripScale(AttachmentHand, uint64_t) {
    return 1.0f;
}
void NoApply(goSoldier*, AttachmentHand, uint64_t, bool) {}
void NoScale(AttachmentHand, float, bool) {}

// Filled by position, so the order must follow the table's declaration. The two neighbouring
// NoByte entries have the same type, and swapping the functions put there would still compile.
constexpr AttachmentNodeServicesTable kEngine = {
    &ModifierLists, &NoJoint, &NoForcedJoint, &PlayerInventory, &NoByte,    &NoByte,  &NoWord,
    &NoHands,       &HoldsNoHand, &UnitScale, &UnitGripScale,   &NoApply,   &NoScale,
};
// Constant-initialized, so the table is already usable while other static objects are being
// constructed.
constinit AttachmentNodeServicesTable g_services = kEngine;

// A NaN comes out as 0, because fmax returns its other argument.
float Clamp01(float x) {
    return std::fmin(std::fmax(x, 0.0f), 1.0f);
}

} // namespace

// The table is copied, so the caller's may go away afterwards. References already taken from
// AttachmentNodeServices() see the new entries at once.
void AttachmentNodeServices_Install(const AttachmentNodeServicesTable* table) {
    g_services = table != nullptr ? *table : kEngine;
}

const AttachmentNodeServicesTable& AttachmentNodeServices() {
    return g_services;
}

void SCR_ForceAttachment::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    const auto record = ActionRecord_As<ActionForceAttachment>(Definition());
    const AttachmentNodeServicesTable& s = AttachmentNodeServices();
    s.setForcedJoint(creature, record.AttachmentModeFlags, s.jointIndex(creature, record.TargetJoint));
}

void SCR_ForceAttachment::OnStop(goSoldier* creature) {
    if (creature == nullptr) return;
    const auto record = ActionRecord_As<ActionForceAttachment>(Definition());
    AttachmentNodeServices().setForcedJoint(creature, record.AttachmentModeFlags, -1);
}

// Reads the other node's definition as this node's record, so the caller must pass a node of the
// same kind.
bool SCR_ForceAttachment::CanReplace(ms::script::HelperBase* other) {
    const auto mine = ActionRecord_As<ActionForceAttachment>(Definition());
    const auto theirs = ActionRecord_As<ActionForceAttachment>(other->Definition());
    return mine.AttachmentModeFlags == theirs.AttachmentModeFlags && mine.TargetJoint == theirs.TargetJoint;
}

void SCR_ModifyAttachment::OnFirstStart(goSoldier* creature) {
    AttachmentMaskSet* lists = creature != nullptr ? AttachmentNodeServices().modifierLists(creature) : nullptr;
    if (lists == nullptr) return;
    const auto record = ActionRecord_As<ActionModifyAttachment>(Definition());
    for (int32_t k = 0; k < kModifierListCount; ++k) {
        const auto& list = record.lists[k];
        // The count comes from data, so the whole array is checked before it is read. Widening to
        // size_t before multiplying keeps a large count from wrapping to a small size. A list that
        // fails is skipped and the others still go on.
        if (list.count == 0 || !ActionRecord_Readable(list.entries, size_t(list.count) * sizeof(uint32_t))) continue;
        uint32_t dropped = 0;
        for (uint32_t i = 0; i < list.count; ++i)
            if (!lists[k].Add(list.entries[i])) ++dropped;
        if (dropped != 0)
            tb::DebugPrintf("SCR_ModifyAttachment: modifier list %d holds %d entries; %u not added\n", int(k),
                            int(AttachmentMaskSet::kCapacity), dropped);
    }
}

// Finishing does not take the entries out again; they stay in the lists until OnStop.
void SCR_ModifyAttachment::OnExecute(goSoldier*) {
    MarkNodeFinished();
}

void SCR_ModifyAttachment::OnStop(goSoldier* creature) {
    AttachmentMaskSet* lists = creature != nullptr ? AttachmentNodeServices().modifierLists(creature) : nullptr;
    if (lists == nullptr) return;
    const auto record = ActionRecord_As<ActionModifyAttachment>(Definition());
    for (int32_t k = 0; k < kModifierListCount; ++k) {
        const auto& list = record.lists[k];
        if (list.count == 0 || !ActionRecord_Readable(list.entries, size_t(list.count) * sizeof(uint32_t))) continue;
        // The result is ignored because an entry that found no room at the start is not there to
        // remove.
        for (uint32_t i = 0; i < list.count; ++i) (void)lists[k].Remove(list.entries[i]);
    }
}

void SCR_EnableWeapon::OnExecute(goSoldier* creature) {
    Inventory* slots = creature != nullptr ? AttachmentNodeServices().playerInventory(creature) : nullptr;
    const int32_t pickup = ActionRecord_As<ActionEnableWeapon>(Definition()).Pickup;
    // An index from data is checked against the pickup table before any slot is looked at.
    if (slots != nullptr && pickup >= 0 && pickup < PickupDb_GetPickupCount()) {
        // A negative slot means the pickup is not held yet, so it is assigned before being
        // activated; one already held keeps its slot.
        if (PickupSlots_FindSlotOfPickup(slots, pickup) < 0) PickupSlots_AssignPickup(slots, pickup, 0, nullptr, 2);
        PickupSlots_ActivatePickup(slots, pickup, 0);
    } else if (slots != nullptr) {
        tb::DebugPrintf("SCR_EnableWeapon: pickup %d is not in the pickup table\n", int(pickup));
    }
    // Reached on each path, so a missing inventory or a bad index cannot keep the node running.
    MarkNodeFinished();
}

// Does not mark the node finished, so the byte is set to 1 again each time this runs; nothing here
// sets it back.
void SCR_AllowWpnSwitching::OnExecute(goSoldier* creature) {
    if (uint8_t* allow = creature != nullptr ? AttachmentNodeServices().allowWeaponSwitch(creature) : nullptr)
        *allow = 1;
}

void SCR_SetAttachmentMode::OnFirstStart(goSoldier* creature) {
    // Below any normal progress, so that even a SwitchPercentage of 0 counts as crossed on the
    // first update with progress above 0.
    lastProgress = -1.0f;
    appliedWithGrip = 0;
    if (creature == nullptr) return;
    const AttachmentNodeServicesTable& s = AttachmentNodeServices();
    if (uint8_t* bits = s.attachmentFlags(creature)) *bits |= kAttachmentModeActiveBit;
    const auto record = ActionRecord_As<ActionSetAttachmentMode>(Definition());
    const int32_t found = s.selectHands(creature, record.AttachmentName, hands, kAttachmentModeHands);
    // Keeps the count within the hands array whatever the service returns, with a negative result
    // taken as none.
    count = found < 0 ? 0 : found > kAttachmentModeHands ? kAttachmentModeHands : found;
    for (int32_t i = 0; i < count; ++i) {
        startScale = s.handScale(hands[i]);
        endScale = s.gripScale(hands[i], record.AttachMode);
    }
    // Applied without a regrip, which leaves appliedWithGrip at 0, so the switch point or End
    // still applies the mode with one.
    if (record.ApplyFlagsOnStart != 0) Apply(creature, false);
}

void SCR_SetAttachmentMode::OnExecute(goSoldier* creature) {
    if (creature == nullptr || count == 0) return;
    const auto record = ActionRecord_As<ActionSetAttachmentMode>(Definition());
    const float p = ScriptNode_GetProgress(this);
    // True only on the update that crosses the switch point. With 0.5 and progress 0.4, 0.6, 0.8
    // it applies at 0.6, since 0.5 >= 0.4, and not at 0.8, since 0.5 < 0.6. Progress of exactly
    // 0.5 waits for the next update.
    if (p > record.SwitchPercentage && record.SwitchPercentage >= lastProgress) Apply(creature, true);
    // The minimum width avoids dividing by zero when start and stop are equal. For a ramp from 0.2
    // to 0.6, progress 0.3 gives f = 0.25, and scales 1 and 2 blend to 1.25.
    const float width = std::fmax(record.StopScaleWeapon - record.StartScaleWeapon, 0.01f);
    const float f = Clamp01((p - record.StartScaleWeapon) / width);
    SetScale(creature, (1.0f - f) * startScale + f * endScale, false);
    lastProgress = p;
}

void SCR_SetAttachmentMode::End(goSoldier* creature) {
    MarkNodeFinished();
    if (creature == nullptr) return;
    const AttachmentNodeServicesTable& s = AttachmentNodeServices();
    if (uint8_t* bits = s.attachmentFlags(creature)) *bits &= uint8_t(~kAttachmentModeActiveBit);
    // Covers a node that ended before its switch point: the mode is still applied with a regrip,
    // provided the creature has a controller.
    if (appliedWithGrip == 0 && ScriptCreatures().controller(creature) != nullptr) Apply(creature, true);
    // Jumps to the final scale even if the ramp was cut short.
    if (ActionRecord_As<ActionSetAttachmentMode>(Definition()).ForceScaleOnExit != 0) SetScale(creature, endScale, true);
}

void SCR_SetAttachmentMode::Apply(goSoldier* creature, bool regrip) {
    const AttachmentNodeServicesTable& s = AttachmentNodeServices();
    const uint64_t mode = ActionRecord_As<ActionSetAttachmentMode>(Definition()).AttachMode;
    // Whether the creature holds the hand is asked on each call, so a hand it no longer holds is
    // skipped.
    for (int32_t i = 0; i < count; ++i)
        if (s.holdsHand(creature, hands[i])) s.applyMode(creature, hands[i], mode, regrip);
    appliedWithGrip = regrip ? 1 : 0;
}

void SCR_SetAttachmentMode::SetScale(goSoldier* creature, float scale, bool onlyParented) {
    const AttachmentNodeServicesTable& s = AttachmentNodeServices();
    for (int32_t i = 0; i < count; ++i)
        if (s.holdsHand(creature, hands[i])) s.setHandScale(hands[i], scale, onlyParented);
}

void SCR_WeaponSnap::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr || (ActionRecord_As<ActionWeaponSnap>(Definition()).SnapFlags & 1) == 0) return;
    if (uint32_t* flags = AttachmentNodeServices().stateFlags(creature)) *flags |= kWeaponSnapBit;
}

// Tests the same flag as the start, so a node that never asked for the snap does not clear a bit
// it did not set.
void SCR_WeaponSnap::OnDeactivate(goSoldier* creature) {
    if (creature == nullptr || (ActionRecord_As<ActionWeaponSnap>(Definition()).SnapFlags & 1) == 0) return;
    if (uint32_t* flags = AttachmentNodeServices().stateFlags(creature)) *flags &= ~kWeaponSnapBit;
}
