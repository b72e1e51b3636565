#include "gameplay/pickups/features/hud_features.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/pickups/pickups_host.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace pickup;

int g_globalShow = 0, g_globalHide = 0;

class HealthBarFeatureTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        g_globalShow = g_globalHide = 0;
        PickupsHost host{};
        host.healthBarsForced = [](bool show, bool begin) { (show ? g_globalShow : g_globalHide) += begin ? 1 : -1; };
        PickupsHost_Install(host);
        Pools({"goSoldier"}, 1);
        soldier_ = MakeSoldier("GO_Bar");
        ASSERT_NE(soldier_, nullptr);
        controller_ = std::make_unique<goCreatureController>();
        controller_->creature = soldier_;
    }
    void TearDown() override {
        if (controller_) controller_->creature = nullptr;
        controller_.reset();
        PickupsHost_Install(PickupsHost{});
        gotest::CreatureWorld::TearDown();
    }
    static dc::tChangeHealthBarDisplayFeature Definition(uint8_t state, bool global) {
        dc::tChangeHealthBarDisplayFeature d{};
        d.Type = kFeatureChangeHealthBarDisplay;
        d.HealthBarState = state;
        d.Global = global;
        return d;
    }
    goSoldier* soldier_ = nullptr;
    std::unique_ptr<goCreatureController> controller_;
};

// Two forcers of the holder's bar count up and down together; kOff and Global pick the other
// counters.
TEST_F(HealthBarFeatureTest, ForcersCountOnTheChosenCounter) {
    const auto on = Definition(kHealthBarOn, false), off = Definition(kHealthBarOff, false),
               allOff = Definition(kHealthBarOff, true);
    ChangeHealthBarDisplayFeature a(controller_.get(), &on), b(controller_.get(), &on), c(controller_.get(), &off),
        d(controller_.get(), &allOff);
    for (auto* f : {&a, &b, &c, &d}) EXPECT_TRUE(f->Activate());
    EXPECT_EQ(soldier_->healthBar.forceShow, 2);
    EXPECT_EQ(soldier_->healthBar.forceHide, 1);
    EXPECT_EQ(g_globalHide, 1);
    EXPECT_EQ(g_globalShow, 0);
    EXPECT_TRUE(a.Deactivate());
    EXPECT_EQ(soldier_->healthBar.forceShow, 1) << "the other forcer still holds it";
    for (auto* f : {&b, &c, &d}) EXPECT_TRUE(f->Deactivate());
    EXPECT_EQ(soldier_->healthBar.forceShow, 0);
    EXPECT_EQ(soldier_->healthBar.forceHide, 0);
    EXPECT_EQ(g_globalHide, 0);
}

// Without a soldier nothing changes: Activate keeps the feature turning on, and Deactivate
// answers true so that its slot is not held forever.
TEST_F(HealthBarFeatureTest, WithoutASoldierActivateWaitsAndDeactivateFinishes) {
    goCreatureController empty;
    const auto global = Definition(kHealthBarOn, true);
    ChangeHealthBarDisplayFeature f(&empty, &global);
    EXPECT_FALSE(f.Activate());
    EXPECT_TRUE(f.Deactivate());
    EXPECT_EQ(g_globalShow, 0);
}

} // namespace
