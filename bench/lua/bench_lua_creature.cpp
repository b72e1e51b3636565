// Creature:FindEnemies from the player over 64 AI creatures (all hostile, all within the radius,
// so the 40-entry descending list drops 24): the hostility test, the world positions, the
// distances, the binary-search insertion and the result table of boxes, called from Lua. The
// floor is a C function called the same way that does the same hostility test, position reads
// and distances into a reserved vector, std::partial_sort to 40 and the same result table.
#include "core/memory/frame_allocator.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int32_t kPool = 23;
constexpr int kAIs = 64;
// Creatures stand within 60 units of the player on x and on z, so at most about 84.9 away. The
// radius therefore rejects none of them and the cost of a call does not depend on the random
// layout.
constexpr float kRadius = 200.0f;

// The soldier is built inside body, and object and brain are owned here, so the raw pointers that
// Make hands out stay good only while this struct stays alive and in place.
struct Creature {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
    alignas(goSoldier) unsigned char body[sizeof(goSoldier)];
    goSoldier* soldier = nullptr;
    std::unique_ptr<goCreatureController> brain;
};

struct World {
    // Held by pointer so that growing the vector never moves a Creature, whose soldier lives
    // inside it.
    std::vector<std::unique_ptr<Creature>> creatures; // the player first
    // Non-owning, like player below: both point at things that creatures keeps alive.
    std::vector<goSoldier*> ais;
    goPlayer* player = nullptr;
    lua_State* L = nullptr;
};

World* g_world = nullptr; // set before the first call of either variant

// Each step uses the one before: the record is filled before the object is built on it, the object
// before the soldier, and registration in the pool comes last. A refused registration aborts, so a
// partly built world is never timed.
goSoldier* Make(World& world, int i, bool player, float x, float z) {
    world.creatures.push_back(std::make_unique<Creature>());
    Creature& c = *world.creatures.back();
    c.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    std::snprintf(c.record.name, sizeof c.record.name, "CRT_Bench%d", i);
    c.object.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&c.record), nullptr, nullptr));
    // Placement new into the aligned storage of the struct; nothing here calls the destructor, and
    // the world is kept until the process ends.
    c.soldier = new (c.body) goSoldier(c.object.get(), nullptr);
    if (player)
        c.brain = std::make_unique<goPlayer>();
    else
        c.brain = std::make_unique<goAI>();
    // The link is made in both directions, here and two lines below. TheWorld gets the player back
    // from the soldier through GetController.
    c.brain->creature = c.soldier;
    // These numbers pair with factionIsHostile in TheWorld, which accepts only team 1 looking at
    // team 2. Changing one side alone would empty the result and fail the setup asserts.
    c.brain->teamOverride = player ? 1 : 2;
    c.soldier->brain = c.brain.get();
    c.soldier->localTransform.r[3] = Vec4_Set(x, 0.0f, z, 1.0f);
    if (!GameObjectPool_Register(c.object.get(), kPool, nullptr)) std::abort();
    return c.soldier;
}

