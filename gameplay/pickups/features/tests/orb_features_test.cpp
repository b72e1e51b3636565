// The orb features: the emission timer reset to Rate (leftover dropped) and its creature, and
// the receiver rule over the attractors' handles (first live one of the type, in creation order).
#include "gameplay/pickups/features/orb_features.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickups_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace pickup;

struct Emitted {
    int32_t frame;
    goSoldier* creature;
};
std::vector<Emitted> g_emitted;
int32_t g_frame = 0;
float g_orbFeaturesStep = 0.2f;

goSoldier* Token(int i) {
    static char tokens[4];
    return reinterpret_cast<goSoldier*>(&tokens[i]);
}

class OrbFeaturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_emitted.clear();
        g_frame = 0;
        g_orbFeaturesStep = 0.2f;
        InstanceHost host{};
        host.frameStep = [] { return g_orbFeaturesStep; };
        Instance_SetHost(host);
        OrbFeatures_SetEmitter([](const dc::tOrbEmitter*, goSoldier* creature) {
            g_emitted.push_back({g_frame, creature});
        });
        PickupsHost pickups{};
        pickups.viewOf = [](const void*) {
            return WadDataView{reinterpret_cast<const uint8_t*>(1),
                               reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
        };
        PickupsHost_Install(pickups);
        for (int i = 0; i < 3; ++i) {
            controllers[i] = std::make_unique<goCreatureController>();
            controllers[i]->creature = Token(i);
        }
    }
    void TearDown() override {
        for (auto& c : controllers) c->creature = nullptr;
        OrbFeatures_SetEmitter(nullptr);
        Instance_SetHost(InstanceHost{});
        PickupsHost_Install(PickupsHost{});
    }
    static dc::tAttractOrbsFeature Attract(uint64_t type) {
        dc::tAttractOrbsFeature d{};
        d.Type = kFeatureAttractOrbs;
        d.OrbType = type;
        return d;
    }
    std::unique_ptr<goCreatureController> controllers[3];
    dc::tOrbEmitter emitter{};
};

// Rate 0.5 in 0.2 s frames emits in frames 1, 4, 7 (the timer starts again at 0.5, not 0.4);
// the originator picks the owner's or the holder's creature; Rate 0 emits every frame.
TEST_F(OrbFeaturesTest, EmissionsFollowTheRateWithoutCarryingLeftoverTime) {
    dc::tEmitOrbsFeature d{};
    d.Type = kFeatureEmitOrbs;
    d.Rate = 0.5f;
    d.Emitter = &emitter;
    d.Originator = kPickupHolder;
    EmitOrbsFeature holderEmits(controllers[0].get(), controllers[1].get(), &d);
    EXPECT_TRUE(holderEmits.Activate());
    for (g_frame = 1; g_frame <= 8; ++g_frame) EXPECT_EQ(holderEmits.Update(kFeatureOn), 1);
    ASSERT_EQ(g_emitted.size(), 3u);
    EXPECT_EQ(g_emitted[0].frame, 1);
    EXPECT_EQ(g_emitted[1].frame, 4);
    EXPECT_EQ(g_emitted[2].frame, 7);
    EXPECT_EQ(g_emitted[0].creature, Token(0));

    g_emitted.clear();
    dc::tEmitOrbsFeature every = d;
    every.Rate = 0.0f;
    every.Originator = kPickupOwner;
    EmitOrbsFeature ownerEmits(controllers[0].get(), controllers[1].get(), &every);
    EXPECT_TRUE(ownerEmits.Activate());
    for (g_frame = 1; g_frame <= 3; ++g_frame) ownerEmits.Update(kFeatureOn);
    ASSERT_EQ(g_emitted.size(), 3u);
    EXPECT_EQ(g_emitted[0].creature, Token(1));
    // On again: the first emission is due at once.
    g_emitted.clear();
    EXPECT_TRUE(holderEmits.Deactivate());
    EXPECT_TRUE(holderEmits.Activate());
    holderEmits.Update(kFeatureOn);
    EXPECT_EQ(g_emitted.size(), 1u);
}

// Two attractors of one type: the first made receives; off, the next one does; with none on the
// player's turn comes (null). A destroyed attractor is never found again.
TEST_F(OrbFeaturesTest, TheFirstLiveAttractorOfTheTypeReceives) {
    constexpr uint64_t kBlue = 0xB1, kRed = 0xED;
    const dc::tAttractOrbsFeature blue = Attract(kBlue), red = Attract(kRed);
    AttractOrbsFeature other(controllers[2].get(), &red);
    AttractOrbsFeature first(controllers[0].get(), &blue);
    AttractOrbsFeature second(controllers[1].get(), &blue);
    EXPECT_EQ(AttractOrbs_FindReceiver(kBlue), nullptr) << "off: nobody attracts";
    EXPECT_TRUE(other.Activate());
    EXPECT_TRUE(first.Activate());
    EXPECT_TRUE(second.Activate());
    EXPECT_EQ(AttractOrbs_FindReceiver(kBlue), Token(0));
    EXPECT_EQ(AttractOrbs_FindReceiver(kRed), Token(2));
    EXPECT_EQ(AttractOrbs_FindReceiver(0x99), nullptr);
    EXPECT_TRUE(first.Deactivate());
    EXPECT_EQ(first.handle, 0u);
    EXPECT_EQ(AttractOrbs_FindReceiver(kBlue), Token(1));
    EXPECT_TRUE(second.Deactivate());
    EXPECT_EQ(AttractOrbs_FindReceiver(kBlue), nullptr) << "the player's turn";
    {
        AttractOrbsFeature dying(controllers[1].get(), &blue);
        EXPECT_TRUE(dying.Activate());
        EXPECT_EQ(AttractOrbs_FindReceiver(kBlue), Token(1));
    }
    EXPECT_EQ(AttractOrbs_FindReceiver(kBlue), nullptr) << "destroyed while on: its handle went with it";
    EXPECT_TRUE(other.Deactivate());
}

// The factory builds both classes in the arena from their definitions.
TEST_F(OrbFeaturesTest, TheFactoryBuildsTheOrbFeatures) {
    FeatureArena arena;
    dc::tEmitOrbsFeature emit{};
    emit.Type = kFeatureEmitOrbs;
    const dc::tAttractOrbsFeature attract = Attract(7);
    auto* e = dynamic_cast<EmitOrbsFeature*>(arena.CreateFeature(controllers[0].get(), nullptr, &emit));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->holder, controllers[0].get());
    EXPECT_EQ(e->owner, controllers[0].get());
    auto* a = dynamic_cast<AttractOrbsFeature*>(arena.CreateFeature(controllers[0].get(), nullptr, &attract));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->handle, 0u);
    e->~EmitOrbsFeature();
    a->~AttractOrbsFeature();
}

} // namespace
