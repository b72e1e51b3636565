// The action rank of hostile creatures: each frame the creatures hostile to the player are scored
// by how much they matter to the player now (near, where the camera looks, in front but off
// screen), sorted, and written into a rank table with a small bucket (0-3) from the tuning's
// thresholds. AI and combat read the table of the last completed step. What the step needs of
// the game (the player, the hostile creatures, the tuning asset) it asks an ActionRankWorld.
// Main thread.
//
//   ActionRank_SetWorld(&world);
//   ActionRank_Update();                             // once a frame
//   if (const ActionRankEntry* e = SoldierTable_Find(id)) use(e->rank, e->bucket);
#pragma once

#include "framework/containers/fixed_dictionary.h"

#include <cstdint>

/// The tuning record "GBL_ACTION_RANK_CONFIG": 8 floats in this order.
struct ActionRankConfig {
    float maxAngle = 45.0f; // degrees
    float maxDistance = 20.0f;
    float angleWeight = 10.0f;
    float distanceWeight = 10.0f;
    float offScreenWeight = 10.0f;
    float thresholds[3] = {0.0f, 1.0f, 2.0f};
};
static_assert(sizeof(ActionRankConfig) == 32);

/// The ranked creatures a frame: the best 40, the rest stay unranked.
constexpr int32_t kActionRankCapacity = 40;
/// Hostile creatures looked at a frame (the world hands no more).
constexpr int32_t kActionRankMaxCandidates = 512;

struct ActionRankEntry {
    uint8_t bucket;
    int32_t rank;
};

struct ActionRankTable {
    // A prime slot count: object ids share their low bits, which a power of two would keep.
    FixedDictionary<uint64_t, ActionRankEntry>::Slot slots[67];
    FixedDictionary<uint64_t, ActionRankEntry> byId{slots, 66};
    uint64_t ids[kActionRankCapacity] = {};
    int32_t count = 0;
};

/// The player side of a step: position P, facing F (its -z axis) and the main camera's forward
/// direction (flattened and normalised by the step).
struct ActionRankView {
    float position[3];
    float facing[3];
    float cameraForward[3];
};

/// One hostile creature: its object id, world position, radius (half the larger of its x and z
/// extents) and whether its sphere lies outside the main camera's view.
struct ActionRankCandidate {
    uint64_t id;
    float position[3];
    float radius;
    bool offScreen;
};

struct ActionRankScore {
    float angle, distance, flag, total;
};

class ActionRankWorld {
public:
    virtual ~ActionRankWorld() = default;
    /// False without a player.
    virtual bool Player(ActionRankView* out) = 0;
    /// The creatures hostile to the player (the player not among them), at most `capacity`.
    virtual int32_t HostileCreatures(ActionRankCandidate* out, int32_t capacity) = 0;
    /// The tuning asset's 32 bytes when the asset exists and holds them; false for the defaults.
    virtual bool ConfigAsset(ActionRankConfig* out) = 0;
};
void ActionRank_SetWorld(ActionRankWorld* world);

/// The three scores of a candidate; `cameraForward` already flattened and normalised.
ActionRankScore ActionRank_Score(const ActionRankConfig& config, const ActionRankView& view,
                                 const ActionRankCandidate& candidate);
/// The bucket of a total: the last threshold of the three that the total reaches (0 for none).
uint8_t ActionRank_Bucket(const ActionRankConfig& config, float total);
/// Ranks the candidates into the back table and swaps it to the front (the step's core).
void ActionRank_Rank(const ActionRankConfig& config, const ActionRankView& view,
                     const ActionRankCandidate* candidates, int32_t count);

void ActionRank_Update();
/// Both tables emptied; the first is the front one.
void ActionRank_Reset();

const ActionRankEntry* SoldierTable_Find(uint64_t id);
int32_t ActionRank_Count();
/// The id of rank i, 0 outside the table.
uint64_t ActionRank_IdAt(int32_t i);
/// The ranked ids in rank order.
const uint64_t* ActionRank_Ids();
