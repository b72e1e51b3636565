// A synchronised move: a leader creature and its participants (creatures and plain objects) bound
// into one action with one collision group. One record per creature serves it as leader (its
// participants) and as participant (one back link naming its leader). Start, join, leave, break
// and the per-frame tick keep the records of all sides consistent; what the creatures do (stop and
// play moves, take the collision group, receive the joined and ended messages) goes through
// SyncMoveHooks. Game thread only.
//
//   ms::SyncMove& leader = ...;                      // the leader creature's record
//   leader.Start(start);
//   if (leader.AddParticipant(join) == ms::kSyncAdded) ...
//   leader.Tick();                                   // each frame from the leader's move system
#pragma once

#include <cstdint>

namespace ms {

class SyncMove;

// Record flags.
constexpr uint8_t kSyncStarted = 0x01;
constexpr uint8_t kSyncBreaking = 0x02;
constexpr uint8_t kSyncFixedReference = 0x04;
constexpr uint8_t kSyncLinkedDirty = 0x08;
constexpr uint8_t kSyncNoMoves = 0x10;
constexpr uint8_t kSyncLeaderIsReference = 0x20;
constexpr uint8_t kSyncAdvancing = 0x40;
constexpr uint8_t kSyncJoinedWithFlag = 0x80;
// Creature messages.
constexpr int32_t kMessageSyncJoined = 10014;
constexpr int32_t kMessageSyncEnded = 10015;
/// The move request a synchronised move's end executes on a creature with a controller.
constexpr int32_t kMoveRequestSyncEnded = 62;

enum eSyncAddResult : int32_t { kSyncAdded = 0, kSyncIsLeader = 1, kSyncNotStarted = 2, kSyncFull = 3 };

/// What the records ask of the creatures and objects behind their handles; a null hook does
/// nothing (or answers no creature, no synchronised flag).
struct SyncMoveHooks {
    // The creature record behind a handle (null: a plain object or nothing).
    SyncMove* (*recordOf)(uint64_t handle);
    // Messages between creatures by handle.
    void (*send)(uint64_t from, uint64_t to, int32_t message);
    // The creature has a controller (and the player exists): its end request runs.
    bool (*hasController)(uint64_t creature);
    void (*executeRequest)(uint64_t creature, int32_t kind);
    // The leader's current moves stop; a participant's role move plays; collision groups.
    void (*stopMoves)(uint64_t creature);
    void (*playRoleMove)(uint64_t leader, uint64_t participant, int32_t role);
    void (*setCollisionGroup)(uint64_t handle, int16_t group);
    // The creature's motion record drops its attachment.
    void (*detach)(uint64_t creature);
    // The leader's active moves: their time is above 0, one carries the synchronised flag.
    bool (*moveAdvancing)(uint64_t creature);
    bool (*moveSynchronised)(uint64_t creature);
    // The move system's break option.
    bool (*breakAlways)(uint64_t creature);
    // The leader's move system's alignment speed for a kind 0..4 (0.1 without one).
    float (*alignmentSpeed)(uint64_t leader, int32_t kind);
};
void SyncMoveHooks_Install(const SyncMoveHooks* hooks);

struct SyncStartDesc {
    int32_t variantCount = 0;
    int32_t startAnimationId = 0;
    uint8_t fixedReference = 0;
    int32_t kind = 0;
};

struct SyncJoinDesc {
    uint64_t handle = 0;
    int32_t role = 0;
    uint8_t joinFlag = 0;
};

struct SyncParticipant {
    uint64_t handle = 0;
    int32_t role = 0;
    int32_t frameStamp = 0;
    int32_t animationIndex = -1;
    int16_t joint = -1;
    uint8_t flags = 0;
};

class SyncMove {
public:
    static constexpr int32_t kMaxParticipants = 8;

    /// The record of the creature behind `self` (its handle).
    explicit SyncMove(uint64_t self = 0) : self_(self) {}

    void Start(const SyncStartDesc& desc);
    int32_t AddParticipant(const SyncJoinDesc& join);
    /// A participant's break breaks its leader's move; a leader's runs once (the breaking flag).
    void Break();
    void Leave();
    void Reset();
    void RemoveParticipant(int32_t index);
    void RemoveObject(uint64_t handle);
    void RemoveObjectOrBreak(uint64_t handle);
    void Tick();
    void MarkLinkedObjectsDirty();

    /// The owner when it leads, else the leader its back link names (0 for none).
    uint64_t GetLeader() const;
    /// The creature behind the first entry, if it is a creature (0 otherwise).
    uint64_t GetSyncPartner() const;
    bool HasParticipant(uint64_t handle) const;
    bool IsStarted() const { return (flags & kSyncStarted) != 0; }
    /// It is some leader's participant (one back link).
    bool IsLinked() const { return !IsStarted() && count > 0; }
    uint64_t Self() const { return self_; }

    SyncParticipant entries[kMaxParticipants];
    int32_t count = 0;
    int32_t variantCount = 0;
    int32_t startAnimationId = 0;
    float weight = -1.0f;
    int32_t kind = 0;
    int16_t collisionGroup = -1;
    uint8_t alignedCount = 0;
    uint8_t flags = 0;

private:
    int32_t Find(uint64_t handle) const;
    void AddBackLink(uint64_t leader, uint8_t joinFlag, int16_t group);
    void UnlinkFrom(uint64_t leader);
    void ResetTiming();
    uint64_t self_ = 0;
};

/// The next collision group: a global counter that skips 0 and -1 ("no collision", "none").
int16_t SyncMove_NextCollisionGroup();

} // namespace ms
