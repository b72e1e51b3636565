// What the hit pipeline asks of subsystems above it: the movement code's block selection,
// reaction requests and synchronised moves, the controllers' damage and stun factors, the
// attribute and damage-model factors, the death records, the AI's hit log, the script payload
// and the material-effect queue. A null entry answers the neutral value beside it; the game
// installs what exists, and app/seams.cpp lists the rest. Main thread.
#pragma once

#include "gameobjects/creatures/hits/hit_types.h"

#include <cstdint>

/// A reaction request (ms::MoveRequest::Execute): mode 2 for hit reactions, 0 contact-only.
struct HitReactionRequest {
    goSoldier* actor;
    int32_t kind; // eHitReaction
    uint32_t joint;
    uint64_t hitTypeMask;
    goSoldier* other;
    uint64_t otherHandle; // the hit's source handle, or the handle alone without other creature
    const void* directionalData;
    int32_t mode;
};

/// One record of an AI controller's per-frame hit log.
struct HitLogRecord {
    uint64_t attackerControllerHandle;
    uint64_t sourceHandle;
    uint64_t attackerObjectId;
    uint64_t hitTypeMask;
    uint32_t joint;
    uint32_t zero;
    float damage;
    uint32_t flags; // kHitLogBlocked
};
constexpr uint32_t kHitLogBlocked = 0x2;
constexpr int32_t kHitLogCapacity = 7;
/// An AI controller's two hit-log buffers; `current` picks the one being filled.
struct HitLog {
    HitLogRecord records[2][kHitLogCapacity];
    int32_t counts[2];
    int32_t current;
};

/// The material-effect request at the struck joint.
constexpr int32_t kHitMaterialTagSlots = 11;
struct HitMaterialRequest {
    Vec4 position;
    Vec4 direction;
    uint64_t weaponObjectId;
    uint64_t surfaceObjectId;
    uint64_t hitTypeMask;
    uint32_t surfaceId;
    int32_t joint;
    uint32_t flags;
    uint16_t tags[kHitMaterialTagSlots];
};
constexpr uint32_t kHitMaterialRequestFlags = 0x10000;

struct HitNeighbours {
    // Movement code
    /// ms::MoveList::SelectMove for a block against the hit's types, part mask (the hit's joint
    /// word) and exposed side (the directional entry's key, 0: none): whether one was picked;
    /// inRange the attacker is within the move's range. False: no block.
    bool (*selectBlock)(goSoldier* victim, goSoldier* attacker, uint64_t hitTypeMask, uint32_t partMask,
                        uint64_t exposedSide, uint8_t* inRange);
    /// Whether the victim's behaviour profile lists a block zone for the joint and it may try to
    /// block this hit (no listener excludes the type, no freeze state holds it, its controller
    /// agrees to react to the attacker's active move); false.
    bool (*mayBlockAtJoint)(goSoldier* victim, goSoldier* attacker, uint64_t hitTypeMask, uint32_t joint);
    /// The victim's block option: the first of its move lists' entries for which
    /// ConditionalOption_Select returns an option for the same hit becomes its current block
    /// option; nothing.
    void (*selectBlockOption)(goSoldier* victim, goSoldier* attacker, uint64_t hitTypeMask, uint32_t partMask,
                              uint64_t exposedSide);
    /// The reaction move command the request starts; null.
    const void* (*executeReaction)(const HitReactionRequest& request);
    /// Plays the kind-14 command of the reaction on the creature's move system now; nothing.
    void (*playReaction)(goSoldier* creature, const void* command);
    /// Appends it to the move system's request queue (below 4 waiting); nothing.
    void (*queueReaction)(goSoldier* creature, const void* command);
    /// Whether the command is the creature's active move; false.
    bool (*isActiveMove)(goSoldier* creature, const void* command);
    /// The attacker data's fixed blocked-in-range move (its parry reaction); null.
    const void* (*blockedInRangeMove)(goSoldier* attacker);
    /// Whether the command is of kind 7 (a synchronising reaction); false.
    bool (*isSynchronising)(const void* command);
    /// The asset of the command's first event of type 3 carrying a synchronised move (the low
    /// two flag bits) with an asset; null.
    const void* (*syncMoveAsset)(const void* command);
    /// Whether the creature is in a synchronised move; false.
    bool (*inSyncMove)(goSoldier* creature);
    /// ms::SyncMove::Start on the leader and AddParticipant of the follower; nothing.
    void (*startSyncMove)(goSoldier* leader, goSoldier* follower, const void* asset);
    /// Whether the creature's primary active move's progress is exactly 0; false.
    bool (*primaryAtStart)(goSoldier* creature);
    /// ms::MoveTarget::Set of the creature's move target with the two parameters; nothing.
    void (*setMoveTarget)(goSoldier* creature, uint64_t handle, int32_t a, int32_t b);

