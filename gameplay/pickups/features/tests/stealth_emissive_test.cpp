/*
 * Drives the stealth and character emissive features frame by frame with a fixed time step, and
 * checks the float to half conversion used for emissive values. The hosts installed in SetUp write
 * each marker, effect and emissive call into a Record, which the tests compare with what they
 * expect. No pickup runs here: a test sets the feature's state by hand, calls Activate or
 * Deactivate, then calls Update until it answers 2. In these tests 1 means still running and 2
 * means the transition has ended.
 */
#include "gameplay/pickups/features/stealth_emissive.h"

#include "core/reflection/half_float.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/pickups/features/feature_fx_host.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickups_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace pickup;

// What the host hooks saw, in call order, along with the emissive value they report to the
// feature. That value stays at 3 whatever is written, so a feature that reads it again finds the
// same starting point.
struct Record {
    std::vector<bool> markersHidden;
    std::vector<std::pair<const void*, bool>> partFx; // effect, played
    float emissive = 3.0f;
    bool hasEmissive = true;
    std::vector<uint16_t> written;
};
// The hooks capture nothing, so they reach the running test's record through this pointer. It is
// valid only between SetUp and TearDown.
Record* g_record = nullptr;
// Seconds per Update. A 0.5 s fade therefore takes exactly two frames, and the expected frame
// counts below depend on it.
float g_step = 0.25f;

class StealthEmissiveTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        g_record = &record_;
        g_step = 0.25f;
        InstanceHost instances{};
        instances.frameStep = [] { return g_step; };
        Instance_SetHost(instances);
        FeatureFxHost host{};
        host.setMarkersHidden = [](goSoldier*, bool hidden) { g_record->markersHidden.push_back(hidden); };
        host.partFx = [](goSoldier*, const void* effect, wadContext*, bool play) {
            g_record->partFx.emplace_back(effect, play);
        };
        host.emissive = [](goGameObject*, float* value) {
            *value = g_record->emissive;
            return g_record->hasEmissive;
        };
        host.setEmissive = [](goGameObject*, uint16_t half) { g_record->written.push_back(half); };
        FeatureFx_SetHost(host);
        PickupsHost pickups{};
        // Covers every address from 1 up, so descriptions on the stack pass as package data.
        pickups.viewOf = [](const void*) {
            return WadDataView{reinterpret_cast<const uint8_t*>(1),
                               reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
        };
        PickupsHost_Install(pickups);
        Pools({"goSoldier"}, 3);
        creature_ = MakeSoldier("GO_Sneak");
        ASSERT_NE(creature_, nullptr);
        moves_ = std::make_unique<ms::MoveSystem>(creature_);
        // A borrowed pointer: moves_ owns the system, and TearDown clears this field before the
        // fixture's members are destroyed.
        creature_->moveSystem = moves_.get();
    }
    void TearDown() override {
        creature_->moveSystem = nullptr;
        // Empty hosts go in before g_record is cleared, since the old hooks write through it.
        FeatureFx_SetHost(FeatureFxHost{});
        PickupsHost_Install(PickupsHost{});
        Instance_SetHost(InstanceHost{});
        FactionTable_Install(nullptr);
        g_record = nullptr;
        gotest::CreatureWorld::TearDown();
    }
    // The controller goes before the creature: neither takes the other down with it.
    static void Release(goCreatureController* controller, goSoldier* creature) {
        // Both directions of the link are cut. The controllers are locals of a test while the
        // creature lasts until TearDown, so a brain left set would point at a dead object.
        controller->creature = nullptr;
        creature->brain = nullptr;
    }
    // Gives -1 when nothing was written. The values expected from it (3, 5 and 7) are exact in
    // half precision, so they survive the conversion unchanged.
    float LastEmissive() const {
        return record_.written.empty() ? -1.0f : HalfToFloat(record_.written.back());
    }

    Record record_;
    goSoldier* creature_ = nullptr;
    std::unique_ptr<ms::MoveSystem> moves_;
};

// The first tween field is the duration in seconds: 0.5 ends on the second 0.25 s update.
dc::tUseStealthFeature Stealth(float alpha, float in, float out) {
    dc::tUseStealthFeature d{};
    d.Type = kFeatureUseStealth;
    d.Alpha = alpha;
    d.ApplyTween = dc::tTween{in, 0.0f, 0.0f, 1.0f, 1.0f};
    d.RemoveTween = dc::tTween{out, 0.0f, 0.0f, 1.0f, 1.0f};
    return d;
}

