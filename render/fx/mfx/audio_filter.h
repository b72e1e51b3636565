// The material-effect audio filter: per game object and surface pair a hold time during which
// the same sound does not play again, and per surface a minimum strength. The triggers ask
// AudioFilter_ShouldPlay and hand the ones they played to AudioFilter_QueueTrigger; the job
// "mfxAudioFiltering" runs AudioFilter_Update once a frame over the arrays of mfx_arrays.h.
// Main thread, except the job body; the frame order guards the lists (the job is waited for
// before a trigger touches them).
//
//   if (AudioFilter_ShouldPlay(trigger)) { Play(); AudioFilter_QueueTrigger(trigger); }
#pragma once

#include "render/fx/mfx/mfx_arrays.h"

#include <cstdint>

/// What a played sound is filtered by.
struct AudioFilterTrigger {
    uint64_t object = 0;       // a GameObjectId
    int16_t surfaces[10] = {}; // the candidates for the pair lookup, in order
    int16_t overrideId = 0;    // non-zero: the key is (override, -1)
    int16_t surfaceId = 0;     // else (0, surface)
    float strength = 0.0f;
};

/// Rebuilds the surface table from "MFX_Global" (the default pair and at most 128 rows; later
/// rows and repeated ids are left out, logged).
void AudioFilter_LoadTable(const dc::tMFXGlobal* global, const WadDataView& view);
/// The pair of the first non-zero id the table holds, else the default pair.
MfxAudioFilter AudioFilter_LookupPair(const int16_t ids[10]);
int32_t AudioFilter_FindIndex(int16_t surfaceId);

/// Appends the trigger to the pending list; nothing for an object that does not resolve or a
/// full list.
void AudioFilter_QueueTrigger(const AudioFilterTrigger& trigger);
/// False for an object that does not resolve or while the same key is held; else whether the
/// strength reaches the minimum.
bool AudioFilter_ShouldPlay(const AudioFilterTrigger& trigger);

/// The job body: takes the pending entries (until the first already held), counts the hold
/// times down by the frame time, sorts the active list, empties the pending list.
void AudioFilter_Update(float frameTime);

/// Starts the job when either list holds something (inline without a running scheduler).
void AudioFilter_Kick(float frameTime);
/// Waits for a started job (running other jobs meanwhile); nothing when none runs.
void AudioFilter_Wait();
bool AudioFilter_InFlight();

/// The object resolution the triggers use (GameObjectId_ResolveWhole unless replaced: tests).
void AudioFilter_SetResolver(bool (*resolves)(uint64_t object));

bool AudioFilter_EntryMatches(const MfxFilterEntry& entry, const MfxFilterEntry& key);
bool AudioFilter_EntryLess(const MfxFilterEntry& a, const MfxFilterEntry& b);
/// The index of the key in a range sorted by AudioFilter_EntryLess, -1 when absent.
int32_t AudioFilter_LowerBound(const MfxFilterEntry* first, const MfxFilterEntry* last,
                               const MfxFilterEntry& key);