    // AI
    /// The AI controller's hit log of the victim; null for a creature that is not an AI.
    HitLog* (*hitLog)(goSoldier* victim);
    /// A sever part's condition (a tDecision, bhvrExpr_EvalCondition) with the attacker as
    /// subject and the victim's handle as argument; false: no part with a condition is revealed.
    bool (*severCondition)(const void* decision, goSoldier* attacker, uint64_t victimHandle);

    // Procedural animation
    /// goSoldier::ComputeThrowAim of the attacker toward the victim with the hit's aim record: the
    /// struck joint, an origin and a point; false (no wound).
    bool (*throwAim)(goSoldier* attacker, goSoldier* victim, const void* aim, int32_t* joint, Vec4* origin,
                     Vec4* point);

    // Attribute and damage-model factors
    /// The attribute scale of kind 1 (outgoing) or 2 (incoming) for the mask; 1.
    float (*attributeScale)(goSoldier* creature, int32_t kind, uint64_t hitTypeMask);
    /// The meter's attribute scale for (victim, attacker, mask); 1.
    float (*meterScale)(goSoldier* victim, goSoldier* attacker, uint64_t meterName, uint64_t hitTypeMask);
    /// The victim's damage-model factor for the key {kind, object}; latest: search from the last
    /// entry (kFPauseDamageScaling). 1.
    float (*damageModelFactor)(goSoldier* victim, uint8_t kind, goGameObject* object, bool latest);
    /// Whether the attacker meets the conditions (all or any); false.
    bool (*conditionsHold)(goSoldier* attacker, const void* const* conditions, uint32_t count, bool all);

    // Health
    /// The victim's damage-scale record {attribute, mode, factor} applied to a health change;
    /// the change.
    float (*scaleHealthChange)(goSoldier* victim, float change);
    /// The victim's health-threshold table (entries {health, value, flags}); null, count 0.
    const struct HealthThreshold* (*healthThresholds)(goSoldier* victim, int32_t* count);
    /// The damage threshold of the victim's first active move with one; 0 (none).
    float (*moveDamageThreshold)(goSoldier* victim);

    // Knock-back, navigation, grabs, screen effects
    /// The impulse operations of a knock-back in order (direction, origin, strength, apply, face);
    /// nothing.
    void (*knockBack)(const HitInfo& hit, bool blocked, bool exposedSide, bool face);
    /// The point-of-interest client holding the player lets it go (wypLuaPOIClient::FindHeldBy);
    /// nothing.
    void (*releasePointOfInterest)(goSoldier* player);
    /// The grab record of a contact told of the hit (victim handle, definition, contact value)
    /// unless its current move is "MOV_RageGrabEnter"; nothing.
    void (*grabHit)(const void* grab, uint64_t victimHandle, const HitDefinition* definition, uint32_t value);
    /// HitDefinition_StartScreenEffects' start of one effect asset by its owner (fxBlend_Start kind
    /// 7 unless an instance of that owner runs); nothing.
    void (*startScreenEffect)(const void* asset, goSoldier* owner);

    // Script nodes, particles, vehicles
    /// mfx_QueueRequest; dropped.
    void (*queueMaterialEffect)(const HitMaterialRequest& request);
    /// Whether the object carries a boat (vehicle kind 3); false.
    bool (*isBoat)(goGameObject* object);
};

void HitNeighbours_Install(const HitNeighbours* neighbours);
/// The reactions over the move system (hit_reaction_moves.cpp): a request is a branch request of
/// the reaction kind (ms::MoveRequest::Execute, its mode the request kind), the chosen branch its
/// command, played at once from the branch's own start or queued; the active-move, synchronised-
/// move and start queries read the move system and the creature's synchronised-move record; the
/// block is the victim's move lists' (ms::MoveList::SelectMove, the block option beside it), the
/// blocked-in-range move the attacker data's parry reaction. The block zones, sync-asset,
/// sync-start and move-target entries are left as they are.
void HitNeighbours_FillReactionMoves(HitNeighbours* neighbours);
namespace hits_detail {
/// Read on every step of every hit: inline, not behind a call.
extern constinit HitNeighbours g_hitNeighbours;
/// No neighbour installed but those that only a reaction or an attacking creature reaches, and
/// the block that ApplySimple asks first: the simple hit's path may run.
extern constinit bool g_hitNeighboursEmpty;
/// Some of those are installed: a simple hit that may react takes the whole pipeline.
extern constinit bool g_hitReactionNeighbours;
/// No neighbour at all is installed.
extern constinit bool g_hitNeighboursNone;
} // namespace hits_detail
inline const HitNeighbours& HitNeighbours_Get() {
    return hits_detail::g_hitNeighbours;
}
