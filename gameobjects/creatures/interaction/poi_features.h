// The steps a point of interest's features take for the creature that uses it: walk up to a spot,
// line up, play a move or a branch, hold a synchronised move with helpers, change mood or weapon.
// Each evaluation fills a PoiFeatureContext that the caller sends on as the soldier's and the
// move system's requests. A kApproach feature's moved point and doubled arrival radius live in the
// POI's runtime record, reset when the POI lets its occupant go, so the package record is never
// written. What a step asks of the move system, the packages and the POI client goes through
// PoiFeatureServices (neutral without its hook; app/seams.h lists them). Main thread.
//
//   PoiFeatureContext context;
//   PoiFeatureContext_Init(&context, creature, poi.timeValue, false);
//   for (...) PoiFeature_Execute(&context, &poi, poiMatrix, feature, runtime, begin, target);
//   ModifySoldierRequest_Execute(context.soldierRequest);
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/creatures/interaction/poi_feature_context.h"
#include "lua/requests/request.h"

#include <cstdint>

class goGameObject;

enum ePoiFeatureKind : uint8_t {
    kInvalid = 0,
    kApproach = 1,
    kIdle = 2,
    kForceMove = 3,
    kForceBranch = 4,
    kForceAlign = 5,
    kForceSimpleAlign = 6,
    kForceBanter = 7,
    kForceSynch = 8,
    kActivatePOI = 9,
    kDeactivatePOI = 10,
    kApplyCooldown = 11,
    kForceDetach = 12,
    kForceMood = 13,
    kAdvertise = 14,
    kFeatureEvent = 15,
    kPlaySound = 16,
    kWeapon = 17,
    kReturnToNav = 18,
    kAllowSynch = 19,
    kBuildSynch = 20,
    kEnterTraversePath = 21,
    kMonitorPlayingMove = 22,
    kPoiFeatureKinds
};
constexpr uint32_t kFEndOnMoveComplete = 1;
constexpr int32_t kPoiFeatureParticipants = 16;
constexpr int32_t kPoiAlignAngles = 4;

/// A feature as the package's schema gives it (only the fields a kind reads matter to it).
struct PoiFeature {
    uint8_t kind = kInvalid;
    uint32_t flags = 0;
    uint64_t hash = 0; // the move, branch, synchronised move or mood
    // kApproach (approachPoint and approachDirection in the POI's space).
    uint8_t skip = 0, fixed = 0, second = 0;
    uint32_t value = 0, values[2] = {};
    Vec4 approachPoint = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    Vec4 approachDirection = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    float maxDistance = 0.0f;
    float arrivalRadius = 0.0f;
    // kForceAlign / kForceSimpleAlign.
    float angles[kPoiAlignAngles] = {};
    int32_t angleCount = 0;
    Vec4 offset = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    Vec4 direction = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    float alignValue = 0.0f;
    // kForceMood.
    uint8_t setMood = 0;
    // kWeapon.
    const char* weaponName = nullptr;
    uint8_t weaponByte = 0;
    float threshold = 1.0f;
    // kForceSynch / kBuildSynch.
    struct Participant {
        uint64_t moveHash;
        uint64_t objectId; // kBuildSynch: the creature's object
        float radius;      // kForceSynch: the search radius about the POI
        int32_t entityFilter;
    } participants[kPoiFeatureParticipants] = {};
    int32_t participantCount = 0;
    uint8_t synchByte = 0;
    float blendFraction = 0.0f;
    float blendDuration = 0.0f;
    // kEnterTraversePath.
    const char* pathName = nullptr;
    uint64_t pathObject = 0;
};

/// What one POI keeps of its features between evaluations; reset when it lets its occupant go.
struct PoiFeatureRuntime {
    bool approachMoved = false;
    Vec4 approachPoint = Vec4_Zero();
    float arrivalRadius = 0.0f;
    bool arrived = false;
    bool weaponStarted = false;
    bool weaponDone = false;
    const void* weaponChangeMove = nullptr; // the change move the feature waits for
    uint64_t monitoredMove = 0;             // kMonitorPlayingMove: the primary move's data name
    float blendElapsed = 0.0f;
    Mat44 blendStart = Mat44_Identity(); // the anchor's start: the creature moved by the move's root motion
};
void PoiFeatureRuntime_Reset(PoiFeatureRuntime* runtime);

