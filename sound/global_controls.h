// The module's global sound controls: the six bus volumes and their game parameters, the
// music, dialog and effects fades, the MusicEmitter's remembered ("checkpointed") music event,
// global game parameters, states and switches by name, the panning rule, and the game
// parameters sent every sound update from the hero, the combat around it and the wind.
//
//   SetGameRtpc(eBus::kMusic, 40.0f);          // stored; sent unless the buses are muted
//   PostGlobalEvent("MX_Battle", true);        // posted on the MusicEmitter and remembered
//   UpdateGameParameters(server);              // the sound update's step 5
//
// Main thread or the sound job; the values they share are read by the next update.
#pragma once

#include "core/math/vec4.h"

#include <cstddef>
#include <cstdint>

class goCreatureController;
class goSoldier;

namespace sound::wwise {

class Server;
class WwiseEmitter;

enum class eBus : uint8_t {
    kMusic = 0,
    kDialog = 1,
    kSFX = 2,
    kControllerMusic = 3,
    kControllerDialog = 4,
    kControllerSFX = 5,
    kNumBusses = 6
};

// ---- bus volumes ----------------------------------------------------------------------------
/// Stores the volume at the bus's first entry and sends it unless the buses are muted; a bus
/// without an entry: nothing.
void SetGameRtpc(eBus bus, float value);
/// The stored value; 0 when the bus has no entry.
float GetBusVolume(eBus bus);
/// The first globals entry of the bus, or -1.
int32_t GetBusEntryIndex(eBus bus);
/// The game parameter of the bus's entry; null when the bus has none.
const char* GetBusParameterName(eBus bus);
void MuteBuses();
void RestoreBuses();
bool BusesMuted();

// ---- fades ----------------------------------------------------------------------------------
/// Logs the music, dialog and effects volumes and starts the fade-out.
void StartMusicFadeOut(float seconds);
void StartMusicFadeIn(float seconds);
/// The sound update's step 9: "Dialog_Volume", "Music_Volume", "SFX_Volume" while a fade runs.
void UpdateBusFades(float dt);
struct FadeState {
    float loggedMusic, loggedDialog, loggedSfx;
    float fadeOutRemaining, fadeOutDuration;
    float fadeInRemaining, fadeInDuration;
};
FadeState Fades();

// ---- music ----------------------------------------------------------------------------------
/// Nothing while the cinematic-skip load screen is up; posts the name's hash on the
/// MusicEmitter; a named event is remembered (remember) or forgets the remembered one.
void PostGlobalEvent(const char* name, bool remember);
void StartMusicByName(const char* name);
void RememberMusic(const char* name);
void RestartRememberedMusic();
/// Stops every instance of the MusicEmitter and forgets the remembered event.
void StopMusic();
/// Forgets the remembered event, nothing else.
void ClearRememberedMusic();
uint64_t RememberedMusic();
void SetRememberedMusic(uint64_t hash);
bool IsMusicPlaying(const char* name);
bool IsMusicPlayingAnything();
void SetMusicSwitch(const char* group, const char* state);

/// The checkpoint's 8 bytes: the remembered event's hash, little-endian.
constexpr size_t kRememberedMusicBytes = 8;
void SaveRememberedMusic(uint8_t (&out)[kRememberedMusicBytes]);
/// False (nothing changed) unless exactly 8 bytes are given.
bool RestoreRememberedMusic(const uint8_t* data, size_t size);

// ---- global names ---------------------------------------------------------------------------
void SetGlobalRtpcByName(const char* name, float value);
void SetStateByName(const char* group, const char* state);
/// 0 while the kit is not running; else the ready main output's channels, under its lock.
uint32_t GetOutputChannelCount();
/// Rule 1 (headphones) only on outputs of fewer than 3 channels; else 0 (speakers).
void SetPanningMode(uint32_t rule);

/// Set while the cinematic-skip load screen is up: no global music, pause sounds or fade-outs.
void SetCineSkipLoadScreenActive(bool active);
bool CineSkipLoadScreenActive();

// ---- the per-update game parameters ---------------------------------------------------------
/// What UpdateGameParameters asks of creatures, the AI and the wind. A null entry counts its
/// seam and answers the neutral value given.
struct GameParameterNeighbours {
    /// The local player's controller; null: goPlayer_Current.
    goCreatureController* (*playerController)() = nullptr;
    /// The live AI controllers; null: goAI::CollectAll (the AI's typed-handle list).
    uint32_t (*aiControllers)(goCreatureController** out, uint32_t capacity) = nullptr;
    /// The wind settings' global direction (binary16 x, y, z) and strength; null or false: no
    /// settings, (0, 0, 0) and 1.
    bool (*windSettings)(uint16_t direction[3], float* strength) = nullptr;
    /// The wind field at a point; null: none.
    Float3 (*windFieldSample)(Float3 at) = nullptr;
    /// The typed handle in a creature's targeting record; null: 0 (no target).
    uint64_t (*targetHandle)(const goSoldier* creature) = nullptr;
    /// The health meter definition's attribute-scaled maximum; false: no tuning; null: the
    /// creature's own (goCreature::GetMaxHealth).
    bool (*maxHealthTuning)(const goSoldier* creature, float* maximum) = nullptr;
};
void SetGameParameterNeighbours(const GameParameterNeighbours& neighbours);

constexpr float kCombatIntensityRange = 30.0f;
constexpr uint32_t kMaxCombatEntries = 256;
/// An AI creature as the combat intensity sees it.
struct CombatEntry {
    Float3 position;
    float health;
    bool targetsPlayer; // its current target resolves to the player's creature
};
/// What one update reads of the hero, the AI and the wind.
struct GameParameterInputs {
    bool havePlayer = false;
    Float3 heroPosition{};
    WwiseEmitter* heroEmitter = nullptr;
    float heroSpeed = 0.0f;
    float heroHealth = 0.0f;
    float heroMaxHealth = 0.0f;
    Float3 wind{}; // the global direction x strength, plus the field at the hero
    const CombatEntry* combat = nullptr;
    uint32_t combatCount = 0;
};
/// Reads the player's creature, the live AI and the wind (entries: kMaxCombatEntries).
void GatherGameParameterInputs(GameParameterInputs* out, CombatEntry* entries);
/// Sends what the inputs give, then moves the server's light-distance pair on.
void SendGameParameters(Server* server, const GameParameterInputs& inputs);
/// Step 5 of the sound update: combat intensity on the MusicEmitter; the hero's speed, health
/// and wind on its emitter and "Health_Varek"; then the light-distance pair moves on.
void UpdateGameParameters(Server* server);
/// The intensity the last update computed (0-100).
float CombatIntensity();
WwiseEmitter* HeroEmitter();

/// Program start: bus volumes 100, not muted, fades idle, nothing remembered, hero values unsent.
void ResetGlobalControls();

// ---- creature accessors ---------------------------------------------------------------------
/// The creature's sound emitter: its object's first emitter; null without one.
WwiseEmitter* GetCreatureEmitter(const goSoldier* creature);
/// The creature's health meter's value; 0 without meters.
float GetCreatureHealth(const goSoldier* creature);
/// The maximum of the health meter's attribute tuning; 0 without one.
float GetCreatureMaxHealth(const goSoldier* creature);
/// The typed handle of the creature's current target; 0 for none.
uint64_t CreatureTargetHandle(const goSoldier* creature);

} // namespace sound::wwise

/// The creature's current target (its targeting record's typed handle) as a soldier; null
/// when none or stale.
goSoldier* goSoldier_GetLinkedSoldier(goCreatureController* controller);
