/*
 * Fills the table of callbacks through which the freeze meter reaches creatures, events and
 * statistics. Installing resets the table and then assigns its entries one after another; removing
 * puts a default table back. Some callbacks forward to the creature or its game object, while the
 * others record a seam and, where a result is expected, answer with false or zero. No state is
 * kept here, so what changes lives in the creature, its object or the host table.
 */
#include "app/services/creatures/freeze_services.h"

#include "app/seams.h"
#include "cinematics/banter/banter_save.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/object_seams.h"
#include "gameplay/quests/creature_services/freeze_meter.h"
#include "resources/wad_data_view.h"
#include "script/entity/entity_system.h"

namespace {

using S = eSeam;

// Gives null for a null creature as well as for one without an object, so the helpers built on it
// need only one check.
goGameObject* ObjectOf(goSoldier* creature) {
    return creature != nullptr ? creature->gameObject : nullptr;
}

// This and the next two forward without a null check, so the freeze meter must pass an existing
// creature.
bool IsDead(goSoldier* creature) {
    return creature->IsDead();
}
bool IsDeadOrDying(goSoldier* creature) {
    return creature->IsDeadOrDying();
}
void StopMotion(goSoldier* creature) {
    creature->StopMotion();
}
// Hands out the object's own local matrix, not a copy. Writing through the pointer moves the
// object, and the writer has to call matrixChanged afterwards so that the node is marked. The
// pointer must not outlive the object.
Mat44* ObjectMatrix(goSoldier* creature) {
    goGameObject* object = ObjectOf(creature);
    return object != nullptr ? &object->transform.node.local : nullptr;
}
// The global generation advances even when the creature has no object; only the marking of the
// node depends on one.
void MatrixChanged(goSoldier* creature) {
    TransformGeneration_Advance();
    if (goGameObject* object = ObjectOf(creature)) object->transform.node.MarkChanged();
}
void PostObjectEvent(goSoldier* creature, int32_t event) {
    Event_PostForGameObject(event, 0, 0, 0, ObjectOf(creature));
}
void AddStatistic(int32_t counter) {
    GameStats_Add(counter, 1);
}

// The creature's own answers and calls (its freeze tuning, time step, health and death).
bool CreatureAnswerNo(goSoldier*) {
    // Shared by isPlayer, shatterGuard and killedByPlayer, so a different answer here would change
    // all three at once.
    Seam(S::kFreeze_Creature);
    return false;
}
float CreatureTimeStep(goSoldier*) {
    Seam(S::kFreeze_Creature);
    return 0.0f;
}
float CreatureHitPoints(goSoldier*) {
    Seam(S::kFreeze_Creature);
    return 0.0f;
}
void CreatureCall(goSoldier*) {
    Seam(S::kFreeze_Creature);
}
uint64_t CreatureControllerHandle(goSoldier*) {
    Seam(S::kFreeze_Creature);
    return 0;
}
void CreatureShatterGuardSet(goSoldier*, bool) {
    Seam(S::kFreeze_Creature);
}

// The player's controller.
bool PromptShown(goSoldier*, int32_t) {
    Seam(S::kFreeze_PlayerController);
    return false;
}
void ShowPrompt(goSoldier*, uint64_t) {
    Seam(S::kFreeze_PlayerController);
}
float StickShake(goSoldier*) {
    Seam(S::kFreeze_PlayerController);
    return 0.0f;
}
// Serves both resetStickShake and freezeEnded; giving one of them behaviour of its own means
// splitting this function.
void PlayerCall(goSoldier*) {
    Seam(S::kFreeze_PlayerController);
}
float BreakOutThreshold() {
    Seam(S::kFreeze_BreakOutThreshold);
    return 0.0f;
}

// Moves.
void SetMoveTags(goSoldier*, uint32_t, bool) {
    Seam(S::kFreeze_Moves);
}
// The freeze move chosen among the creature's branches by its event and played (against its move
// target: the attacker comes as its controller's handle, which names no creature yet).
void StartMove(goSoldier* creature, int32_t moveId, uint64_t) {
    msMoveRequest_Execute(creature, moveId);
}
bool BreakRunningMove(goSoldier*, int32_t) {
    Seam(S::kFreeze_Moves);
    return false;
}
bool NotFreezable(goSoldier*) {
    Seam(S::kFreeze_Moves);
    return false;
}

// Gated as every object's level event: while a game runs, unless its package's events are off.
void PostLevelEvent(goSoldier* creature, int32_t event) {
    // The range check must come before the narrowing cast below: 65536 would otherwise wrap to 0
    // and post event 0, and -1 would become 65535.
    if (creature == nullptr || creature->gameObject == nullptr || event < 0 || event > 0xFFFF) return;
    Event_PostForGameObject(static_cast<uint16_t>(event), 0, 0, 0, creature->gameObject, nullptr);
}

// Effects, orbs and the emitter.
uint64_t PlayEffects(goSoldier*, const dc::tPlayFXList*) {
    Seam(S::kFreeze_Effects);
    return 0;
}
void StopEffects(uint64_t) {
    Seam(S::kFreeze_Effects);
}
void EmitOrbs(goSoldier*, const dc::tOrbEmitter*) {
    Seam(S::kFreeze_Orbs);
}
void PostSound(goSoldier*, const char*) {
    Seam(S::kFreeze_Sound);
}
void AddBonusStatistic(int32_t) {
    Seam(S::kFreeze_Orbs);
}

// The shatter list.
void RefreshPieces(ShatterList*) {
    Seam(S::kFreeze_ShatterList);
}
bool ShatterListHasEntries(ShatterList*) {
    Seam(S::kFreeze_ShatterList);
    return false;
}
void PlayShatter(ShatterList*, const dc::tCreatureFX_tShatterSystem*, float) {
    Seam(S::kFreeze_ShatterList);
}

} // namespace

