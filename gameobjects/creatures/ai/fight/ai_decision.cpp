/*
 * Walks decision trees held as package data down to a leaf, then draws an action or a reaction
 * from that leaf by weight. The leaf from AIDecision_WalkTree feeds AIDecision_ChooseAction or
 * AIDecision_ChooseReaction, which filter its records before they draw. Cooling actions are
 * filtered out through two lists kept in descending order of time left, an order that insertion,
 * count-down and lookup all rely on. The hooks, the global cooldown list and the random generator
 * are shared state. AIDecision_CheckTree reads the same records apart from any decision and logs
 * the first fault it meets.
 */
#include "gameobjects/creatures/ai/fight/ai_decision.h"

#include "core/math/ranmar.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/ai/fight/ai_half.h"
#include "gameobjects/creatures/ai/fight/fight_system.h"

#include <cmath>
#include <cstring>
#include <unordered_set>

namespace {

// Empty hooks are a working state: each use tests its pointer and falls back to the record's base
// value, group 0 or step 0.
constinit AIDecisionHooks g_decisionHooks{};
constinit goAICooldownList g_global{};

// Copying the bytes needs neither alignment nor a matching object type at that address, which a
// cast would. The caller keeps offset plus the size of T inside the record.
template <class T> T DecRead(const uint8_t* record, int32_t offset) {
    T v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

// The count sits 8 bytes after the pointer, so the layout expects 64-bit pointers.
AIConditionList DecListAt(const uint8_t* record, int32_t offset) {
    return AIConditionList{DecRead<const AICondition* const*>(record, offset),
                           DecRead<uint32_t>(record, offset + 8)};
}

// The difficulty selector's breadth-first search for one byte: the child, or null.
const uint8_t* FindDifficulty(const uint8_t* entries, uint32_t count, uint8_t n, bool* found) {
    *found = false;
    uint32_t i = 0;
    // The entries are a binary search tree stored as an array, with the children of i at 2i + 1
    // and 2i + 2. With keys 4, 2, 6 a search for 6 reads index 0, then index 2.
    for (int32_t steps = 0; i < count && steps < 64; ++steps) {
        const uint8_t* e = entries + size_t(i) * 16u;
        const uint8_t key = e[8];
        // Key 255 marks an empty place and ends the search, which is why AIDecision_WalkTree asks
        // for 254 at most.
        if (key == 255) return nullptr;
        // found is kept apart from the pointer because a matching key may hold a null child. That
        // ends the walk without a leaf, while a missing key lets the caller try the next lower
        // level.
        if (key == n) {
            *found = true;
            return DecRead<const uint8_t*>(e, 0);
        }
        i = key > n ? 2 * i + 1 : 2 * i + 2;
    }
    return nullptr;
}

// The result bounds loops that fill eligible[] and AIEligibleList, both sized kAIEligibleCapacity,
// so the clamp keeps them from writing past the end.
uint32_t LeafCount(const uint8_t* leaf, int32_t offset) {
    const uint32_t n = DecRead<uint32_t>(leaf, offset);
    if (n > uint32_t(kAIEligibleCapacity)) {
        // Shared by all leaves: after eight messages the clamp goes on without logging.
        static int32_t logged = 0;
        if (logged++ < 8)
            tb::DebugPrintf("AI data: a leaf lists %u entries; the first %d are used\n", n,
                            kAIEligibleCapacity);
        return kAIEligibleCapacity;
    }
    return n;
}

} // namespace

void AIDecisionHooks_Install(const AIDecisionHooks* hooks) {
    g_decisionHooks = hooks != nullptr ? *hooks : AIDecisionHooks{};
}

float AIDecision_Scaled(goSoldier* self, const uint8_t* action, int32_t offset) {
    if (action == nullptr) return 0.0f;
    // The hook gets the start of the scaled record, while the fallback reads its base 16 bytes
    // further in: the fight weight at offset 40 has its base at 56.
    if (g_decisionHooks.scale != nullptr) return g_decisionHooks.scale(self, action + offset);
    return DecRead<float>(action, offset + kAIScaledBase);
}

goAICooldownList* AIDecision_GlobalCooldowns() {
    return &g_global;
}

const uint8_t* AIDecision_WalkTree(const uint8_t* node, goSoldier* self, const TypedHandle* target) {
    // The depth limit also ends a walk through a cyclic tree, where node would never become null.
    for (int32_t depth = 0; node != nullptr; ++depth) {
        if (depth >= kAIPredMaxDepth) {
            tb::DebugPrintf("AI data: a decision tree deeper than %d nodes; no leaf\n", kAIPredMaxDepth);
            return nullptr;
        }
        switch (node[0]) {
        case kAINodeDifficulty: {
            const uint8_t* entries = DecRead<const uint8_t*>(node, 8);
            const uint32_t count = std::min(DecRead<uint32_t>(node, 16), kAIPredListCap);
            if (entries == nullptr) return nullptr;
            const int32_t level = AIFightDifficulty_Current().level;
            const uint8_t* next = nullptr;
            bool found = false;
            // Takes the entry with the highest key not above the level. With keys 0, 2 and 5 and
            // level 3, the search misses 3 and takes 2. A negative level never enters the loop and
            // gives no leaf.
            for (int32_t n = std::min(level, 254); n >= 0 && !found; --n)
                next = FindDifficulty(entries, count, uint8_t(n), &found);
            if (!found) return nullptr;
            node = next;
            break;
        }
        case kAINodeLeaf:
            return node;
        case kAINodeCondition:
            // Offset 16 holds the child for a true condition, 24 the child for a false one.
            node = DecRead<const uint8_t*>(
                node, bhvrExpr_EvalCondition(DecRead<const AICondition*>(node, 8), self, target) ? 16 : 24);
            break;
        default:
            return nullptr;
        }
    }
    return nullptr;
}

void AIDecision_CollectEligible(const goAICooldownList* own, AIEligibleList* out, float* totalWeight,
                                const uint8_t* leaf, goSoldier* self, const TypedHandle* target,
                                float distance, float freeFightWeight, float freeProjectileWeight) {
    // Reset before the early returns, so a caller that ignores a missing leaf still sees an empty
    // list and total 0.
    out->count = 0;
    *totalWeight = 0.0f;
    if (leaf == nullptr || leaf[0] != kAINodeLeaf) return;
    const uint8_t* const* actions = DecRead<const uint8_t* const*>(leaf, 8);
    const uint32_t count = LeafCount(leaf, 16);
    if (actions == nullptr) return;
    const uint64_t group = g_decisionHooks.dataGroup != nullptr ? g_decisionHooks.dataGroup(self) : 0;
    bool eligible[kAIEligibleCapacity] = {};
    // The lowest int8_t value, so any eligible priority can raise or equal it. The best is known
    // only after all actions are tested, hence the second pass.
    int32_t best = -128;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* a = actions[i];
        if (a == nullptr) continue;
        // Restriction 0 admits any group; any other value must equal the creature's group id.
        const uint64_t restriction = DecRead<uint64_t>(a, kAIActionDataGroup);
        if (restriction != 0 && restriction != group) continue;
        // The minimum is inclusive and the maximum exclusive: for a range of 2 to 5, distance 2
        // passes and 5 does not. The negated comparison also turns away a NaN distance.
        if (!(distance < AIHalf_Widen(DecRead<uint16_t>(a, kAIActionMaxDistance))) ||
            distance < AIHalf_Widen(DecRead<uint16_t>(a, kAIActionMinDistance)))
            continue;
        // An action whose weight equals what is free still fits; both budgets must cover it.
        if (freeFightWeight < AIDecision_Scaled(self, a, kAIActionFightWeight) ||
            freeProjectileWeight < AIDecision_Scaled(self, a, kAIActionProjectileWeight))
            continue;
        if (AIDecision_IsCoolingDown(own, a)) continue;
        const AIConditionList list = DecListAt(a, kAIActionConditions);
        if (!AIPred_EvalConditionList(&list, self, target)) continue;
        eligible[i] = true;
        best = std::max<int32_t>(best, DecRead<int8_t>(a, kAIActionPriority));
    }
    // Priority is absolute: an eligible action below the best is dropped whatever its weight, and
    // adds nothing to the total.
    for (uint32_t i = 0; i < count; ++i) {
        if (!eligible[i] || DecRead<int8_t>(actions[i], kAIActionPriority) != best) continue;
        const float w = DecRead<float>(actions[i], kAIActionWeight);
        *totalWeight += w;
        // Inserts in descending weight, equal weights in leaf order. Weights 1, 3, 2 end as 3, 2,
        // 1 with total 6, the order AIDecision_Pick expects.
        int32_t at = 0;
        while (at < out->count && !(out->entries[at].weight < w)) ++at;
        for (int32_t k = out->count; k > at; --k) out->entries[k] = out->entries[k - 1];
        out->entries[at] = {actions[i], w};
        ++out->count;
    }
}

