// A soldier's combat-stance values that script nodes may override (−1 unset; 0 is a real value)
// with their fall back to the current combat stance, and small creature queries beside them:
// whether an object is driven by a creature's controller, and the handle list a soldier's entry
// walks in. Main thread.
//
//   goSoldier_SetCanHitPendulumOverride(soldier, 0);      // never hits, whatever the stance says
//   bool hits = goSoldier_GetCanHitPendulum(soldier);
#pragma once

#include <cstdint>

class goSoldier;
class goGameObject;

float goSoldier_GetAttackerCombatFaceImpulseRedirectPercent(const goSoldier* soldier);
float goSoldier_GetAttackerCombatFaceImpulseRedirectRandomRange(const goSoldier* soldier);
bool goSoldier_GetVictimResistCombatFaceImpulseRedirect(const goSoldier* soldier);
bool goSoldier_GetCanBouncePendulum(const goSoldier* soldier);
bool goSoldier_GetCanHitPendulum(const goSoldier* soldier);

void goSoldier_SetRedirectPercentOverride(goSoldier* soldier, float value);
void goSoldier_SetRedirectRangeOverride(goSoldier* soldier, float value);
void goSoldier_SetVictimResistOverride(goSoldier* soldier, uint8_t value);
void goSoldier_SetCanBouncePendulumOverride(goSoldier* soldier, uint8_t value);
void goSoldier_SetCanHitPendulumOverride(goSoldier* soldier, uint8_t value);
void goSoldier_ClearRedirectPercentOverride(goSoldier* soldier);
void goSoldier_ClearRedirectRangeOverride(goSoldier* soldier);
void goSoldier_ClearVictimResistOverride(goSoldier* soldier);
void goSoldier_ClearCanBouncePendulumOverride(goSoldier* soldier);
void goSoldier_ClearCanHitPendulumOverride(goSoldier* soldier);

/// The object's own creature controller's soldier, else the first up its attachment parents:
/// true when its controller is an AI's, the player's or a UI creature controller's.
bool goSoldier_HasDrivingController(goGameObject* object);
/// The soldier's handle entry back on its type's live list (the per-frame creature walks see it)
/// or on the parked list; nothing without a handle.
void goSoldier_ListHandleAsActive(goSoldier* soldier);
void goSoldier_ListHandleAsParked(goSoldier* soldier);
