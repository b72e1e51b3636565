// The player's difficulty scales: the difficulty row's factors times its own equipment factors,
// with the urn options and the global switches that replace or scale them.
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/player/tests/player_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

using namespace playertest;

// Checks the player's scale getters as plain products, with numbers chosen so that a wrong factor
// shows in the result. Globals holds what the seam hooks answer: the hooks are captureless
// lambdas, so a test changes Globals::Get() and the next scale call on the player sees it. SetUp
// resets that shared state before it installs the hooks, and TearDown puts the earlier creature
// seams back. The last test leaves the factors alone and covers the option bytes behind damage
// immunity.
struct Globals {
    const goDifficultyEntry* row = nullptr;
    bool stunMaximum = false;
    bool weaponOrbOn = false;
    float weaponOrbFactor = 1.0f;
    bool overrideOn = false;
    PlayerTuning tuning{};
    static Globals& Get() {
        static Globals g;
        return g;
    }
};

class PlayerScalesTest : public PlayerWorld {
protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        Globals::Get() = Globals{};
        savedCreatureSeams_ = goCreatureSeams_Installed();
        // Starting from the installed hooks keeps the fixture's other creature seams working; just
        // the four set below are replaced.
        goCreatureSeamHooks c = savedCreatureSeams_;
        c.difficulty = [] { return Globals::Get().row; };
        c.stunMaximum = [] { return Globals::Get().stunMaximum; };
        c.weaponOrbFactor = [](float* factor) {
            *factor = Globals::Get().weaponOrbFactor;
            return Globals::Get().weaponOrbOn;
        };
        // The factor is written even when the switch is off, so the returned flag alone says
        // whether it counts.
        c.overrideFactor = [](float* factor) {
            *factor = 100.0f;
            return Globals::Get().overrideOn;
        };
        goCreatureSeams_Install(&c);
        PlayerSeamHooks p = PlayerSeams_Installed();
        p.tuning = [] { return Globals::Get().tuning; };
        PlayerSeams_Install(&p);
    }
    void TearDown() override {
        // The creature seams go back before the base teardown, which then runs without this
        // class's hooks.
        goCreatureSeams_Install(&savedCreatureSeams_);
        PlayerWorld::TearDown();
    }
    goCreatureSeamHooks savedCreatureSeams_{};
};

TEST_F(PlayerScalesTest, WithoutARowOrFactorsEveryScaleIsOne) {
    EXPECT_EQ(player->GetDamageDealtScale(false), 1.0f);
    EXPECT_EQ(player->ScaleByDifficulty(7.0f), 7.0f);
    EXPECT_EQ(player->GetStunDamageScale(), 1.0f);
    EXPECT_EQ(player->GetMaxHealthScale(), 1.0f);
    EXPECT_EQ(player->GetHealthOrbScale(), 1.0f);
    EXPECT_EQ(player->GetWeaponOrbScale(), 1.0f);
}

TEST_F(PlayerScalesTest, EachScaleIsItsRowFactorTimesItsOwnEquipmentFactor) {
    const goDifficultyEntry row{1.5f, 2.0f, 3.0f, 0.5f, 4.0f, 5.0f};
    Globals& g = Globals::Get();
    g.row = &row;
    // Worked products with the row above: dealt 1.5 * 2 = 3, taken 10 * 2 * 3 = 60, stun 0.5 * 6 =
    // 3, health 3 * 5 = 15, health orb 4 * 7 = 28, weapon orb 5 * 8 = 40. The 99 belongs to none
    // of them and would stand out if a getter read the wrong index.
    const float factors[7] = {2.0f, 3.0f, 99.0f, 5.0f, 6.0f, 7.0f, 8.0f};
    std::copy(std::begin(factors), std::end(factors), player->equipmentFactors);
    g.overrideOn = true; // the AIs' global multiplier is not the player's
    g.tuning.damageTakenOptionFactor = 0.5f;
    g.tuning.stunOptionFactor = 4.0f;

    EXPECT_EQ(player->GetDamageDealtScale(true), 1.5f) << "raw: the row alone";
    EXPECT_EQ(player->GetDamageDealtScale(false), 3.0f);
    EXPECT_EQ(player->ScaleByDifficulty(10.0f), 60.0f);
    EXPECT_EQ(player->GetStunDamageScale(), 3.0f);
    EXPECT_EQ(player->GetMaxHealthScale(), 15.0f);
    EXPECT_EQ(player->GetHealthOrbScale(), 28.0f);
    EXPECT_EQ(player->GetWeaponOrbScale(), 40.0f);

    uint8_t* options = Seen::Get().options;
    struct Case {
        bool option3, option8, stunMaximum, weaponOrbOn;
        float taken, stun, weaponOrb;
    };
    // Option 3 halves the 60 to 30. With option 8 the stun is 4 * 6 = 24, so the tuning's factor
    // replaces the row's 0.5; multiplying both in would give 12.
    const Case cases[] = {
        {true, false, false, false, 30.0f, 3.0f, 40.0f},     // option 3: the tuning's factor
        {false, false, true, false, 60.0f, 60000.0f, 40.0f}, // the stun maximum
        {false, true, true, false, 60.0f, 24.0f, 40.0f},     // option 8 wins over the maximum
        {false, false, false, true, 60.0f, 3.0f, 10.0f},     // the weapon-orb factor (0.25)
    };
    // The factor stays 0.25 for all the cases, so the 40s show that the switch, not the value,
    // decides.
    g.weaponOrbFactor = 0.25f;
    for (const Case& c : cases) {
        options[kGameOptionDamageTaken] = c.option3 ? 1 : 0;
        options[kGameOptionStunFactor] = c.option8 ? 1 : 0;
        g.stunMaximum = c.stunMaximum;
        g.weaponOrbOn = c.weaponOrbOn;
        EXPECT_EQ(player->ScaleByDifficulty(10.0f), c.taken) << c.option3;
        EXPECT_EQ(player->GetStunDamageScale(), c.stun) << c.option8 << c.stunMaximum;
        EXPECT_EQ(player->GetWeaponOrbScale(), c.weaponOrb) << c.weaponOrbOn;
    }
}

} // namespace

namespace {

TEST_F(PlayerScalesTest, DamageImmunityIsOptionByteZeroOrTheImmortalSwitch) {
    uint8_t* options = Seen::Get().options;
    EXPECT_FALSE(player->IsDamageImmune(5.0f));
    // These bytes are set first to show that other options give no immunity; byte 3 also serves as
    // the probe for the urn copy below, which has to bring it back to 0.
    for (int32_t byte : {1, 3, 8}) options[byte] = 1;
    EXPECT_FALSE(player->IsDamageImmune(5.0f)) << "only byte 0 answers";
    options[kGameOptionImmortal] = 1;
    EXPECT_TRUE(player->IsDamageImmune(5.0f));
    Seen::Get().urns = 0x7FF; // every urn unlocked, none switched on
    player->UpdateOptionsFromSettings();
    EXPECT_EQ(options[3], 0) << "the urn copy ran";
    EXPECT_TRUE(player->IsDamageImmune(5.0f)) << "and left byte 0 alone";
}

} // namespace
