/*
 * Carries an AI's fight action from choice to completion and decides whether it answers hits and
 * stimuli with a reaction. goAI_ChooseAction fills a result, goAI_ApplyDecision makes its action
 * pending and reserves a slot in the target's fight system, and goAI_CommitDTreeSlotNow later
 * settles that slot, starts the action's own cooldown and clears it. goAI_UpdateFollowUp plays the
 * follow-up move or commits a finished action. Reactions reuse the decision tree that
 * goAI_ApplyDecision stored. Facts about creatures come through installed hooks, and eight shared
 * slots remember recent stimuli.
 */
#include "gameobjects/creatures/ai/fight/ai_fight_decisions.h"

#include "core/math/ranmar.h"
#include "gameobjects/creatures/ai/fight/ai_half.h"
#include "gameobjects/creatures/go_creature_controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constinit AIAgentHooks g_agentHooks{};
constinit AIRequestHooks g_requests{};

struct Stimulus {
    uint64_t key;
    float timer;
    uint16_t count;
};
// Shared by all AIs, so a stimulus recorded for one counts for the others.
constinit Stimulus g_stimuli[8]{};
constexpr float kStimulusTimer = 20.0f;
constexpr uint32_t kInterruptFlag = 0x40000000u;

template <class T> T AgentRead(const uint8_t* record, int32_t offset) {
    T v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}
// The pending action is the one in progress, from goAI_ApplyDecision until its commit.
const uint8_t* Current(const goAI* ai) {
    return static_cast<const uint8_t*>(ai->pendingAction);
}
// Zeroes the facts before anything else, so callers that drop the result still find null pointers
// and zero flags when no hook is installed. A null ai gives false.
bool AgentFacts(goAI* ai, AIAgentFacts* out) {
    std::memset(out, 0, sizeof *out);
    return ai != nullptr && g_agentHooks.facts != nullptr && g_agentHooks.facts(ai, out);
}
tFightSystem* BookOf(goSoldier* creature) {
    return creature != nullptr && g_agentHooks.fightSystem != nullptr ? g_agentHooks.fightSystem(creature)
                                                                      : nullptr;
}
// Clamping comes before the cast because converting an out-of-range float to an integer is
// undefined. 40000 gives 32767, 2.9 is cut to 2, and NaN or infinity gives 0.
int16_t Weight16(goSoldier* self, const uint8_t* action, int32_t offset) {
    const float v = AIDecision_Scaled(self, action, offset);
    return std::isfinite(v) ? int16_t(int32_t(std::clamp(v, -32768.0f, 32767.0f))) : 0;
}
float HoldFor(goSoldier* self, const uint8_t* action) {
    return AIFightDifficulty_Current().cooldownFactor * AIDecision_Scaled(self, action, kAIActionHoldTime);
}
// Uses one number from the global generator: a range of 1 to 3 with a draw of 0.5 gives 2.
float Uniform(float lo, float hi) {
    return lo + (hi - lo) * Ranmar::Next(Ranmar_Global());
}

} // namespace

void AIAgentHooks_Install(const AIAgentHooks* hooks) {
    g_agentHooks = hooks != nullptr ? *hooks : AIAgentHooks{};
}
const AIAgentHooks& AIAgentHooks_Installed() {
    return g_agentHooks;
}
void AIRequestHooks_Install(const AIRequestHooks* hooks) {
    g_requests = hooks != nullptr ? *hooks : AIRequestHooks{};
}

bool goAI_MayStartAction(goAI* ai) {
    AIAgentFacts f;
    if (!AgentFacts(ai, &f)) return false;
    // A flying creature must have settled its hover first.
    if (f.flying != 0 && f.hoverSettled == 0) return false;
    if (f.mayAct == 0) return false;
    // An unseen target blocks the start only when no locking move runs and the target does not
    // ignore visibility.
    if (f.lockingMove == 0 && f.visible == 0 && f.targetIgnoresVisibility == 0) return false;
    // An interrupt overrides the hold time; otherwise the hold must have run out.
    return f.anyInterrupt != 0 || !(ai->holdTime > 0.0f);
}

