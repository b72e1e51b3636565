// What orbs ask of the game: the player's creature as the receiver, the receiver's handle either
// kind of controller gives and its way back, its meters and its death.
#include "app/services/creatures/orb_services.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/player/tests/player_test_support.h"
#include "gameobjects/typed_handle.h"
#include "script/effects/orb.h"

#include <gtest/gtest.h>

namespace {

using playertest::PlayerWorld;

// The orb table is global, so the fixture puts back whatever was installed before, keeping these
// tests from changing the ones that run after them.
class OrbServicesTest : public PlayerWorld {
protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        // Copied by value ahead of the install, which replaces the table that Orbs() returns.
        saved_ = Orbs();
        OrbServices_Install();
    }
    void TearDown() override {
        Orbs_Install(&saved_);
        PlayerWorld::TearDown();
    }
    OrbServices saved_{};
};

TEST_F(OrbServicesTest, TheReceiverIsThePlayersCreatureAndItsHandleLeadsBackToIt) {
    const OrbServices& o = Orbs();
    ASSERT_EQ(o.player(), hero);
    EXPECT_EQ(o.objectOf(hero), hero->gameObject);
    const TypedHandle handle = o.receiverHandle(hero);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(o.resolveReceiver(handle), hero);

    // A UI creature is named by its controller's handle, not a creature handle.
    goUICreatureController ui;
    goSoldier* icon = Soldier("Icon", &ui);
    // The controller has to point back at its soldier, since the handle names the controller and
    // the lookup must end at the creature.
    ui.creature = icon;
    const TypedHandle uiHandle = goUICreatureController_Handles().CreateHandle(icon->gameObject, &ui);
    ASSERT_NE(uiHandle, 0u);
    EXPECT_EQ(o.receiverHandle(icon), uiHandle);
    EXPECT_EQ(o.resolveReceiver(uiHandle), icon);
    // The local still holds the old number after the release, so the next lookup tries a handle
    // that was valid a moment ago.
    goUICreatureController_Handles().ReleaseHandleOf(&ui);
    EXPECT_EQ(o.resolveReceiver(uiHandle), nullptr) << "a stale handle names no one";
    ui.creature = nullptr;

    // A genuine, live handle, but of the game object itself and not of a controller, so being
    // nonzero is not enough to resolve.
    TypedHandle objectHandle = 0;
    GameObject_MakeTypedHandle(&objectHandle, hero->gameObject);
    EXPECT_EQ(o.resolveReceiver(objectHandle), nullptr) << "another class's handle";
    TypedHandle_Release(objectHandle);
    EXPECT_EQ(o.resolveReceiver(0), nullptr);

    player->creature = nullptr;
    EXPECT_EQ(o.player(), nullptr) << "no creature bound: no receiver";
    // Bound again so that teardown finds the world as set up.
    player->creature = hero;
}

TEST_F(OrbServicesTest, AGrantChangesTheNamedMeterAndADyingReceiverTakesNone) {
    const OrbServices& o = Orbs();
    hero->SetHealth(40.0f, false);
    EXPECT_EQ(o.health(hero), 40.0f);
    // The meter is chosen by the hash of its name: 40 + 15 gives 55, and the same amount for a
    // name the hero lacks leaves 55.
    o.modifyMeter(hero, StringHash64NoCase("Health"), 15.0f);
    EXPECT_EQ(o.health(hero), 55.0f);
    o.modifyMeter(hero, StringHash64NoCase("Rage"), 15.0f);
    EXPECT_EQ(o.health(hero), 55.0f) << "a meter it has not: nothing";
    EXPECT_FALSE(o.isDeadOrDying(hero));
    hero->deathState = 1;
    EXPECT_TRUE(o.isDeadOrDying(hero));
    hero->deathState = 0;
}

} // namespace
