/*
 * Changes creature state for script nodes: phase, combat distance, health threshold, circle icon,
 * tags and joint visibility. Most nodes get pointers to the creature's fields through StateOf,
 * write the value from their action record and, where the change is temporary, undo it in
 * OnDeactivate. The joint nodes go through a replaceable function table instead, which reaches
 * game objects and skeletons. SCR_VisJoint and goSoldier_SetVisibilityOverlay share
 * ApplyJointStatus, so a status means the same in both. A null field pointer means that the write
 * is skipped.
 */
#include "script/nodes/creature_state_nodes.h"

#include "anim/anm_skeleton.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/nodes/node_creature.h"

#include <cctype>
#include <cstring>

namespace visibility_engine {

// This and the helpers below accept null and pass on null, 0 or -1, so a lookup can be chained and
// tested once at its end.
goGameObject* ObjectOf(goSoldier* creature) {
    return creature != nullptr ? creature->gameObject : nullptr;
}
uint64_t IdOf(goGameObject* object) {
    return object != nullptr ? GameObjectId_Of(object) : 0;
}
// Mirrors IdOf: a null object has id 0, and id 0 resolves to null again.
goGameObject* Resolve(uint64_t id) {
    return id != 0 ? GameObjectId_Resolve(id) : nullptr;
}
goGameObject* ChildByName(goGameObject* object, uint64_t nameHash) {
    return object != nullptr ? object->FindChildByName(nameHash) : nullptr;
}
goGameObject* ChildByPartialName(goGameObject* object, const char* part) {
    if (object == nullptr) return nullptr;
    for (goClient* c = object->clientLists[0]; c != nullptr; c = c->objectLink) {
        // The list holds clients of other kinds too, so the check has to come before the cast.
        if (!c->IsGameObject()) continue;
        auto* child = static_cast<goGameObject*>(c);
        if (std::strstr(child->GetName(), part) != nullptr) return child;
    }
    return nullptr;
}
int32_t FindJoint(goGameObject* object, uint64_t nameHash) {
    const anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    return skeleton != nullptr ? skeleton->FindJointByHash(nameHash) : -1;
}
bool JointVisible(goGameObject* object, int32_t joint) {
    return object != nullptr && Joint_IsEnabled(object->skeleton, joint);
}
void SetJointVisible(goGameObject* object, int32_t joint, bool visible) {
    if (object != nullptr && object->skeleton != nullptr) object->skeleton->SetJointVisible(joint, visible);
}
int32_t* OverlayIndex(goSoldier* creature) {
    return creature != nullptr ? &creature->jointVisibilitySet : nullptr;
}
int32_t OverlayAssetIndex(goSoldier* creature, const JointVisibilityOverlay* overlay) {
    constexpr int32_t kOverlayAssets = 0;
    wadServer* wads = wadServer_Get();
    // The package is the one that owns the creature's spawn record, so an overlay from a different
    // package gets -1 here.
    wadContext* package = creature != nullptr && creature->spawnRecord != nullptr && wads != nullptr
                              ? wads->FindContextOwning(creature->spawnRecord)
                              : nullptr;
    if (package == nullptr) return -1;
    const uint32_t index = wadContext::GetAssetIndex(package, overlay, kOverlayAssets);
    // An overlay that is no overlay asset of the package names no index.
    if (wadContext::GetAssetOfType(package, kOverlayAssets, index) != overlay) return -1;
    return static_cast<int32_t>(index);
}

// Positional, in the field order of VisibilityNodeFields. The signatures all differ, so two
// swapped entries fail to compile.
constexpr VisibilityNodeFields kFields = {
    &ObjectOf,  &IdOf,         &Resolve,         &ChildByName,  &ChildByPartialName,
    &FindJoint, &JointVisible, &SetJointVisible, &OverlayIndex, &OverlayAssetIndex};
// Constant-initialised, so the table is already filled when other static initialisers run.
constinit VisibilityNodeFields g_fields = kFields;

} // namespace visibility_engine

// The table is copied, so the caller's struct need not outlive the call, though the functions it
// points to must.
void VisibilityNodes_Install(const VisibilityNodeFields* fields) {
    visibility_engine::g_fields = fields != nullptr ? *fields : visibility_engine::kFields;
}

const VisibilityNodeFields& VisibilityNodes() {
    return visibility_engine::g_fields;
}