bool goAI_TargetIgnoresVisibility(goAI* ai) {
    AIAgentFacts f;
    return AgentFacts(ai, &f) && f.targetIgnoresVisibility != 0;
}

bool goAI_TargetListsNonAggressive(goAI* ai) {
    AIAgentFacts f;
    if (!AgentFacts(ai, &f)) return false;
    // It is the target's fight system that is asked about this creature, not the creature's own.
    const tFightSystem* book = BookOf(f.target);
    return book != nullptr && book->IsNonAggressiveAttacker(f.creature);
}

// True means the choice was made, not that an action was found: slot may still be null. For the
// recovery wait, a factor of 1.5 and a recovery of 2 need 3 seconds since the last action, unless
// the target is within the threshold.
bool goAI_ChooseAction(goAI* ai, DTreeSlotResult* result, const uint8_t* tree, float recovery) {
    AIAgentFacts f;
    // 1.
    if (!AgentFacts(ai, &f) || f.target == nullptr) return false;
    // 2.
    if (f.anyBit31 != 0 || !goAI_MayStartAction(ai) || f.anyWithoutInterrupt != 0) return false;
    // 3. The recovery time is waited out unless the target is closer than the threshold.
    if (AIFightDifficulty_Current().attackIntervalFactor * recovery > ai->timeSinceAction &&
        f.distance >= f.attackDistanceThreshold)
        return false;
    // 4.
    const TypedHandle target = ai->wantedTarget != 0 ? ai->wantedTarget : f.targetHandle;
    // Conditions judge wantedTarget when it is set, while the distance and the free weights still
    // come from the facts and their target.
    const uint8_t* node = AIDecision_WalkTree(tree, f.creature, &target);
    // Written before the remaining checks, so a false return from here on can leave the tree and
    // leaf in the result. The earlier returns leave it untouched.
    result->decision = tree;
    result->slotData = node;
    result->slot = nullptr;
    if (node == nullptr) return false;
    // 5.
    if (f.deadOrDying != 0 || f.available2 == 0) return false;
    // Stays 0 when neither a fight system nor owner facts exist; then only actions with weights of
    // 0 or less fit.
    float freeFight = 0.0f, freeProjectile = 0.0f;
    if (const tFightSystem* book = BookOf(f.target)) {
        freeFight = book->FreeFightWeight();
        freeProjectile = book->FreeProjectileWeight();
    } else {
        // A target without a fight system has nothing reserved, so its full limits count as free.
        // They are scaled by difficulty and cut to whole numbers: a limit of 3 with factor 1.5
        // gives 4.
        const tFightHooks& fh = tFightHooks_Installed();
        tFightOwnerFacts o{};
        if (fh.ownerFacts != nullptr && fh.ownerFacts(f.target, &o)) {
            freeFight = float(
                int16_t(int32_t(float(o.baseFightWeightLimit) * AIFightDifficulty_Current().fightFactor)));
            freeProjectile = float(int16_t(
                int32_t(float(o.baseProjectileWeightLimit) * AIFightDifficulty_Current().projectileFactor)));
        }
    }
    // 6-8. One draw per choice; running out chooses nothing but still succeeds.
    result->slot = AIDecision_ChooseAction(&ai->ownCooldowns, node, f.creature, &target, f.distance,
                                           freeFight, freeProjectile);
    return true;
}

