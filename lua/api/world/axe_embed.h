// The hero's thrown axe stuck in an object: the "OnWeaponEmbed"/"OnWeaponUnembed" hooks of that
// object's script, the checkpoint's record of what the axe is embedded in (main-section block
// M18), and putting the saved embed state back once the player's axe exists. The axe and its
// states are the thrown weapons'; what this code needs of them comes through AxeEmbedServices
// (null entries: no axe yet). Main thread.
//
//   WeaponEmbedHooks_OnEmbed(target, other, creature, definition.embedReport != 0);
//   const uint32_t length = AxeEmbedRecord_Write(buffer, capacity);   // the M18 block
//   AxeEmbedRecord_Read(block, length);                               // bounded, logs a bad one
//   AxeEmbedRecord_RestorePending();                                  // each frame after a load
#pragma once

#include <cstdint>

class goGameObject;
class goSoldier;

constexpr uint32_t kAxeEmbedReferenceBytes = 256;
constexpr uint32_t kAxeEmbedBlockBytes = 240; // written as zeros, skipped when read
constexpr uint64_t kAxeEmbedThrowableKind = 1;

/// The axe's embed state as the thrown-weapon code copies it, field for field.
struct SavedAxeEmbedState {
    uint32_t embedWords[3];
    float vectors[11][4];
    uint64_t embedTarget; // GameObjectId
    uint32_t word;
    int32_t embedCount;
    uint16_t halves[2];
    uint8_t flags[3];
};

/// What the embed record asks of the thrown weapons and the game flow.
struct AxeEmbedServices {
    // Thrown and chained weapons: the player's throwable whose definition is "TT_Axe" of kind 1
    // (FindPlayerAxe); null: none.
    void* (*findPlayerAxe)();
    // Thrown and chained weapons: the axe's current embed target (GameObjectId, 0 none).
    uint64_t (*axeEmbedTarget)(void* axe);
    // Thrown and chained weapons: the saved state copied into the axe, its restored flag set,
    // re-embedded with the count when positive, the owner's restore move and grip played.
    void (*restoreAxe)(void* axe, const SavedAxeEmbedState& state);
    // Creatures: whether there is a player.
    bool (*playerPresent)();
    // Game flow: quitting to the main menu.
    bool (*quittingToMenu)();
};
/// Null clears them. Main thread, at start-up or in tests.
void AxeEmbed_SetServices(const AxeEmbedServices* services);

/// Null when there is no player or no such throwable.
void* FindPlayerAxe();

/// With the embed-report flag: the object's reference kept (a reference that does not fit is
/// logged and none kept), then "OnWeaponEmbed" on its script with the creature and the other
/// object; answers whether the hook ran (false when the flag is clear).
bool WeaponEmbedHooks_OnEmbed(goGameObject* object, goGameObject* other, goSoldier* creature,
                              bool embedReport);
/// With the flag, a player, no quit to the menu and a scripted object: the pending state is
/// dropped and "OnWeaponUnembed" called with the creature and the other object.
void WeaponEmbedHooks_OnUnembed(goGameObject* object, goGameObject* other, goSoldier* creature,
                                bool embedReport);

void AxeEmbedRecord_ClearReference();
/// The kept reference and its length (0: none).
const uint8_t* AxeEmbedRecord_Reference(uint32_t* length);
/// A saved state pending naming the id, or the live axe embedded in it.
bool AxeEmbedRecord_IsEmbedTarget(uint64_t objectId);

/// The section: u8 has-axe; when 1, u32 240 and 240 zero bytes; u32 n and the n reference
/// bytes. Answers its length; more than `capacity` means nothing was written.
uint32_t AxeEmbedRecord_Write(uint8_t* buffer, uint32_t capacity);
/// Drops the pending state, then reads a section. An axe block or a reference that leaves the
/// section, or a reference above 256 bytes, is logged and the section ignored (false).
bool AxeEmbedRecord_Read(const uint8_t* buffer, uint32_t length);
/// A serialised reference becomes the saved state's embed target when it names an object
/// (false: unchanged). main's M18 reader calls it through setThrownWeaponTarget.
bool AxeEmbedRecord_ApplyReference(const uint8_t* reference, uint32_t length);

/// The thrown-weapon code's copy of the axe's state for a snapshot; it waits (pending) for the
/// axe.
void AxeEmbedRecord_SetSavedState(const SavedAxeEmbedState& state);
const SavedAxeEmbedState& AxeEmbedRecord_SavedState();
bool AxeEmbedRecord_IsPending();
void AxeEmbedRecord_ClearPending();
/// Pending and an axe: restored, no longer pending. Without an axe it stays pending.
void AxeEmbedRecord_RestorePending();
/// The same whether pending or not (nothing without an axe).
void AxeEmbedRecord_Restore();
/// Everything back to the start-up state (tests, a new game).
void AxeEmbedRecord_Reset();
