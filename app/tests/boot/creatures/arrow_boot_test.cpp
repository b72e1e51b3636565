// An arrow in the running game (the shared run "level", app/tests/sample_run.h): with the level's
// sentinel as shooter, its prop script's Combat.EmitArrow of the level's arrow record "ARW_Bolt"
// (one projectile movement with gravity, stuck time 5) toward the physics floor makes an
// "odbArrow" script object and the arrow's visual object; the arrow flies down, sticks in the floor, the
// sentinel's prop script hears "OnArrowHitWorld", and once its stuck time has run the arrow is gone. Stuck,
// its visual object hangs on the floor's object, and removing the arrows of another object spares it.
#include "app/boot/boot_packages.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/arrows/arrow.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace arrow_boot {
namespace {

constexpr int kTurn = 66;
constexpr uint32_t kFramesOfTheTurn = 600;
constexpr float kStart[3] = {-7.0f, 2.0f, 3.0f};
constexpr float kTarget[3] = {-6.0f, 0.0f, 4.0f}; // on the physics floor (top y 0)

struct ArrowRun {
    bool done;
    bool found;  // the record and the sentinel
    bool made;   // a live arrow after the request
    bool object; // with a visual object
    char scriptName[16];
    int32_t flightFrames; // frames between the request and the stick
    bool stuck;
    float stuckX, stuckY, stuckZ;
    char hungOn[32];     // the name of the object the stuck visual object hangs on
    bool foundOnIt;      // the arrows' world answers that object for it
    bool sparedByOthers; // a removal of the sentinel's arrows left it
    float lowestY;       // lowest display height while flying
    float opacityLater;  // 2.5 s after the stick
    float stuckAge;      // seconds stuck at its last update
    bool gone;
    int32_t hooks;
    char seen[64];
    char fireError[96]; // what the script's call raised
};
ArrowRun g_run{};
uint32_t g_frame = 0;
int32_t g_stuckAt = -1;
goGameObject* g_prop = nullptr;

// Pushes the prop script's value of that name (nil when there is none); its state, or null.
lua_State* PushPropScriptValue(const char* name, LuaLevelClient** levelOut = nullptr) {
    LuaSubObjectClient* sub = g_prop != nullptr ? LuaSubObjectClientOf(g_prop) : nullptr;
    LuaLevelClient* level = sub != nullptr ? sub->Level() : nullptr;
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) return nullptr;
    if (levelOut != nullptr) *levelOut = level;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, sub);
        lua_rawget(L, -2);
        if (lua_istable(L, -1))
            lua_getfield(L, -1, name);
        else
            lua_pushnil(L);
    } else {
        lua_pushnil(L);
    }
    lua_replace(L, top + 1);
    lua_settop(L, top + 1);
    return L;
}

std::string PropScriptValue(const char* name) {
    lua_State* L = PushPropScriptValue(name);
    if (L == nullptr) return "";
    std::string out = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return out;
}

// The prop script's FireBolt(prop, from, to) in a request scope of the level: the arrow is made
// when the scope ends. False with the error kept when the call failed.
bool FireBoltFromTheScript() {
    LuaLevelClient* level = nullptr;
    lua_State* L = PushPropScriptValue("FireBolt", &level);
    if (L == nullptr) return false;
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        std::snprintf(g_run.fireError, sizeof g_run.fireError, "no FireBolt");
        return false;
    }
    ScopedLuaRequestQueueImmediate scope(level);
    LuaPushGameObjectHandle(L, g_prop);
    LuaPushVector(L, kStart);
    LuaPushVector(L, kTarget);
    if (lua_pcall(L, 3, 0, 0) != LUA_OK) {
        std::snprintf(g_run.fireError, sizeof g_run.fireError, "%s", lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }
    return true;
}

