// Decision trees of AI data: the walk (condition nodes, difficulty selectors, leaves), the
// actions a creature may start now, the weighted choice among them, reactions, and the two
// action cooldown lists (one global, one per AI). Records are package data read by offsets.
// Game thread (the global list and the RANMAR generator are single globals without locks).
//
//   const uint8_t* leaf = AIDecision_WalkTree(tree, self, &target);
//   const uint8_t* action = AIDecision_ChooseAction(&ai->ownCooldowns, leaf, self, &target, d, fw, pw);
#pragma once

#include "gameobjects/creatures/ai/fight/ai_predicates.h"
#include "gameobjects/creatures/go_creature_controller.h"

#include <cstdint>

constexpr int32_t kAIEligibleCapacity = 32;
enum eAIDecisionNodeKind : uint8_t { kAINodeCondition = 0, kAINodeDifficulty = 1, kAINodeLeaf = 2 };

// Action record offsets (bytes).
constexpr int32_t kAIActionDelayedMarker = 0;
constexpr int32_t kAIActionWeight = 4;
constexpr int32_t kAIActionConditions = 8;
constexpr int32_t kAIActionDataGroup = 24;
constexpr int32_t kAIActionMinDistance = 32;
constexpr int32_t kAIActionMaxDistance = 34;
constexpr int32_t kAIActionFightWeight = 40;
constexpr int32_t kAIActionProjectileWeight = 88;
constexpr int32_t kAIActionPriority = 136;
constexpr int32_t kAIActionHoldTime = 144;
constexpr int32_t kAIActionOwnCooldown = 192;
constexpr int32_t kAIActionGlobalCooldown = 240;
constexpr int32_t kAIActionSlotCooldown = 288; // half float
constexpr int32_t kAIActionFollowUpMove = 296;
constexpr int32_t kAIActionFollowUpDelay = 304; // min, max floats
constexpr int32_t kAIActionName = 312;          // name text (display and the run report)
constexpr int32_t kAIActionSize = 320;
/// The base value inside an attribute-scaled record.
constexpr int32_t kAIScaledBase = 16;
// Reaction entry offsets.
constexpr int32_t kAIReactionWeight = 4;
constexpr int32_t kAIReactionConditions = 8;
constexpr int32_t kAIReactionMove = 24;
constexpr int32_t kAIReactionSize = 32;

struct AIEligibleList {
    struct Entry {
        const uint8_t* action;
        float weight;
    } entries[kAIEligibleCapacity];
    int32_t count;
};

struct AIDecisionHooks {
    /// AttributeScale_Apply of an attribute-scaled record (a tModFloat) for self; null: the
    /// record's base.
    float (*scale)(goSoldier* self, const void* record);
    /// The id of the creature's data group; null: 0 (only unrestricted actions are eligible).
    uint64_t (*dataGroup)(goSoldier* self);
    /// The global frame step of the global list's count-down; 0.
    float (*globalStep)();
};
void AIDecisionHooks_Install(const AIDecisionHooks* hooks);
float AIDecision_Scaled(goSoldier* self, const uint8_t* action, int32_t offset);

/// The leaf the tree gives for self and the target; null without one (depth 64, logged).
const uint8_t* AIDecision_WalkTree(const uint8_t* node, goSoldier* self, const TypedHandle* target);
void AIDecision_CollectEligible(const goAICooldownList* own, AIEligibleList* out, float* totalWeight,
                                const uint8_t* leaf, goSoldier* self, const TypedHandle* target,
                                float distance, float freeFightWeight, float freeProjectileWeight);
const uint8_t* AIDecision_ChooseAction(const goAICooldownList* own, const uint8_t* leaf, goSoldier* self,
                                       const TypedHandle* target, float distance, float freeFightWeight,
                                       float freeProjectileWeight);
/// The choice for a draw u in [0, 1): x = u × total, walking from the lightest while x ≥ w.
const uint8_t* AIDecision_Pick(const AIEligibleList& list, float total, float u);
const uint8_t* AIDecision_ChooseReaction(const uint8_t* leaf, goSoldier* self, const TypedHandle* target);

void AIDecision_AddCooldown(const void* action, float seconds, goAICooldownList* list);
void AIDecision_StartGlobalCooldown(goSoldier* self, const uint8_t* action);
void AIDecision_StartOwnCooldown(goAICooldownList* own, goSoldier* self, const uint8_t* action);
void AIDecision_CountDown(float frameTime, goAICooldownList* list);
void AIDecision_CountDownGlobal();
int32_t AIDecision_FindCooldown(const void* action, const goAICooldownList* list);
bool AIDecision_IsCoolingDown(const goAICooldownList* own, const void* action);
bool AIDecision_GetCooldown(const goAICooldownList* own, const void* action, bool* isGlobal,
                            float* remaining);
goAICooldownList* AIDecision_GlobalCooldowns();

/// The tree's records checked once: predicate indices, leaf counts, depth and work (logged);
/// whether it is sound. Later evaluation stays safe either way.
bool AIDecision_CheckTree(const uint8_t* node);