// Whether the markers go: only a hostile creature that is not the player's, below full alpha.
TEST_F(StealthEmissiveTest, OnlyHostileNonPlayerCreaturesLoseTheirMarkers) {
    // The unset team is listed as its own enemy, so with this table installed soldiers that were
    // given no team are hostile to one another.
    static const uint8_t kEnemies[] = {kCreatureTeamUnset};
    static const FactionEntry kEntries[] = {{kCreatureTeamUnset, kEnemies, 1}};
    static const FactionTable kHostile{kEntries, 1};
    goSoldier* hero = MakeSoldier("GO_Hero");
    goPlayer player;
    player.Possess(hero);
    // Points at a local, so it has to be cleared before the test returns.
    g_player = &player;
    // Each later row drops one condition of the first. The last keeps the hostile table and goes
    // down to alpha 0, so only being the player's creature can save its markers.
    struct Case {
        const char* what;
        goSoldier* creature;
        const FactionTable* table;
        float alpha;
        bool hidden;
    } cases[] = {
        {"hostile, faded", creature_, &kHostile, 0.5f, true},
        {"hostile, fully visible", creature_, &kHostile, 1.0f, false},
        {"friendly", creature_, nullptr, 0.5f, false},
        {"the player's own creature", hero, &kHostile, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FactionTable_Install(c.table);
        record_.markersHidden.clear();
        Stealth_SetCreatureAlpha(c.creature, c.alpha);
        // The hook is called once in every case, with false as well as true; the false call is
        // what brings hidden markers back.
        ASSERT_EQ(record_.markersHidden.size(), 1u);
        EXPECT_EQ(record_.markersHidden[0], c.hidden);
        EXPECT_FLOAT_EQ(c.creature->GetFadeFactor(kStealthFadeFactor), c.alpha);
        EXPECT_NEAR(c.creature->GetFadeAlpha(), c.alpha, 1e-3f) << "pushed to the object";
    }
    g_player = nullptr;
    Release(&player, hero);
}

// The cycle: effects at either end, the stealth word, and the destructor's full alpha.
TEST_F(StealthEmissiveTest, StealthFadesWithItsEffectsAndStealthWord) {
    // Left empty because the record compares only their addresses.
    dc::tPartFXMap apply{}, remove{};
    dc::tUseStealthFeature d = Stealth(0.25f, 0.5f, 0.5f);
    d.ApplyEffect = &apply;
    d.RemoveEffect = &remove;
    {
        UseStealthFeature f(creature_, &d);
        f.state = kFeatureTurningOn;
        // False means the fade still has to run through Update.
        EXPECT_FALSE(f.Activate());
        // The remove effect stopped; the apply effect needs a package, which no resolver names.
        ASSERT_EQ(record_.partFx.size(), 1u);
        EXPECT_EQ(record_.partFx[0], std::make_pair(static_cast<const void*>(&remove), false));
        // Ends the first attempt and empties the log, so the two entries counted below come from
        // the second Activate alone.
        f.Deactivate();
        record_.partFx.clear();
        static int package = 0;
        goAttachmentSet_SetSpawnWadResolver(
            [](int32_t, const void*, wadContext*) { return reinterpret_cast<wadContext*>(&package); });
        EXPECT_FALSE(f.Activate());
        // The resolver is global and only starting an effect needs it: the stop of the remove
        // effect above was recorded without one.
        goAttachmentSet_SetSpawnWadResolver(nullptr);
        ASSERT_EQ(record_.partFx.size(), 2u) << "remove stopped, apply played from full alpha";
        EXPECT_EQ(record_.partFx[1], std::make_pair(static_cast<const void*>(&apply), true));
        // The stealth word changes as soon as the feature is activated, not when the fade ends.
        EXPECT_EQ(moves_->stealthState, kStealthStateHidden);
        // 0.25 s of 0.5 s have passed after the first update, so it answers 1; the second reaches
        // 0.5 s, answers 2 and leaves the factor at the description's alpha.
        EXPECT_EQ(f.Update(kFeatureTurningOn), 1);
        EXPECT_EQ(f.Update(kFeatureTurningOn), 2);
        EXPECT_FLOAT_EQ(creature_->GetFadeFactor(kStealthFadeFactor), 0.25f);
        EXPECT_EQ(record_.partFx.back(), std::make_pair(static_cast<const void*>(&apply), false));
        f.state = kFeatureTurningOff;
        EXPECT_FALSE(f.Deactivate());
        EXPECT_EQ(f.Update(kFeatureTurningOff), 1);
        EXPECT_EQ(moves_->stealthState, kStealthStateHidden) << "until the fade back ends";
        EXPECT_EQ(f.Update(kFeatureTurningOff), 2);
        EXPECT_EQ(moves_->stealthState, kStealthStateNone);
        EXPECT_EQ(moves_->stealthCompanions[0], -1);
        EXPECT_FLOAT_EQ(creature_->GetFadeFactor(kStealthFadeFactor), 1.0f);
        // Dropped half-way into a second stealth: the destructor makes it visible again.
        f.state = kFeatureTurningOn;
        f.Activate();
        // One update of the two needed, so the factor is still below 1 when the closing brace
        // destroys the feature.
        f.Update(kFeatureTurningOn);
        EXPECT_LT(creature_->GetFadeFactor(kStealthFadeFactor), 1.0f);
    }
    EXPECT_FLOAT_EQ(creature_->GetFadeFactor(kStealthFadeFactor), 1.0f);
    UseStealthFeature none(nullptr, &d);
    EXPECT_TRUE(none.Activate()) << "no creature: nothing to fade";
}

// The value eases to EmissiveScale and, once removed, back to the value found before; the
// removal waits for it (an ease time of 0 is a 0.001 s ease, so one frame does it).
TEST_F(StealthEmissiveTest, EmissiveEasesInAndBackToTheValueBefore) {
    struct Case {
        float in, out;
        int framesOut;
    } cases[] = {{0.5f, 0.5f, 2}, {0.0f, 0.0f, 1}};
    // The feature is given the controller and not the creature, which lets the test take the
    // creature away later.
    goPlayer controller;
    controller.Possess(creature_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        record_.written.clear();
        dc::tSetCharacterEmissiveFeature d{};
        d.Type = kFeatureSetCharacterEmissive;
        d.EmissiveScale = 7.0f;
        d.EaseInTime = c.in;
        d.EaseOutTime = c.out;
        SetCharacterEmissiveFeature f(&controller, &d);
        EXPECT_TRUE(f.Deactivate()) << "never applied";
        f.state = kFeatureOn;
        EXPECT_TRUE(f.Activate());
        // Answers 1 while on even if the ease is already complete, as in the case with an ease
        // time of 0.
        EXPECT_EQ(f.Update(kFeatureOn), 1);
        if (c.in > 0.0f) {
            // After 0.25 s of 0.5 s: 3 + (7 - 3) * 0.5 = 5.
            EXPECT_FLOAT_EQ(LastEmissive(), 5.0f) << "half-way from 3 to 7";
            f.Update(kFeatureOn);
        }
        EXPECT_FLOAT_EQ(LastEmissive(), 7.0f);
        f.state = kFeatureTurningOff;
        EXPECT_FALSE(f.Deactivate());
        // The limit of 10 turns a removal that never ends into a failed check instead of a hang.
        // The frame that answers 2 is counted too.
        int frames = 0, answer = 1;
        while (answer == 1 && frames < 10) answer = f.Update(kFeatureTurningOff), ++frames;
        EXPECT_EQ(answer, 2);
        EXPECT_EQ(frames, c.framesOut);
        EXPECT_FLOAT_EQ(LastEmissive(), 3.0f);
        EXPECT_TRUE(f.Deactivate()) << "already fading out";
        // Its creature gone half-way back: the removal still ends.
        f.state = kFeatureOn;
        f.Activate();
        f.state = kFeatureTurningOff;
        EXPECT_FALSE(f.Deactivate());
        // Only the controller's side is cut. With no creature to write to, turning off ends at
        // once with 2 and a feature that is on answers 0.
        controller.creature = nullptr;
        EXPECT_EQ(f.Update(kFeatureTurningOff), 2);
        EXPECT_EQ(f.Update(kFeatureOn), 0);
        // Put back for the next case and for Release.
        controller.creature = creature_;
    }
    Release(&controller, creature_);
    const dc::tSetCharacterEmissiveFeature empty{};
    SetCharacterEmissiveFeature orphan(nullptr, &empty);
    // Unlike stealth, which answers true with no creature, this feature answers false.
    EXPECT_FALSE(orphan.Activate()) << "no creature object";
    EXPECT_EQ(orphan.Update(kFeatureOn), 0);
}

// Values beyond the half range stop at the largest finite half, 65504 or 0x7BFF, instead of
// becoming infinity (0x7C00): 70000 gives 0x7BFF and -1e30 gives the same with the sign bit,
// 0xFBFF. In range, 1/3 is 1.3333 * 2^-2; its fraction times 1024 is 341.33, cut to 341 (0x155),
// which gives 0x3555.
TEST(EmissiveHalf, OutOfRangeValuesKeepTheEdgeAndInRangeOnesTruncate) {
    struct Case {
        float value;
        uint16_t half;
    } cases[] = {{1.0f, 0x3C00},     {-2.0f, 0xC000},  {1.0f / 3.0f, 0x3555},
                 {70000.0f, 0x7BFF}, {-1e30f, 0xFBFF}, {65504.0f, 0x7BFF}};
    for (const Case& c : cases) EXPECT_EQ(Emissive_ToHalf(c.value), c.half) << c.value;
}

} // namespace
