// The player: the blend tree's leaf (kind 4) that plays one entry of the animation set and
// keeps its position: loop, hold or ping-pong at the ends, an approach towards a target time,
// pause, timed removal, end events to one observer, and the entry's blind data. It samples
// nothing itself; value players and the matrix-array player derive from it. Touched only by the
// code advancing its client.
#pragma once

#include "anim/anm_anim_set.h"
#include "anim/tree/anm_node.h"
#include "gameobjects/anm_player_events.h"

#include <bit>
#include <cstdint>

class anmDataAnimator;

// Player flags (the low bits come from the entry).
constexpr uint32_t kAnmPlayerLoop = 0x1;
constexpr uint32_t kAnmPlayerHold = 0x2;
constexpr uint32_t kAnmPlayerPingPong = 0x4;
constexpr uint32_t kAnmPlayerEndLate = 0x100;
constexpr uint32_t kAnmPlayerEndOnce = 0x1000;
constexpr uint32_t kAnmPlayerEndAny = 0x2000;
constexpr uint32_t kAnmPlayerClientClock = 0x10000;
constexpr uint32_t kAnmPlayerEntryChanged = 0x04000000;
constexpr uint32_t kAnmPlayerKeptByReset = 0x08000000;
constexpr uint32_t kAnmPlayerPaused = 0x80000000;

/// Foot phases of an entry's "footPhaseBlindData" block.
struct anmFootPhaseData {
    const float* phaseA;
    const float* phaseB;
    int32_t frameCount;
    float secondsPerFrame;
};
static_assert(sizeof(anmFootPhaseData) == 24);

struct anmDistanceData {
    const float* distances;
    int32_t count;
};

class anmPlayer : public anmNode {
public:
    /// Kind 4, full weight, then this class's own SetClip(entry).
    anmPlayer(const anmAnimEntry* entry, anmDataAnimator* animator);
    /// Sends kPlayerEventDestroyed first.
    ~anmPlayer() override;

    const char* GetName() const override;
    // No player kind gives these a meaning of its own: final, so the hot paths call them directly.
    bool PropagateRate() final { return false; }
    float GetSpeed() override;
    float AccumulateSpeed(float* sum) override;
    void Reset() override;
    bool Advance(float dt, uint32_t advanceFlags) override;
    void AdvanceBy(float delta) final { SetTime(time + delta); }
    void Step(float dt, bool forward) override;
    void SetTime(float t) final { time = t; }
    void SetEndCallback(anmPlayerEndCallback* callback) override;
    void StartAt(float fraction, float phaseA, float phaseB, int32_t window) override;
    bool FindByOwner(uint64_t owner) override;
    bool Rebind(anmAnimSet* set, uint64_t owner) override;
    void SyncPreviousTime() final { previousTime = time; }
    uint32_t HashScalars() final {
        constexpr uint32_t P = 16777619u;
        const uint64_t address = reinterpret_cast<uint64_t>(entry);
        uint32_t h = std::bit_cast<uint32_t>(rate) * P;
        h = (h ^ std::bit_cast<uint32_t>(weight)) * P;
        h = (h ^ std::bit_cast<uint32_t>(fadedWeight)) * P;
        h = (h ^ std::bit_cast<uint32_t>(time)) * P;
        h = (h ^ std::bit_cast<uint32_t>(previousTime)) * P;
        h = (h ^ uint32_t(address)) * P;
        return h ^ uint32_t(address >> 32);
    }

    // Operations the player adds, in slot order.
    virtual void Sample(float previous, float current) { (void)previous, (void)current; }
    virtual void SetClip(const anmAnimEntry* clip);
    /// Not 0; a NaN counts as 0.
    virtual bool HasWeight(float w) final { return w != 0.0f && w == w; }
    virtual void MarkEntryChanged();
    virtual void* GetOutput(int32_t index) {
        (void)index;
        return nullptr;
    }