void goAI_ApplyDecision(goAI* ai, const DTreeSlotResult& decision) {
    // The old action is committed first, while it is still pending, so its slot and own cooldown
    // are settled before the new one replaces it.
    if (decision.completeCurrentActionFirst != 0) goAI_CommitDTreeSlotNow(ai);
    // Tree and leaf are kept even when no action follows; goAI_TryReaction needs the stored tree.
    if (decision.decision != nullptr) ai->decisionTree = decision.decision;
    if (decision.slotData != nullptr) ai->decisionNode = decision.slotData;
    const uint8_t* action = static_cast<const uint8_t*>(decision.slot);
    if (action == nullptr) return;
    // Tested again after the commit, which may just have put this same action on its own cooldown.
    if (AIDecision_IsCoolingDown(&ai->ownCooldowns, action)) return;
    // Must be set before goAI_ReserveAttackSlot, which reads the pending action. The global
    // cooldown starts here, the own cooldown only at the commit.
    ai->pendingAction = action;
    AIDecision_StartGlobalCooldown(ai->creature, action);
    AIAgentFacts f;
    (void)AgentFacts(ai, &f);
    (void)goAI_ReserveAttackSlot(ai, BookOf(f.target));
}

bool goAI_ReserveAttackSlot(goAI* ai, tFightSystem* book) {
    const uint8_t* action = Current(ai);
    if (action == nullptr) return false;
    AIAgentFacts f;
    (void)AgentFacts(ai, &f);
    if (book != nullptr) {
        // With the list full no slot is added and only the limits are refreshed; the action still
        // goes ahead.
        if (book->fightSlotCount < kFightListCapacity)
            book->AddFightSlot(f.controllerHandle, Weight16(ai->creature, action, kAIActionFightWeight),
                               Weight16(ai->creature, action, kAIActionProjectileWeight));
        else
            book->RefreshWeightLimits();
        // Remembers whose fight system was used, so the commit settles the slot there even after
        // the target has changed.
        ai->attackSlotOwner = g_agentHooks.objectIdOf != nullptr ? g_agentHooks.objectIdOf(book->owner) : 0;
        // The bit follows the fight system's answer in both directions and is what
        // goAI_IsCurrentActionNonAggressive reads. Without a fight system it keeps its earlier
        // value.
        if (book->IsNonAggressiveAttacker(f.creature))
            ai->spawnBits |= kAISpawnRefusedSlot;
        else
            ai->spawnBits &= uint8_t(~kAISpawnRefusedSlot);
    }
    // max lets a new action lengthen a running hold but never shorten it.
    ai->holdTime = std::max(ai->holdTime, HoldFor(ai->creature, action));
    // Only an action with marker 0 arms its follow-up here.
    if (AgentRead<uint32_t>(action, kAIActionDelayedMarker) == 0) goAI_SetFollowUp(ai, action);
    return true;
}

void goAI_SetFollowUp(goAI* ai, const uint8_t* action) {
    // Stores the action rather than its move; goAI_UpdateFollowUp reads the move when the delay
    // ends. A null action disarms the follow-up and uses no random number.
    ai->followUpAction = action;
    ai->followUpDelay = action != nullptr ? Uniform(AgentRead<float>(action, kAIActionFollowUpDelay),
                                                    AgentRead<float>(action, kAIActionFollowUpDelay + 4))
                                          : 0.0f;
}

bool goAI_IsActionFinished(goAI* ai) {
    const uint8_t* action = Current(ai);
    // An action with a nonzero marker never counts as finished here, so goAI_UpdateFollowUp does
    // not commit it.
    if (action == nullptr || AgentRead<uint32_t>(action, kAIActionDelayedMarker) != 0) return false;
    AIAgentFacts f;
    // Without facts the action counts as finished, so it cannot stay pending for good.
    if (!AgentFacts(ai, &f)) return true;
    // Finished once no move is active, the active move has no key, or an interrupt is set.
    return f.anyActiveMove == 0 || f.activeMoveHasKey == 0 || f.anyInterrupt != 0;
}

