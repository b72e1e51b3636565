/*
 * Answers a soldier's combat-stance questions in two layers: an override stored on the soldier
 * wins, and when it holds -1 the value comes from the stance its move system has now. The set and
 * clear functions write only the override, so a cleared value follows later stance changes by
 * itself. The functions at the end look up who drives an object and move a soldier's handle
 * between the live and parked lists.
 */
#include "gameobjects/creatures/combat/combat_overrides.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameobjects/typed_handle.h"

namespace {

// Null when there is no soldier, no move system or no current stance; the getters then fall back
// to 0 or false.
const dc::tCombatStance* Stance(const goSoldier* soldier) {
    const ms::MoveSystem* moves = soldier != nullptr ? soldier->moveSystem : nullptr;
    return moves != nullptr ? static_cast<const dc::tCombatStance*>(moves->stance) : nullptr;
}
// Only -1 means unset, so an override of 0 switches the flag off whatever the stance holds:
// Flag(0, true) is false, while Flag(-1, true) is true.
bool Flag(int32_t value, bool fallback) {
    return value != -1 ? value != 0 : fallback;
}

} // namespace

float goSoldier_GetAttackerCombatFaceImpulseRedirectPercent(const goSoldier* soldier) {
    // The exact comparison works because the clear function stores this same -1.0f. Every other
    // value, 0 included, counts as an override and is returned unclamped.
    if (soldier->faceImpulseRedirect.percent != -1.0f) return soldier->faceImpulseRedirect.percent;
    const dc::tCombatStance* stance = Stance(soldier);
    return stance != nullptr ? stance->DefaultAttackerCombatFaceImpulseRedirectPercent : 0.0f;
}
float goSoldier_GetAttackerCombatFaceImpulseRedirectRandomRange(const goSoldier* soldier) {
    if (soldier->faceImpulseRedirect.randomRange != -1.0f) return soldier->faceImpulseRedirect.randomRange;
    const dc::tCombatStance* stance = Stance(soldier);
    return stance != nullptr ? stance->DefaultAttackerCombatFaceImpulseRedirectRandomRange : 0.0f;
}
bool goSoldier_GetVictimResistCombatFaceImpulseRedirect(const goSoldier* soldier) {
    const dc::tCombatStance* stance = Stance(soldier);
    return Flag(soldier->faceImpulseRedirect.victimResist,
                stance != nullptr && stance->DefaultVictimResistCombatFaceImpulseRedirect != 0);
}
bool goSoldier_GetCanBouncePendulum(const goSoldier* soldier) {
    const dc::tCombatStance* stance = Stance(soldier);
    return Flag(soldier->canBouncePendulum, stance != nullptr && stance->DefaultCanBouncePendulum != 0);
}
bool goSoldier_GetCanHitPendulum(const goSoldier* soldier) {
    const dc::tCombatStance* stance = Stance(soldier);
    return Flag(soldier->canHitPendulum, stance != nullptr && stance->DefaultCanHitPendulum != 0);
}

void goSoldier_SetRedirectPercentOverride(goSoldier* soldier, float value) {
    soldier->faceImpulseRedirect.percent = value;
}
void goSoldier_SetRedirectRangeOverride(goSoldier* soldier, float value) {
    soldier->faceImpulseRedirect.randomRange = value;
}
void goSoldier_SetVictimResistOverride(goSoldier* soldier, uint8_t value) {
    soldier->faceImpulseRedirect.victimResist = value;
}
void goSoldier_SetCanBouncePendulumOverride(goSoldier* soldier, uint8_t value) {
    soldier->canBouncePendulum = value;
}
void goSoldier_SetCanHitPendulumOverride(goSoldier* soldier, uint8_t value) {
    soldier->canHitPendulum = value;
}
void goSoldier_ClearRedirectPercentOverride(goSoldier* soldier) {
    soldier->faceImpulseRedirect.percent = -1.0f;
}
void goSoldier_ClearRedirectRangeOverride(goSoldier* soldier) {
    soldier->faceImpulseRedirect.randomRange = -1.0f;
}
void goSoldier_ClearVictimResistOverride(goSoldier* soldier) {
    soldier->faceImpulseRedirect.victimResist = -1;
}
void goSoldier_ClearCanBouncePendulumOverride(goSoldier* soldier) {
    soldier->canBouncePendulum = -1;
}
void goSoldier_ClearCanHitPendulumOverride(goSoldier* soldier) {
    soldier->canHitPendulum = -1;
}

bool goSoldier_HasDrivingController(goGameObject* object) {
    if (object == nullptr) return false;
    goSoldier* soldier = nullptr;
    // A failed cast leaves null, so the search up the parents below still gets its turn.
    if (object->controller != nullptr && object->controller->kind == kGoControllerCreature)
        soldier = dynamic_cast<goSoldier*>(object->controller);
    if (soldier == nullptr) soldier = dynamic_cast<goSoldier*>(goGameObject_FindSoldierUp(object));
    goCreatureController* controller = soldier != nullptr ? soldier->GetController() : nullptr;
    if (controller == nullptr) return false;
    // Having a controller is not enough: one that is neither an AI's, the player's nor of the UI
    // kind gives false.
    return controller->AsAI() != nullptr || controller->AsPlayer() != nullptr ||
           controller->GetKind() == kCreatureControllerUI;
}

void goSoldier_ListHandleAsActive(goSoldier* soldier) {
    if (soldier == nullptr || soldier->handle == 0) return;
    // Track runs only when Unpark returns false, so a handle that was taken back is not tracked a
    // second time.
    if (!TypedHandle_Unpark(soldier->handle)) TypedHandle_Track(soldier->handle);
}
void goSoldier_ListHandleAsParked(goSoldier* soldier) {
    if (soldier == nullptr || soldier->handle == 0) return;
    // Tracked first, so that the handle has an entry by the time it is parked.
    if (!TypedHandle_IsTracked(soldier->handle)) TypedHandle_Track(soldier->handle);
    TypedHandle_Park(soldier->handle);
}
