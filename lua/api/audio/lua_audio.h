// "Audio", the script library of sounds, music, the kit's states, switches and game parameters,
// bus volumes, the mix fades and the speaker panning. Every function acts at once on the sound
// integration (sound/global_controls.h, the server's emitters); none posts a request. The
// music's "sound muted" is the cinematic-skip load screen, during which no global music starts.
// VM thread (the game thread).
//
//   Audio.StartCheckpointedMusic("MX_Shrine")   -- posted on the MusicEmitter and remembered
//   Audio.SetWwiseState("Red_Storm", "Active")  -- Audio.IsRedstormActive() is now true
#pragma once

#include <cstdint>

struct lua_State;
struct LuaClassFunctionEntry;
class goSoldier;

/// Attaches the library's functions to "Audio"; once, before any VM exists.
void LuaAudioClassInit();

/// What the library asks of subsystems not built yet. A null entry answers the value beside it.
struct LuaAudioServices {
    /// Entry `index` of the parameter table of the creature's animation system (procedural
    /// animation); false or null: 0.
    bool (*animSystemParameter)(const goSoldier* creature, int32_t index, float* out) = nullptr;
};
void LuaAudioServices_Set(const LuaAudioServices* services);

/// Entries of the animation system's parameter table that the breathing getters read.
constexpr int32_t kLuaAudioBreathingAmplitude = 7;
constexpr int32_t kLuaAudioBreathingFrequency = 86;

/// True while the state group "Credits" is in state "in" (set by SetWwiseState).
bool LuaAudio_CreditsActive();
/// Program start and tests: the credits flag cleared.
void LuaAudio_Reset();