    /// Binds the entry without touching the play mode; resets when it differs from the last.
    /// `Advance` of a player whose type is exactly anmPlayer (its `Sample` is empty), without
    /// the virtual calls: the data animator's loop over its players inlines it.
    bool AdvancePlain(float dt) {
        UpdateTime(dt);
        return UpdateStateHash();
    }
    /// Stores the new state hash; true when the player has weight or its state changed.
    bool UpdateStateHash() {
        const uint32_t h = HashScalars();
        const float w = fadedWeight * weight;
        const uint32_t old = stateHash;
        stateHash = h;
        if (HasWeight(w) || h != old) return true;
        flags &= ~kAnmPlayerEntryChanged;
        return false;
    }

    void SetEntry(const anmAnimEntry* clip);
    /// The step the player moves for a frame step dt.
    float ScaleDeltaTime(float dt) const;
    /// Approach, step, end rules and timed countdown for one frame step.
    void UpdateTime(float dt) {
        // The common step stays inside the clip with nothing to approach or count down.
        if (approach == 0.0f && (flags & (kAnmNodeTimed | kAnmPlayerClientClock)) == 0) {
            const float t = time + dt * rate;
            if (t >= 0.0f && t <= Duration()) {
                time = t;
                return;
            }
        }
        UpdateTimeFully(dt);
    }
    void Pause();
    void Resume();
    bool IsPaused() const { return (flags & kAnmPlayerPaused) != 0; }
    void SetTargetTime(float target, float seconds);
    void GetApproach(float* target, float* seconds) const;
    void SetTimeWithOffset(float offset);
    float Duration() const { return entry != nullptr ? entry->duration : 0.0f; }
    /// First clip descriptor's seconds per frame, 0 without one.
    float SecondsPerFrame() const;
    int64_t GetFrameIndex() const;
    float GetDistance() const;
    void SetTimeFromDistance(float distance);
    float GetClientFrameStep() const;
    anmClient* GetClient() const;
    anmAnimSet* GetSet() const;
    const void* GetAnimTagData() const;
    const anmFootPhaseData* GetFootPhaseData() const;
    const anmDistanceData* GetDistancePerFrameData() const;
    const void* GetZeroJointSplineData() const;
    float FindFootPhaseTime(float start, float a, float b, int32_t window) const;

    // The fields an advance reads share the node's second cache line: the entry sits beside the
    // times rather than after the other scalars.
    // What every advance reads sits together, beside the node's weights and flags.
    float time = 0.0f;
    float previousTime = 0.0f;
    float approach = 0.0f;
    const anmAnimEntry* entry = nullptr;
    float savedTime = 0.0f;
    float targetTime = 0.0f;
    float startTime = 0.0f;
    float savedRate = 0.0f;
    uint64_t lastEntry = 0;
    anmPlayerEndCallback* endCallback = nullptr;
    anmDataAnimator* dataAnimator;
    const anmAnimEntry* previousEntry = nullptr;
    const void* tagData = nullptr;
    const anmFootPhaseData* footPhaseData = nullptr;
    const anmDistanceData* distanceData = nullptr;
    const void* zeroJointSplineData = nullptr;
    // Attachments other systems make: a pose source, phase markers and a pose modifier.
    const void* poseSource = nullptr;
    const float* phaseMarkers = nullptr;
    int32_t phaseMarkerCount = 0;
    void* poseModifier = nullptr;

private:
    void UpdateTimeFully(float dt);
    void SendEvent(int32_t event);
    void RaiseEndFlags();
    const void* FindBlock(const char* name) const;
};

/// A safe reference held to a player (take it with anmNode::GetSafeRef). Drivers keep one rather
/// than a pointer because the tree may drop the player between frames.
class anmPlayerRef : public anmNodeRef {
public:
    /// The referenced node while it lives and is a player, else null.
    anmPlayer* GetPlayer() const {
        anmNode* node = Get();
        return node != nullptr && node->IsPlayer() ? static_cast<anmPlayer*>(node) : nullptr;
    }
    /// |ScaleDeltaTime(step)| of the player; |step| when the reference resolves to none.
    float GetAbsRate(float step) const;
    /// (time + GetAbsRate(step)) / duration in [0, 1]; 1 for a zero duration or no player, 0 for
    /// a NaN.
    float GetProgressAfter(float step) const;
};

/// The named block of an entry's node-data range, or null.
const void* anmPlayer_FindNodeData(const anmAnimSet* set, const anmAnimEntry* entry, const char* name);