void goAI_CommitDTreeSlotNow(goAI* ai) {
    const uint8_t* action = Current(ai);
    if (action == nullptr) return;
    AIAgentFacts f;
    (void)AgentFacts(ai, &f);
    // Looked up by id because the owner may be gone by now; a null owner gives no fight system and
    // the slot step is skipped.
    goSoldier* owner = ai->attackSlotOwner != 0 && g_agentHooks.creatureOfId != nullptr
                           ? g_agentHooks.creatureOfId(ai->attackSlotOwner)
                           : nullptr;
    if (tFightSystem* book = BookOf(owner)) {
        // A finished action frees its slot with no cooldown, one cut short pays the record's
        // half-float time. This must run while the action is still pending, since
        // goAI_IsActionFinished reads it.
        const float t = goAI_IsActionFinished(ai)
                            ? 0.0f
                            : AIHalf_Widen(AgentRead<uint16_t>(action, kAIActionSlotCooldown));
        book->SetFightSlotCoolDown(f.controllerHandle, Weight16(ai->creature, action, kAIActionFightWeight),
                                   Weight16(ai->creature, action, kAIActionProjectileWeight), t);
    }
    ai->holdTime = std::max(ai->holdTime, HoldFor(ai->creature, action));
    AIDecision_StartOwnCooldown(&ai->ownCooldowns, ai->creature, action);
    // Cleared last, as the steps above use the action; a second call then returns at once.
    ai->pendingAction = nullptr;
}

void goAI_CompleteIfIdle(goAI* ai) {
    AIAgentFacts f;
    // Any hold flag keeps the action; without facts the commit goes ahead.
    if (AgentFacts(ai, &f) && f.holdFlags != 0) return;
    // Disarmed first, so the follow-up move cannot play after its action has been committed.
    ai->followUpAction = nullptr;
    ai->followUpDelay = 0.0f;
    goAI_CommitDTreeSlotNow(ai);
}

void goAI_UpdateFollowUp(goAI* ai, float frameTime) {
    // An armed follow-up holds back the commit, which can come no earlier than the next update.
    if (ai->followUpAction != nullptr) {
        ai->followUpDelay -= frameTime;
        // Fires only below 0: a delay of 0.05 with steps of 0.02 goes 0.03, 0.01, −0.01 and plays
        // on the third update.
        if (ai->followUpDelay < 0.0f) {
            const uint8_t* action = static_cast<const uint8_t*>(ai->followUpAction);
            // Cleared before the move is played, so a follow-up armed from inside the hook is not
            // wiped afterwards.
            ai->followUpAction = nullptr;
            ai->followUpDelay = 0.0f;
            const void* move = AgentRead<const void*>(action, kAIActionFollowUpMove);
            if (move != nullptr && g_agentHooks.playMove != nullptr) g_agentHooks.playMove(ai, move);
        }
    } else if (goAI_IsActionFinished(ai)) {
        goAI_CommitDTreeSlotNow(ai);
    }
}

void goAI_OnTargetReplaced(goAI* ai, TypedHandle oldHandle) {
    AIAgentFacts f;
    // The facts must already describe the new target. With no new target the action stays pending.
    if (AgentFacts(ai, &f) && f.targetHandle != oldHandle && f.target != nullptr) goAI_CommitDTreeSlotNow(ai);
}

float AIReaction_Chance(int32_t n, uint8_t low, uint8_t high, float minimumChance) {
    // Testing high first keeps the division sound: past both tests low ≤ n < high, so the divisor
    // is above 0 even for rows where low equals or exceeds high.
    if (n >= high) return 1.0f;
    if (n < low) return 0.0f;
    // Rises from minimumChance at low towards 1 at high. With low 2, high 6, minimum 0.2 and n = 4
    // it gives 0.5 × 0.8 + 0.2 = 0.6.
    return float(n - low) / float(high - low) * (1.0f - minimumChance) + minimumChance;
}