namespace {

// The local player's team; kNoTeam without a player (or its creature).
uint8_t PlayerTeam() {
    goPlayer* player = NodeCreature().player();
    return player != nullptr && player->creature != nullptr ? Creature_GetTeam(player->creature)
                                                            : kVisJointAnyTeam;
}

// PlayerTeam gives 9 when there is no player, so a filter of 1 then fails while the any-team value
// 9 still passes.
bool TeamPasses(uint8_t team) {
    return team == kVisJointAnyTeam || team == PlayerTeam();
}

// A joint state from data: off and on set it, toggle flips what is seen; others change nothing.
void ApplyJointStatus(goGameObject* object, int32_t joint, uint8_t status) {
    const VisibilityNodeFields& f = VisibilityNodes();
    if (status == kJointOff || status == kJointOn)
        f.setJointVisible(object, joint, status == kJointOn);
    else if (status == kJointToggle)
        f.setJointVisible(object, joint, !f.jointVisible(object, joint));
}

// The partial child name, lower-cased and cut to 63 characters; false when there is none.
// Package text counts only when its terminator lies in its block.
bool PartialName(const char* name, char (&out)[64]) {
    if (name == nullptr) return false;
    const char* text = ActionRecord_Text(name);
    if (text == nullptr || text[0] == '\0') return false;
    size_t n = 0;
    // Stops one short of the buffer to leave room for the terminator. The cast to unsigned char
    // matters because tolower is undefined for negative char values.
    for (; n < sizeof out - 1 && text[n] != '\0'; ++n)
        out[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[n])));
    out[n] = '\0';
    return true;
}

// Without a creature the result is an empty state, so the nodes test the field pointer they need
// and not the creature.
NodeCreatureState StateOf(goSoldier* creature) {
    return creature != nullptr ? NodeCreature().state(creature) : NodeCreatureState{};
}

// Read from the definition on each call, so OnFirstStart, OnExecute and OnDeactivate choose the
// same form without storing it.
bool Held(const ms::script::HelperBase* helper) {
    return (ActionScript_Head(helper->Definition()).Flags & kFUser1) != 0;
}

} // namespace

void SCR_SetPhase::OnExecute(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    // The record stores the phase plus one: 1 gives phase 0, and 0 wraps to 255, the value that
    // OnDeactivate uses to clear a held phase.
    const uint8_t phase = static_cast<uint8_t>(ActionRecord_As<ActionSetPhase>(Definition()).PhaseID - 1);
    // The held form writes a separate field and leaves the normal phase alone. It does not mark
    // itself finished, so that OnDeactivate ends the hold.
    if (Held(this)) {
        if (state.heldPhase != nullptr) *state.heldPhase = phase;
        return;
    }
    if (state.phase != nullptr) *state.phase = phase;
    MarkNodeFinished();
}

void SCR_SetPhase::OnDeactivate(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    if (Held(this) && state.heldPhase != nullptr) *state.heldPhase = 255;
}

// Ignores the held flag: the distance is written on each execute, and the node does not mark
// itself finished.
void SCR_SetMinCombatDistance::OnExecute(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    if (state.minCombatDistance != nullptr)
        *state.minCombatDistance =
            HalfToFloatFast(ActionRecord_As<ActionSetMinCombatDistance>(Definition()).MinCombatDistance);
}

void SCR_SetMinCombatDistance::OnDeactivate(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    // Resets to -1 instead of restoring an earlier distance, so nothing has to be saved at the
    // start.
    if (state.minCombatDistance != nullptr) *state.minCombatDistance = -1.0f;
}

void SCR_ResetHealthThreshold::OnExecute(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    // Sign-extended into the signed 16-bit threshold.
    const int16_t threshold = ActionRecord_As<ActionResetHealthThreshold>(Definition()).Threshold;
    // A Threshold of -1 becomes 0xFFFF here, which reads back as -1 in signed 16 bits. No
    // OnDeactivate undoes it.
    if (state.healthThreshold != nullptr) *state.healthThreshold = static_cast<uint16_t>(threshold);
}

void SCR_CircleIcon::OnFirstStart(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    const ActionCircleIcon d = ActionRecord_As<ActionCircleIcon>(Definition());
    // The auto form sets the icon once, here. OnExecute ignores that status, and OnDeactivate
    // clears the icon for it alone; on and off stay in force after the node ends.
    if (d.Status == kCircleAuto && state.circleIcon != nullptr && state.circleIconOn != nullptr) {
        *state.circleIcon = static_cast<uint32_t>(int32_t(d.CircleID));
        *state.circleIconOn = 1;
    }
    OnExecute(creature);
}

void SCR_CircleIcon::OnExecute(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    if (state.circleIcon == nullptr || state.circleIconOn == nullptr) return;
    const ActionCircleIcon d = ActionRecord_As<ActionCircleIcon>(Definition());
    if (d.Status == kCircleOn) {
        *state.circleIcon = static_cast<uint32_t>(int32_t(d.CircleID));
        *state.circleIconOn = 1;
    } else if (d.Status == kCircleOff) {
        *state.circleIconOn = 0;
        *state.circleIcon = 0;
    }
}

void SCR_CircleIcon::OnDeactivate(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    if (state.circleIcon == nullptr || state.circleIconOn == nullptr) return;
    if (ActionRecord_As<ActionCircleIcon>(Definition()).Status == kCircleAuto) {
        *state.circleIconOn = 0;
        *state.circleIcon = 0;
    }
}

