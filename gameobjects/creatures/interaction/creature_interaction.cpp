/*
 * Runs a creature's interaction with a zone object from start to end, and answers questions about
 * the weapon it holds. goSoldier_BeginInteraction stores ids and flags; callers then keep the
 * interaction open with goCreature_LockInteraction and let go with goCreature_UnlockInteraction.
 * The per-frame update ends it once no holder is left, which handles the exit move, runs the hooks
 * and clears the zone. Objects are stored as ids and looked up at each use, so an interaction
 * counts as running only while its zone object can be found. Other systems are reached through the
 * callbacks in g_services.
 */
#include "gameobjects/creatures/interaction/creature_interaction.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/interaction/creature_attach.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/seams.h"

#include <cstring>

namespace {

// Weapon ids are name hashes that ignore case, so they can be compared with these constants
// directly.
constexpr uint64_t kBareHash = StringHash64NoCase("Bare");
constexpr uint64_t kBareOnBackHash = StringHash64NoCase("BareOnBack");

// Held by value, so an installed table need not outlive the call; installing null brings the
// defaults back.
InteractionServices g_services = InteractionServices_Default();

// Configuration values: the thrown and the chained weapon's names.
const char* g_thrownName = "Axe";
const char* g_chainedName = "Ridare";

bool g_armSampling = false;

uint32_t& Flags(goCreature* c) {
    return c->interactionFlags;
}
// The holder count shares its word with other bits, so it has to be read through the mask.
uint32_t Holders(const goCreature* c) {
    return c->interaction.interactionLocks & kInteractionHolderMask;
}

uint64_t IdOf(const goGameObject* object) {
    const uint64_t id = object != nullptr ? GameObjectId_Of(object) : 0;
    return (id & kGoIdValid) != 0 ? id : 0;
}

void HookPair(goCreature* creature, goGameObject* zone, const char* creatureHook, const char* zoneHook) {
    if (g_services.hookPair != nullptr) g_services.hookPair(creature, zone, creatureHook, zoneHook);
}

} // namespace

void InteractionServices_Install(const InteractionServices* services) {
    g_services = services != nullptr ? *services : InteractionServices_Default();
}
const InteractionServices& InteractionServices_Installed() {
    return g_services;
}

// Turns a stored id back into an object. Only valid ids of kind 0 are looked up, and callers take
// null to mean that the object is gone.
goGameObject* Interaction_PresentObject(uint64_t id) {
    const GameObjectIdParts parts = GameObjectId_Unpack(id);
    if (!parts.valid || parts.kind != 0) return nullptr;
    return GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray);
}

// Does not test for an interaction already running, whose ids would be overwritten without its end
// hooks. InteractRequest_Start makes that test first.
void goSoldier_BeginInteraction(goCreature* creature, goGameObject* zoneObject, uint64_t zoneHandle,
                                goGameObject* interactObject) {
    if (creature == nullptr) return;
    CreatureInteractionState& s = creature->interaction;
    s.zoneObjectId = IdOf(zoneObject);
    s.interactObjectId = IdOf(interactObject);
    s.zoneHandle = zoneHandle;
    Flags(creature) |= kInteractionStartedThisFrame;
    s.exitFlags &= static_cast<uint8_t>(~kInteractionExitSuppressed);
    // Within the low byte, clears the flags that kInteractionKeptOnStart does not name; higher
    // bits stay. Waiting is added after the clearing so that it survives: with no holder yet, the
    // next update would otherwise end the interaction at once.
    Flags(creature) = (Flags(creature) & ~(0xFFu & ~kInteractionKeptOnStart)) | kInteractionWaiting;
    // The moves are reset and the weapon remembered before the start hooks run, so a hook can
    // choose its own moves without having them overwritten.
    s.finishMove = s.abortMove = 0;
    goCreature_RememberExitWeapon(creature);
    goGameObject* zone = Interaction_PresentObject(s.zoneObjectId);
    HookPair(creature, zone, "OnInteractWithObjectStart", "OnInteractStart");
    if (g_services.levelInteractStart != nullptr) g_services.levelInteractStart(creature, zone);
}