bool goAI_TryReaction(goAI* ai, goSoldier* source, float chance) {
    if (ai == nullptr || source == nullptr || ai->decisionTree == nullptr) return false;
    const tFightHooks& fh = tFightHooks_Installed();
    tFightAttackerFacts sf{};
    // An attacker without facts is passed on as handle 0.
    const TypedHandle attacker =
        fh.attackerFacts != nullptr && fh.attackerFacts(source, &sf) ? sf.identity : 0;
    const uint8_t* node =
        AIDecision_WalkTree(static_cast<const uint8_t*>(ai->decisionTree), ai->creature, &attacker);
    // The stored leaf is replaced even when the walk finds none or no reaction follows.
    ai->decisionNode = node;
    if (node == nullptr) return false;
    // With draws below 1, chance 1 passes every time and chance 0 never does. This draw comes
    // before the one that picks the reaction.
    if (chance <= Ranmar::Next(Ranmar_Global())) return false;
    const uint8_t* reaction = AIDecision_ChooseReaction(node, ai->creature, &attacker);
    const void* move = reaction != nullptr ? AgentRead<const void*>(reaction, kAIReactionMove) : nullptr;
    if (move == nullptr) return false;
    if (g_agentHooks.playMove != nullptr) g_agentHooks.playMove(ai, move);
    return true;
}

bool goAI_ReactToHitRecord(goAI* ai, goSoldier* source, uint64_t hitKey, int32_t hitCount,
                           const AIHitReaction* table, int32_t count) {
    for (int32_t i = 0; table != nullptr && i < count; ++i) {
        if (table[i].hitKey != hitKey) continue;
        const AIHitReaction& r = table[i];
        // Below both bounds the chance would be 0, so it returns before walking the tree or using
        // a random number.
        if (hitCount < r.low && hitCount < r.high) return false;
        return goAI_TryReaction(ai, source, AIReaction_Chance(hitCount, r.low, r.high, r.minimumChance));
    }
    return false;
}

bool goAI_ReactToStimulusKey(goAI* ai, goSoldier* source, uint64_t key, const AIStimulusReaction* table,
                             int32_t count) {
    // The key with all bits set stands for no stimulus and is neither answered nor recorded.
    if (key == ~0ull) return false;
    bool reacted = false;
    for (int32_t i = 0; table != nullptr && i < count; ++i) {
        if (table[i].stimulusKey != key) continue;
        const AIStimulusReaction& r = table[i];
        // Counts earlier stimuli only, as this one is recorded at the end. With low 2 and high 4
        // the first two are just recorded, and the third sees 2 and gets minimumChance.
        const int32_t n = AIStimuli_Count(key);
        if (n >= r.high || n >= r.low)
            reacted = goAI_TryReaction(ai, source, AIReaction_Chance(n, r.low, r.high, r.minimumChance));
        break;
    }
    // Recorded when no reaction came, also for a key without a row in the table; a reaction leaves
    // the count as it was.
    if (!reacted) AIStimuli_Record(key);
    return reacted;
}

bool goAI_ReactToMask(goAI* ai, goSoldier* source, uint64_t mask, const AIMaskReaction* table,
                      int32_t count) {
    if (mask == 0) return false;
    // The first row sharing a bit with the mask decides, even if its chance then fails.
    for (int32_t i = 0; table != nullptr && i < count; ++i)
        if ((table[i].mask & mask) != 0) return goAI_TryReaction(ai, source, table[i].chance);
    return false;
}

int32_t AIStimuli_Count(uint64_t key) {
    // A slot whose timer is not above 0 counts as forgotten, though its key is still there.
    for (const Stimulus& s : g_stimuli)
        if (s.key == key && s.timer > 0.0f) return s.count;
    return 0;
}
void AIStimuli_Record(uint64_t key) {
    Stimulus* slot = nullptr;
    for (Stimulus& s : g_stimuli)
        if (s.key == key) slot = &s;
    if (slot == nullptr) {
        // A new key takes the slot with the least time left, the first among equals. Empty slots
        // have timer 0 and so go before running ones, and the old count is dropped.
        slot = &g_stimuli[0];
        for (Stimulus& s : g_stimuli)
            if (s.timer < slot->timer) slot = &s;
        slot->count = 0;
    }
    slot->key = key;
    slot->timer = kStimulusTimer;
    // Stops at 65535 instead of wrapping to 0, which would make a frequent stimulus look new.
    slot->count = uint16_t(std::min<int32_t>(slot->count + 1, 0xFFFF));
}
void AIStimuli_Clear() {
    for (Stimulus& s : g_stimuli) s = {};
}

