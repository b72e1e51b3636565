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

#include "core/math/mat44.h"
#include "gameplay/movement/sync_timing.h"

#include <cstdint>

class goSoldier;
namespace dc {
struct tBranch;
struct tMove;
} // namespace dc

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
/// The branch event a synchronised move's end executes on a creature with a controller (the
/// group-destroyed reaction): its branch is chosen and played.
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
    // The leader plays the start's move request as its synchronised move.
    void (*playSyncMove)(uint64_t leader, const void* request);
    // The creature plays the move of that name as a synchronised move, from `start` seconds
    // (<= 0: its own start): with an opponent (non-zero) its move against that creature first,
    // else from its move set; false when it has no such move.
    bool (*playNamedMove)(uint64_t creature, uint64_t moveName, float start, uint64_t opponent);
};
void SyncMoveHooks_Install(const SyncMoveHooks* hooks);

// Move flags the alignment reads (the OR of a creature's active moves).
constexpr uint32_t kSyncMoveSynchronised = 0x1;
constexpr uint32_t kSyncMoveKeepX = 0x08;
constexpr uint32_t kSyncMoveKeepY = 0x10;
constexpr uint32_t kSyncMoveKeepZ = 0x20;
constexpr uint32_t kSyncMoveParticipantReference = 0x40;
constexpr uint32_t kSyncMoveKeepRotation = 0x80;
constexpr uint32_t kSyncMoveOwnTime = 0x1000;
constexpr uint32_t kSyncMoveDirectBlend = 0x2000;
constexpr uint32_t kSyncMoveIsReference = 0x8000;
constexpr uint32_t kSyncMoveNoVariants = 0x10000;
constexpr uint32_t kSyncMoveNoObjectClips = 0x40000;

/// The leader's current move as the alignment reads it.
struct SyncLeaderMove {
    SyncMoveClock clock;
    float rate = 1.0f;
    uint64_t animation = 0; // the move's default animation (name hash)
    float blendTime = 0.0f;
};

/// One object's clip player.
struct SyncObjectClip {
    float duration = 0.0f;
    float time = 0.0f;
};

/// The alignment of one frame: the reference frame in world space and what anchors it.
struct SyncAlignment {
    Mat44 world = Mat44_Identity();
    uint64_t leader = 0;
    uint64_t reference = 0; // the reference creature, 0 with a fixed reference
    int16_t joint = -1;     // the reference creature's joint
    uint32_t flags = 0;     // the leader's active moves' flags
    // The joints the leader's moves name (hashes, 0 none): the reference's, the others'.
    uint64_t candidates[2] = {};
};

/// A creature hung on the alignment through its motion record.
struct SyncAttachment {
    uint64_t parent = 0; // the reference creature (0: the alignment's own frame)
    int16_t parentJoint = -1;
    int16_t ownJoint = -1;
    uint8_t follow = 0; // bits 0-3: x, y, z, yaw
    bool fixed = false;
    float weight = 0.0f;
    Mat44 frame = Mat44_Identity(); // the alignment's world frame (fixed)
};