const uint8_t* AIDecision_ChooseAction(const goAICooldownList* own, const uint8_t* leaf, goSoldier* self,
                                       const TypedHandle* target, float distance, float freeFightWeight,
                                       float freeProjectileWeight) {
    AIEligibleList list;
    float total = 0.0f;
    AIDecision_CollectEligible(own, &list, &total, leaf, self, target, distance, freeFightWeight,
                               freeProjectileWeight);
    // The draw is taken even when the list is empty, so each call advances the global generator by
    // one.
    return AIDecision_Pick(list, total, Ranmar::Next(Ranmar_Global()));
}

const uint8_t* AIDecision_Pick(const AIEligibleList& list, float total, float u) {
    // With weights 3, 2, 1 and u = 0.5, x is 3: the lightest leaves 2, the next leaves 0, and the
    // first entry is taken.
    float x = u * total;
    for (int32_t i = list.count - 1; i >= 0; --i) {
        if (x < list.entries[i].weight) return list.entries[i].action;
        x -= list.entries[i].weight;
    }
    // Reached with an empty list or when the weights are all 0, since x < 0 never holds for x = 0.
    return nullptr;
}

const uint8_t* AIDecision_ChooseReaction(const uint8_t* leaf, goSoldier* self, const TypedHandle* target) {
    if (leaf == nullptr || leaf[0] != kAINodeLeaf) return nullptr;
    const uint8_t* const* reactions = DecRead<const uint8_t* const*>(leaf, 24);
    const uint32_t count = LeafCount(leaf, 32);
    if (reactions == nullptr) return nullptr;
    AIEligibleList list;
    list.count = 0;
    float total = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = reactions[i];
        if (r == nullptr) continue;
        // Reactions are filtered by their conditions alone; priority, distance, free weights and
        // cooldowns play no part.
        const AIConditionList conditions = DecListAt(r, kAIReactionConditions);
        if (!AIPred_EvalConditionList(&conditions, self, target)) continue;
        const float w = DecRead<float>(r, kAIReactionWeight);
        list.entries[list.count++] = {r, w};
        total += w;
    }
    // Walks in leaf order, unlike AIDecision_Pick. With weights 1 and 3 and a draw of 0.25, x is 1
    // and the first reaction is taken.
    float x = Ranmar::Next(Ranmar_Global()) * total;
    for (int32_t i = 0; i < list.count; ++i) {
        if (x <= list.entries[i].weight) return list.entries[i].action;
        x -= list.entries[i].weight;
    }
    return nullptr;
}

