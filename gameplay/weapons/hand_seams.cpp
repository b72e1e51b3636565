/*
 * Forwards the weapons' four outgoing calls through one shared table of function pointers; a call
 * whose slot is null does nothing. The installers only rewrite that table, so a forwarder picks up
 * a new hook on its next call.
 */
#include "gameplay/weapons/hand_seams.h"

namespace {
constinit WeaponHandSeamHooks g_hooks{};
} // namespace

void WeaponHandSeams_Install(const WeaponHandSeamHooks* hooks) {
    // Replaces the whole table, so hooks set earlier by either partial installer go too; install
    // those afterwards if both are wanted.
    g_hooks = hooks != nullptr ? *hooks : WeaponHandSeamHooks{};
}

void WeaponHandSeams_InstallAnimation(void (*add)(goCreature*, goGameObject*),
                                      void (*remove)(goCreature*, goGameObject*),
                                      void (*equippedAnim)(goCreature*, uint64_t, float, bool)) {
    g_hooks.addExtraState = add;
    // A null here switches that one forwarder off, without touching the others.
    g_hooks.removeExtraState = remove;
    g_hooks.equippedAnim = equippedAnim;
}

void WeaponHandSeams_InstallPickupSlot(void (*markHeld)(goCreature*, int16_t, bool)) {
    g_hooks.markHeld = markHeld;
}

void tAnimSystem_AddExtraState(goCreature* owner, goGameObject* item) {
    if (g_hooks.addExtraState != nullptr) g_hooks.addExtraState(owner, item);
}
void tAnimSystem_RemoveExtraState(goCreature* owner, goGameObject* item) {
    if (g_hooks.removeExtraState != nullptr) g_hooks.removeExtraState(owner, item);
}
void tAnimSystem_PlayEquippedAnim(goCreature* owner, uint64_t animation, float blendTime, bool on) {
    if (g_hooks.equippedAnim != nullptr) g_hooks.equippedAnim(owner, animation, blendTime, on);
}
void PickupSlots_MarkHeld(goCreature* owner, int16_t pickupId, bool held) {
    if (g_hooks.markHeld != nullptr) g_hooks.markHeld(owner, pickupId, held);
}