bool goAI_CanEngage(goAI* ai, goSoldier* creature) {
    AIAgentFacts f;
    if (!AgentFacts(ai, &f)) return false;
    if (f.notEngageable != 0) return false;
    const int32_t state = g_agentHooks.motionState != nullptr ? g_agentHooks.motionState(creature) : 0;
    // Motion states 7 and 8 rule a creature out unless the settings kind is 3 or flag8 is set.
    return !(f.settingsKind != 3 && (state == 7 || state == 8) && f.flag8 == 0);
}

bool goAI_CanReach(goAI* ai, goSoldier* creature) {
    AIAgentFacts f;
    if (!AgentFacts(ai, &f)) return false;
    if (f.settingsKind == 3) return true;
    const int32_t state = g_agentHooks.motionState != nullptr ? g_agentHooks.motionState(creature) : 0;
    const int32_t own = f.motionState;
    // A creature in state 7 or 8 can be reached only from 7 or 8; one in state 1 or 2 only from 1,
    // 2, 4 or 6. Own state 7 against state 1 is therefore false, while other states are always in
    // reach.
    if ((state == 7 || state == 8) && !(own == 7 || own == 8)) return false;
    if (state == 1 || state == 2) return own == 1 || own == 2 || own == 4 || own == 6;
    return true;
}

bool goAI_IsActionHeld(goAI* ai) {
    AIAgentFacts f;
    return AgentFacts(ai, &f) && f.anyInterrupt != 0;
}

bool goAI_IsCurrentActionNonAggressive(goAI* ai) {
    const uint8_t* action = Current(ai);
    // The refused bit alone is not enough, because it outlives the action it was set for.
    return action != nullptr && AgentRead<uint32_t>(action, kAIActionDelayedMarker) == 0 &&
           (ai->spawnBits & kAISpawnRefusedSlot) != 0;
}

FightIntent goAI_GetFightIntent(const goAI* ai) {
    // The intent lives as raw bytes in the AI's scratch area, so it must fit there; both accessors
    // copy it with memcpy.
    static_assert(sizeof(FightIntent) <= sizeof(goAI::decisionScratch));
    FightIntent intent;
    std::memcpy(&intent, ai->decisionScratch, sizeof intent);
    return intent;
}
void goAI_SetFightIntent(goAI* ai, const FightIntent& intent) {
    std::memcpy(ai->decisionScratch, &intent, sizeof intent);
}

void AISetFightIntentRequest::Execute(RequestContext*) {
    // The id is resolved when the request runs, so one whose AI is gone does nothing.
    goAI* ai = g_requests.aiOfId != nullptr ? g_requests.aiOfId(target) : nullptr;
    if (ai != nullptr) goAI_SetFightIntent(ai, intent);
}

void ModifySoldierRequest::Execute(RequestContext*) {
    goSoldier* s = g_requests.soldierOfId != nullptr ? g_requests.soldierOfId(soldier) : nullptr;
    if (s == nullptr) return;
    if (uint32_t* flags = g_requests.stateFlags != nullptr ? g_requests.stateFlags(s) : nullptr) {
        // Set wins when both flags are given. The other state bits are kept.
        if (setFlag != 0)
            *flags |= kSoldierStateSpawnHeld;
        else if (clearFlag != 0)
            *flags &= ~kSoldierStateSpawnHeld;
    }
    if ((moodsToAdd | moodsToRemove) != 0 && g_requests.setMood != nullptr) {
        // Without a mood hook the change starts from mood 0.
        const uint32_t mood = g_requests.mood != nullptr ? g_requests.mood(s) : 0;
        g_requests.setMood(s, ModifySoldier_Mood(mood, moodsToAdd, moodsToRemove));
    }
}
