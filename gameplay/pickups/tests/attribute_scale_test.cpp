/*
 * Checks how creature attributes scale tuning values, and what is built on that: easing, curves,
 * stat products, stage cooldowns, conditions, difficulty defaults and the choice of a block. The
 * fixture builds tuning records in a PickupFixture, loads them into the pickup database and
 * installs host callbacks that answer from static members. A test steers the code by setting those
 * statics and by writing attributeBase on soldiers made with Soldier. The tables mostly give each
 * case a text, so a failure names the rule that broke.
 */
#include "gameplay/pickups/attribute_scale.h"

#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/move_blocks.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "save/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using pickuptest::PickupFixture;

constexpr uint64_t kStrength = StringHash64NoCase("Strength");
constexpr uint64_t kDefense = StringHash64NoCase("Defense");
constexpr uint64_t kRunic = StringHash64NoCase("Runic");

class AttributeTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        // The order sets the slots the tests use in attributeBase: Strength 0, Defense 1, Runic 2
        // and NewGamePlusAttrib 3. Inserting a name in front would shift them all.
        for (const char* name : {"Strength", "Defense", "Runic", "NewGamePlusAttrib"}) f_.AddAttribute(name);
        // The order matters here too: s_difficulty 0 means Easy and 1 means Hard.
        f_.AddDifficulty("Easy");
        f_.AddDifficulty("Hard");
        f_.Finish();
        s_view = f_.View();
        ASSERT_TRUE(PickupDb_Init(f_.Source()));
        s_host = PickupsHost{};
        // The callbacks capture nothing, so they can reach the test's state only through static
        // members.
        s_host.viewOf = [](const void*) { return s_view; };
        s_host.newGamePlus = [] { return s_newGamePlus; };
        s_host.currentDifficulty = [] { return s_difficulty; };
        s_host.lastAttacker = [](goSoldier*) { return s_lastAttacker; };
        s_host.moveTarget = [](goSoldier*) { return s_target; };
        PickupsHost_Install(s_host);
        // Statics outlive the fixture object, so each test must start by clearing what the one
        // before it set.
        s_newGamePlus = false;
        s_difficulty = 0;
        s_lastAttacker = s_target = nullptr;
    }
    void TearDown() override {
        PickupDb_Release();
        PickupsHost_Install(PickupsHost{});
        // The soldiers go while the base world still stands, because they were constructed on
        // objects made for that world.
        soldiers_.clear();
        gotest::CreatureWorld::TearDown();
    }
    // Each soldier is built in place in a block of its own. The block is zeroed by make_unique
    // before the constructor runs, and the deleter only calls the destructor, since the memory
    // belongs to blocks_. The returned pointer is good until TearDown.
    goSoldier* Soldier(const char* name, const dc::tCreature* spawn = nullptr) {
        blocks_.push_back(std::make_unique<Block>());
        auto* soldier = new (blocks_.back()->bytes) goSoldier(Make(name), spawn);
        soldiers_.push_back(
            std::unique_ptr<goSoldier, void (*)(goSoldier*)>(soldier, [](goSoldier* s) { s->~goSoldier(); }));
        return soldier;
    }
    dc::tModFloat* Value(uint8_t type, float base, std::initializer_list<dc::tAttributeMod> terms) {
        auto* value = f_.New<dc::tModFloat>();
        value->Type = type;
        value->Base = base;
        // The range is wide and the result scale is 1, so neither affects a test that does not set
        // them itself.
        value->Min = -1000.0f;
        value->Max = 1000.0f;
        value->ScaleResult = 1.0f;
        auto** list = f_.New<dc::tAttributeMod*>(terms.size());
        size_t i = 0;
        for (const dc::tAttributeMod& term : terms) {
            list[i] = f_.New<dc::tAttributeMod>();
            *list[i++] = term;
        }
        value->Attributes.Set(list, uint32_t(terms.size()));
        return value;
    }
    /// A spawn record whose soldier tuning holds the stats and difficulty defaults.
    dc::tCreature* Tuning(std::initializer_list<dc::tModStat*> stats,
                          std::initializer_list<dc::tDefaultStats*> defaults = {}) {
        // The stats and defaults keep the order of the lists, and the records belong to the
        // fixture f_.
        auto* soldier = f_.New<dc::tSoldier>();
        auto** statList = f_.New<dc::tModStat*>(stats.size());
        std::copy(stats.begin(), stats.end(), statList);
        soldier->Stats.Set(statList, uint32_t(stats.size()));
        auto** defaultList = f_.New<dc::tDefaultStats*>(defaults.size());
        std::copy(defaults.begin(), defaults.end(), defaultList);
        soldier->DefaultStatAttributes.Set(defaultList, uint32_t(defaults.size()));
        auto* creature = f_.New<dc::tCreature>();
        creature->Soldier = soldier;
        return creature;
    }
    // Both value and curve may be null, and the tests use that: with neither, the stat's factor is
    // 0. The name, type, hit flags and meter decide which queries take the stat.
    dc::tModStat* Stat(uint64_t name, uint8_t type, dc::tModFloat* value, dc::tUserCurve* curve = nullptr,
                       uint64_t hitFlags = 0, uint64_t meter = 0, dc::tAttributeStatus* status = nullptr) {
        auto* stat = f_.New<dc::tModStat>();
        *stat = {status, curve, value, name, type, {}, hitFlags, meter};
        return stat;
    }
    // The points are stored as given, without sorting. The tests with equal X values rely on that
    // order.
    dc::tUserCurve* Curve(std::initializer_list<std::pair<float, float>> points) {
        auto* curve = f_.New<dc::tUserCurve>();
        auto* list = f_.New<dc::tUserCurve_tDataPoint>(points.size());
        size_t i = 0;
        for (auto [x, y] : points) list[i++] = {x, y};
        curve->DataPoint.Set(list, uint32_t(points.size()));
        return curve;
    }
    dc::tAttributeStatus* Status(std::initializer_list<dc::tCheckAttribute> checks) {
        auto* status = f_.New<dc::tAttributeStatus>();
        auto** list = f_.New<dc::tCheckAttribute*>(checks.size());
        size_t i = 0;
        for (const dc::tCheckAttribute& check : checks) {
            list[i] = f_.New<dc::tCheckAttribute>();
            *list[i++] = check;
        }
        status->CheckAttribute.Set(list, uint32_t(checks.size()));
        return status;
    }
    dc::tDefaultStats* Defaults(uint64_t attribute,
                                std::initializer_list<std::pair<const char*, float>> settings) {
        auto* entry = f_.New<dc::tDefaultStats>();
        entry->Attribute = attribute;
        auto** list = f_.New<dc::tStatsSetting*>(settings.size());
        size_t i = 0;
        for (auto [difficulty, value] : settings) {
            list[i] = f_.New<dc::tStatsSetting>();
            // A null name is stored as difficulty 0, the setting used when the current difficulty
            // has none of its own. A Strength of {null: 10, Hard: 14} gives 10 on Easy.
            list[i]->Difficulty = difficulty != nullptr ? StringHash64NoCase(difficulty) : 0;
            list[i++]->Value = value;
        }
        entry->StatsValue.Set(list, uint32_t(settings.size()));
        return entry;
    }

    PickupFixture f_;
    static inline WadDataView s_view{nullptr, nullptr};
    static inline PickupsHost s_host{};
    static inline bool s_newGamePlus = false;
    static inline int32_t s_difficulty = 0;
    static inline goSoldier* s_lastAttacker = nullptr;
    static inline goSoldier* s_target = nullptr;