// Does nothing when the zone object cannot be found: no exit move, no hooks. The zone id is
// cleared last, so the hooks still see the interaction as running, while a later second call finds
// id 0 and returns.
void goSoldier_EndInteraction(goCreature* creature) {
    if (creature == nullptr) return;
    CreatureInteractionState& s = creature->interaction;
    goGameObject* zone = Interaction_PresentObject(s.zoneObjectId);
    if (zone == nullptr) return;
    goSoldier_MarkInteractionDone(creature);
    const bool aborted = (Flags(creature) & kInteractionAborted) != 0;
    if (g_services.interactionEnded != nullptr) g_services.interactionEnded(creature, aborted);
    if (aborted)
        HookPair(creature, zone, "OnInteractWithObjectAbort", "OnInteractAbort");
    else
        HookPair(creature, zone, "OnInteractWithObjectFinish", "OnInteractFinish");
    HookPair(creature, zone, "OnInteractWithObjectDone", "OnInteractDone");
    s.zoneObjectId = 0;
    s.zoneHandle = 0;
}

// Ends the interaction even while it is held or still waiting for its first lock. The flag must be
// set before the end, since both the exit move and the choice of hooks depend on it.
void goSoldier_ForceAbortInteraction(goCreature* creature) {
    if (creature == nullptr || Interaction_PresentObject(creature->interaction.zoneObjectId) == nullptr)
        return;
    Flags(creature) |= kInteractionAborted;
    goSoldier_EndInteraction(creature);
}

// Leaves a waiting or held interaction alone. One already marked finished ends as a finish, not as
// an abort.
void goCreature_AbortInteractionIfFree(goCreature* creature) {
    if (creature == nullptr || (Flags(creature) & kInteractionWaiting) != 0 || Holders(creature) != 0) return;
    if ((Flags(creature) & kInteractionFinished) == 0) Flags(creature) |= kInteractionAborted;
    goSoldier_EndInteraction(creature);
}

// kInteractionExitDone makes this a one-time step: if it is called early, the later end skips it.
// A move set for the outcome always has priority. With none set, the remembered exit move is used
// unless that outcome's default is disabled or exit moves are suppressed. For example, an abort
// with abortMove 0 and kInteractionNoDefaultAbort set requests no move, even if finishMove is set.
void goSoldier_MarkInteractionDone(goCreature* creature) {
    if (creature == nullptr || (Flags(creature) & kInteractionExitDone) != 0) return;
    Flags(creature) |= kInteractionExitDone;
    CreatureInteractionState& s = creature->interaction;
    const bool aborted = (Flags(creature) & kInteractionAborted) != 0;
    uint64_t move = aborted ? s.abortMove : s.finishMove;
    const bool defaultAllowed =
        (Flags(creature) & (aborted ? kInteractionNoDefaultAbort : kInteractionNoDefaultFinish)) == 0;
    if (move == 0) {
        if (!defaultAllowed || (s.exitFlags & kInteractionExitSuppressed) != 0) return;
        move = s.exitMove;
    }
    goSoldier_PlayMoveByHash(creature, move, 0, true);
    s.exitMove = 0;
}

// The first lock also ends the waiting state; from then on the interaction lasts only while the
// count is above 0.
void goCreature_LockInteraction(goCreature* creature) {
    if (creature == nullptr) return;
    Flags(creature) &= ~kInteractionWaiting;
    uint32_t& locks = creature->interaction.interactionLocks;
    if ((locks & kInteractionHolderMask) == kInteractionHolderMask) return; // the count would wrap
    // Only the count changes and the other bits are put back as they were: a count of 2 becomes 3
    // whatever stands above it.
    locks = (locks & ~kInteractionHolderMask) | ((locks + 1) & kInteractionHolderMask);
}

// Nothing ends here; the next update sees the count at 0 and does it. The finished mark stays once
// set: with two holders, unlocking with true and then with false takes the count 2, 1, 0 and still
// ends as a finish. If no holder passes true, the end counts as an abort.
void goCreature_UnlockInteraction(goCreature* creature, bool markFinished) {
    if (creature == nullptr) return;
    uint32_t& locks = creature->interaction.interactionLocks;
    // An unmatched unlock would wrap the count to 1023 holders and keep the interaction forever.
    if ((locks & kInteractionHolderMask) != 0)
        locks = (locks & ~kInteractionHolderMask) | ((locks - 1) & kInteractionHolderMask);
    if (markFinished) Flags(creature) |= kInteractionFinished;
}

