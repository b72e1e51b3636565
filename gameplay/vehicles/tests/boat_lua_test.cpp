// The Lua class "Boat" in a VM: its table sorted by hash, each function with and without a boat,
// the control flag's truth, the global record before an override, the player's boat while rowing
// and a speed table missing its last key.
#include "gameplay/vehicles/boat_lua.h"
#include "gameplay/vehicles/tests/boat_test_support.h"

#include "core/text/string_hash.h"
#include "engine/physics/rigid_body_client.h"
#include "engine/physics/tests/physics_test_support.h"
#include "framework/schema/schema.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "lua/lua_class.h"
#include "lua/lua_neighbours.h"
#include "lua/tests/lua_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Calls the class's functions from scripts in a bare VM and then looks at the C++ side for their
// effect. The fixture activates a real Boat, links it into the physics clients of one object and
// leaves a second object without one, so that functions can be tried with and without a boat.
// Objects travel through Lua as light userdata, which the neighbour hooks turn back into pointers.
// Values that outlive a test, such as the globals and the host hooks, are reset by the fixture.
constexpr uint32_t kCustomIdentity =
    physics::kPhysicsServerId | (physics::kCustomClientSubKind << kSvrKindShift);

// Answers of the two host hooks set in SetUp. Those lambdas capture nothing, so a test changes the
// answers through these pointers.
goGameObject* g_playerVehicle = nullptr;
goGameObject* g_creatureObject = nullptr;

class BoatLua : public testing::Test, protected luatest::BareVM {
protected:
    void SetUp() override {
        physicstest::StartMemory();
        dc::InstallSchema();
        LuaCodeSideClasses_Register();
        tb::BoatLua_Init();
        record_.Type = StringHash64NoCase("Boat");
        ASSERT_TRUE(dc::InitTypeParm(&parm_, kCustomIdentity, "boat", &record_, 82));
        // The world and host have to be in place before OnActivate, since the boat gets its tuning
        // record and body through the host.
        boattest::World::Current() = &world_;
        boattest::InstallHost();
        tb::Boat_Host().playerVehicleCreature = [] { return g_playerVehicle; };
        tb::Boat_Host().creatureObjectOf = [](goGameObject*) { return g_creatureObject; };
        // Both records are program-wide, so without this a test would start with the speed data or
        // approaching boat of the one before.
        tb::Boat_Globals() = tb::BoatGlobals{};
        tb::BoatLua_Values() = tb::BoatLuaValues{};
        boat_ = std::make_unique<tb::Boat>(&parm_, nullptr);
        ASSERT_TRUE(boat_->OnActivate());
        boatObject_ = MakeObject("GO_Boat");
        // The lists are indexed by server id less one. The object only borrows the boat, which
        // boat_ owns.
        boatObject_->clientLists[physics::kPhysicsServerId - 1] = boat_.get();
        plainObject_ = MakeObject("GO_Rock");

        LuaNeighbourHooks hooks{};
        // Anything but light userdata gives null. That is how the number 12 leads to the unboxing
        // error expected below.
        hooks.toGameObject = [](lua_State* L, int index) {
            return lua_islightuserdata(L, index) ? static_cast<goGameObject*>(lua_touserdata(L, index))
                                                 : nullptr;
        };
        hooks.pushGameObject = [](lua_State* L, goGameObject* object) {
            lua_pushlightuserdata(L, object);
            return true;
        };
        LuaNeighbours_Set(&hooks);
        OpenVM();
        ASSERT_EQ(g_LuaClassBoat.m_staticFunctionCount, 15u);
        for (uint32_t i = 0; i < g_LuaClassBoat.m_staticFunctionCount; ++i) {
            const LuaClassFunctionEntry& e = g_LuaClassBoat.m_staticFunctions[i];
            // Each function becomes a plain global, so scripts call GetDockingState(boat) without
            // naming the class.
            lua_pushcfunction(L, e.function);
            lua_setglobal(L, e.name);
        }
        lua_pushlightuserdata(L, boatObject_);
        lua_setglobal(L, "boat");
        lua_pushlightuserdata(L, plainObject_);
        lua_setglobal(L, "rock");
    }
    void TearDown() override {
        CloseVM();
        LuaNeighbours_Set(nullptr);
        // Unlinked before the boat is deleted, because the object lives on until the fixture's
        // members are destroyed and would otherwise hold a dangling client.
        boatObject_->clientLists[physics::kPhysicsServerId - 1] = nullptr;
        boat_.reset();
        tb::Boat_Host() = tb::BoatHost{};
        boattest::World::Current() = nullptr;
        g_playerVehicle = g_creatureObject = nullptr;
    }
    goGameObject* MakeObject(const char* name) {
        records_.push_back(std::make_unique<goInstanceRecord>());
        goInstanceRecord* r = records_.back().get();
        r->typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
        std::strncpy(r->name, name, sizeof r->name - 1);
        objects_.push_back(
            std::make_unique<goGameObject>(reinterpret_cast<svrClientParm*>(r), nullptr, nullptr));
        return objects_.back().get();
    }

