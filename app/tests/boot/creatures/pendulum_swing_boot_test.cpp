// The shrine as a pendulum in the running sample (the shared run "level", app/tests/sample_run.h).
// At its turn the part calls the shrine script's "CombatSwing", which sets the difficulty to 2
// through game.Combat and answers what GetDifficulty reads (then puts the old level back), hangs
// the shrine as the pendulum and pushes it once from (-6, 0, 20). Each frame the part reads the
// shrine's matrix: its y row changes frame to frame while the translation stays at the pivot;
// the swing rises to a peak, comes back through the bottom slower than the push left it (the
// damping), and the part then removes the pendulum and puts the shrine's matrix back.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/kinds/go_zipline.h"
#include "lua/api/combat/pendulum_model.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "save/game_state.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pendulum_swing_boot {
namespace {

constexpr int kTurn = 56;
constexpr uint32_t kFramesOfTheTurn = 480;
constexpr float kBottomAngle = 0.05f; // radians: the weight is back under the pivot

struct SwingRun {
    bool found, called, hung;
    char error[160];
    double difficultyAnswer; // what the script's GetDifficulty read after SetDifficulty(2)
    int32_t difficultyAfter; // the level once the script put it back
    int32_t difficultyBefore;
    uint32_t frames, yRowChanged;
    float mostTranslationDrift; // from the pivot, world translation
    float peakAngle;            // radians from hanging straight down
    float firstSpeed;           // the weight's speed after the first update
    float bottomSpeed;          // its speed when it came back under the pivot
    bool cameBack;
    bool restored; // the shrine's matrix put back, the pendulum gone
};
SwingRun g_run{};
goGameObject* g_shrine = nullptr;
Mat44 g_found{};
Vec4 g_lastY{};
bool g_done = false;

lua_State* ShrineState(goGameObject* shrine) {
    LuaSubObjectClient* sub = LuaSubObjectClientOf(shrine);
    LuaLevelClient* level = sub != nullptr ? sub->Level() : nullptr;
    return level != nullptr ? level->state : nullptr;
}

// The shrine script's "CombatSwing"(level, shrine), with its one result.
void CallSwing(goGameObject* shrine) {
    lua_State* L = ShrineState(shrine);
    LuaSubObjectClient* sub = LuaSubObjectClientOf(shrine);
    if (L == nullptr || sub == nullptr) return;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, sub);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "CombatSwing");
            if (lua_isfunction(L, -1)) {
                g_run.called = true;
                lua_pushnil(L);
                LuaPushGameObjectOrNil(L, shrine);
                if (lua_pcall(L, 2, 1, 0) != LUA_OK)
                    std::snprintf(g_run.error, sizeof g_run.error, "%s", lua_tostring(L, -1));
                else
                    g_run.difficultyAnswer = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1.0;
            }
        }
    }
    lua_settop(L, top);
}

float Length3(Vec4 v) {
    return std::sqrt(Vec4_GetX(Vec4_Dot3(v, v)));
}

void End() {
    if (g_done) return;
    g_done = true;
    if (g_shrine == nullptr) return;
    Pendulum_Remove();
    g_shrine->transform.local = g_found;
    TransformGeneration_Advance();
    g_shrine->transform.node.MarkChanged();
    g_run.restored = Pendulum_Get().objectId == 0 &&
                     std::memcmp(&g_shrine->transform.local, &g_found, sizeof g_found) == 0;
}

void Observe(const char* list, const char* step) {
    if (g_done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_shrine == nullptr) {
        g_shrine = apptest::SampleLevelObject("GO_Shrine");
        g_run.found = g_shrine != nullptr;
        if (!g_run.found) return End();
        g_found = g_shrine->transform.local;
        g_lastY = g_found.r[1];
        g_run.difficultyBefore = Difficulty_Get();
        CallSwing(g_shrine);
        g_run.difficultyAfter = Difficulty_Get();
        g_run.hung = Pendulum_Get().objectId == GameObjectId_Of(g_shrine);
        if (!g_run.hung) End();
        return;
    }
    ++g_run.frames;
    const Mat44& m = g_shrine->transform.local;
    if (std::memcmp(&m.r[1], &g_lastY, sizeof g_lastY) != 0) ++g_run.yRowChanged;
    g_lastY = m.r[1];
    Mat44 world;
    g_shrine->transform.GetWorldMatrix(&world);
    // The shrine hangs in no parent: its local matrix is its world one.
    g_run.mostTranslationDrift =
        std::max(g_run.mostTranslationDrift, Length3(Vec4_Sub(world.r[3], g_found.r[3])));
    const PendulumRecord& p = Pendulum_Get();
    const float speed = std::sqrt(p.velocity[0] * p.velocity[0] + p.velocity[1] * p.velocity[1] +
                                  p.velocity[2] * p.velocity[2]);
    if (g_run.frames == 1) g_run.firstSpeed = speed;
    // Hanging straight down the y row is up: the angle from there.
    const float angle = std::acos(std::clamp(Vec4_GetY(m.r[1]), -1.0f, 1.0f));
    g_run.peakAngle = std::max(g_run.peakAngle, angle);
    if (g_run.peakAngle > 0.5f && angle < kBottomAngle) {
        g_run.cameBack = true;
        g_run.bottomSpeed = speed;
        End();
    }
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "pendulum swing", kTurn,
                            [] {
                                g_run = SwingRun{};
                                g_shrine = nullptr;
                                g_done = false;
                            },
                            &Observe,
                            [] {
                                if (!g_done && apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) End();
                                return g_done;
                            },
                            [](apptest::SampleRecord& record) {
                                End();
                                record.Put("pendulum swing.run", g_run);
                            }});

TEST(PendulumSwingBoot, TheShrineSwingsAboutItsPivotAndComesBackSlower) {
    WYRM_SAMPLE_RUN(record, "level");
    const SwingRun run = record.Get<SwingRun>("pendulum swing.run");
    ASSERT_TRUE(run.found);
    ASSERT_TRUE(run.called) << "the shrine's script has no CombatSwing";
    EXPECT_STREQ(run.error, "");
    EXPECT_EQ(run.difficultyAnswer, 2.0);
    EXPECT_EQ(run.difficultyAfter, run.difficultyBefore) << "the script put the level back";
    ASSERT_TRUE(run.hung);
    EXPECT_GE(run.yRowChanged + 2, run.frames) << "the y row changes frame to frame";
    EXPECT_LT(run.mostTranslationDrift, 1e-4f) << "the translation stays the pivot";
    EXPECT_GT(run.peakAngle, 0.5f);
    EXPECT_TRUE(run.cameBack) << run.frames << " frames, peak " << run.peakAngle;
    EXPECT_GT(run.firstSpeed, 15.0f);
    EXPECT_LT(run.bottomSpeed, run.firstSpeed) << "the damping took speed";
    EXPECT_TRUE(run.restored);
}

} // namespace
} // namespace pendulum_swing_boot
