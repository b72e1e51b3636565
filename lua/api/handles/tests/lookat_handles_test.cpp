// The look-at handles from a script: the global target's defaults and its one removal, the
// pending removes that an add fills (and the private target's that it does not), a box
// collected before its add ran, collection outside any queue, and the argument errors.
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameplay/ai/lookat/lookat_lua.h"
#include "gameplay/ai/lookat/lookat_requests.h"
#include "gameplay/ai/lookat/lookat_system.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "lua/tests/lua_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace ai;

constexpr uint64_t Id(uint32_t n) {
    return (uint64_t(n) << 18) | 1;
}

class LiveWorld : public LookAtWorld {
public:
    std::set<uint64_t> live;
    bool IsLive(uint64_t id) override { return live.count(id) != 0; }
    bool SoldierData(uint64_t, LookAtSoldierData*) override { return false; }
    bool HeadPosition(uint64_t, float*) override { return false; }
    bool SoldierFrame(uint64_t, LookAtFrame*) override { return false; }
    bool LineOfSight(uint64_t, uint64_t, const float*, const float*) override { return true; }
    bool ProjectToScreen(const float*, float*, float*) override { return false; }
    bool CameraViewZ(float*) override { return false; }
    float LevelClock() override { return 0; }
    bool InCombat() override { return false; }
    uint64_t PlayerId(bool* has) override {
        *has = false;
        return 0;
    }
    int32_t Soldiers(LookAtSoldierInfo*, int32_t) override { return 0; }
};

// Objects are numbers in these scripts.
uint64_t NumberObject(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TNUMBER ? Id(uint32_t(lua_tonumber(L, index))) : 0;
}

int MakeVector(lua_State* L) {
    const float xyz[3] = {float(lua_tonumber(L, 1)), float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3))};
    LuaPushVector(L, xyz);
    return 1;
}

class LookAtHandlesTest : public luatest::BareVM, public ::testing::Test {
protected:
    LiveWorld world;
    LookAtSystem* s = nullptr;
    void SetUp() override {
        luatest::StartMemory();
        LuaCodeSideClasses_Register();
        LookAtLua_Init(&NumberObject);
        s = LookAt_GetSystem();
        LookAt_Construct(s);
        LookAt_SetWorld(&world);
        LookAtSlot_ResetAll();
        OpenVM();
        lua_register(L, "V", &MakeVector);
        lua_register(L, "AddGlobalLookAtTarget", &LookAtLua_AddGlobalLookAtTarget);
        lua_register(L, "AddLookAtTarget", &LookAtLua_AddLookAtTarget);
        lua_register(L, "AddLookAtPriorityOverride", &LookAtLua_AddLookAtPriorityOverride);
        lua_register(L, "SetLookAtStaticInfo", &LookAtLua_SetLookAtStaticInfo);
        ASSERT_EQ(RunScript("SetLookAtStaticInfo({Interest = 0, Near = 2}, {})"), "");
    }
    void TearDown() override {
        CloseVM();
        LookAt_SetWorld(nullptr);
        LookAt_Construct(s);
        LookAtSlot_ResetAll();
        LookAtLua_Init(nullptr);
    }
    std::string Scoped(const std::string& script) {
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        return RunScript(script);
    }
    int32_t Count(const char* category) { return s->targetCounts[LookAt_FindCategory(s, StringHash64NoCase(category))]; }
};