void Finish() {
    const std::string hooks = PropScriptValue("arrowWorldHits");
    g_run.hooks = hooks.empty() ? 0 : std::atoi(hooks.c_str());
    std::snprintf(g_run.seen, sizeof g_run.seen, "%s", PropScriptValue("arrowWorldHitSeen").c_str());
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    const uint32_t frame = g_frame++;
    if (frame == 0) {
        wadContext* level = apptest::SampleLevel();
        const auto* record = level != nullptr ? static_cast<const dc::tArrow*>(BootPackages_FindAsset(
                                                    level, "ARW_Bolt", 308, sizeof(dc::tArrow)))
                                              : nullptr;
        goSoldier* sentinel = apptest::LevelSentinel();
        g_prop = sentinel != nullptr ? sentinel->gameObject : nullptr;
        g_run.found = record != nullptr && g_prop != nullptr;
        if (!g_run.found) return Finish();
        if (!FireBoltFromTheScript()) return Finish();
        arrows::Impl* arrow = arrows::Arrow_Newest();
        g_run.made = arrow != nullptr && arrow->Desc().arrow == record;
        if (!g_run.made) return Finish();
        g_run.object = arrow->GetGameObject() != nullptr;
        if (arrow->scriptObject != nullptr && arrow->scriptObject->desc.name != nullptr)
            std::snprintf(g_run.scriptName, sizeof g_run.scriptName, "%s", arrow->scriptObject->desc.name);
        g_run.lowestY = kStart[1];
        return;
    }
    arrows::Impl* arrow = arrows::Arrow_Newest();
    if (arrow == nullptr) {
        g_run.gone = true;
        return Finish();
    }
    const arrows::ArrowFlight& flight = arrow->Flight();
    if (!flight.stuck) {
        g_run.lowestY = std::fmin(g_run.lowestY, flight.display.p.y);
    } else if (g_stuckAt < 0) {
        g_stuckAt = int32_t(frame);
        g_run.flightFrames = int32_t(frame);
        g_run.stuck = true;
        g_run.stuckX = flight.stuckPoint.x;
        g_run.stuckY = flight.stuckPoint.y;
        g_run.stuckZ = flight.stuckPoint.z;
        goGameObject* visual = arrow->GetGameObject();
        goGameObject* host = visual != nullptr ? visual->Parent() : nullptr;
        if (host != nullptr) std::snprintf(g_run.hungOn, sizeof g_run.hungOn, "%s", host->GetName());
        const arrows::ArrowWorld& world = arrows::ArrowWorld_Current();
        g_run.foundOnIt = host != nullptr && world.attachedTo != nullptr &&
                          world.attachedTo(arrow->Object()) == GameObjectId_Of(host);
        arrows::RemoveArrowsRequest others;
        others.object = GameObjectId_Of(g_prop);
        RequestContext context;
        others.Execute(&context);
        g_run.sparedByOthers = !arrow->Removed();
    } else {
        if (flight.age >= 2.5f && g_run.opacityLater == 0) g_run.opacityLater = flight.opacity;
        g_run.stuckAge = flight.age;
    }
    if (frame >= kFramesOfTheTurn) Finish();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "arrow", kTurn, [] { g_run = ArrowRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("arrow.run", g_run); }});

TEST(ArrowBoot, AnArrowShotAtTheFloorFliesSticksTellsItsShooterAndGoes) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const ArrowRun run = record.Get<ArrowRun>("arrow.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "\"ARW_Bolt\" in the level's package and the sentinel";
    EXPECT_STREQ(run.fireError, "") << "the prop script's Combat.EmitArrow";
    ASSERT_TRUE(run.made) << "the request made an arrow";
    EXPECT_TRUE(run.object) << "with its visual object";
    EXPECT_STREQ(run.scriptName, "odbArrow");
    ASSERT_TRUE(run.stuck) << "it came down";
    EXPECT_GT(run.flightFrames, 1);
    EXPECT_NEAR(run.stuckY, 0.0f, 0.05f) << "in the floor's top";
    EXPECT_NEAR(run.stuckX, kTarget[0], 0.5f);
    EXPECT_NEAR(run.stuckZ, kTarget[2], 0.5f);
    EXPECT_GE(run.lowestY, -0.05f) << "it never flew through the floor";
    EXPECT_STREQ(run.hungOn, "GO_PhysFloor") << "it hangs on what it stuck in";
    EXPECT_TRUE(run.foundOnIt) << "so a removal of the floor's arrows finds it";
    EXPECT_TRUE(run.sparedByOthers) << "and a removal of another object's arrows leaves it";
    EXPECT_NEAR(run.opacityLater, 0.5f, 0.1f) << "half faded halfway through its stuck time";
    EXPECT_EQ(run.hooks, 1) << "\"OnArrowHitWorld\" on the shooter's script, once";
    const std::string seen = run.seen;
    EXPECT_EQ(seen.rfind("object ", 0), 0u) << seen << ": the floor's object";
    EXPECT_NE(seen.find(" true"), std::string::npos) << seen << ": the record's box";
    ASSERT_TRUE(run.gone) << "removed after its stuck time";
    EXPECT_GE(run.stuckAge, 4.9f) << "not before its stuck time";
}

} // namespace
} // namespace arrow_boot