/// What the alignment reads and writes of creatures and objects; a null hook answers none (no
/// flags, no joint, no matrix, no clip) or does nothing.
struct SyncAlignHooks {
    uint32_t (*moveFlags)(uint64_t creature);
    const void* (*identity)(uint64_t creature);
    // The creature's animation reference joint, -1 for none: the move's candidate joint then.
    int16_t (*alignJoint)(uint64_t creature);
    // The joints the leader's active moves name: the first move naming each; 0 for none.
    void (*candidateJoints)(uint64_t leader, uint64_t out[2]);
    // The joint of that name in the handle's skeleton, -1 when missing.
    int16_t (*jointNamed)(uint64_t handle, uint64_t nameHash);
    bool (*worldMatrix)(uint64_t handle, Mat44* out);
    // The frame in which the creature's motion last moved it, -1 for never (no hook: never).
    int32_t (*movedFrame)(uint64_t creature);
    // The root transform its animation has taken out of the pose and not yet applied: the
    // creature's next world is root x world. False when it has none.
    bool (*pendingRoot)(uint64_t creature, Mat44* out);
    // A joint of the skeleton's pose, rigid, its translation scaled by the creature's size.
    bool (*jointMatrix)(uint64_t handle, int16_t joint, Mat44* out);
    bool (*leaderMove)(uint64_t creature, SyncLeaderMove* out);
    void (*setMoveTime)(uint64_t creature, float time);
    // False when the creature has no motion record.
    bool (*attach)(uint64_t creature, const SyncAttachment& attachment);
    void (*setWorldMatrix)(uint64_t handle, const Mat44& world);
    float (*attachStiffness)(uint64_t creature);
    bool (*forbidsDirectAlign)(uint64_t creature);
    float (*frameTime)(uint64_t creature);
    int32_t (*frameNumber)();
    // Objects: a parent object, the time scale × the time group's step, the "SynchJoint" joint.
    bool (*hasParentObject)(uint64_t object);
    float (*objectTimeStep)(uint64_t object);
    int16_t (*syncJoint)(uint64_t handle);
    bool (*objectClip)(uint64_t object, int32_t index, SyncObjectClip* out);
    void (*setObjectClip)(uint64_t object, int32_t index, float time, float rate);
    // FindAnimDuration: -1 when the object has no such clip.
    float (*clipDuration)(uint64_t object, uint64_t nameHash, int32_t* index);
    // Plays the clip from `start` seconds; its index, -1 when nothing played.
    int32_t (*playObjectClip)(uint64_t object, uint64_t nameHash, float start, float blendTime);
    // The object has a script to hear of its clip's end; "OnSyncAnimComplete" (a protected
    // call: a script error is logged and counts as no hook).
    bool (*wantsCompletion)(uint64_t object);
    void (*notifyComplete)(uint64_t object);
};
void SyncAlignHooks_Install(const SyncAlignHooks* hooks);
const SyncAlignHooks& SyncAlignHooks_Installed();
/// Both hook sets over the game's soldiers (their bound records, move systems and transforms)
/// and objects (their animation clients); the movement's start-up installs them.
void SyncMove_InstallGameHooks();
/// The record bound to a soldier (its move system's step ticks it), or null.
SyncMove* SyncMove_RecordFor(const goSoldier* soldier);
/// The soldier's record, else one of the pooled records bound to it (an idle one taken back from
/// another soldier when none is free); null when none is left.
SyncMove* SyncMove_RecordForStart(goSoldier* soldier);
/// As above, never taking the idle record of `keep` (a partner whose record is already chosen).
SyncMove* SyncMove_RecordForStart(goSoldier* soldier, const goSoldier* keep);
/// Binds a record to the soldier (null unbinds); false when all kBoundRecords are taken. A
/// soldier's owner unbinds it before the soldier goes.
bool SyncMove_Bind(const goSoldier* soldier, SyncMove* record);
constexpr int32_t kSyncBoundRecords = 32;
/// The creature behind the first entry of the soldier's bound record (its leader when it takes
/// part, its first creature participant when it leads); null without a record or partner.
goSoldier* SyncMove_PartnerOf(goSoldier* soldier);
/// Breaks the soldier's bound record when it is started or takes part in another's move.
void SyncMove_BreakRunning(goSoldier* soldier);
/// The soldier's bound record leads or takes part in a synchronised move.
bool SyncMove_InMove(goSoldier* soldier);
/// A move started on a leader: its linked objects take their clips at the next tick.
void SyncMove_MarkStarted(goSoldier* soldier);
/// The event a vehicle creature and its rider choose their dismount moves on.
constexpr int32_t kEventVehicleDismount = 387;
/// A rider's dismount: the vehicle creature leads a synchronised move with its move on the
/// dismount event against the rider; the rider joins with its own move on the event against the
/// vehicle (its role move when it has none). False, nothing started, without both creatures, a
/// record for each, or when the rider could not join.
bool SyncMove_StartDismount(goSoldier* vehicle, goSoldier* rider);
/// A record the start bound to the soldier goes back, its move broken (the soldier's move
/// system is going); a record bound by its owner stays.
void SyncMove_ReleasePooled(goSoldier* soldier);
/// A move a creature plays in a synchronised move led by one kind of creature (the leader's
/// identity: its spawn record) in place of its own move of the same name.
struct SyncOpponentMove {
    const void* identity = nullptr;
    const dc::tMove* move = nullptr;
};
constexpr int32_t kSyncOpponentMoveSets = 16;
/// Gives a move set (a creature's move data, dc::tCreature) its moves against particular
/// leaders; null or a count of 0 takes them back. The entries stay the caller's. False (logged)
/// when kSyncOpponentMoveSets move sets have theirs.
bool SyncMove_SetOpponentMoves(const void* moveData, const SyncOpponentMove* moves, int32_t count);
/// FindPartnerMove: among the partner's moves against the leader's identity the one of that
/// name, else the move of that name in its move set; null when neither has one.
const dc::tMove* SyncMove_FindPartnerMove(uint64_t nameHash, const goSoldier* leader,
                                          const goSoldier* partner);