TEST_F(LookAtHandlesTest, GlobalTargetDefaultsAndOneRemoval) {
    EXPECT_EQ(Scoped("g = AddGlobalLookAtTarget(7, V(0, 1, 0), 'interest')"), "");
    ASSERT_EQ(Count("Interest"), 1);
    const LookAtTargetSlot& t = s->targets[LookAt_FindCategory(s, StringHash64NoCase("Interest"))][0];
    EXPECT_EQ(t.targetId, Id(7));
    EXPECT_EQ(t.maxDistance, -1.0f);
    EXPECT_FLOAT_EQ(t.boxWidth, 0.3f);
    EXPECT_FLOAT_EQ(t.boxHeight, 0.3f);
    EXPECT_EQ(t.offset[1], 1.0f);
    EXPECT_EQ(t.offset[3], 0.0f);
    // The same object again adds nothing, and its box removes nothing.
    EXPECT_EQ(Scoped("h = AddGlobalLookAtTarget(7, V(0, 0, 0), 'Interest', 5, nil, 2)"), "");
    EXPECT_EQ(Count("Interest"), 1);
    EXPECT_EQ(Scoped("h:Remove() h = nil collectgarbage()"), "");
    EXPECT_EQ(Count("Interest"), 1);
    // Remove twice, then collect: one removal, and every slot is free again.
    EXPECT_EQ(Scoped("g:Remove() g:Remove()"), "");
    EXPECT_EQ(Count("Interest"), 0);
    EXPECT_EQ(Scoped("g = nil collectgarbage()"), "");
    EXPECT_EQ(LookAtSlot_InUse(), 0);
}

TEST_F(LookAtHandlesTest, PendingRemovesAndCollectedBoxes) {
    // Added and removed before the queue ran: the override's remove takes the id its add stores.
    EXPECT_EQ(Scoped("o = AddLookAtPriorityOverride(8, 'Near', 'x') o:Remove()"), "");
    EXPECT_EQ(LookAt_FindOverrideList(s, Id(8)), nullptr);
    EXPECT_EQ(Scoped("g = AddGlobalLookAtTarget(7, V(0, 0, 0), 'Interest') g:Remove()"), "");
    EXPECT_EQ(Count("Interest"), 0);
    // A private target's remove carries the handle the box had when asked: none yet.
    EXPECT_EQ(Scoped("p = AddLookAtTarget(8, 7, V(0, 0, 0), 'Near') p:Remove()"), "");
    EXPECT_EQ(Count("Near"), 1);
    // Boxes collected before their adds ran: the adds fill engine slots, the collectors remove.
    EXPECT_EQ(Scoped("AddLookAtTarget(8, 9, V(0, 0, 0), 'Near') AddGlobalLookAtTarget(9, V(0, 0, 0), 'Interest') "
                     "collectgarbage() collectgarbage()"),
              "");
    EXPECT_EQ(Count("Near"), 2) << "the private remove was asked before its add ran";
    EXPECT_EQ(Count("Interest"), 0);
    // Collected outside any engine call: the removal runs at once.
    EXPECT_EQ(Scoped("q = AddLookAtPriorityOverride(8, 'Near', 2)"), "");
    ASSERT_NE(LookAt_FindOverrideList(s, Id(8)), nullptr);
    EXPECT_EQ(RunScript("q = nil o = nil g = nil p = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(LookAt_FindOverrideList(s, Id(8)), nullptr);
    EXPECT_EQ(LookAtSlot_InUse(), 0);
}

TEST_F(LookAtHandlesTest, GetTargetAndArgumentErrors) {
    world.live = {Id(9)};
    EXPECT_EQ(Scoped("p = AddLookAtTarget(8, 3, V(0, 0, 0), 'Near') return p:GetTarget()"), "nil")
        << "the target is gone";
    RunCases({
        {"return AddGlobalLookAtTarget(7, V(0, 0, 0))",
         "Failed to unbox argument 3 as a string hash during method call -- got a '(no argument)' instead"},
        {"return AddGlobalLookAtTarget('x', V(0, 0, 0), 'Interest')",
         "Failed to unbox argument 1 as a 'GameObject' during method call -- got a 'string' instead"},
        {"return AddLookAtTarget(8, 7, 5, 'Near')",
         "Failed to unbox argument 3 as a 'Vector' during method call -- got a 'number' instead"},
        {"return AddLookAtPriorityOverride(8, 'Near', 1)", "No active request queue available"},
    });
    EXPECT_EQ(Scoped("return p.Remove({})"),
              "Failed to unbox argument 1 as a 'LookAtTarget' during method call -- got a 'table' instead");
    EXPECT_EQ(LookAtSlot_InUse(), 1) << "p's box and nothing from the failed calls";
}

} // namespace
