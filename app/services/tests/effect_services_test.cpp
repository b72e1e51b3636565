// What effect playing asks of the game about creatures and packages, as the app installs it.
#include "app/services/creatures/effect_services.h"
#include "app/streaming/companion.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/player/tests/player_test_support.h"
#include "script/effects/effect_play.h"

#include <gtest/gtest.h>

namespace {

using playertest::PlayerWorld;

class EffectServicesTest : public PlayerWorld {
protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        saved_ = EffectPlay();
        EffectServices_Install();
    }
    void TearDown() override {
        EffectPlay_Install(&saved_);
        PlayerWorld::TearDown();
    }
    EffectPlayServices saved_{};
};

TEST_F(EffectServicesTest, ThePlayerIsTheCreatureThePlayerDrivesAndHeapCodesNameTheirPackages) {
    const EffectPlayServices& p = EffectPlay();
    goSoldier* guard = Soldier("Guard");
    EXPECT_EQ(p.player(), hero);
    EXPECT_TRUE(p.isPlayer(hero));
    EXPECT_FALSE(p.isPlayer(guard)) << "an AI's creature";
    EXPECT_FALSE(p.isPlayer(nullptr));
    player->creature = nullptr;
    EXPECT_EQ(p.player(), nullptr);
    player->creature = hero;

    auto* given = reinterpret_cast<wadContext*>(0x40);
    EXPECT_EQ(p.resolveSpawnWad(kSpawnWadGiven, guard, given), given);
    EXPECT_EQ(p.resolveSpawnWad(-1, guard, given), nullptr) << "a code before the table names nothing";
    EXPECT_EQ(p.resolveSpawnWad(kSpawnWadSecondaryWeapon + 1, guard, given), nullptr);
    EXPECT_EQ(p.resolveSpawnWad(kSpawnWadCreature, nullptr, given), nullptr)
        << "no creature, no package of it";
    EXPECT_EQ(p.resolveSpawnWad(kSpawnWadObject, guard, given),
              goGameObject_GetPackageContext(guard->gameObject));
}

} // namespace