void goCreature_SetFinishMove(goCreature* creature, uint64_t hash) {
    if (creature != nullptr) creature->interaction.finishMove = hash;
}
void goCreature_SetAbortMove(goCreature* creature, uint64_t hash) {
    if (creature != nullptr) creature->interaction.abortMove = hash;
}
// Blocks only the fallback to the remembered exit move; a finish move set explicitly still plays.
void goCreature_DisableDefaultFinishMove(goCreature* creature) {
    if (creature != nullptr) Flags(creature) |= kInteractionNoDefaultFinish;
}
void goCreature_DisableDefaultAbortMove(goCreature* creature) {
    if (creature != nullptr) Flags(creature) |= kInteractionNoDefaultAbort;
}
// Covers finish and abort alike, and lasts no longer than the next goSoldier_BeginInteraction,
// which switches it off.
void goCreature_SetExitMoveSuppressed(goCreature* creature, bool on) {
    if (creature == nullptr) return;
    uint8_t& f = creature->interaction.exitFlags;
    f = on ? uint8_t(f | kInteractionExitSuppressed) : uint8_t(f & ~kInteractionExitSuppressed);
}
// The stored weapon id later serves as a move hash: goSoldier_MarkInteractionDone looks it up
// among the moves of the weapon held at the end. Without an attachment system exitMove keeps its
// value.
void goCreature_RememberExitWeapon(goCreature* creature) {
    if (creature != nullptr && creature->GetAttachmentSystemConst() != nullptr)
        creature->interaction.exitMove = creature->currentWeaponId;
}
void goCreature_SetInteractionScriptFlag(goCreature* creature, bool on) {
    if (creature == nullptr) return;
    Flags(creature) =
        on ? (Flags(creature) | kInteractionScriptFlag) : (Flags(creature) & ~kInteractionScriptFlag);
}
bool goCreature_GetInteractionScriptFlag(const goCreature* creature) {
    return creature != nullptr && (creature->interactionFlags & kInteractionScriptFlag) != 0;
}
// Drops the interaction without exit move, hooks or flag changes.
void goCreature_ClearInteraction(goCreature* creature) {
    if (creature == nullptr) return;
    creature->interaction.zoneObjectId = 0;
    creature->interaction.zoneHandle = 0;
}

// Gives 0 as well when a handle is still stored but its zone object is gone.
uint64_t goSoldier_GetInteractZoneHandle(const goCreature* creature) {
    return goCreature_IsInteracting(creature) ? creature->interaction.zoneHandle : 0;
}
// Falls back to the zone object when no interact object was given or it can no longer be found.
goGameObject* goCreature_GetInteractObject(const goCreature* creature) {
    if (creature == nullptr) return nullptr;
    if (goGameObject* object = Interaction_PresentObject(creature->interaction.interactObjectId))
        return object;
    return Interaction_PresentObject(creature->interaction.zoneObjectId);
}
goGameObject* goCreature_GetInteractZoneObject(const goCreature* creature) {
    return creature != nullptr ? Interaction_PresentObject(creature->interaction.zoneObjectId) : nullptr;
}
bool goCreature_IsInteracting(const goCreature* creature) {
    return goCreature_GetInteractZoneObject(creature) != nullptr;
}
bool goCreature_IsInteractionAborted(const goCreature* creature) {
    return creature != nullptr && (creature->interactionFlags & kInteractionAborted) != 0;
}

// A request for a missing zone is dropped silently. With the zone present, a null or busy creature
// is rejected instead, so the interactReject callback must cope with a null creature.
void InteractRequest_Start(goCreature* creature, goGameObject* zoneObject, uint64_t zoneHandle,
                           goGameObject* interactObject) {
    if (Interaction_PresentObject(IdOf(zoneObject)) == nullptr) return;
    if (creature != nullptr && !goCreature_IsInteracting(creature)) {
        goSoldier_BeginInteraction(creature, zoneObject, zoneHandle, interactObject);
        return;
    }
    if (g_services.interactReject != nullptr) g_services.interactReject(zoneObject, creature);
}
void InteractRequest_End(goCreature* creature) {
    goSoldier_EndInteraction(creature);
}
void InteractRequest_Abort(goCreature* creature) {
    goSoldier_ForceAbortInteraction(creature);
}

