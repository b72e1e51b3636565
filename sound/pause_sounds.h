// The sounds of the pause menu, the system pause and photo mode: requests come from any thread
// through a small command ring; the sound update reads one command a frame and runs one state
// machine per pause kind (photo mode first, then the pause menu, then the system pause; a kind
// in transition holds the ones after it). Leaving waits as long as the voice-over lines
// advanced while the pause was entered, so dialogue resumes in step.
//
//   RequestPauseSoundEnter(kPauseKindMenu);   // any thread
//   UpdatePauseSounds();                      // the sound update's step 12
#pragma once

#include <cstdint>

namespace sound::wwise {

constexpr uint32_t kPauseKindMenu = 0;
constexpr uint32_t kPauseKindSystem = 1;
constexpr uint32_t kPauseKindPhoto = 2;
constexpr uint32_t kPauseKinds = 3;
constexpr uint32_t kPauseCommandRingBytes = 49;
constexpr uint32_t kPauseRequested = 5;
constexpr uint32_t kVoiceSnapshotSlots = 8;

enum ePauseSoundState : uint32_t {
    kPauseIdle = 0,
    kPauseEnterDelay = 1,
    kPauseEntering = 2,
    kPauseLeaving = 3,
    kPauseExiting = 4,
    kPaused = 5,
};

/// One playing voice-over line of the subtitle registry.
struct VoiceInstance {
    const void* instance;
    uint32_t playingId;
};
/// What the pause sounds ask of the engine around them; a null entry counts its seam.
struct PauseSoundNeighbours {
    /// The registry's 8 slots copied under its lock (null instance: empty).
    void (*voiceSlots)(VoiceInstance (&out)[kVoiceSnapshotSlots]) = nullptr;
};
void SetPauseSoundNeighbours(const PauseSoundNeighbours& neighbours);

/// Commands kind + 1 and kind + 4; a command that does not fit the ring is dropped. Any thread.
bool RequestPauseSoundEnter(uint32_t kind);
bool RequestPauseSoundLeave(uint32_t kind);
/// Reads at most one command: 1-3 request kinds 0-2, 4-6 clear them.
void ReadPauseCommand();
/// True while the kind is in transition.
bool UpdatePauseSoundState(uint32_t kind);
void UpdatePauseSounds();
bool IsPauseMenuSoundActive();
bool IsSystemPauseSoundActive();
bool IsAnyPauseSoundActive();
void PostPauseEnterSounds(uint32_t kind);
void PostPauseExitSounds(uint32_t kind);
void SnapshotVoicePositions();
/// The largest positive advance (ms) of the snapshot's lines since it was taken; 0 for none.
float GetVoiceCatchUp();

ePauseSoundState PauseSoundState(uint32_t kind);
uint32_t PauseSoundRequested(uint32_t kind);
float PauseVoiceCatchUp();
/// An empty ring, every kind idle and unrequested, the rounding toggle clear.
void ResetPauseSounds();

} // namespace sound::wwise
