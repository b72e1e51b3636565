// Broadcast reactions: a creature asks the creatures around it that pass its filters to play a
// reaction move, optionally turning on it. Gathering walks the creature list into a candidate
// list that lasts the whole broadcast (so each creature reacts once) and fills a record of up to
// 15 new targets; delivery makes one target of a record react. The world is reached through an
// installed table, so the rules run without a level. Main thread.
//
//   BroadcastCandidates candidates;                 // one per running broadcast
//   BroadcastRecord record{};
//   if (BroadcastReaction_Gather(definition, &candidates, &record, creature)) queue(record);
//   BroadcastReaction_Deliver(record, broadcaster, j);
#pragma once

#include <cstdint>

class goSoldier;

constexpr uint8_t kBroadcastFilterIgnoreInvulnerable = 1;
constexpr uint8_t kBroadcastFilterOnlyTetherTarget = 2;
constexpr uint8_t kBroadcastFilterOnlyCombatTarget = 4;
constexpr uint8_t kBroadcastFilterIgnoreCombatTarget = 8;
constexpr uint8_t kBroadcastTargetBroadcaster = 1;
/// The two context values that stand for the broadcaster's own.
constexpr uint64_t kBroadcastContextOwnA = ~0ull;
constexpr uint64_t kBroadcastContextOwnB = ~0ull - 1;
constexpr int32_t kBroadcastCandidates = 50;
constexpr int32_t kBroadcastRecordEntries = 15;
/// The reaction move's event, and the move flags that refuse the reaction.
constexpr int32_t kBroadcastReactionEvent = 52;
constexpr uint32_t kBroadcastRefusingMoveFlags = 0x80000 | 0x100000;

/// One filter: each non-empty list must hold the creature's type key, marker id or current
/// context; the entry reaches creatures at most `radius` away.
struct BroadcastFilterEntry {
    const uint64_t* enemyIds = nullptr;
    int32_t enemyIdCount = 0;
    const uint64_t* markerIds = nullptr;
    int32_t markerIdCount = 0;
    const uint64_t* contexts = nullptr;
    int32_t contextCount = 0;
    float radius = 0.0f;
    uint64_t hitFlags = 0;
};
struct BroadcastDefinition {
    uint64_t context = 0;
    const BroadcastFilterEntry* filters = nullptr;
    int32_t filterCount = 0;
    uint8_t filterFlags = 0;
    uint8_t reactionFlags = 0;
    int8_t maxReactions = -1; // negative: no limit
};

struct BroadcastCandidates {
    int32_t count = 0;
    goSoldier* creatures[kBroadcastCandidates] = {};
    uint64_t values[kBroadcastCandidates] = {};
    uint8_t fresh[kBroadcastCandidates] = {}; // 1: not yet put in a record
};

struct BroadcastEntry {
    uint64_t target = 0; // GameObjectId
    uint64_t value = 0;
};
struct BroadcastRecord {
    uint64_t typeKey = 0;
    uint64_t context = 0;
    uint64_t broadcaster = 0; // GameObjectId
    uint8_t flag = 0;
    BroadcastEntry entries[kBroadcastRecordEntries] = {};
    int32_t count = 0;
    uint8_t targetBroadcaster = 0;
};

struct BroadcastWorld {
    // The creature list, in its order; only creatures whose object is active are offered (a
    // null `active` takes every listed creature as active).
    goSoldier* (*first)();
    goSoldier* (*next)(goSoldier* creature);
    bool (*active)(goSoldier* creature);
    void (*position)(goSoldier* creature, float out[3]);
    uint64_t (*objectId)(goSoldier* creature);
    goSoldier* (*soldierOfId)(uint64_t id);
    // What the filters read.
    uint64_t (*typeKey)(goSoldier* creature);
    uint64_t (*markerId)(goSoldier* creature);
    uint64_t (*currentContext)(goSoldier* creature);
    bool (*invulnerable)(goSoldier* creature);
    goSoldier* (*tetherTarget)(goSoldier* broadcaster);
    goSoldier* (*combatTarget)(goSoldier* broadcaster);
    /// The context of the first running move that has one, else the move system's default.
    uint64_t (*ownContext)(goSoldier* broadcaster);
    /// The target's reaction move (event 52, the hit flags, the broadcaster as the other actor
    /// under `context`); true when a move started, with its move record's flags.
    bool (*playReaction)(goSoldier* target, goSoldier* broadcaster, uint64_t hitFlags, uint64_t context,
                         uint32_t* moveFlags);
    /// The target turns on the broadcaster (its brain, else its move-system target).
    void (*targetBroadcaster)(goSoldier* target, goSoldier* broadcaster);
    /// Puts a record on the broadcaster's queue; false when it holds 8 already.
    bool (*queue)(goSoldier* broadcaster, const BroadcastRecord& record);
};
/// Installs the table (null: every query answers nothing and nobody is found).
void BroadcastReaction_InstallWorld(const BroadcastWorld* world);
const BroadcastWorld& BroadcastReaction_World();

uint64_t BroadcastReaction_ResolveContext(const BroadcastDefinition& definition, goSoldier* broadcaster);
bool BroadcastReaction_NeedsNoFilter(const BroadcastDefinition& definition);
/// One gathering step; true when the list holds a candidate not yet put in a record. Only the
/// first 15 of the list are ever put in one, so a step whose new candidates all lie past them
/// fills a record without entries.
bool BroadcastReaction_Gather(const BroadcastDefinition& definition, BroadcastCandidates* candidates,
                              BroadcastRecord* record, goSoldier* broadcaster);
/// Makes entry j of the record react; false when it is gone, no move started or its move refuses.
bool BroadcastReaction_Deliver(const BroadcastRecord& record, goSoldier* broadcaster, int32_t j);
