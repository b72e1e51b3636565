/*
 * Links the AI switches that scripts write to the combat code that reads them. Lua calls arrive in
 * AIState_SetSwitch, which stores the values on the goAI, and the combat query and the list
 * entries read them back. Listing takes two steps: AIState_ListCount fills a shared table, then
 * AIState_ListAt describes one entry of it, so the count has to come first.
 */
#include "app/services/creatures/ai_state_services.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/combat_status.h"
#include "lua/api/ai/lua_ai.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr uint64_t kInCombat = StringHash64NoCase("INCOMBAT");
// The creature's state flag that keeps it out of the combat counts (the fight book's too).
constexpr uint32_t kStateExcluded = 1u << 21;

// Holds plain pointers without ownership; take a new count before each walk, since an entry does
// not follow a controller that goes away.
goAI* g_list[kTypedHandleTableSize];
int32_t g_listCount = 0;

goAI* AIOf(goSoldier* creature) {
    goCreatureController* c = creature != nullptr ? creature->GetController() : nullptr;
    return c != nullptr ? c->AsAI() : nullptr;
}

} // namespace

void AIState_SetSwitch(goAI* ai, int32_t field, uint64_t value) {
    if (ai == nullptr) return;
    switch (field) {
    case kLuaAIContextBehaviourName:
        ai->contextBehaviourName = value;
        break;
    case kLuaAIAggroState:
        ai->aggroState = value;
        break;
    case kLuaAIHighPriorityUpdate:
        // The scheduler takes an urgent AI whatever its last think and clears the flag.
        ai->urgent = value != 0 ? 1 : 0;
        break;
    default:
        break;
    }
}

bool AIState_InCombat(goSoldier* creature) {
    const goAI* ai = AIOf(creature);
    return ai != nullptr && ai->aggroState == kInCombat;
}

int32_t AIState_CombatWeight(goSoldier* creature) {
    if (creature == nullptr) return 0;
    const CreatureAIOverrides::Small& pinned = creature->aiOverrides.proximityWeight;
    // The separate set flag lets an override of 0 win over the tuning data.
    if (pinned.set != 0) return pinned.value;
    const dc::tSoldier* s = creature->SoldierRecord();
    if (s == nullptr) return 0;
    const float scaled = AttributeScale_Apply(creature, &s->ProximityWeight, nullptr);
    // A NaN or huge data value is no weight to sum.
    if (!std::isfinite(scaled)) return 0;
    // Clamping before rounding keeps the result in 16-bit range: 40000 gives 32767, and 2.5 rounds
    // to 3. Clamping would not catch a NaN, hence the test above.
    return int32_t(std::lround(std::clamp(scaled, -32768.0f, 32767.0f)));
}

int32_t AIState_ListCount() {
    g_listCount = goAI::CollectAll(g_list, kTypedHandleTableSize);
    return g_listCount;
}

bool AIState_ListAt(int32_t index, CombatAI* out) {
    // Before the first count g_listCount is 0, so every index fails; on false, out is not written.
    if (index < 0 || index >= g_listCount || out == nullptr) return false;
    goAI* ai = g_list[index];
    goSoldier* creature = ai != nullptr ? ai->creature : nullptr;
    if (creature == nullptr) return false;
    *out = CombatAI{};
    out->creature = creature;
    out->stateHash = ai->aggroState;
    out->excluded = (creature->stateWord & kStateExcluded) != 0;
    // Tells only that a target handle is set, not that it still resolves to an object.
    out->hasTarget = creature->moveSystem != nullptr && creature->moveSystem->target.handle != 0;
    out->combatWeight = AIState_CombatWeight(creature);
    out->deadOrDying = creature->IsDeadOrDying();
    out->aiFlags = ai->aiFlags;
    return true;
}

void AIStateServices_Install() {
    // Starts from the services in place, so only the two entries below change.
    LuaAIServices s = LuaAIServices_Get();
    s.setSwitch = &AIState_SetSwitch;
    s.contextBehaviourName = [](goAI* ai) { return ai != nullptr ? ai->contextBehaviourName : uint64_t{0}; };
    LuaAIServices_Set(&s);
}