    dc::tPhysicsCustomClient record_{};
    dc::ClientBase::ClientParmBase parm_{};
    boattest::World world_;
    std::unique_ptr<tb::Boat> boat_;
    // Declared before objects_ because members are destroyed in reverse order, so each object goes
    // before the record it was built from. Holding both through unique_ptr keeps their addresses
    // fixed when the vectors grow, which the raw pointers below rely on.
    std::vector<std::unique_ptr<goInstanceRecord>> records_;
    std::vector<std::unique_ptr<goGameObject>> objects_;
    goGameObject* boatObject_ = nullptr;
    goGameObject* plainObject_ = nullptr;
};

TEST_F(BoatLua, TheTableIsSortedByHashAndEachFunctionAnswersWithAndWithoutABoat) {
    // The comparison is strict, so two names with the same hash fail here as well.
    for (uint32_t i = 1; i < g_LuaClassBoat.m_staticFunctionCount; ++i)
        EXPECT_LT(g_LuaClassBoat.m_staticFunctions[i - 1].hash, g_LuaClassBoat.m_staticFunctions[i].hash);
    boat_->OnStateChanged(tb::eInBoat);
    // select('#') counts the results and so tells a returned nil from no result at all. Without a
    // boat, GetLinearVelocity returns one nil, while IsLimitedRotationControlModeAutoRotating
    // returns nothing.
    RunCases({
        {"return GetDockingState(boat)", "2"},
        {"return GetDockingState(rock)", "nil"},
        {"return select('#', GetBeachPoint(boat))", "1"}, // no beach point: a single nil
        {"return GetBeachPoint(boat)", "nil"},
        {"return select('#', GetLinearVelocity(rock))", "1"},
        {"return select('#', IsLimitedRotationControlModeAutoRotating(rock))", "0"},
        {"return IsLimitedRotationControlModeAutoRotating(boat)", "false"},
        {"return GetDockingState(12)",
         "Failed to unbox argument 1 as a 'GameObject' during method call -- got a 'number' instead"},
    });
    // With the point marked valid the function returns three values instead of one nil, the side
    // being the third.
    boat_->beachPointValid = 1;
    boat_->beachSide = 1;
    EXPECT_EQ(RunScript("return select('#', GetBeachPoint(boat))"), "3");
    EXPECT_EQ(RunScript("local p, d, s = GetBeachPoint(boat) return s"), "1");
}

TEST_F(BoatLua, ControlIsOnForAnyTrueFlagZeroIncluded) {
    struct Case {
        const char* call;
        uint8_t enabled;
    };
    // In Lua only nil and false are false, so 0 and 'no' switch control on and a missing argument
    // switches it off. The cases share one boat and expect 0, 1, 0, 1, so each call after the
    // first has to change the flag.
    for (const Case c :
         {Case{"EnableBoatControl(boat)", 0}, Case{"EnableBoatControl(boat, 0)", 1},
          Case{"EnableBoatControl(boat, false)", 0}, Case{"EnableBoatControl(boat, 'no')", 1}}) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(RunScript(c.call), "");
        EXPECT_EQ(boat_->controlEnabled, c.enabled);
    }
}