// The floor: the same selection with a vector and std::partial_sort.
int FindEnemiesFloor(lua_State* L) {
    // The player and 64 AIs make at most 65 entries, so the reserved 128 is never outgrown, and
    // clear keeps the capacity. No call pays for a vector allocation after the first.
    static std::vector<std::pair<float, goSoldier*>> found = [] {
        std::vector<std::pair<float, goSoldier*>> v;
        v.reserve(128);
        return v;
    }();
    found.clear();
    goSoldier* self = LuaToSoldier(L, 1);
    if (self == nullptr) return 0;
    Vec4 c;
    self->GetWorldPosition(&c);
    const float radius = static_cast<float>(luaL_checknumber(L, 2));
    auto consider = [&](goSoldier* other) {
        if (other == nullptr || !LuaCreature_IsHostileTo(self, other)) return;
        Vec4 p;
        other->GetWorldPosition(&p);
        const float x = Vec4_GetX(p) - Vec4_GetX(c), y = Vec4_GetY(p) - Vec4_GetY(c),
                    z = Vec4_GetZ(p) - Vec4_GetZ(c);
        const float square = x * x + y * y + z * z;
        // Squares below the smallest normal float count as distance zero without a square root. An
        // offset of 3 on x and 4 on z gives 25, hence 5.
        const float d = square < 1.17549435e-38f ? 0.0f : std::sqrt(square);
        if (d <= radius) found.emplace_back(d, other);
    };
    // The player is offered as a candidate too, even when it is the one asking; the hostility test
    // is what leaves it out.
    consider(g_world->player->creature);
    for (goSoldier* ai : g_world->ais) consider(ai);
    // With 64 found, 40 are kept. With fewer than 40, keep is the whole count and partial_sort
    // becomes a full sort.
    const size_t keep = std::min<size_t>(found.size(), 40);
    std::partial_sort(found.begin(), found.begin() + ptrdiff_t(keep), found.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    lua_createtable(L, int(keep), 0);
    for (size_t i = 0; i < keep; ++i) {
        // The sort leaves the nearest first, so reading backwards gives descending distance: for
        // keep = 40, Lua index 1 takes found[39] and index 40 takes found[0].
        LuaPushCreature(L, found[keep - 1 - i].second); // the farthest first
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

// Builds everything once, on the first call, and Run calls it before its timed loop, so setup is
// never measured. Classes and services are in place before the Lua state pushes its first
// creature.
World& TheWorld() {
    static World* world = [] {
        testsupport::StartSmallMemory();
        if (!FrameRegion_Init(8u << 20)) std::abort();
        LuaCodeSideClasses_Register();
        LuaVectorClassInit();
        LuaGameObjectClassInit();
        LuaCreatureClassInit();
        LuaCreature_InstallGameObjectServices();
        if (!GameObjectPool_CreateWithId(kPool)) std::abort();
        auto* made = new World;
        // A fixed seed gives the same positions on every run of a build, so timings can be
        // compared.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(-60.0f, 60.0f);
        made->player =
            static_cast<goPlayer*>(Make(*made, 0, true, 0.0f, 0.0f)->GetController()); // the examiner
        for (int i = 1; i <= kAIs; ++i)
            made->ais.push_back(Make(*made, i, false, place(random), place(random)));
        g_world = made;
        goCreatureSeamHooks hooks{};
        // The lambdas here capture nothing and reach the world through g_world, which is why it is
        // assigned just above.
        hooks.currentPlayer = [] { return g_world->player; };
        goCreatureSeams_Install(&hooks);
        LuaCreatureServices services{};
        // Writes no more than capacity pointers and returns the number written, not the number
        // that exist.
        services.aiCreatures = [](goSoldier** out, int32_t capacity) {
            int32_t n = 0;
            for (goSoldier* ai : g_world->ais)
                if (n < capacity) out[n++] = ai;
            return n;
        };
        services.factionIsHostile = [](uint8_t team, uint8_t other) { return team == 1 && other == 2; };
        LuaCreatureServices_Set(&services);

        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        LuaPushCreature(L, made->player->creature);
        lua_setglobal(L, "hero");
        lua_pushcfunction(L, &FindEnemiesFloor);
        lua_setglobal(L, "FindEnemiesFloor");
        // Every box memoized once, as a level that has seen its creatures would have them.
        if (luaL_dostring(
                L, "assert(#hero:FindEnemies(200) == 40) assert(#FindEnemiesFloor(hero, 200) == 40)") !=
            LUA_OK) {
            std::fprintf(stderr, "bench_lua_creature: %s\n", lua_tostring(L, -1));
            std::abort();
        }
        made->L = L;
        return made;
    }();
    return *world;
}

// Keeps the player at stack index 1 and the function at index 2 for the whole run. Looking the
// function up once leaves the method lookup out of the timing for both variants.
void Run(benchmark::State& state, bool ours) {
    lua_State* L = TheWorld().L;
    lua_settop(L, 0);
    lua_getglobal(L, "hero");
    if (ours) {
        lua_getfield(L, 1, "FindEnemies");
    } else {
        lua_getglobal(L, "FindEnemiesFloor");
    }
    int n = 0;
    for (auto _ : state) {
        // The call consumes the three pushed values and leaves one table, which is popped below,
        // so each iteration starts again with two stack slots.
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 1);
        lua_pushnumber(L, kRadius);
        lua_call(L, 2, 1);
        benchmark::DoNotOptimize(lua_rawlen(L, -1));
        lua_pop(L, 1);
        // Garbage is part of the cost; collect in steps as a running VM would.
        if (++n % 64 == 0) lua_gc(L, LUA_GCSTEP, 0);
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Counts candidates examined, the 64 AIs plus the player, not the 40 returned.
    state.SetItemsProcessed(int64_t(state.iterations()) * (kAIs + 1));
}

void FindEnemies_Ours(benchmark::State& state) {
    Run(state, true);
}

void FindEnemies_Floor(benchmark::State& state) {
    Run(state, false);
}

} // namespace

BENCHMARK(FindEnemies_Ours)->Name("CreatureFindEnemies64/ours:distance-list");
BENCHMARK(FindEnemies_Floor)->Name("CreatureFindEnemies64/floor:vector-partial_sort");