namespace {
// Null both for a missing object and for one whose controller is not a goCreature; the request
// functions accept that null.
goCreature* CreatureOfId(uint64_t id) {
    goGameObject* object = Interaction_PresentObject(id);
    return object != nullptr ? dynamic_cast<goCreature*>(object->controller) : nullptr;
}
} // namespace

// An unknown zone id stops here, whereas an unknown creature id is passed on as null and ends in a
// reject.
void InteractRequest_StartByIds(uint64_t creatureObjectId, uint64_t zoneObjectId, uint64_t zoneHandle,
                                uint64_t interactObjectId) {
    goGameObject* zone = Interaction_PresentObject(zoneObjectId);
    if (zone == nullptr) return;
    InteractRequest_Start(CreatureOfId(creatureObjectId), zone, zoneHandle,
                          Interaction_PresentObject(interactObjectId));
}
void InteractRequest_EndById(uint64_t creatureObjectId) {
    InteractRequest_End(CreatureOfId(creatureObjectId));
}
void InteractRequest_AbortById(uint64_t creatureObjectId) {
    InteractRequest_Abort(CreatureOfId(creatureObjectId));
}

// Begin, lock and unlock with true in one frame leave no waiting flag and 0 holders, so this call
// ends the interaction as a finish. Without any lock the waiting flag keeps it open. The
// started-this-frame flag is cleared after the end test, so end hooks run from here can still see
// it.
void goCreature_UpdateInteraction(goCreature* creature) {
    if (creature == nullptr) return;
    if (goCreature_IsInteracting(creature) && (Flags(creature) & kInteractionWaiting) == 0 &&
        Holders(creature) == 0) {
        if ((Flags(creature) & kInteractionFinished) == 0) Flags(creature) |= kInteractionAborted;
        goSoldier_EndInteraction(creature);
    }
    creature->CountDownHold();
    Flags(creature) &= ~kInteractionStartedThisFrame;
    goCreature_SampleUpperArms(creature);
}

void Creature_SetArmSampling(bool on) {
    g_armSampling = on;
}
bool Creature_IsArmSampling() {
    return g_armSampling;
}

void goCreature_SampleUpperArms(goCreature* creature) {
    if (!g_armSampling || creature == nullptr || creature->upperArmValid == 0) return;
    anmSkeleton* skeleton = creature->gameObject != nullptr ? creature->gameObject->skeleton : nullptr;
    if (skeleton == nullptr) return;
    // The joint matrices are read from the world pose, so it has to be brought up to date first.
    anmSkeleton_UpdateWorldMatrices(skeleton, 0, 0);
    for (int side = 0; side < 2; ++side) {
        Mat44 world;
        anmSkeleton_GetJointWorldMatrix(skeleton, creature->upperArmJoints[side], &world);
        // Row 3 of the matrix holds the translation, which is the joint's position in the world.
        creature->upperArmPositions[side] = world.r[3];
    }
    creature->upperArmSampled = 0;
}

// Deferred attachments come last, so a slot that an end hook frees in this pass can be filled in
// the same frame.
void goCreature_UpdateInteractionsAndDeferred() {
    // An end's hooks may release creatures: the next one is read before the hooks run.
    for (goSoldier* s = SoldierList_First(); s != nullptr;) {
        goSoldier* next = SoldierList_Next(s);
        goCreature_UpdateInteraction(s);
        s = next;
    }
    goCreature_ProcessDeferredAttachments();
}

// The held weapon

void Interaction_SetWeaponNames(const char* thrown, const char* chained) {
    // Only the pointers are kept, so the strings must stay alive as long as the names are in use.
    // Null leaves a name unchanged.
    if (thrown != nullptr) g_thrownName = thrown;
    if (chained != nullptr) g_chainedName = chained;
}

// The match is by hash, so the text returned is the configured spelling. A held weapon that
// matches neither configured name reads as "Bare", as does a missing player.
const char* Interaction_PlayerWeaponName() {
    const goCreature* player = g_player != nullptr ? g_player->creature : nullptr;
    if (player == nullptr) return "Bare";
    for (const char* name : {g_thrownName, g_chainedName, "Bare"})
        if (StringHash64NoCase(name) == player->currentWeaponId) return name;
    return "Bare";
}

