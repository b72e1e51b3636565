// The world markers over creatures (the health bar, meter markers grouped under it, the lock-on
// marker, the enemy interaction prompt) and the player's marks on its target, and the
// targeted-by-enemy facts on the player's blackboard with the level hook on a change. The marker
// elements are the user interface's; this code only decides which entries exist, through
// MarkerElementHooks (the app wires them to ui/world/markers.h). Main thread.
//
//   goSoldier_UpdateWorldMarker(creature); // from the creature's frame update
//   Player_UpdateEnemyMarks(player);       // the player's update, step 12
#pragma once

#include <cstdint>

class goPlayer;
class goSoldier;
class goGameObject;
struct BlackboardTable;

/// The entries of a creature's marker element; each neutral (none) without its hook.
struct MarkerElementHooks {
    /// The creature's marker element with an entry list; null: none.
    void* (*element)(goSoldier* creature);
    /// Adds (or finds) the entry with flags 32 at the joint (0: the element's anchor) and clears
    /// its hidden flag; null when it could not be made (the element full).
    void* (*addEntry)(void* element, uint64_t key, uint64_t jointHash);
    void* (*findEntry)(void* element, uint64_t key);
    /// Every entry of the key removed at once (children despawned).
    void (*removeEntries)(void* element, uint64_t key);
    /// The entry fades out (hidden, left in place).
    void (*fadeEntry)(void* element, uint64_t key);
    /// The entry's definition's fade value (below 0: removed at once).
    float (*fadeValue)(void* entry);
    /// The child entry joins the parent's group (at most 8).
    void (*groupEntry)(void* element, uint64_t child, uint64_t parent);
    /// Plays the animation on the entry's object (blend -1.0, rate 20); false without an object
    /// or animation state.
    bool (*playAnimation)(void* entry, uint64_t nameHash);
    /// The button glyph of the prompt entry for the active pad.
    void (*refreshGlyph)(void* element, uint64_t key);
};
void MarkerElementHooks_Install(const MarkerElementHooks* hooks);

/// The HUD state the markers read (the user interface's and the options').
struct MarkerSettings {
    int16_t forceShow = 0; // MarkersForceShowBegin/End
    int16_t forceHide = 0;
    uint8_t optionA = 2; // creatures not driven by the player: 0 off, 1 on, 2 auto
    uint8_t optionB = 2; // player-driven creatures
    uint8_t suppress = 0;
    uint8_t hudFlag = 0;
    int32_t hudMode = 1;
    uint8_t immediateRemoval = 0;
    float hudIdleTime = 0.0f;       // seconds since the HUD was last woken
    uint8_t enemyPromptSetting = 2; // 0 off, 1 always, 2 while the HUD was woken lately
    uint8_t cinematic = 0;
    uint8_t pausedInMenu = 0;
    uint8_t combatOverride = 0;
    int32_t combatState = 0;   // 1 combat
    int32_t promptMode = 0;    // below 1: the prompt shows the interact button
    uint8_t confirmLayout = 0; // 1: confirm on the lower face button
    struct MeterMarker {
        uint64_t entryKey;
        uint64_t meterKey;
    } meterMarkers[8] = {};
    int32_t meterMarkerCount = 0;
};
MarkerSettings& Marker_Settings();
void MarkersForceShowBegin();
void MarkersForceShowEnd();
void MarkersForceHideBegin();
void MarkersForceHideEnd();

constexpr float kMarkerShowSeconds = 3.5f;
uint64_t MarkerKey_HealthBar();
uint64_t MarkerKey_LockOn();
uint64_t MarkerKey_Prompt();
/// The glyph the interaction prompt shows for the active pad: with the prompt mode below 1 the
/// interact button (key of action 10, "RS", "R3"); else the confirm button of the layout (1:
/// action 6, "genA", "cross"; other: action 5, "genB", "circle"). "" for a key without a glyph.
const char* MarkerPrompt_GlyphName(bool keyboardMouse, bool genericPad);

bool goSoldier_ShouldShowHealthBar(goSoldier* creature);
void goSoldier_UpdateWorldMarkerNow(goSoldier* creature);
void goSoldier_UpdateMeterMarker(goSoldier* creature, void* element, uint64_t entryKey, uint64_t meterKey,
                                 uint64_t parentKey);
bool goSoldier_ShouldShowMeterMarker(goSoldier* creature, void* element, uint64_t meterKey,
                                     uint64_t parentKey);
void goSoldier_ShowLockOnMarker(goSoldier* creature, int32_t kind);
void goSoldier_HideLockOnMarker(goSoldier* creature);
void goSoldier_ShowInteractPrompt(goSoldier* creature);
void goSoldier_HideInteractPrompt(goSoldier* creature);
void goSoldier_ShowMarkerFor(goSoldier* creature);
void goSoldier_SetMarkerKey(goSoldier* creature, uint64_t key);

bool CinematicMode_IsOff();
bool EnemyPrompts_AreAllowed();
void Player_UpdateEnemyPrompts(goPlayer* player);
void Player_UpdateTargetMarks(goPlayer* player);
void Player_UpdateEnemyMarks(goPlayer* player);
/// The two facts on the player's blackboard; the level hook on a change.
void Player_UpdateTargetedState(goPlayer* player);
/// A boolean fact's value in a blackboard table (absent: false); the fact written.
bool BlackboardFact_Get(const BlackboardTable& table, uint64_t key);
void BlackboardFact_SetBool(BlackboardTable* table, uint64_t key, bool value);
