// Built on its own: the picker's enumerator names meet others of the app's headers.
#include "app/services/creatures/target_query_services.h"

#include "app/seams.h"
#include "core/math/vec4.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/ai/encounter/target_picker.h"
#include "lua/api/ai/lua_ai.h"

namespace {

void Store3(Vec4 v, float out[3]) {
    out[0] = Vec4_GetX(v);
    out[1] = Vec4_GetY(v);
    out[2] = Vec4_GetZ(v);
}

TargetCreature Candidate(goSoldier* soldier) {
    TargetCreature out;
    out.handle = soldier->handle;
    Vec4 at = Vec4_Zero();
    soldier->GetWorldPosition(&at);
    Store3(at, out.position);
    Store3(at, out.objectPosition);
    out.health = soldier->GetHealth();
    out.maxHealth = soldier->GetMaxHealth();
    return out;
}

// AI:FindTarget: the picker over the player and every AI, from the asking AI's place and facing.
TypedHandle FindTarget(goAI* ai, const void*) {
    goSoldier* self = ai != nullptr ? ai->creature : nullptr;
    if (self == nullptr) return 0;
    Seam(eSeam::kEncounterServices_TargetQueries);
    static const tFindTargetParameters kDefaults{};
    goPlayer* player = goPlayer_Current();
    TargetCreature hero{};
    const bool hasHero = player != nullptr && player->creature != nullptr;
    if (hasHero) hero = Candidate(player->creature);
    constexpr int32_t kMostAIs = 64;
    goAI* all[kMostAIs];
    const int32_t count = goAI::CollectAll(all, kMostAIs);
    TargetCreature ais[kMostAIs];
    int32_t aiCount = 0;
    for (int32_t i = 0; i < count; ++i)
        if (all[i]->creature != nullptr) ais[aiCount++] = Candidate(all[i]->creature);
    TargetSearcher searcher;
    searcher.handle = self->handle;
    Vec4 at = Vec4_Zero(), facing = Vec4_Zero();
    self->GetWorldPosition(&at);
    self->GetFacing(&facing);
    Store3(at, searcher.position);
    Store3(facing, searcher.facing);
    searcher.hasBrain = true;
    TargetPickerWorld world{};
    world.player = hasHero ? &hero : nullptr;
    world.ais = ais;
    world.aiCount = aiCount;
    const TargetRange range{kDefaults.VisualRadius, kDefaults.VisualDegree * 0.017453292f};
    uint64_t best = 0, result = 0;
    TargetPicker_FindTarget(&best, world, searcher, range, kDefaults.TargetPickerCount,
                            kDefaults.TargetPicker, 1, &result);
    return best;
}

} // namespace

void TargetQueryServices_Install(bool on) {
    LuaAIServices ai = LuaAIServices_Get();
    ai.findTarget = on ? &FindTarget : nullptr;
    LuaAIServices_Set(&ai);
}