private:
    // Raw storage with the soldier's own alignment, so that the constructor can be run in it by
    // hand.
    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    // Declared before soldiers_, so it is destroyed after it: should soldiers still exist when the
    // fixture goes, their destructors run while their memory is there.
    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<std::unique_ptr<goSoldier, void (*)(goSoldier*)>> soldiers_;
};

// The hero's Strength counts as 2.5, the base plus the bonus. Every case then follows one path:
// sum the terms to t, combine t with the base by type, and clamp.
TEST_F(AttributeTest, ApplyScalesOrOffsetsBaseThenClampsWithMaxLast) {
    goSoldier* hero = Soldier("Hero");
    hero->attributeBase[0] = 2.0f; // Strength 2 + 0.5
    hero->attributeBonus[0] = 0.5f;
    struct Case {
        const char* what;
        dc::tModFloat* value;
        float expected;
    };
    auto* none = Value(kMFScale, 4.0f, {});
    auto* noneOffset = Value(kMFOffset, 4.0f, {});
    // With the applied scale ignored the factor is t alone and not 1 + t. No terms make t 0, so 4
    // * 0 = 0 is raised to the Min of 0.5.
    auto* ignore = Value(kMFScale, 4.0f, {});
    ignore->IgnoreAppliedScale = 1;
    ignore->Min = 0.5f;
    // Here t = 2.5 * 0.2 = 0.5, so the base 4 becomes 6; the record after it ignores the applied
    // scale and becomes 2.
    auto* scaled = Value(kMFScale, 4.0f, {{kStrength, 0.2f, kRCSelf, {}}});
    auto* ignoredScaled = Value(kMFScale, 4.0f, {{kStrength, 0.2f, kRCSelf, {}}});
    ignoredScaled->IgnoreAppliedScale = 1;
    auto* offset =
        Value(kMFOffset, 4.0f, {{kStrength, 2.0f, kRCSelf, {}}, {kDefense, 9.0f, kRCPickupOwner, {}}});
    // The term gives 2.5 * 2 = 5, the inversion makes it -5 and the result scale -10, so the
    // outcome is 4 - 10 = -6. The scale touches the terms and not the base.
    auto* inverted = Value(kMFOffset, 4.0f, {{kStrength, 2.0f, kRCSelf, {}}});
    inverted->Invert = 1;
    inverted->ScaleResult = 2.0f;
    auto* unknown = Value(kMFOffset, 4.0f, {{12345, 2.0f, kRCSelf, {}}, {kStrength, 1.0f, kRCPlayer, {}}});
    // NaN fails every ordered comparison, so a clamp written another way could let it through;
    // this case fixes the outcome at Min.
    auto* nan = Value(kMFOffset, NAN, {});
    nan->Min = 1.0f;
    nan->Max = 3.0f;
    // The value 5 is first raised to 8 and then lowered to 2. Clamping in the other order would
    // give 8.
    auto* crossed = Value(kMFOffset, 5.0f, {});
    crossed->Min = 8.0f;
    crossed->Max = 2.0f;
    // The Min of 8 shows that an unknown type returns before the clamp, which would otherwise turn
    // the 0 into 8.
    auto* otherType = Value(7, 5.0f, {});
    otherType->Min = 8.0f;
    const Case cases[] = {
        {"no terms, scale", none, 4.0f},
        {"no terms, offset", noneOffset, 4.0f},
        {"no terms, applied scale ignored: 0 clamped up to Min", ignore, 0.5f},
        {"scale by 1 + t", scaled, 4.0f * (1.0f + 0.5f)},
        {"scale by t", ignoredScaled, 4.0f * 0.5f},
        {"offset; the pickup owner's term adds nothing", offset, 4.0f + 5.0f},
        {"inverted and scaled", inverted, 4.0f - 10.0f},
        {"an attribute outside the catalogue and no player add nothing", unknown, 4.0f},
        {"NaN gives Min", nan, 1.0f},
        {"Max wins over a larger Min", crossed, 2.0f},
        {"another type answers 0 unclamped", otherType, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AttributeScale_Apply(hero, c.value, nullptr), c.expected) << c.what;
    EXPECT_FLOAT_EQ(AttributeScale_Apply(nullptr, scaled, nullptr), 4.0f) << "no creature: no attributes";
}

// These calls go to AttributeScale_EvaluateTerms, so base and clamping play no part. The sum r is
// divided by EaseResultMax to give c, shaped by the ease type and multiplied back: for r = 3 and a
// maximum of 4, c is 0.75, linear gives 3, quadratic 2.25 and cubic 1.6875.
TEST_F(AttributeTest, EasingNormalisesByEaseResultMaxWithEachEaseType) {
    goSoldier* hero = Soldier("Hero");
    hero->attributeBase[2] = 3.0f; // Runic
    struct Case {
        uint8_t ease;
        float logEase, easeMax, expected;
    };
    // The hero's Runic of 3 over the maximum of 4, which most rows below share.
    const float c = 3.0f / 4.0f;
    const Case cases[] = {
        {kESLinear, 0.0f, 4.0f, c * 4.0f},
        {kESLog, 2.0f, 4.0f, (std::exp(c * 2.0f) - 1.0f) / (std::exp(2.0f) - 1.0f) * 4.0f},
        {kESLog, 0.5f, 4.0f, (std::exp(c * 0.5f) - 1.0f) / (std::exp(0.5f) - 1.0f) * 4.0f},
        {kESLog, 0.0f, 4.0f, c * 4.0f}, // exp(0) - 1 would divide by zero: linear
        {kESQuadratic, 0.0f, 4.0f, c * c * 4.0f},
        {kESCubic, 0.0f, 4.0f, c * c * c * 4.0f},
        {9, 0.0f, 4.0f, 0.0f},
        {kESCubic, 0.0f, 0.0f, 3.0f},  // no easing: r unclamped
        {kESLinear, 0.0f, 2.0f, 2.0f}, // c clamped to 1
    };
    for (const Case& k : cases) {
        auto* value = Value(kMFOffset, 0.0f, {{kRunic, 1.0f, kRCSelf, {}}});
        value->EaseType = k.ease;
        value->LogEase = k.logEase;
        value->EaseResultMax = k.easeMax;
        // The comparison has a tolerance because the logarithmic rows go through exp twice.
        EXPECT_NEAR(AttributeScale_EvaluateTerms(hero, value, nullptr), k.expected, 1e-5f)
            << "ease " << int(k.ease) << " log " << k.logEase;
    }
    // A sum of -3 must give -2.25. Plain squaring would lose the sign and turn a penalty into a
    // bonus.
    auto* negative = Value(kMFOffset, 0.0f, {{kRunic, -1.0f, kRCSelf, {}}});
    negative->EaseType = kESQuadratic;
    negative->EaseResultMax = 4.0f;
    EXPECT_NEAR(AttributeScale_EvaluateTerms(hero, negative, nullptr), -c * c * 4.0f, 1e-5f)
        << "the sign is kept";
    auto* record = Value(kMFOffset, 0.0f, {});
    // A LogEase of 0 falls back to linear for negative input too, so -0.5 comes back unchanged.
    record->EaseType = kESLog;
    record->LogEase = 0.0f;
    EXPECT_FLOAT_EQ(AttributeScale_Ease(-0.5f, record), -0.5f);
    record->EaseType = kESQuadratic;
    EXPECT_FLOAT_EQ(AttributeScale_Ease(-0.5f, record), -0.25f);
}

TEST_F(AttributeTest, ReferenceCreaturesAreTheSelfTheTargetAndTheLastAttacker) {
    goSoldier* hero = Soldier("Hero");
    goSoldier* wolf = Soldier("Wolf");
    goSoldier* troll = Soldier("Troll");
    // The values 10 and 100 tell the two creatures apart, so each result shows whose Defense was
    // read.
    wolf->attributeBase[1] = 10.0f;
    troll->attributeBase[1] = 100.0f;
    auto* target = Value(kMFOffset, 0.0f, {{kDefense, 1.0f, kRCTarget, {}}});
    auto* attacker = Value(kMFOffset, 0.0f, {{kDefense, 1.0f, kRCLastAttacker, {}}});
    EXPECT_EQ(AttributeScale_Apply(hero, target, nullptr), 0.0f) << "no target";
    s_target = wolf;
    EXPECT_EQ(AttributeScale_Apply(hero, target, nullptr), 10.0f);
    s_lastAttacker = troll;
    EXPECT_EQ(AttributeScale_Apply(hero, attacker, nullptr), 100.0f);
    // The third argument goes ahead of the host's last attacker: wolf's 10 is read although the
    // host still answers with troll.
    EXPECT_EQ(AttributeScale_Apply(hero, attacker, wolf), 10.0f) << "the other creature comes first";
}

TEST_F(AttributeTest, UserCurvesInterpolateAndHoldTheirEnds) {
    const dc::tUserCurve* one = Curve({{2.0f, 7.0f}});
    // At x = 1 the two points share an X and the first one's 10 counts. At x = 2 the last span
    // gives 20 + (2 - 1) / (3 - 1) * 20 = 30. Before the first point and past the last the end
    // values hold.
    const dc::tUserCurve* curve = Curve({{0.0f, 0.0f}, {1.0f, 10.0f}, {1.0f, 20.0f}, {3.0f, 40.0f}});
    // A curve without points hands x back unchanged.
    const dc::tUserCurve* empty = Curve({});
    struct Case {
        const dc::tUserCurve* curve;
        float x, y;
    };
    const Case cases[] = {
        {one, -5.0f, 7.0f},   {one, 2.0f, 7.0f},    {one, 50.0f, 7.0f},
        {curve, -1.0f, 0.0f}, {curve, 0.5f, 5.0f},  {curve, 1.0f, 10.0f},
        {curve, 2.0f, 30.0f}, {curve, 9.0f, 40.0f}, {empty, 3.5f, 3.5f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(UserCurve_Evaluate(c.x, c.curve), c.y) << c.x;
    // Equal neighbouring X: the later point's Y, no division by the empty span.
    const dc::tUserCurve* flat = Curve({{0.0f, 1.0f}, {2.0f, 5.0f}, {2.0f, 9.0f}});
    // The span from 0 to 2 already ends at x = 2, so its end value 5 is taken and not the 9 that
    // follows.
    EXPECT_FLOAT_EQ(UserCurve_Evaluate(2.0f, flat), 5.0f);
    const dc::tUserCurve* step = Curve({{0.0f, 1.0f}, {0.0f, 9.0f}});
    EXPECT_FLOAT_EQ(UserCurve_Evaluate(0.5f, step), 9.0f);
}

// A product multiplies the factors of the stats that match the asked type, hit flags and meter,
// and starts from 1, so a creature with no match is left unscaled.
TEST_F(AttributeTest, StatProductsTakeMatchingStatsAndScaleDamage) {
    const uint64_t kArmour = StringHash64NoCase("Armour");
    auto* half = Value(kMFOffset, 0.5f, {});
    auto* three = Value(kMFOffset, 3.0f, {});
    auto* fromStrength = Value(kMFOffset, 0.0f, {{kStrength, 1.0f, kRCSelf, {}}});
    dc::tModStat* armour = Stat(kArmour, kGFDefense, half);
    dc::tModStat* fire = Stat(kArmour, kGFDefense, three, nullptr, 4); // projectiles only
    dc::tModStat* curveOnly = Stat(11, kGFCooldown, nullptr, Curve({{0.0f, 0.25f}, {1.0f, 1.0f}}));
    // This stat names a meter, so only a query for that meter takes it. It has the defense type
    // too, yet the defense queries below, which ask for meter 0, still give 1.5 and not 0.
    dc::tModStat* empty = Stat(12, kGFCooldown | kGFDefense, nullptr, nullptr, 0, StringHash64NoCase("Stun"));
    // The attacker's Strength of 5 goes through the curve from (0, 1) to (10, 3), which gives a
    // factor of 2.
    dc::tModStat* strong = Stat(13, kGFDamage, fromStrength, Curve({{0.0f, 1.0f}, {10.0f, 3.0f}}));
    goSoldier* victim = Soldier("Victim", Tuning({armour, fire, curveOnly, empty}));
    goSoldier* attacker = Soldier("Attacker", Tuning({strong}));
    attacker->attributeBase[0] = 5.0f;

    EXPECT_FLOAT_EQ(CreatureStats_Product(victim, nullptr, kGFDefense, 0, 0), 0.5f * 3.0f)
        << "hit flags 0 take all";
    // Flag 2 shares no bit with the 4 of the fire stat, so only the armour's 0.5 is left. The
    // armour has no hit flags and therefore answers every hit.
    EXPECT_FLOAT_EQ(CreatureStats_Product(victim, nullptr, kGFDefense, 2, 0), 0.5f)
        << "a throw is no projectile";
    EXPECT_FLOAT_EQ(CreatureStats_Product(victim, nullptr, kGFDefense, 4, 0), 1.5f);
    EXPECT_FLOAT_EQ(CreatureStats_Product(victim, nullptr, kGFCooldown, 0, 0), 0.25f)
        << "a curve without a ModFloat gives the curve's value at 0";
    EXPECT_FLOAT_EQ(CreatureStats_Product(victim, nullptr, kGFCooldown, 0, StringHash64NoCase("Stun")), 0.0f)
        << "a matching stat with neither ModFloat nor curve makes the product 0";
    EXPECT_FLOAT_EQ(CreatureStats_Product(victim, nullptr, kGFDamage, 0, 0), 1.0f) << "none match";
    EXPECT_FLOAT_EQ(CreatureStats_Product(attacker, nullptr, kGFDamage, 0, 0), 2.0f);
    EXPECT_FLOAT_EQ(CreatureStats_ScaleDamage(10.0f, victim, nullptr, 2, 0), 5.0f);
    // The attacker's damage product is 2 and the victim's defense product 0.5, so the 10 stays 10.
    // Without an attacker only the defense counts, which gives 5.
    EXPECT_FLOAT_EQ(CreatureStats_ScaleDamage(10.0f, victim, attacker, 2, 0), 2.0f * 10.0f * 0.5f);
    // The sum is added to what the variable already holds, so a caller must set it beforehand: 1 +
    // 0.5 + 3 = 4.5. Stats are picked by name here, and the fire stat counts in spite of its hit
    // flags.
    float sum = 1.0f;
    EXPECT_TRUE(CreatureStats_Sum(victim, kArmour, &sum));
    EXPECT_FLOAT_EQ(sum, 1.0f + 0.5f + 3.0f);
    EXPECT_FALSE(CreatureStats_Sum(victim, 999, &sum));
    EXPECT_FLOAT_EQ(CreatureStats_Factor(attacker, strong), 2.0f);
    EXPECT_FLOAT_EQ(CreatureStats_Factor(attacker, nullptr), 1.0f);

    // A stat under an attribute status is taken only while its conditions hold.
    dc::tCheckAttribute weak{};
    weak.MyAttribute = kStrength;
    weak.Condition = kACLessThan;
    weak.Value = 3.0f;
    // At Strength 0 the condition 0 < 3 holds and the product is 3. At 4 it fails, the stat is
    // left out and the product falls back to 1.
    dc::tModStat* gated = Stat(14, kGFDamage, three, nullptr, 0, 0, Status({weak}));
    goSoldier* gatedSoldier = Soldier("Gated", Tuning({gated}));
    EXPECT_FLOAT_EQ(CreatureStats_Product(gatedSoldier, nullptr, kGFDamage, 0, 0), 3.0f);
    gatedSoldier->attributeBase[0] = 4.0f;
    EXPECT_FLOAT_EQ(CreatureStats_Product(gatedSoldier, nullptr, kGFDamage, 0, 0), 1.0f);
}

// A stage's cooldown is its attribute-scaled value for the creature; the adjusted one divides it
// by the creature's cooldown-rate stats, except by a factor of 0.
TEST_F(AttributeTest, StageCooldownsScaleByAttributesAndDivideByTheCooldownRate) {
    dc::tPickup* axe = f_.AddPickup("Axe", 0, 1);
    dc::tPickupStage* stage = f_.AddStage(axe, "", 0.0f);
    stage->Cooldown = *Value(kMFScale, 10.0f, {{kStrength, 0.5f, kRCSelf, {}}});
    // The pickup was added after SetUp had loaded the database, so the fixture is finished, viewed
    // and loaded once more.
    f_.Finish();
    s_view = f_.View();
    ASSERT_TRUE(PickupDb_Init(f_.Source()));

    auto* half = Value(kMFOffset, 0.5f, {});
    // The damage stat must be passed over: 20 / 0.5 is 40, and taking both stats would give 80.
    goSoldier* quick = Soldier("Quick", Tuning({Stat(1, kGFCooldown, half), Stat(2, kGFDamage, half)}));
    quick->attributeBase[0] = 2.0f; // 10 x (1 + 0.5 x 2)
    // A stat with neither value nor curve has a factor of 0, which here would be a division by
    // zero.
    goSoldier* stalled = Soldier("Stalled", Tuning({Stat(3, kGFCooldown, nullptr)}));
    goSoldier* plain = Soldier("Plain");
    const struct {
        const char* what;
        goSoldier* creature;
        int32_t id, stage;
        bool adjusted;
        float expected;
    } cases[] = {
        {"scaled by the creature's strength", quick, 0, 0, false, 20.0f},
        {"divided by its cooldown stat alone", quick, 0, 0, true, 40.0f},
        {"no stats: a factor of 1", plain, 0, 0, true, 10.0f},
        {"a factor of 0 leaves it undivided", stalled, 0, 0, true, 10.0f},
        {"a stage past the list", quick, 0, 1, true, 0.0f},
        {"a pickup not in the database", quick, 7, 0, false, 0.0f},
        {"no creature: the base value", nullptr, 0, 0, true, 10.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(PickupStage_Cooldown(c.creature, c.id, c.stage, c.adjusted), c.expected) << c.what;
}

TEST_F(AttributeTest, ConditionsCompareOwnAgainstOtherAndStopAtTheFirstFailure) {
    const uint64_t kArmour = StringHash64NoCase("Armour");
    auto* two = Value(kMFOffset, 2.0f, {});
    goSoldier* hero = Soldier("Hero", Tuning({Stat(kArmour, kGFDefense, two)}));
    goSoldier* wolf = Soldier("Wolf");
    hero->attributeBase[0] = 6.0f;
    wolf->attributeBase[0] = 4.0f;
    // Attribute and stat names stay 0, meaning that side is not asked for. Each case below fills
    // in only the names it needs.
    const auto check = [](uint8_t condition, float value, float low = 0.0f, float high = 0.0f) {
        dc::tCheckAttribute c{};
        c.Condition = condition;
        c.Value = value;
        c.MinValue = low;
        c.MaxValue = high;
        return c;
    };
    struct Case {
        const char* what;
        dc::tCheckAttribute c;
        bool holds;
    };
    std::vector<Case> cases;
    auto own = check(kACGreaterThan, 5.0f);
    own.MyAttribute = kStrength;
    cases.push_back({"own 6 > 5", own, true});
    // With both sides named the condition looks at the difference, 6 - 4 = 2.
    auto diff = check(kACEqual, 2.0f);
    diff.MyAttribute = kStrength;
    diff.VictimAttribute = kStrength;
    cases.push_back({"own - victim = 2", diff, true});
    // The hero's armour is exactly 2, the lower bound, so this pair tells the two range conditions
    // apart by which end they include.
    auto stat = check(kACInRange_GEMin_LTMax, 0.0f, 2.0f, 3.0f);
    stat.MyStat = kArmour;
    cases.push_back({"own stat 2 in [2, 3)", stat, true});
    auto range = check(kACInRange_GTMin_LEMax, 0.0f, 2.0f, 3.0f);
    range.MyStat = kArmour;
    cases.push_back({"own stat 2 not in (2, 3]", range, false});
    auto noStat = check(kACEqual, 0.0f);
    noStat.MyStat = 999;
    cases.push_back({"a stat the creature lacks counts 0", noStat, true});
    // Comparing 0 < -100 would fail, so the case shows that no comparison takes place when neither
    // side yields a value.
    auto nothing = check(kACLessThan, -100.0f);
    nothing.MyAttribute = 12345;
    cases.push_back({"no own and no other value holds", nothing, true});
    auto victimOnly = check(kACLessThan, 5.0f);
    victimOnly.VictimAttribute = kStrength;
    cases.push_back({"the victim's 4 < 5", victimOnly, true});
    // An unknown condition number holds, so it does not shut off the stat or block it guards.
    auto odd = check(77, 0.0f);
    odd.MyAttribute = kStrength;
    cases.push_back({"another condition holds", odd, true});
    for (const Case& c : cases)
        EXPECT_EQ(AttributeCondition_EvaluateOne(hero, nullptr, wolf, &c.c), c.holds) << c.what;

    auto victimStat = check(kACGreaterThan, -10.0f);
    victimStat.VictimStat = kArmour;
    EXPECT_FALSE(AttributeCondition_EvaluateOne(hero, nullptr, nullptr, &victimStat));
    EXPECT_FALSE(AttributeCondition_Evaluate(hero, nullptr, nullptr, Status({own, victimStat})))
        << "a VictimStat without a victim fails the list";
    // With a victim the same list holds: wolf has no Armour stat, which counts as 0, and 0 > -10.
    EXPECT_TRUE(AttributeCondition_Evaluate(hero, nullptr, wolf, Status({own, victimStat})));
    // Without a creature the list holds, although its only condition fails for a hero without a
    // victim.
    EXPECT_TRUE(AttributeCondition_Evaluate(nullptr, nullptr, nullptr, Status({victimStat})))
        << "no creature";
    EXPECT_TRUE(AttributeCondition_Evaluate(hero, nullptr, nullptr, nullptr)) << "no status";
    // Plain numbers are passed here and not the enumerators, so renumbering the conditions can
    // break these lines.
    EXPECT_TRUE(AttributeCondition_Compare(1.0f, 2.0f, 0));
    EXPECT_FALSE(AttributeCondition_Compare(1.0f, 2.0f, 1));
    EXPECT_TRUE(AttributeCondition_Compare(2.0f, 2.0f, 2));
    EXPECT_TRUE(AttributeCondition_Compare(9.0f, 2.0f, 5));
}

// Changing difficulty adds the new default minus the old one to the base, so whatever else the
// base held survives. The second argument is the hash of the old difficulty, 0 for none, and the
// new one comes from the host.
TEST_F(AttributeTest, DifficultyDefaultsMoveBaseByNewMinusOldAndNewGamePlusAddsOne) {
    dc::tCreature* tuning =
        Tuning({}, {Defaults(kStrength, {{nullptr, 10.0f}, {"Hard", 14.0f}}),
                    Defaults(kDefense, {{"Easy", 3.0f}}), Defaults(777, {{nullptr, 50.0f}})});
    goSoldier* guard = Soldier("Guard", tuning);
    guard->attributeBase[0] = 1.0f;
    // From scratch on Easy: the defaults apply as new - old = 0 for Strength; Defense new 3, old 0.
    s_difficulty = 0;
    // Strength has a default of 10 on both sides, so its own 1 stays. Defense has a setting for
    // Easy only, and none counts as 0, so it gains 3.
    CreatureAttributes_Recompute(guard, 0);
    EXPECT_FLOAT_EQ(guard->attributeBase[0], 1.0f);
    EXPECT_FLOAT_EQ(guard->attributeBase[1], 3.0f);
    // Easy to Hard: Strength new 14 against old 10; Defense new 0 against old 3.
    s_difficulty = 1;
    // Strength gains 14 - 10 = 4 and reaches 5, while Defense loses its 3 again.
    CreatureAttributes_Recompute(guard, StringHash64NoCase("Easy"));
    EXPECT_FLOAT_EQ(guard->attributeBase[0], 1.0f + 4.0f);
    EXPECT_FLOAT_EQ(guard->attributeBase[1], 0.0f);
    // Under New Game Plus "NewGamePlusAttrib" gains 1 with every recompute.
    s_newGamePlus = true;
    // The New Game Plus gain does not depend on the difficulty, so it comes even though the old
    // and the new one are the same.
    CreatureAttributes_Recompute(guard, StringHash64NoCase("Hard"));
    EXPECT_FLOAT_EQ(guard->attributeBase[3], 1.0f);
    EXPECT_FLOAT_EQ(guard->attributeBase[0], 5.0f) << "Hard to Hard changes nothing";

    // The host's list is a single soldier here, s_target, which must be set before the recompute
    // walks it.
    s_host.forEachSoldier = [](void (*fn)(goSoldier*, void*), void* user) { fn(s_target, user); };
    PickupsHost_Install(s_host);
    s_target = guard;
    CreatureAttributes_RecomputeAll(StringHash64NoCase("Hard"));
    EXPECT_FLOAT_EQ(guard->attributeBase[3], 2.0f) << "every soldier of the lists";
}

// Block selection: the masks, the side and the defender's conditions decide a block; the list
// comes first, then at most eight blocks registered for the defender's object.
TEST_F(AttributeTest, ABlockAnswersAHitByItsMasksSideAndConditionsThenTheRegisteredOnes) {
    goSoldier* hero = Soldier("Hero");
    goSoldier* wolf = Soldier("Wolf");
    hero->attributeBase[0] = 6.0f;
    dc::tCheckAttribute strong{};
    strong.MyAttribute = kStrength;
    strong.Condition = kACGreaterThan;
    strong.Value = 5.0f;
    dc::tCheckAttribute weak = strong;
    weak.Condition = kACLessThan;
    const uint64_t kLeft = StringHash64NoCase("Left"), kRight = StringHash64NoCase("Right");
    const auto block = [](uint64_t flags, uint32_t parts, uint64_t side, const dc::tAttributeStatus* status) {
        dc::tActionBlock b{};
        b.HitFlags = flags;
        b.PartMask = parts;
        b.ExposedSide = side;
        b.AttributeStatus = const_cast<dc::tAttributeStatus*>(status);
        return b;
    };
    // The hero's Strength of 6 meets the first status and fails the second, so blocks can be made
    // to match or not by their conditions alone.
    const dc::tAttributeStatus* holds = Status({strong});
    const dc::tAttributeStatus* fails = Status({weak});
    struct Case {
        const char* what;
        dc::tActionBlock b;
        uint64_t hitFlags;
        uint64_t side;
        goSoldier* attacker;
        bool matches;
    };
    // A side of 0, on the block or on the hit, matches any side. Masks need only one shared bit,
    // so block flags 3 meet hit flags 1.
    const Case cases[] = {
        {"flags and parts meet", block(3, 1, 0, nullptr), 1, 0, wolf, true},
        {"no shared hit flag", block(2, 1, 0, nullptr), 1, 0, wolf, false},
        {"no shared part", block(1, 2, 0, nullptr), 1, 0, wolf, false},
        {"another side", block(1, 1, kLeft, nullptr), 1, kRight, wolf, false},
        {"its own side", block(1, 1, kLeft, nullptr), 1, kLeft, wolf, true},
        {"a hit of no side", block(1, 1, kLeft, nullptr), 1, 0, wolf, true},
        {"a block of no side", block(1, 1, 0, nullptr), 1, kRight, wolf, true},
        {"the defender's 6 > 5", block(1, 1, 0, holds), 1, 0, wolf, true},
        {"the defender's 6 not < 5", block(1, 1, 0, fails), 1, 0, wolf, false},
        {"no attacker: the condition is not asked", block(1, 1, 0, fails), 1, 0, nullptr, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConditionalOption_Matches(c.attacker, hero, &c.b, c.hitFlags, 1, c.side), c.matches)
            << c.what;

    // The last two blocks have equal contents, so only the address shows that the earlier one was
    // chosen.
    const dc::tActionBlock failing = block(1, 1, 0, fails), first = block(1, 1, 0, nullptr), second = first;
    // The leading null must be skipped. With a count of 2 the list holds only the null and the
    // failing block, so later checks can use it as a list that never answers.
    const dc::tActionBlock* list[] = {nullptr, &failing, &first, &second};
    EXPECT_EQ(ConditionalOption_Select(wolf, hero, list, 4, 1, 1, 0), &first);
    EXPECT_EQ(ConditionalOption_Select(wolf, hero, ConditionalOptionList{4, list}, 8, 1, 0), nullptr);

    // Registered blocks: only the defender's, eight of them tried in table order.
    BlockRegistry_Clear();
    EXPECT_EQ(ConditionalOption_Select(wolf, hero, list, 2, 1, 1, 0), nullptr) << "an object of no id";
    for (goSoldier* s : {hero, wolf}) {
        // The ids come from the registration state and the slot, so the two soldiers need
        // different slots to be told apart in the table.
        s->gameObject->state |= kGoStateRegistered; // as the pool's objects are
        s->gameObject->slotIndex = s == hero ? 3 : 4;
    }
    const uint64_t heroId = GameObjectId_Of(hero->gameObject), wolfId = GameObjectId_Of(wolf->gameObject);
    ASSERT_NE(heroId, 0u);
    ASSERT_NE(heroId, wolfId);
    // Flag 8 is in none of the list's blocks, so an answer to a hit with flag 8 can come only from
    // the registered ones.
    const dc::tActionBlock other = block(8, 1, 0, nullptr), wanted = block(8, 1, 0, nullptr);
    // Wolf's entry takes slot 0 and the hero's eight failing blocks take slots 1 to 8, so the
    // wanted one lands in slot 9. Being wolf's, slot 0 does not count towards the hero's eight.
    EXPECT_EQ(BlockRegistry_Add(wolfId, &other), 0);
    int32_t firstMiss = -1;
    for (int32_t i = 0; i < kBlockRegistryCollectMax; ++i) {
        const int32_t slot = BlockRegistry_Add(heroId, &failing);
        if (i == 0) firstMiss = slot;
    }
    EXPECT_EQ(BlockRegistry_Add(heroId, &wanted), kBlockRegistryCollectMax + 1);
    EXPECT_EQ(ConditionalOption_Select(wolf, hero, list, 2, 8, 1, 0), nullptr) << "the ninth is not tried";
    // Removing one failing block makes the wanted one the hero's eighth, so it is tried now.
    BlockRegistry_Remove(firstMiss);
    EXPECT_EQ(ConditionalOption_Select(wolf, hero, list, 2, 8, 1, 0), &wanted);
    EXPECT_EQ(ConditionalOption_Select(wolf, hero, list, 4, 1, 1, 0), &first) << "the list comes first";
    // With the roles swapped wolf defends, and the block registered under its id answers.
    EXPECT_EQ(ConditionalOption_Select(hero, wolf, nullptr, 0, 8, 1, 0), &other);
    EXPECT_EQ(ConditionalOption_Select(wolf, nullptr, nullptr, 0, 8, 1, 0), nullptr) << "no defender";
    // The table holds 16; a null block takes no entry; removing past the end does nothing.
    EXPECT_EQ(BlockRegistry_Add(heroId, nullptr), -1);
    // Ten entries were added and one removed, so 16 - 9 = 7 are free. Filling them all needs the
    // freed slot to be used again.
    for (int32_t free = kBlockRegistryCount - (kBlockRegistryCollectMax + 1); free > 0; --free)
        EXPECT_GE(BlockRegistry_Add(wolfId, &other), 0);
    EXPECT_EQ(BlockRegistry_Add(wolfId, &other), -1);
    // Both calls pass slots outside the table, one just past the end and one the value a failed
    // add returns.
    BlockRegistry_Remove(kBlockRegistryCount);
    BlockRegistry_Remove(-1);
    BlockRegistry_Clear();
    EXPECT_EQ(ConditionalOption_Select(wolf, hero, nullptr, 0, 8, 1, 0), nullptr);
    // After a clear the slots are handed out from 0 again.
    EXPECT_EQ(BlockRegistry_Add(heroId, &wanted), 0);
    // The registry is not part of the fixture, so it is emptied here and leaves no pointers to
    // this test's local blocks.
    BlockRegistry_Clear();
}

} // namespace
