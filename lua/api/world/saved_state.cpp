/*
 * Restores saved object states in two passes and captures an object's animation state for a save.
 * SavedState_ApplyToObject changes the object at once, but only records parent changes in
 * g_restore, since a parent may not exist yet; SavedState_ApplyAttachments works through those
 * records later. SavedState_BeginLevel has to come first, because it empties the list and sets the
 * level in which parents are searched. An optional filter decides which objects may be touched,
 * both as targets and as parents.
 */
#include "lua/api/world/saved_state.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_context.h"
#include "anim/anm_server.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_node.h"
#include "anim/tree/anm_player.h"
#include "core/math/mat44.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "core/text/hash_id_tree.h"
#include "engine/physics/collision_client.h"
#include "framework/server/svr_client.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_compact_transform.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/go_save_marks.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "lua/api/object/lua_hierarchy_requests.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"
#include "save/go_state_capture.h"
#include "save/level_save_slot.h"
#include "save/save_list.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kTypeAnimation = 2;
constexpr int32_t kTypeBehaviour = 3;
constexpr int32_t kTypeCollision = 4;
constexpr int32_t kTypeParticle = 13;
/// The client types that mask bits 0..6 switch off.
constexpr int32_t kMaskTypes[7] = {
    kTypeAnimation, kGoClientTypeModel, kTypeParticle, 6, kTypeBehaviour, 5, 9};
/// Mask bit of each collision shape kind 0..5 (kind 4 is never switched off).
constexpr int32_t kBitOfShape[6] = {10, 13, 11, 12, -1, 14};

// State of the restore in progress. Only records below count mean anything; older entries stay in
// the array until they are overwritten. The records hold plain object pointers, so the objects
// must live until the second pass.
struct Restore {
    const svrContextBase* level = nullptr;
    RestoreAttachRecord records[kRestoreAttachCapacity];
    int32_t count = 0;
    bool overflowLogged = false;
};
Restore g_restore;
constinit SavedStateFilter g_filter = nullptr;
constinit uint32_t g_applied = 0;

// An activation still queued would switch the clients back on after the state turned them off:
// it runs now instead.
void RunPendingActivation(goGameObject* object) {
    if (object->PendingRequest() != kSvrRequestActivate) return;
    svrServerBase* server = svrGetServer(object->ServerId());
    // The activation runs only if the cancel hands back that very request; any other result leaves
    // the object as it is.
    if (server == nullptr || server->CancelRequest(object) != kSvrRequestActivate) return;
    (void)server->Activate(object);
}

bool GuidIsZero(const uint32_t guid[4]) {
    return (guid[0] | guid[1] | guid[2] | guid[3]) == 0;
}

const goTemplateRecord* TemplateOf(const goGameObject* object) {
    return goRecord_TemplateOf(object->parameters);
}

// Visits the level's objects in tree order until fn returns true. The level is cast without a
// check, so it must really be a wadContext; a null level visits nothing.
template <class Fn> void ForEachLevelObject(const svrContextBase* level, Fn&& fn) {
    const auto* package = static_cast<const wadContext*>(level);
    if (package == nullptr) return;
    const HashIdTree& tree = package->objectsByPath;
    for (HashIdNode* n = HashIdTree_First(&tree); n != HashIdTree_Nil(); n = HashIdTree_Next(n))
        if (auto* object = static_cast<goGameObject*>(n->value); object != nullptr && fn(object)) return;
}

// The template test comes first, so the filter is only asked about objects that have one, and
// callers may use the template of an accepted object without a null check.
bool Accepts(const svrContextBase* level, const goGameObject* object) {
    return TemplateOf(object) != nullptr && (g_filter == nullptr || g_filter(level, object));
}

// Bits 0 to 6 each disable a whole client type, while bits 10 to 14 deactivate only collision
// clients of one shape kind. A mask of 0x0401, for example, disables the animation type through
// bit 0 and the shape 0 collision clients through bit 10.
void SwitchOffClients(goGameObject* object, uint16_t mask) {
    for (int32_t bit = 0; bit < 7; ++bit)
        if ((mask >> bit & 1u) != 0) goGameObject_DisableClientType(object, kMaskTypes[bit], true, false);
    if ((mask & 0x7C00u) == 0) return;
    for (goClient* c = object->FirstClient(kTypeCollision); c != nullptr; c = c->objectLink) {
        if (!c->IsActive()) continue;
        const int32_t shape = CollisionClient_ShapeKind(c);
        const int32_t bit = shape >= 0 && shape < 6 ? kBitOfShape[shape] : -1;
        // The negative test must come first: unknown shapes and kind 4 have bit -1, and shifting
        // by that is undefined.
        if (bit < 0 || (mask >> bit & 1u) == 0) continue;
        if (svrServerBase* server = svrGetServer(c->ServerId())) (void)server->Deactivate(c);
    }
}