void AIDecision_AddCooldown(const void* action, float seconds, goAICooldownList* list) {
    const float t = seconds * AIFightDifficulty_Current().cooldownFactor;
    // The negated test drops zero, negative and NaN times alike, so a difficulty factor of 0 turns
    // cooldowns off.
    if (!(t > 0.0f) || list == nullptr) return;
    if (list->count < 0 || list->count > kAICooldownCapacity) list->count = 0;
    // A full list gives up its last entry, the one closest to running out, to make room.
    if (list->count == kAICooldownCapacity) --list->count;
    // The first entry whose time is less than t; equal times stay before it.
    int32_t lo = 0, hi = list->count;
    // Binary search over descending times: adding 3 to 5, 3, 1 tests index 1, then 2, and gives 5,
    // 3, 3, 1.
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (list->entries[mid].remaining < t)
            hi = mid;
        else
            lo = mid + 1;
    }
    for (int32_t k = list->count; k > lo; --k) list->entries[k] = list->entries[k - 1];
    list->entries[lo] = {action, t};
    ++list->count;
}

void AIDecision_StartGlobalCooldown(goSoldier* self, const uint8_t* action) {
    if (action != nullptr)
        AIDecision_AddCooldown(action, AIDecision_Scaled(self, action, kAIActionGlobalCooldown), &g_global);
}

void AIDecision_StartOwnCooldown(goAICooldownList* own, goSoldier* self, const uint8_t* action) {
    if (action != nullptr)
        AIDecision_AddCooldown(action, AIDecision_Scaled(self, action, kAIActionOwnCooldown), own);
}

void AIDecision_CountDown(float frameTime, goAICooldownList* list) {
    // Taking the same step from all entries keeps their order, so expired ones gather at the end
    // and can be cut there. An entry at exactly 0 stays until a later step takes it below. The
    // list must not be null.
    for (int32_t i = 0; i < list->count; ++i) list->entries[i].remaining -= frameTime;
    while (list->count > 0 && list->entries[list->count - 1].remaining < 0.0f) --list->count;
}

void AIDecision_CountDownGlobal() {
    // Without the hook the step is 0 and global cooldowns do not run down.
    AIDecision_CountDown(g_decisionHooks.globalStep != nullptr ? g_decisionHooks.globalStep() : 0.0f,
                         &g_global);
}

int32_t AIDecision_FindCooldown(const void* action, const goAICooldownList* list) {
    if (list == nullptr) return -1;
    // Searches from the end, so an action listed twice is found with its shorter time. The result
    // counts from the end too: in a list of three, the last entry gives 0 and the first gives 2.
    for (int32_t i = list->count - 1; i >= 0; --i)
        if (list->entries[i].action == action) return list->count - 1 - i;
    return -1;
}

bool AIDecision_IsCoolingDown(const goAICooldownList* own, const void* action) {
    return AIDecision_FindCooldown(action, &g_global) >= 0 || AIDecision_FindCooldown(action, own) >= 0;
}