/// goSoldier::StartSyncMove for a synchronised branch (kTSynch) the soldier's move system is
/// playing, from its transform at the play. Soldiers without a bound record (it and its
/// partner candidates) get one of kSyncBoundRecords pooled records. The partner is,
/// by the branch's SynchFlags, the first lock-on, the move target or the player, else the
/// move target.
void SyncMove_StartBranch(goSoldier* owner, const dc::tBranch* branch, const Mat44& start);

/// d = target - current masked by 0x08/0x10/0x20 (x, y, z), position current + k d; the rotation
/// stays with 0x80, else the normalised blend of the two rotations by k.
void BlendTransformMasked(const Mat44& current, const Mat44& target, float k, uint32_t flags, Mat44* out);
/// The state's phase (time / duration), reversed when move bit 17 differs from its own; above
/// 0.99 counts as 0; -1 without a duration.
struct SyncAnimState;
float GetSyncPhase(const SyncAnimState& state, uint32_t moveFlags);

struct SyncAnimState {
    uint64_t nameHash = 0;
    float duration = 0.0f;
    float time = 0.0f;
    bool reversed = false;
};

struct SyncStartDesc {
    int32_t variantCount = 0;
    int32_t startAnimationId = 0;
    uint8_t fixedReference = 0;
    int32_t kind = 0;
    Mat44 reference = Mat44_Identity(); // world frame of a fixed reference
    const void* request = nullptr;      // the leader's move (the move system's branch record)
};

struct SyncJoinDesc {
    uint64_t handle = 0;
    int32_t role = 0;
    uint8_t joinFlag = 0;
    // A creature's own move for the move by name (0: its role move), an object's clip by name
    // (0: its role's), and the start in seconds.
    uint64_t moveName = 0;
    float start = -1.0f;
};

struct SyncParticipant {
    uint64_t handle = 0;
    int32_t role = 0;
    int32_t frameStamp = 0;
    int32_t animationIndex = -1;
    int16_t joint = -1;
    uint8_t flags = 0; // bit 0: keep the clip's state; bit 1: this play's end was told
    SyncAnimState anim;
};
constexpr uint8_t kSyncEntryKeepsState = 0x1;
// A clip held at its end stays there: its script hears of it once per play.
constexpr uint8_t kSyncEntryEndTold = 0x2;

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

    // The alignment of one tick (from Tick, with the OR of the leader's active moves' flags).
    void Update(uint32_t moveFlags);
    /// The reference creature: the leader or a participant by the moves' flags and the forced
    /// identity; 0 with a fixed reference.
    uint64_t FindReference(uint32_t moveFlags) const;
    void BuildAlignment(uint64_t reference, uint32_t moveFlags, SyncAlignment* out) const;
    /// This record's creature against the alignment (the leader's and each creature's own).
    void AlignCreature(const SyncAlignment& alignment);
    /// An object entry: its place, its clip against the leader's move; true when the clip ended.
    bool SyncObject(SyncParticipant& entry, const SyncAlignment& alignment);
    /// The object's clip for the role (variant, role name, plain name, "Default") started on the
    /// leader's move; false when none plays. `startTime` in seconds, <= 0 for none.
    bool PlaySyncObjectAnim(SyncParticipant& entry, uint64_t nameHash, float startTime,
                            const SyncAnimState* state);
    /// The entries not started this frame: creatures their role move, objects their clip.
    void UpdateLinkedObjects();
    /// The reference must have this identity; drops a fixed reference.
    void SetForcedReference(const void* identity);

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
    const void* forcedReference = nullptr;
    Mat44 referenceFrame = Mat44_Identity(); // the fixed reference's world frame