TEST_F(BoatLua, TheGlobalRecordRulesBeforeAnOverrideAndAShortTableStoresNothing) {
    // The change rates are far larger than the changes needed: 100 over a step of 0.5 s allows 50,
    // so a single step reaches the target and the test can compare exact values.
    const char* table =
        "{TargetMaxSpeed = 2, TargetMaxRotationSpeed = 3, TargetAcceleration = 4, "
        "TargetAngularAcceleration = 5, MaxSpeedChangeRate = 100, MaxRotationSpeedChangeRate = 100, "
        "AccelerationChangeRate = 100, AngularAccelerationChangeRate = 100}";
    EXPECT_EQ(RunScript(std::string("SetOverrideSpeedControlData(boat, ") + table + ")"), "");
    EXPECT_EQ(RunScript("SetGlobalSpeedControlData({TargetMaxSpeed = 1.5, TargetMaxRotationSpeed = 3, "
                        "TargetAcceleration = 4, TargetAngularAcceleration = 5, MaxSpeedChangeRate = 100, "
                        "MaxRotationSpeedChangeRate = 100, AccelerationChangeRate = 100, "
                        "AngularAccelerationChangeRate = 100})"),
              "");
    boat_->OnStateChanged(tb::eInBoat);
    boat_->OnPhysicsStep(physics::StepInfo{0, 0.5f, 1});
    EXPECT_FLOAT_EQ(boat_->currentMaxSpeed, 1.5f) << "the global record, not the override";
    // The override was set before the global record and must have survived it: once the global one
    // is cleared, the next step goes to 2 without the override being set again.
    EXPECT_EQ(RunScript("ClearGlobalSpeedControlData()"), "");
    boat_->OnPhysicsStep(physics::StepInfo{0, 0.5f, 1});
    EXPECT_FLOAT_EQ(boat_->currentMaxSpeed, 2.0f);

    // The table below lacks only its last key. Seven good values are read before the error, so an
    // unchanged record shows that nothing is stored until the whole table has been read.
    const tb::SpeedControlData before = boat_->overrideSpeedControl;
    const std::string error =
        RunScript("SetOverrideSpeedControlData(boat, {TargetMaxSpeed = 9, TargetMaxRotationSpeed = 9, "
                  "TargetAcceleration = 9, "
                  "TargetAngularAcceleration = 9, MaxSpeedChangeRate = 9, MaxRotationSpeedChangeRate = 9, "
                  "AccelerationChangeRate = 9})");
    EXPECT_NE(error.find("number expected, got nil"), std::string::npos) << error;
    EXPECT_EQ(std::memcmp(&before, &boat_->overrideSpeedControl, sizeof before), 0) << "nothing stored";
    // 12 is not a table, yet there is no error, because the boat is looked up first and its
    // absence ends the call.
    EXPECT_EQ(RunScript("SetOverrideSpeedControlData(rock, 12)"), "") << "no boat: the table is not read";
}

TEST_F(BoatLua, ThePlayersBoatIsTheOneRowedElseTheApproachedOnesCreature) {
    goGameObject* rowed = MakeObject("GO_RowedCreature");
    goGameObject* approached = MakeObject("GO_ApproachedCreature");
    lua_pushlightuserdata(L, rowed);
    lua_setglobal(L, "rowed");
    lua_pushlightuserdata(L, approached);
    lua_setglobal(L, "approached");
    EXPECT_EQ(RunScript("return GetPlayerBoat()"), "nil");
    // The rowed creature is returned although no approaching boat has been set, so the rowing
    // answer does not depend on that id.
    g_playerVehicle = rowed;
    EXPECT_EQ(RunScript("return GetPlayerBoat() == rowed"), "true") << "no approaching boat is needed";
    g_playerVehicle = nullptr;
    g_creatureObject = approached;
    // The rock is a valid object but has no boat among its clients, so the stored id stays 0,
    // meaning none.
    EXPECT_EQ(RunScript("SetApproachingBoat(rock)"), "");
    EXPECT_EQ(tb::BoatLua_Values().approachingBoat, 0u) << "a rock is no boat";

    EXPECT_EQ(RunScript("XXX_KeepTimeInBoatWhenDocking()"), "");
    EXPECT_TRUE(tb::Boat_Globals().keepTimeInBoatActive);
    EXPECT_FLOAT_EQ(tb::Boat_Globals().keepTimeInBoatTimer, 10.0f);
}

TEST_F(BoatLua, AutoRotationPicksItsPairOnceBySpeed) {
    // The four accelerations all differ, so a mixed pair would be noticed. With the threshold at
    // 3, a speed of 2 takes 10 and 20, and a speed of 4 takes 30 and 40.
    const char* table = "{AutoRotationLinearSpeedThreshold = 3, AutoRotationLinearAccelerationSlow = 10, "
                        "AutoRotationAngularAccelerationSlow = 20, AutoRotationLinearAccelerationFast = 30, "
                        "AutoRotationAngularAccelerationFast = 40}";
    for (const float speed : {2.0f, 4.0f}) {
        SCOPED_TRACE(speed);
        // The bow points along -z, so moving ahead is a negative z velocity. The second pass
        // enables the mode while it is already on and still expects the fast pair: the choice is
        // made anew at each enabling call.
        world_.body.linear = tb::V3{0, 0, -speed};
        EXPECT_EQ(
            RunScript(std::string("EnableIsLimitedRotationControlModeAutoRotating(boat, ") + table + ")"),
            "");
        EXPECT_TRUE(boat_->autoRotating);
        EXPECT_FLOAT_EQ(boat_->autoLinearAcceleration, speed > 3 ? 30.0f : 10.0f);
        EXPECT_FLOAT_EQ(boat_->autoAngularAcceleration, speed > 3 ? 40.0f : 20.0f);
    }
    EXPECT_EQ(RunScript("return IsLimitedRotationControlModeAutoRotating(boat)"), "true");
}

} // namespace