// The old id must be saved before it is overwritten. Setting the same weapon twice therefore makes
// previous and current equal.
void goCreature_SetCurrentWeapon(goCreature* creature, uint64_t weaponId) {
    if (creature == nullptr) return;
    creature->previousWeaponId = creature->currentWeaponId;
    creature->currentWeaponId = weaponId;
    // Comes after the new id is stored, because the name is worked out from it. The callback
    // receives the player's weapon name whichever creature changed.
    if (g_services.weaponChanged != nullptr) g_services.weaponChanged(Interaction_PlayerWeaponName());
}
void goCreature_ClearCurrentWeapon(goCreature* creature) {
    goCreature_SetCurrentWeapon(creature, kBareHash);
}

// "Bare" counts as equipped whatever is in hand, even for a null creature: while the axe is held,
// both "Bare" and the axe's own hash give true. "BareOnBack" is first compared with the held id,
// and only then is the service asked about the weapon on the back.
bool goCreature_IsWeaponEquipped(const goCreature* creature, uint64_t hash) {
    if (hash == kBareHash) return true;
    if (creature == nullptr) return false;
    if (hash == creature->currentWeaponId) return true;
    if (hash != kBareOnBackHash || creature->GetAttachmentSystemConst() == nullptr) return false;
    return g_services.thrownWeaponOnBack != nullptr &&
           g_services.thrownWeaponOnBack(const_cast<goCreature*>(creature));
}

bool goCreature_HasThrowableForWeapon(goCreature* creature, uint64_t weaponId) {
    return creature != nullptr && creature->GetAttachmentSystemConst() != nullptr &&
           g_services.hasThrowableForWeapon != nullptr &&
           g_services.hasThrowableForWeapon(creature, weaponId);
}

// The search covers the weapon held at the time of the call, so one move hash may give another
// entry after a weapon change.
const void* goCreature_FindWeaponMove(goCreature* creature, uint64_t moveHash, bool preferAlternate) {
    if (creature == nullptr || creature->GetAttachmentSystemConst() == nullptr ||
        g_services.findWeaponMove == nullptr)
        return nullptr;
    return g_services.findWeaponMove(creature, creature->currentWeaponId, moveHash, preferAlternate);
}

// Only the player's controller and those of the UI kind take moves. For other creatures the
// request is ignored, which includes the exit move at the end of an interaction.
void goSoldier_PlayMoveByHash(goCreature* creature, uint64_t moveHash, int32_t flag, bool preferAlternate) {
    goCreatureController* controller = creature != nullptr ? creature->GetController() : nullptr;
    if (controller == nullptr) return;
    if (controller->AsPlayer() == nullptr && controller->GetKind() != kCreatureControllerUI) return;
    const void* entry = goCreature_FindWeaponMove(creature, moveHash, preferAlternate);
    if (entry != nullptr && g_services.queueMoveCommand != nullptr)
        g_services.queueMoveCommand(controller, entry, flag);
}

void goCreature_GetBareWeaponId(uint64_t* out) {
    if (out != nullptr) *out = kBareHash;
}

// The evade key as the interact button

bool EvadeInteract_Holds(const EvadeInteractState& s) {
    // One reason is enough to claim the key, but either lock overrules them all. With both locks
    // off, traversalState 2 alone gives true and 4 alone gives false; with evadeLock at 1 the
    // answer is false even during an interaction.
    const bool takesInteract = s.interacting || (s.traversalState >= 1 && s.traversalState <= 3) ||
                               s.globalSwitches[0] || s.globalSwitches[1];
    return takesInteract && s.evadeLock == 0 && !s.lockSwitch;
}

EvadeInteractState Player_EvadeInteractState() {
    EvadeInteractState state;
    const goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
    state.interacting = creature != nullptr && goCreature_IsInteracting(creature);
    return state;
}

// A missing player or creature gives false before any state is built, so the switches are not
// consulted then.
bool Player_InteractUsesEvadeSlot() {
    if (g_player == nullptr || g_player->creature == nullptr) return false;
    return EvadeInteract_Holds(Player_EvadeInteractState());
}