/// The POI client's side of a step.
struct PoiFeaturePoi {
    bool arrivalTrigger = false; // a trigger of kind 1 whose state is not 2
    bool pendingTrigger17 = false;
    bool releasedOccupant = false; // set by the steps that let the occupant go
};

struct PoiFeatureServices {
    /// Movement: the move of the creature's move system with the id, whether it is the active
    /// move, and the primary active move's progress (-1: none).
    const void* (*findMove)(goSoldier* creature, uint64_t id);
    bool (*isActiveMove)(goSoldier* creature, const void* move);
    float (*primaryProgress)(goSoldier* creature);
    /// Packages: the creature's wad context's asset of the type with the name hash.
    const void* (*findAsset)(goSoldier* creature, int32_t type, uint64_t hash);
    /// The creature's locomotion alignment is still under way (flags 0x60).
    bool (*aligning)(goSoldier* creature);
    /// Global game data's mood with the hash (0: none).
    uint32_t (*findMood)(uint64_t hash);
    /// The creature is flagged as synchronised; is in a synchronised move.
    bool (*flaggedSynchronised)(goSoldier* creature);
    bool (*inSyncMove)(goSoldier* creature);
    /// Level entities: the last creature linked to an entity within the radius of the point that
    /// passes the filter.
    goSoldier* (*findParticipant)(const Vec4& at, float radius, int32_t entityFilter);
    /// The global synchronised-move anchor object placed (its world transform set, its
    /// generation bumped).
    void (*placeAnchor)(const Mat44& transform);
    /// Animation: the creature's world matrix moved by the root-motion delta of the move's
    /// animation (null: the world matrix as it is).
    void (*applyRootMotion)(goSoldier* creature, const void* move, Mat44* world);
    /// Movement: whether any move is active, whether an active move is not the primary one, the
    /// least progress of the active instances of the move with the hash (-1: none).
    bool (*hasActiveMoves)(goSoldier* creature);
    bool (*nonPrimaryActive)(goSoldier* creature);
    float (*leastProgressOf)(goSoldier* creature, uint64_t moveHash);
    /// The bank stack's entry (kReturnToNav takes entry 1).
    const void* (*bankEntry)(goSoldier* creature, int32_t index);
    /// The traverse path asset (type 970) named, and the creature's traversal record set to
    /// follow it (the entity of the feature's object, an identity transform).
    const void* (*findPath)(goSoldier* creature, const char* name);
    void (*enterPath)(goSoldier* creature, uint64_t entityObject, const char* name);
    /// The primary active move's data name (0: no primary move), its data, and the move-set
    /// entry with a name.
    uint64_t (*primaryMoveName)(goSoldier* creature);
    const void* (*primaryMoveData)(goSoldier* creature);
    const void* (*moveSetEntry)(goSoldier* creature, uint64_t name);
};
void PoiFeatureServices_Install(const PoiFeatureServices* services);
/// The chained-blade weapon's name (a configuration value).
void PoiFeatures_SetChainedWeaponName(const char* name);

void PoiFeatureContext_Init(PoiFeatureContext* context, goSoldier* creature, float timeValue,
                            bool restricted);
/// One feature's step; false for a kind outside the known ones (skipped, logged).
bool PoiFeature_Execute(PoiFeatureContext* context, PoiFeaturePoi* poi, const Mat44& poiMatrix,
                        const PoiFeature& feature, PoiFeatureRuntime* runtime, bool begin,
                        goGameObject* target);
/// The soldier flag 0x40000 set or cleared and the mood masks applied.
void ModifySoldierRequest_Execute(const PoiFeatureContext& context);
/// Whether the soldier request changes anything (a flag byte or a mood mask set).
bool PoiSoldierChange_Any(const PoiSoldierChange& change);
/// The soldier request posted on a queue: when the queue runs, the same change on the creature
/// its target names then (nothing when that one has gone).
struct PoiSoldierChangeRequest : RequestWithType<PoiSoldierChangeRequest> {
    explicit PoiSoldierChangeRequest(const PoiSoldierChange& c) : change(c) {}
    void Execute(RequestContext* context) override;
    PoiSoldierChange change;
};
/// The anchor blend's eased fraction: t = elapsed / duration (1 for a duration of 0 or past it),
/// s = t² (3 - 2t).
float PoiBuildSynch_Ease(float elapsed, float duration);