// Saved joints are hashes, so they are looked up in the skeleton the object has now; a hash it
// does not know is skipped. The saved count is capped before the list is read.
void HideJoints(goGameObject* object, const GOState_SaveListItem& item) {
    anmSkeleton* skeleton = object->skeleton;
    if (skeleton == nullptr || item.hiddenJoints == nullptr) return;
    const uint32_t count =
        item.hiddenJointCount < kGOStateMaxHiddenJoints ? item.hiddenJointCount : kGOStateMaxHiddenJoints;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t joint = skeleton->FindJointByHash(item.hiddenJoints[i]);
        if (joint < 0 || joint >= skeleton->jointCount) continue;
        skeleton->SetJointVisible(joint, false);
        skeleton->PropagateJointVisibility(joint);
    }
}

constexpr int32_t kRestoredPlayers = 64;
constexpr float kRestoredBlend = -1.0f; // at once: the pose is the saved one from the first tick
constexpr uint16_t kRestoredCurve = 256;

// The saved clip from the saved time at the saved rate, the client's parameter and blend, the
// players' mode bits from the saved flags; one tick poses the object before it is seen.
void RestoreAnimation(goGameObject* object, const GOState_SaveListItem& item) {
    anmClient* client = anmClient_OfObject(object);
    if (client == nullptr || item.animMode == kGOStateNoAnimation) return;
    float time = item.animTime, rate = item.animRate;
    // Save data: a clock that is no number would never move again.
    if (!std::isfinite(time) || !std::isfinite(rate)) {
        // One bad value resets both, so a valid saved time is also dropped when only the rate is
        // broken.
        tb::DebugPrintf("SavedState: '%s' has a saved animation time %g or rate %g that is no number; "
                        "played from 0 at rate 1\n",
                        object->GetName(), double(time), double(rate));
        time = 0.0f;
        rate = 1.0f;
    }
    // Without a saved clip id nothing new is started, yet the rate, time, blend and flags below
    // still apply to what the client already plays.
    if (item.animId != 0 && client->set != nullptr) {
        const uint32_t index = client->set->FindAnimIndex(item.animId);
        if (index == kAnmNone) {
            tb::DebugPrintf("SavedState: '%s' has no saved clip %llx in its set; its animation stays\n",
                            object->GetName(), static_cast<unsigned long long>(item.animId));
            // Leaves before the rate or time is touched, so the values of the missing clip are not
            // forced onto another one.
            return;
        }
        anmPlayer* players[kRestoredPlayers];
        const uint32_t started = client->PlayAnimByIndex(index, players, kRestoredPlayers, true, false,
                                                         kRestoredBlend, kRestoredCurve);
        for (uint32_t i = 0; i < started; ++i) players[i]->MarkEntryChanged();
    }
    // Must be set before GetFrameStep is read below: the capture treats that step as the group
    // step times the client's rate.
    client->rate = rate;
    // The pairing mirrors SavedState_CaptureAnimation: animParamA is the client's parameter,
    // animParamB the blend value and animScale the blend target. A blend value of 0 starts no
    // blend.
    const float blendValue = item.animParamB, blendTarget = item.animScale;
    if (!std::isfinite(item.animParamA) || !std::isfinite(blendValue) || !std::isfinite(blendTarget)) {
        tb::DebugPrintf("SavedState: '%s' has a saved animation parameter %g or blend %g -> %g that is no "
                        "number; the parameter is 0 and no blend starts\n",
                        object->GetName(), double(item.animParamA), double(blendValue), double(blendTarget));
        client->parameter = std::isfinite(item.animParamA) ? item.animParamA : 0.0f;
    } else {
        client->parameter = item.animParamA;
        if (blendValue != 0.0f) client->StartBlend(blendTarget, blendValue);
    }
    // One step early: the tick below lands on the saved time.
    client->root.SetTime(time - client->GetFrameStep());
    client->ClearPlayerModeBits();
    // Only the low three bits are put back, on players whose mode bits were just cleared. A saved
    // 0x0D therefore sets 5.
    client->SetPlayerFlags(uint32_t(item.animMode) & 7u);
    if (anmServer* server = anmServer_Get())
        server->RequestTick(client);
    else
        client->Tick();
    // Bit 0 of the mask means the animation was saved as switched off. Activating the client
    // regardless would undo what SwitchOffClients did earlier in the same apply.
    if ((item.hiddenKinds & 1u) == 0 && !client->IsActive() && client->context != nullptr)
        client->context->ActivateClient(client);
}

