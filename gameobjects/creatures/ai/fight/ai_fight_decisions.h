// An AI controller's fighting: choosing decision-tree actions, committing them, holding a fight
// slot in the target's book while an action runs and giving it back, follow-ups, and reactions
// to hits, stimuli and masks. Works on the goAI's decision fields; what it reads of creatures
// and moves comes through AIAgentHooks. Also the two requests that change combat behaviour from
// scripts: the fight intent and the soldier modification. Game thread.
//
//   DTreeSlotResult r{};
//   if (goAI_ChooseAction(ai, &r, tree, recovery)) queue->Push(CommitDTreeSlotRequest{id, r});
#pragma once

#include "gameobjects/creatures/ai/fight/ai_decision.h"
#include "gameobjects/creatures/ai/fight/fight_system.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/requests/request.h"

#include <cstdint>

class goAI;

/// What the decisions read of the AI's creature and its target, at once.
struct AIAgentFacts {
    goSoldier* creature;
    goSoldier* target;            // the move system's target creature (or up its attachment chain)
    TypedHandle targetHandle;     // the move system's target handle
    TypedHandle controllerHandle; // the creature's GetControllerHandle
    float distance;               // between the two creatures
    uint8_t anyActiveMove;
    uint8_t anyBit31;            // an active move with flag 0x80000000
    uint8_t anyWithoutInterrupt; // an active move lacking 0x40000000
    uint8_t anyInterrupt;        // an active move with 0x40000000
    uint8_t activeMoveHasKey;
    uint8_t holdFlags; // 0x40000, 0x40000000 or its data's bit 0
    uint8_t deadOrDying;
    uint8_t available2;
    uint8_t flying;
    uint8_t hoverSettled; // a ring entry with a polygon and |hover − goal| ≤ 5% of the goal
    uint8_t mayAct;       // its own can-act test, not in its blocking state
    uint8_t lockingMove;
    uint8_t visible; // in the main view's frustum
    uint8_t targetIgnoresVisibility;
    uint8_t notEngageable;
    uint8_t flag8;
    int32_t motionState;
    int32_t settingsKind;
    float attackDistanceThreshold;
};
struct AIAgentHooks {
    bool (*facts)(goAI* ai, AIAgentFacts* out);
    /// A move (asset) played as a request of kind 12 with blend -1; nothing.
    void (*playMove)(goAI* ai, const void* move);
    /// The creature's fight book; null.
    tFightSystem* (*fightSystem)(goSoldier* creature);
    /// The book's owner's GameObjectId, and the creature of a GameObjectId; 0, null.
    uint64_t (*objectIdOf)(goSoldier* creature);
    goSoldier* (*creatureOfId)(uint64_t id);
    /// The creature's motion state and the AI's frame time; 0.
    int32_t (*motionState)(goSoldier* creature);
};
void AIAgentHooks_Install(const AIAgentHooks* hooks);
const AIAgentHooks& AIAgentHooks_Installed();

bool goAI_ChooseAction(goAI* ai, DTreeSlotResult* result, const uint8_t* tree, float recovery);
void goAI_ApplyDecision(goAI* ai, const DTreeSlotResult& decision);
bool goAI_ReserveAttackSlot(goAI* ai, tFightSystem* book);
void goAI_CommitDTreeSlotNow(goAI* ai);
bool goAI_IsActionFinished(goAI* ai);
void goAI_CompleteIfIdle(goAI* ai);
void goAI_UpdateFollowUp(goAI* ai, float frameTime);
void goAI_SetFollowUp(goAI* ai, const uint8_t* action);
void goAI_OnTargetReplaced(goAI* ai, TypedHandle oldHandle);
bool goAI_MayStartAction(goAI* ai);
bool goAI_TargetIgnoresVisibility(goAI* ai);
/// "AI:RunDTree"'s recovery: non-aggressive when the target's book lists this AI so.
bool goAI_TargetListsNonAggressive(goAI* ai);

// Reactions.
struct AIHitReaction {
    float minimumChance;
    uint64_t hitKey;
    uint8_t low, high;
};
struct AIStimulusReaction {
    uint64_t stimulusKey;
    float minimumChance;
    uint8_t low, high;
};
struct AIMaskReaction {
    float chance;
    uint64_t mask;
};
/// The chance of a reaction from a count between the low and high counts; 0 below low.
float AIReaction_Chance(int32_t count, uint8_t low, uint8_t high, float minimumChance);
bool goAI_TryReaction(goAI* ai, goSoldier* source, float chance);
bool goAI_ReactToHitRecord(goAI* ai, goSoldier* source, uint64_t hitKey, int32_t hitCount,
                           const AIHitReaction* table, int32_t count);
bool goAI_ReactToStimulusKey(goAI* ai, goSoldier* source, uint64_t stimulusKey,
                             const AIStimulusReaction* table, int32_t count);
bool goAI_ReactToMask(goAI* ai, goSoldier* source, uint64_t mask, const AIMaskReaction* table, int32_t count);
/// The recent stimuli (8 entries, timer 20 on a new one): the count of a key.
int32_t AIStimuli_Count(uint64_t key);
void AIStimuli_Record(uint64_t key);
void AIStimuli_Clear();

bool goAI_CanEngage(goAI* ai, goSoldier* creature);
bool goAI_CanReach(goAI* ai, goSoldier* creature);
bool goAI_IsActionHeld(goAI* ai);
bool goAI_IsCurrentActionNonAggressive(goAI* ai);

// The fight intent, kept at the start of the goAI's decision scratch.
FightIntent goAI_GetFightIntent(const goAI* ai);
void goAI_SetFightIntent(goAI* ai, const FightIntent& intent);

/// AI:SetFightIntent's request: the intent replaces the AI's whole block when the id names a
/// soldier steered by a goAI.
struct AISetFightIntentRequest : RequestWithType<AISetFightIntentRequest> {
    AISetFightIntentRequest(uint64_t id, const FightIntent& i) : target(id), intent(i) {}
    void Execute(RequestContext* context) override;
    uint64_t target;
    FightIntent intent;
};
/// Sets or clears the soldier's state flag 0x40000 (set wins) and adds then removes mood bits.
struct ModifySoldierRequest : RequestWithType<ModifySoldierRequest> {
    ModifySoldierRequest(uint64_t id, uint32_t add, uint32_t remove, bool set, bool clear)
        : soldier(id), moodsToAdd(add), moodsToRemove(remove), setFlag(set ? 1 : 0),
          clearFlag(clear ? 1 : 0) {}
    void Execute(RequestContext* context) override;
    uint64_t soldier;
    uint32_t moodsToAdd;
    uint32_t moodsToRemove;
    uint8_t setFlag;
    uint8_t clearFlag;
};
constexpr uint32_t kSoldierStateSpawnHeld = 0x40000;
/// The mood result of a request's masks: (mood | add) & ~remove.
inline uint32_t ModifySoldier_Mood(uint32_t mood, uint32_t add, uint32_t remove) {
    return (mood | add) & ~remove;
}
/// What the requests need of soldiers: the AI of an object id, the soldier of an id, its state
/// flags and mood (goSoldier_SetMood runs the mood reaction on change).
struct AIRequestHooks {
    goAI* (*aiOfId)(uint64_t id);
    goSoldier* (*soldierOfId)(uint64_t id);
    uint32_t* (*stateFlags)(goSoldier* soldier);
    uint32_t (*mood)(goSoldier* soldier);
    void (*setMood)(goSoldier* soldier, uint32_t mood);
};
void AIRequestHooks_Install(const AIRequestHooks* hooks);