private:
    int32_t Find(uint64_t handle) const;
    void AddBackLink(uint64_t leader, uint8_t joinFlag, int16_t group);
    void UnlinkFrom(uint64_t leader);
    void ResetTiming();
    uint64_t self_ = 0;
};

// What a synchronised branch asks of its start (the branch's SynchFlags).
constexpr uint8_t kSyncRequestPartnerLeads = 0x01;
constexpr uint8_t kSyncRequestNoPartnerNeeded = 0x02;
constexpr uint8_t kSyncRequestTakeParticipants = 0x04;
constexpr uint8_t kSyncRequestLockOnPartner = 0x08;
constexpr uint8_t kSyncRequestTargetPartner = 0x10;
constexpr uint8_t kSyncRequestPlayerPartner = 0x20;
constexpr uint8_t kSyncRequestAnchorOnPartner = 0x40;

/// A synchronised branch as its start reads it.
struct SyncRequest {
    uint8_t flags = 0;
    uint64_t partnerMove = 0;       // the partner's own move, by name in its move set (0: none)
    uint64_t moveName = 0;          // the creature's move: the partner's fallback when it leads
    float start = -1.0f;            // the partner move's start, seconds
    const Mat44* context = nullptr; // the creature's transform at the play (null: none)
};

/// The creatures a start may take as its partner (handles, 0 for none).
struct SyncPartnerChoice {
    uint64_t stored = 0;     // the creature's stored synchronised target
    uint64_t lockOn = 0;     // its first lock-on
    uint64_t moveTarget = 0; // its move system's target creature
    uint64_t player = 0;
    uint64_t remembered = 0; // its remembered creature, taken when useRemembered
    bool useRemembered = false;
};
/// The first candidate that names a creature with a record: the stored target, then by the
/// request's flags the lock-on, the move target and the player, then the remembered creature
/// or the move target; 0 for none.
uint64_t SyncMove_ChoosePartner(uint8_t requestFlags, const SyncPartnerChoice& choice);

/// A synchronised branch's start on the creature's record: the reference (the context's place
/// with its facing flattened, or the partner's frame at the creature's position), the
/// participants (the partner, or the creature's current creatures), their running moves
/// broken, then the creature leads and they join, or the partner leads with the creature and
/// the rest joining. The creature's own move is the branch its move system is playing: neither
/// the start nor its join plays one for it. False (nothing changed) without a partner when one
/// is needed.
bool SyncMove_StartRequest(SyncMove& creature, const SyncRequest& request, uint64_t partner);

/// A world matrix through the alignment hooks; false without one.
bool SyncMove_WorldMatrix(uint64_t handle, Mat44* out);
/// The frame number through the alignment hooks (0 without).
int32_t SyncMove_FrameNumber();

/// The creature record behind a handle (the hooks' answer; null for an object or nothing).
SyncMove* SyncMove_RecordOf(uint64_t handle);
void SyncMove_Detach(uint64_t creature);
void SyncMove_PlayRoleMove(uint64_t leader, uint64_t participant, int32_t role);
bool SyncMove_PlayNamedMove(uint64_t creature, uint64_t moveName, float start, uint64_t opponent = 0);
/// The OR of the creature's active moves' flags (the alignment hooks' answer, 0 without).
uint32_t SyncMove_LeaderMoveFlags(uint64_t creature);

/// The next collision group: a global counter that skips 0 and -1 ("no collision", "none").
int16_t SyncMove_NextCollisionGroup();

} // namespace ms