// Compares template GUIDs across the whole level, so each call costs a walk of the tree. If
// several accepted objects share a GUID, the first in tree order wins.
goGameObject* FindByGuid(const svrContextBase* level, const uint32_t guid[4]) {
    goGameObject* found = nullptr;
    ForEachLevelObject(level, [&](goGameObject* object) {
        const goTemplateRecord* own = TemplateOf(object);
        if (own == nullptr || std::memcmp(&own->guid, guid, 16) != 0 || !Accepts(level, object)) return false;
        found = object;
        return true;
    });
    return found;
}

} // namespace

// Writes out only on success. The client is cast without a check, so the caller must pass an
// animation client.
bool SavedState_CaptureAnimation(const goGameObject* object, goClient* animation, GOStateAnimation* out) {
    auto* client = static_cast<anmClient*>(animation);
    if (object == nullptr || client == nullptr || client->set == nullptr) return false;
    const int32_t index = client->GetCurrentAnimIndex();
    const anmAnimEntry* entry = index >= 0 && uint32_t(index) < client->set->AnimationCount()
                                    ? client->set->GetAnimation(uint32_t(index))
                                    : nullptr;
    if (entry == nullptr) return false;
    // The rate without the world's slow motion: the frame step over group 0's step. A paused
    // world has no step to divide by; the client's own rate stands then.
    const float worldStep = FrameClock_TimeGroupStep(0);
    // For example, a client step of 0.05 against a group step of 0.1 is saved as rate 0.5.
    const float rate = worldStep > 0.0f ? client->GetFrameStep() / worldStep : client->rate;
    float time = anmNode_MaxPlayerTime(&client->root);
    // Written as a negated comparison so that a time that is no number is replaced too. With a
    // clip of length 30, a time of 45 is saved as 31.
    if (!(time <= entry->duration + 1.0f)) time = entry->duration + 1.0f;
    float blendValue = 0.0f, blendTarget = 1.0f;
    client->GetBlendValues(&blendValue, &blendTarget);
    *out = GOStateAnimation{entry->nameHash,
                            time,
                            client->parameter,
                            blendValue,
                            rate,
                            blendTarget,
                            static_cast<int32_t>(client->GetCombinedPlayerFlags())};
    return true;
}

uint32_t SavedState_AppliedCount() {
    return g_applied;
}

void SavedState_SetFilter(SavedStateFilter filter) {
    g_filter = filter;
}

// With a null slot the remembered level is null, so a later parent search finds nothing.
void SavedState_BeginLevel(const LevelSaveSlot* slot) {
    g_restore.level = slot != nullptr ? slot->levelContext : nullptr;
    g_restore.count = 0;
    g_restore.overflowLogged = false;
}

bool SavedState_AddAttachment(goGameObject* object, const uint32_t parentGuid[4], uint64_t jointKey) {
    if (object == nullptr) return false;
    if (g_restore.count >= kRestoreAttachCapacity) {
        if (!g_restore.overflowLogged)
            tb::DebugPrintf(
                "SavedState: more than %d re-attachments in one restore; the rest keep their place\n",
                kRestoreAttachCapacity);
        g_restore.overflowLogged = true;
        return false;
    }
    RestoreAttachRecord& r = g_restore.records[g_restore.count++];
    // Array entries are reused between restores, so old floats must be wiped: any nonzero value
    // here would count as a stored placement in the second pass.
    std::memset(r.local, 0, sizeof r.local);
    r.object = object;
    std::memcpy(r.parentGuid, parentGuid, sizeof r.parentGuid);
    r.jointKey = jointKey;
    return true;
}

int32_t SavedState_AttachmentCount() {
    return g_restore.count;
}

