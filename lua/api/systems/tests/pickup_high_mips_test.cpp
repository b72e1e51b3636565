// "Pickup.RequestLoadHighMips": nothing for a missing object, pickup or stage; otherwise the
// stage's model-part variants, each once and at most 8, go with the object to the streaming
// service, whose answer the script gets.
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "lua/api/systems/lua_systems.h"
#include "lua/api/tests/api_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

WadDataView g_view{nullptr, nullptr};
goGameObject* g_asked = nullptr;
std::vector<uint64_t> g_variants;
bool g_resident = false;

class PickupHighMipsTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        LuaSystemsClassInit();
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassPickup, L, -1);
        lua_settop(L, 0);
        PickupsHost host{};
        host.viewOf = [](const void*) { return g_view; };
        PickupsHost_Install(host);

        dc::tPickup* cloak = fixture.AddPickup("Cloak", 0, 1);
        fixture.AddStage(cloak, "", 0.0f);
        dc::tPickupStage* dyed = fixture.AddStage(cloak, "", 0.0f);
        // 10 model parts: two name the same variant, one none, nine distinct in all.
        const uint64_t variants[] = {11, 11, 0, 12, 13, 14, 15, 16, 17, 18, 19};
        for (uint64_t variant : variants) {
            auto* part = fixture.AddFeature<dc::tShowJointFeature>(dyed, kPickupFeatureShowJoint);
            part->Name = 100 + variant;
            part->SwapMaterialName = variant;
        }
        fixture.Finish();
        // Taken after Finish and before PickupDb_Init, so the host's viewOf already answers with
        // the finished data when the database loads.
        g_view = fixture.View();
        ASSERT_TRUE(PickupDb_Init(fixture.Source()));

        g_asked = nullptr;
        g_variants.clear();
        g_resident = false;
        LuaSystemsServices services{};
        services.loadHighMips = [](goGameObject* object, const uint64_t* variants, int32_t count) {
            g_asked = object;
            // Copied during the call, so the test does not depend on how long the caller's array
            // lives.
            g_variants.assign(variants, variants + count);
            return g_resident;
        };
        LuaSystems_Install(&services);
    }
    void TearDown() override {
        // Service, database and host are global, so each is put back before the next test.
        LuaSystems_Install(nullptr);
        PickupDb_Release();
        PickupsHost_Install(PickupsHost{});
        ApiTest::TearDown();
    }

    pickuptest::PickupFixture fixture;
};

TEST_F(PickupHighMipsTest, TheStagesVariantsGoOnceEachAndTheAnswerIsTheStreamingOne) {
    goGameObject* hero = Spawn("Hero");
    EXPECT_EQ(Run("return tostring(Pickup.RequestLoadHighMips(Hero, 'Cloak', 1))"), "false");
    EXPECT_EQ(g_asked, hero);
    EXPECT_EQ(g_variants, (std::vector<uint64_t>{11, 12, 13, 14, 15, 16, 17, 18})) << "the first 8 distinct";
    g_resident = true;
    EXPECT_EQ(Run("return tostring(Pickup.RequestLoadHighMips(Hero, 0))"), "true");
    // The list held eight entries before, so finding it empty proves the service was called, with
    // no variants.
    EXPECT_TRUE(g_variants.empty()) << "stage 0 names no part";

    g_asked = nullptr;
    // select('#', ...) counts the returned values, which tells no answer from a nil one. The cases
    // are a non-object, an unknown pickup, and a stage past the end or below zero.
    for (const char* call :
         {"Pickup.RequestLoadHighMips(5, 'Cloak', 1)", "Pickup.RequestLoadHighMips(Hero, 'Hat')",
          "Pickup.RequestLoadHighMips(Hero, 'Cloak', 2)", "Pickup.RequestLoadHighMips(Hero, 'Cloak', -1)"})
        EXPECT_EQ(Run(std::string("return select('#', ") + call + ")"), "0") << call;
    // Still null, so none of these calls got as far as the service.
    EXPECT_EQ(g_asked, nullptr);
}

} // namespace
