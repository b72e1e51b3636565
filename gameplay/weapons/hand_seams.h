// What the hand calls beyond the weapons: the owner's animation system's extra states and
// equipped animation (installed by the app over the creature's animation system), and the pickup
// slot that mirrors a held item (installed by the app over the owner's slot table). Tests install
// recording doubles with WeaponHandSeams_Install. Main thread.
#pragma once

#include <cstdint>

class goCreature;
class goGameObject;

/// The item's animation client linked into the owner's animation system as an extra state,
/// and taken out again.
void tAnimSystem_AddExtraState(goCreature* owner, goGameObject* item);
void tAnimSystem_RemoveExtraState(goCreature* owner, goGameObject* item);
/// Plays the animation on the owner's main state with the blend time (on: true), or hands its
/// index back to the main state where a player of it runs (on: false).
void tAnimSystem_PlayEquippedAnim(goCreature* owner, uint64_t animation, float blendTime, bool on);
/// Marks the owner's pickup slot of the pickup id held (1) or not (0); nothing without a hook.
void PickupSlots_MarkHeld(goCreature* owner, int16_t pickupId, bool held);

struct WeaponHandSeamHooks {
    void (*addExtraState)(goCreature*, goGameObject*);
    void (*removeExtraState)(goCreature*, goGameObject*);
    void (*equippedAnim)(goCreature*, uint64_t, float, bool);
    void (*markHeld)(goCreature*, int16_t, bool);
};
/// Installs test doubles (null restores the neutral answers).
void WeaponHandSeams_Install(const WeaponHandSeamHooks* hooks);
/// Sets only the three animation-system hooks, leaving the pickup slot's.
void WeaponHandSeams_InstallAnimation(void (*add)(goCreature*, goGameObject*),
                                      void (*remove)(goCreature*, goGameObject*),
                                      void (*equippedAnim)(goCreature*, uint64_t, float, bool));
/// Sets only the pickup slot's hook.
void WeaponHandSeams_InstallPickupSlot(void (*markHeld)(goCreature*, int16_t, bool));