void SCR_Tag::OnFirstStart(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    if (state.tagBits != nullptr) {
        const ActionTag d = ActionRecord_As<ActionTag>(Definition());
        const uint32_t m = state.tagInversionMask;
        // The saved word has to be taken before the write, as the held form puts it back in
        // OnDeactivate.
        savedTags = *state.tagBits;
        // A bit named in Set becomes 1, in Clear 0, each read through the inversion mask; in
        // both it becomes 1.
        *state.tagBits = (savedTags & ~d.Set & ~d.Clear) | (~m & d.Set) | (m & d.Clear);
    }
    if (!Held(this)) MarkNodeFinished();
}

void SCR_Tag::OnDeactivate(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    // Puts back the whole saved word, not only the bits named in Set and Clear.
    if (Held(this) && state.tagBits != nullptr) *state.tagBits = savedTags;
}

void SCR_VisJoint::OnFirstStart(goSoldier* creature) {
    const VisibilityNodeFields& f = VisibilityNodes();
    const ActionVisJoint d = ActionRecord_As<ActionVisJoint>(Definition());
    goGameObject* target = f.object(creature);
    // The two names narrow the target in turn: the partial name is searched among the children of
    // whatever the exact name found. A name that matches nothing leaves a null target, and no
    // joint is changed.
    if (target != nullptr && d.ChildGameObjectName != 0)
        target = f.childByName(target, d.ChildGameObjectName);
    char part[64];
    if (target != nullptr && PartialName(d.ChildGameObjectPartialName, part))
        target = f.childByPartialName(target, part);
    targetId = f.objectId(target);
    if (target != nullptr) {
        const int32_t joint = f.findJoint(target, d.JointName);
        if (joint >= 0 && TeamPasses(d.Team)) {
            // Read before the change; after a toggle this would save the new state, and the undo
            // would have no effect.
            savedVisible = f.jointVisible(target, joint);
            applied = true;
            ApplyJointStatus(target, joint, d.Status);
        }
    }
    if (!Held(this)) MarkNodeFinished();
}

void SCR_VisJoint::OnDeactivate(goSoldier*) {
    // Without applied, a start that found no joint or failed the team filter would hide the joint
    // here, because savedVisible defaults to false.
    if (!Held(this) || !applied) return;
    const VisibilityNodeFields& f = VisibilityNodes();
    // Resolved again: the object may have gone since the start.
    goGameObject* target = f.resolve(targetId);
    if (target == nullptr) return;
    const ActionVisJoint d = ActionRecord_As<ActionVisJoint>(Definition());
    // The joint is looked up by name again, since only the object's id was kept.
    const int32_t joint = f.findJoint(target, d.JointName);
    if (joint >= 0 && TeamPasses(d.Team)) f.setJointVisible(target, joint, savedVisible);
}

void goSoldier_SetVisibilityOverlay(goSoldier* creature, const JointVisibilityOverlay* overlay) {
    const VisibilityNodeFields& f = VisibilityNodes();
    // May be null without a creature, so both writes through it are guarded.
    int32_t* index = f.overlayIndex(creature);
    if (overlay == nullptr) {
        if (index != nullptr) *index = -1;
        return;
    }
    const JointVisibilityOverlay record = ActionRecord_As<JointVisibilityOverlay>(overlay);
    const JointVisibilityEntry* entries = record.Joints.Data();
    const uint32_t count = record.Joints.Count();
    // The size is computed in size_t because a 32-bit product could wrap: 0x10000000 entries of 16
    // bytes would come out as 0. An empty list needs no check, as its data is not read.
    if (count != 0 && !ActionRecord_Readable(entries, size_t(count) * sizeof(JointVisibilityEntry))) {
        tb::DebugPrintf(
            "SetVisibilityOverlay: an overlay whose %u joints lie outside its package is skipped\n", count);
    } else if (goGameObject* object = f.object(creature)) {
        // The order matters when a joint is listed twice: after off and then on, it ends up on.
        for (uint32_t k = 0; k < count; ++k) {
            const JointVisibilityEntry entry = ActionRecord_As<JointVisibilityEntry>(entries + k);
            const int32_t joint = f.findJoint(object, entry.JointName);
            if (joint >= 0) ApplyJointStatus(object, joint, entry.Status);
        }
    }
    // Stored even when the joints were skipped or the creature has no object; an overlay that is
    // not an asset of the creature's package stores -1.
    if (index != nullptr) *index = f.overlayAssetIndex(creature, overlay);
}

void SCR_SetVisibilityOverlay::OnExecute(goSoldier* creature) {
    goSoldier_SetVisibilityOverlay(creature,
                                   ActionRecord_As<ActionSetVisibilityOverlay>(Definition()).Overlay);
    MarkNodeFinished();
}

// The switch is not tied to a creature, which is why the parameter is ignored. It stays on until
// OnStop, not OnDeactivate.
void SCR_XXXAllowUseWorldHack::OnFirstStart(goSoldier*) {
    AllowUseWorld_Set(true);
}

void SCR_XXXAllowUseWorldHack::OnStop(goSoldier*) {
    AllowUseWorld_Set(false);
}
