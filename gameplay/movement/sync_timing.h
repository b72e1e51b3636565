// The timing rules of a synchronised move's alignment: how the alignment weight grows toward full,
// how an object participant's clip follows the leader's move (equal lengths copy the move's time,
// whole multiples jump to the leader's phase near cycle ends), which of an object's clips plays a
// role, the whole-frame start time, and the "OnSyncAnimComplete" calls held until the leader's
// walk of its participants is over. Game thread; nothing here allocates.
//
//   weight = SyncAlign_NextWeight(weight, dt);
//   float time;
//   if (SyncObject_ClipTime(clip, move, &time)) player->time = time;
#pragma once

#include <cstdint>

namespace ms {

/// weight × 1.1^(dt × 60), at most 1: from 0.1 full weight after 25 frames at 60 Hz.
float SyncAlign_NextWeight(float weight, float dt);
/// The per-frame blend of a stiffness s: 1 − (1 − s)^(dt × 60).
float SyncAlign_BlendFactor(float stiffness, float dt);

/// The leader's move as an object's clip follows it.
struct SyncMoveClock {
    float duration; // H
    float time;     // T
    float phase;    // P
    bool reversed;  // the move's rate is negative
};
/// The object's clip time against the move: false (keep its time) when the clip is not a whole
/// multiple of the move (within 5 %) or either length is not positive.
bool SyncObject_ClipTime(float clipDuration, float clipTime, const SyncMoveClock& move, float* out);

/// The case-insensitive name hash of `prefix` and value in two digits, continued from seed.
uint64_t MakeIndexedNameHash(uint64_t seed, const char* prefix, int32_t value);

/// An object's clip duration by name hash, -1 when it has none.
using SyncClipDuration = float (*)(void* object, uint64_t nameHash);
/// The clip an object plays for a role: name + "_" + two-digit role, else the name, else
/// "Default"; 0 (and duration -1) when none of them exists.
uint64_t SyncObject_RoleClip(void* object, SyncClipDuration durationOf, uint64_t nameHash, int32_t role,
                             float* duration);
/// The numbered variant for a phase e of n variants: floor(n × e + 0.5), 0 when it reaches n.
int32_t SyncObject_VariantIndex(float phase, int32_t variants);
/// A clip's start time in whole frames of 1/30 s.
float SyncObject_StartTime(float phase, float duration);

/// The objects whose clip completed during the leader's walk; their scripts are told once the
/// walk is over (a script may end the move, and with it the list being walked).
class SyncCompletions {
public:
    static constexpr int32_t kCapacity = 16;
    /// False (logged once per walk) when full.
    bool Add(uint64_t object);
    /// Calls `notify` for each collected object in order and empties the list.
    void Flush(void (*notify)(uint64_t object, void* context), void* context);
    int32_t Count() const { return count_; }

private:
    uint64_t objects_[kCapacity] = {};
    int32_t count_ = 0;
    bool logged_ = false;
};

} // namespace ms