void FreezeServices_Install() {
    // A reference to the live host, so each assignment takes effect at once and there is no final
    // commit step.
    FreezeMeterHost& h = FreezeMeter_Host();
    // Drops whatever an earlier install left, so an entry not assigned below holds its default
    // rather than a stale callback.
    h = FreezeMeterHost{};
    h.viewOf = &WadDataView_Holding;
    h.isDead = &IsDead;
    h.isDeadOrDying = &IsDeadOrDying;
    h.stopMotion = &StopMotion;
    h.objectMatrix = &ObjectMatrix;
    h.matrixChanged = &MatrixChanged;
    h.postObjectEvent = &PostObjectEvent;
    h.addStatistic = &AddStatistic;

    h.isPlayer = &CreatureAnswerNo;
    h.timeStep = &CreatureTimeStep;
    h.defaultHitPoints = &CreatureHitPoints;
    h.setHealth = [](goSoldier* creature, float health) { creature->SetHealth(health, false); };
    h.clearFrostHit = &CreatureCall;
    h.controllerHandle = &CreatureControllerHandle;
    h.shatterGuard = &CreatureAnswerNo;
    h.setShatterGuard = &CreatureShatterGuardSet;
    // The lambdas here adapt member calls that take extra arguments to the host's plain function
    // pointers; they capture nothing, which that conversion requires.
    h.canDieNow = [](goSoldier* creature) { return creature->CanDieNow(nullptr); };
    h.finishDeath = [](goSoldier* creature) {
        // FinishDeath works on the creature's death record, so a creature without one is left as
        // it is.
        if (CreatureDeath* record = CreatureDeath_Of(creature); record != nullptr)
            creature->FinishDeath(record);
    };
    h.removeDead = [](goSoldier* creature) { creature->RemoveDead(false); };
    h.disableClientsForDeath = &goSoldier_DisableClientsForDeath;
    h.killedByPlayer = &CreatureAnswerNo;

    h.promptOfKindShown = &PromptShown;
    h.showPrompt = &ShowPrompt;
    h.stickShakeStrength = &StickShake;
    h.resetStickShake = &PlayerCall;
    h.freezeEnded = &PlayerCall;
    h.breakOutThreshold = &BreakOutThreshold;

    h.setMoveTags = &SetMoveTags;
    h.startMove = &StartMove;
    h.breakRunningMove = &BreakRunningMove;
    h.notFreezable = &NotFreezable;

    h.postLevelEvent = &PostLevelEvent;
    h.playEffects = &PlayEffects;
    h.stopEffects = &StopEffects;
    h.emitOrbs = &EmitOrbs;
    h.postSound = &PostSound;
    h.addBonusStatistic = &AddBonusStatistic;

    h.refreshPieces = &RefreshPieces;
    h.shatterListHasEntries = &ShatterListHasEntries;
    h.playShatter = &PlayShatter;
}

// Overwrites the same host object that installing filled, so code holding a reference to it sees
// the reset too.
void FreezeServices_Remove() {
    FreezeMeter_Host() = FreezeMeterHost{};
}