bool SavedState_ApplyToObject(svrContextBase* level, goGameObject* object, const GOState_SaveListItem& item) {
    if (object == nullptr || !Accepts(level, object) || GoSave_IsExcluded(object)) return false;
    RunPendingActivation(object);
    // Zero means no visibility was saved and leaves the object alone; any other value than
    // kGoSaveShown hides it.
    if (item.visibility != 0) goGameObject_SetVisible(object, item.visibility == kGoSaveShown);
    SwitchOffClients(object, item.hiddenKinds);
    HideJoints(object, item);
    // The saved opacity is scaled to a fraction and stored as a half float: 255 becomes 1.0 and 51
    // becomes 0.2.
    if (item.opacity != kGOStateOpacityUnchanged)
        object->factors[0] = HalfFromFloat(static_cast<float>(item.opacity) / 255.0f);
    RestoreAnimation(object, item);
    if (item.transform.valid != 0) {
        // The capture keeps the world placement: it is put back as such, under whatever parent
        // the package gave the object (the second pass may move it to its saved parent).
        Mat44 world;
        CompactTransform_Unpack(&world, item.transform);
        object->transform.SetWorldMatrix(world);
    }
    // Cannot be null here, because Accepts refused objects without a template at the top.
    const goTemplateRecord* own = TemplateOf(object);
    // Three cases: a zero GUID means the object was saved without a parent, so a detach is queued
    // if it has one now; the object's own GUID queues nothing and keeps the present parent; any
    // other GUID names the parent to attach to.
    if (GuidIsZero(item.bindingGuid)) {
        if (object->Parent() != nullptr) (void)SavedState_AddAttachment(object, item.bindingGuid, 0);
    } else if (std::memcmp(&own->guid, item.bindingGuid, 16) != 0) {
        (void)SavedState_AddAttachment(object, item.bindingGuid, item.bindingJoint);
    }
    // The marks a later save reads: what changed, and the visibility (not for excluded objects
    // or those outside the level pools, which GoSave_MarkChanged leaves alone).
    if (item.objectFlags != 0 || item.visibility != 0)
        GoSave_MarkChanged(object, item.objectFlags & 0x3Fu, item.visibility & 3);
    ++g_applied;
    return true;
}

// The kind is checked before the cast, as the save list can hold other items. If no object has the
// identity, the null is refused by SavedState_ApplyToObject.
void SavedState_ApplyItem(LevelSaveSlot* slot, SaveListItem* item) {
    if (slot == nullptr || item == nullptr || item->ItemKind() != eSaveItemKind::kGOState) return;
    const auto& state = *static_cast<const GOState_SaveListItem*>(item);
    (void)SavedState_ApplyToObject(slot->levelContext, SaveIdentity_FindObject(slot->levelContext, state.key),
                                   state);
}

void SavedState_ApplyAttachments() {
    for (int32_t i = 0; i < g_restore.count; ++i) {
        RestoreAttachRecord& r = g_restore.records[i];
        goGameObject* object = r.object;
        // Detaching comes first and is unconditional, so an object whose saved parent cannot be
        // found ends up with no parent.
        object->DetachFromParent();
        if (!GuidIsZero(r.parentGuid)) {
            goGameObject* parent = FindByGuid(g_restore.level, r.parentGuid);
            // Refuses the object itself and anything below it, since either would close a loop in
            // the hierarchy.
            if (parent != nullptr && parent != object && !parent->IsDescendantOf(object)) {
                int32_t joint = 0;
                if (r.jointKey != 0 && parent->skeleton != nullptr) {
                    const int32_t found = parent->skeleton->FindJointByHash(r.jointKey);
                    // A joint that is not found gives the same result as no joint key: joint 0 is
                    // used.
                    if (found > 0) joint = found;
                }
                AddChildRequest(parent, object, static_cast<uint16_t>(joint), false).Execute(nullptr);
            }
        }
        bool stored = false;
        for (float f : r.local) stored = stored || f != 0.0f;
        if (stored) {
            std::memcpy(&object->transform.local, r.local, sizeof r.local);
            object->transform.node.Touch();
        }
    }
    // Emptied so that a second call does not detach and attach the same objects again.
    g_restore.count = 0;
}

// The slot is ignored; parents are searched in the level that SavedState_BeginLevel remembered.
void SavedState_ResolveParentLinks(LevelSaveSlot*) {
    SavedState_ApplyAttachments();
}