bool AIDecision_GetCooldown(const goAICooldownList* own, const void* action, bool* isGlobal,
                            float* remaining) {
    // The global list wins when both hold the action. On false neither output is written.
    for (const goAICooldownList* list : {static_cast<const goAICooldownList*>(&g_global), own}) {
        const int32_t at = AIDecision_FindCooldown(action, list);
        if (at < 0) continue;
        *isGlobal = list == &g_global;
        *remaining = list->entries[list->count - 1 - at].remaining;
        return true;
    }
    return false;
}

namespace {
struct TreeCheck {
    // Holds nodes and conditions together, so each is descended into once and a cycle cannot
    // recurse forever.
    std::unordered_set<const void*> seen;
    int32_t work = kAIPredWorkBudget;
    bool sound = true;

    void Fail(const char* what) {
        // Logs only the first fault; the check goes on after it.
        if (sound) tb::DebugPrintf("AI data: decision tree %s\n", what);
        sound = false;
    }
    void Condition(const AICondition* c, int32_t depth) {
        // A condition met again is skipped without complaint, so conditions may be shared; a node
        // met again is a fault.
        if (c == nullptr || !seen.insert(c).second) return;
        if (--work < 0 || depth > kAIPredMaxDepth) return Fail("too deep or too large");
        if (c->predicate >= kAIPredicateCount) return Fail("names a predicate outside the table");
        const uint8_t* p = reinterpret_cast<const uint8_t*>(c);
        // Nested conditions are followed by kind: 85 holds one, 86 and 87 a list, and 84 an array
        // of items that each carry one.
        if (c->predicate == 85) Condition(DecRead<const AICondition*>(p, 8), depth + 1);
        if (c->predicate == 86 || c->predicate == 87) List(DecListAt(p, 8), depth + 1);
        if (c->predicate == 84) {
            const AIConnectedItem* items = DecRead<const AIConnectedItem*>(p, 8);
            const uint32_t n = DecRead<uint32_t>(p, 16);
            for (uint32_t i = 0; items != nullptr && i < n && work > 0; ++i)
                Condition(items[i].condition, depth + 1);
        }
    }
    void List(const AIConditionList& list, int32_t depth) {
        for (uint32_t i = 0; list.items != nullptr && i < list.count && work > 0; ++i)
            Condition(list.items[i], depth);
    }
    void Node(const uint8_t* node, int32_t depth) {
        if (node == nullptr) return;
        if (!seen.insert(node).second) return Fail("has a cycle or a shared node");
        if (--work < 0 || depth > kAIPredMaxDepth) return Fail("too deep or too large");
        switch (node[0]) {
        case kAINodeCondition:
            Condition(DecRead<const AICondition*>(node, 8), depth + 1);
            Node(DecRead<const uint8_t*>(node, 16), depth + 1);
            Node(DecRead<const uint8_t*>(node, 24), depth + 1);
            break;
        case kAINodeDifficulty: {
            const uint8_t* entries = DecRead<const uint8_t*>(node, 8);
            const uint32_t n = std::min(DecRead<uint32_t>(node, 16), kAIPredListCap);
            // Places with key 255 are skipped, as their child pointer is never followed by the
            // walk.
            for (uint32_t i = 0; entries != nullptr && i < n && work > 0; ++i)
                if (entries[i * 16u + 8] != 255)
                    Node(DecRead<const uint8_t*>(entries + i * 16u, 0), depth + 1);
            break;
        }
        case kAINodeLeaf:
            if (DecRead<uint32_t>(node, 16) > uint32_t(kAIEligibleCapacity) ||
                DecRead<uint32_t>(node, 32) > uint32_t(kAIEligibleCapacity))
                Fail("leaf lists more than 32 entries");
            // Pass 8 covers the leaf's actions and pass 24 its reactions, each count 8 bytes after
            // its pointer. One conditions offset serves both, because kAIActionConditions and
            // kAIReactionConditions are equal.
            for (int32_t list : {8, 24}) {
                const uint8_t* const* records = DecRead<const uint8_t* const*>(node, list);
                const uint32_t n = std::min(DecRead<uint32_t>(node, list + 8), uint32_t(kAIEligibleCapacity));
                for (uint32_t i = 0; records != nullptr && i < n && work > 0; ++i)
                    if (records[i] != nullptr) List(DecListAt(records[i], kAIActionConditions), depth + 1);
            }
            break;
        default:
            Fail("has a node of an unknown kind");
        }
    }
};
} // namespace

bool AIDecision_CheckTree(const uint8_t* node) {
    // A new checker for each call, so a subtree shared by two separate trees is not reported.
    TreeCheck check;
    check.Node(node, 0);
    return check.sound;
}
