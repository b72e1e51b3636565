// The material effects' frame: the hooks that run resolved results (sound events through the
// audio filter on a pooled emitter with the result's sound switch, particle and character actions
// as effect entries on the engine's ops, decal actions and trigger requests through the spawner),
// the soldiers' switches and surface overrides for switch computation, the audio table's load
// when "MFX_Global" arrives, and the two calls of the frame update: the kick of the
// "mfxAudioFiltering" job and mfx_Update. Main thread.
#pragma once

#include <cstdint>

struct MaterialFxFrameStats {
    uint32_t results = 0;          // results executed
    uint32_t soundPosts = 0;       // sound events posted
    uint32_t filtered = 0;         // sound events the audio filter held back
    uint32_t particleActions = 0;  // particle actions run as effect entries
    uint32_t decalActions = 0;     // decal actions that spawned their decal
    uint32_t switchesSet = 0;      // sound switches set before an event
    uint32_t characterActions = 0; // character actions run as hit-intensity entries
    uint64_t lastSoundEmitter = 0; // the kit object of the last post
    uint64_t lastSoundEvent = 0;   // its event's name hash
};

/// Installs the executor hooks (start-up; again is harmless).
void MaterialFxFrame_Install();
/// Early in the frame: the queues' frame state and the audio filter's job.
void MaterialFxFrame_Kick(float dt, bool paused);
/// The frame's resolution: mfx_Update after both jobs.
void MaterialFxFrame_Update(float dt, bool paused);
const MaterialFxFrameStats& MaterialFxFrame_Stats();
