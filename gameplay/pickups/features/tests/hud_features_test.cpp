#include "gameplay/pickups/features/hud_features.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/reticle.h"
#include "ui/lams_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace pickup;

int g_globalShow = 0, g_globalHide = 0;

class HealthBarFeatureTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        g_globalShow = g_globalHide = 0;
        PickupsHost host{};
        host.healthBarsForced = [](bool show, bool begin) {
            (show ? g_globalShow : g_globalHide) += begin ? 1 : -1;
        };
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
    ChangeHealthBarDisplayFeature a(controller_.get(), &on), b(controller_.get(), &on),
        c(controller_.get(), &off), d(controller_.get(), &allOff);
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

namespace {

using namespace pickup;

std::vector<std::pair<std::string, int>> g_lines;

class HudControlFeatureTest : public testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        PickupsHost host{};
        host.viewOf = [](const void*) {
            return WadDataView{reinterpret_cast<const uint8_t*>(1),
                               reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
        };
        PickupsHost_Install(host);
        HudFeatureHost hud{};
        hud.announce = [](const char* text, uint8_t line) { g_lines.emplace_back(text, line); };
        hud.aimAssist = [] { return &s_aimAssist; };
        hud.stickShake = [](goPlayer*) { return s_shake; };
        hud.shakeAssist = [] { return s_shakeAssist; };
        HudFeatureHost_Install(hud);
        s_aimAssist = true;
        s_shake = 0.0f;
        s_shakeAssist = false;
    }
    void TearDown() override {
        Lams_UnloadTextTable();
        HudFeatureHost_Install(HudFeatureHost{});
        PickupsHost_Install(PickupsHost{});
        Reticle_Get().ClearTargetGroups();
    }
    static inline bool s_aimAssist = true;
    static inline float s_shake = 0.0f;
    static inline bool s_shakeAssist = false;
};

// Texts by id: missing ones, short bracket tags and every line past the first stay off screen; id
// -1 is the empty line; a first line longer than the copy is cut to 511 characters.
TEST_F(HudControlFeatureTest, AnnouncementsPostTheFirstLineOfEachText) {
    const std::string longLine(600, 'x');
    std::string asset =
        "5 0 0 0\n*1*\n[ab\n*2*\n[abc\n*3*\nFirst\nSecond\n*4*\n" + longLine + "\ntail\n*5*\nPlain\n";
    ASSERT_TRUE(Lams_LoadText(asset.data(), asset.size() + 1, nullptr));
    dc::tMPAnnounce elements[7] = {};
    const int16_t ids[7] = {1, 2, 3, -1, 99, 4, 5};
    for (int i = 0; i < 7; ++i) {
        elements[i].MessageIdx = ids[i];
        elements[i].Style = uint8_t(10 + i);
    }
    dc::tShowMpAnnouncementFeature d{};
    d.Type = kFeatureShowMpAnnouncement;
    d.Announcements.Set(elements, 7);
    ShowMpAnnouncementFeature f(&d);
    EXPECT_TRUE(f.Activate());
    const std::vector<std::pair<std::string, int>> expected = {
        {"[abc", 11}, {"First", 12}, {"", 13}, {std::string(511, 'x'), 15}, {"Plain", 16}};
    EXPECT_EQ(g_lines, expected);
}

// Two features holding the assist off: it stays off until the last ends, then is what it was
// before, so a player who had it off keeps it off. AimAssist true leaves it alone.
TEST_F(HudControlFeatureTest, AimAssistIsHeldOffAndPutBack) {
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before);
        s_aimAssist = before;
        dc::tAffectControlsFeature off{}, keep{};
        keep.AimAssist = 1;
        AffectControlsFeature a(&off), b(&off), c(&keep);
        EXPECT_TRUE(a.Activate());
        EXPECT_TRUE(b.Activate());
        EXPECT_TRUE(c.Activate());
        EXPECT_FALSE(s_aimAssist);
        EXPECT_TRUE(a.Deactivate());
        EXPECT_FALSE(s_aimAssist) << "the other feature still holds it";
        EXPECT_TRUE(c.Deactivate());
        EXPECT_TRUE(b.Deactivate());
        EXPECT_EQ(s_aimAssist, before);
        EXPECT_TRUE(b.Deactivate()) << "a second Deactivate changes nothing";
        EXPECT_EQ(s_aimAssist, before);
        {
            AffectControlsFeature dropped(&off);
            EXPECT_TRUE(dropped.Activate());
        }
        EXPECT_EQ(s_aimAssist, before) << "destroyed while on";
    }
}

// The group counts in each frame its feature lists it; the frame's clear drops it, and a tenth
// distinct group of a frame is ignored.
TEST_F(HudControlFeatureTest, ReticleGroupsCountWhileUpdated) {
    Reticle& reticle = Reticle_Get();
    reticle.ClearTargetGroups();
    dc::tReticleGroupFeature d{};
    d.ReticleTargetGroup = 77;
    ReticleGroupFeature f(&d);
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(f.Update(2), 1);
    EXPECT_EQ(reticle.TargetGroupCount(), 1) << "listed once";
    reticle.ClearTargetGroups();
    EXPECT_FALSE(reticle.IsTargetGroupActive(77));
    EXPECT_EQ(f.Update(2), 1);
    EXPECT_TRUE(reticle.IsTargetGroupActive(77));
    for (uint64_t g = 1; g <= 9; ++g) reticle.AddTargetGroup(g);
    EXPECT_EQ(reticle.TargetGroupCount(), kReticleMaxTargetGroups);
    EXPECT_FALSE(reticle.IsTargetGroupActive(9));
}

// The prompt goes into slot 2; the pickup ends when the shake reaches Threshold, or under the
// shake assist for any Threshold up to 100 (150 never ends); Deactivate clears the prompts.
TEST_F(HudControlFeatureTest, TheWiggleEndsItsPickupAtTheThreshold) {
    goPlayer player;
    const struct {
        float threshold, shake;
        bool assist;
        int32_t update;
    } cases[] = {{50, 49.9f, false, 1},
                 {50, 50, false, 0},
                 {150, 0, true, 1},
                 {100, 0, true, 0},
                 {150, 150, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        s_shake = c.shake;
        s_shakeAssist = c.assist;
        dc::tDeactivateOnWiggleFeature d{};
        d.Threshold = c.threshold;
        DeactivateOnWiggleFeature f(&player, &d);
        EXPECT_TRUE(f.Activate());
        EXPECT_EQ(player.PromptSlotValue(kStickShakePromptSlot), StringHash64NoCase("PB_StickShake"));
        EXPECT_EQ(player.PromptSlotButton(kStickShakePromptSlot), kStickShakePromptStyle);
        EXPECT_EQ(f.Update(2), c.update);
        EXPECT_TRUE(f.Deactivate());
        EXPECT_EQ(player.PromptSlotValue(kStickShakePromptSlot), 0u);
    }
    goCreatureController nobody;
    dc::tDeactivateOnWiggleFeature d{};
    DeactivateOnWiggleFeature f(&nobody, &d);
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(f.Update(2), 1) << "no player: nothing to shake";
}

// The icon goes onto the holder's marker element and comes off with its entries; a holder without
// an element (or no holder) changes nothing.
TEST_F(HudControlFeatureTest, TheIconFollowsTheFeatureOnTheHoldersMarker) {
    static std::vector<std::pair<uint64_t, int>> icons; // icon, +button added / -1 removed
    static UIMarkerElement* element = nullptr;
    icons.clear();
    HudFeatureHost hud = HudFeatureHost_Get();
    hud.markerElement = [](goSoldier*) { return element; };
    hud.addIcon = [](UIMarkerElement*, uint64_t icon, uint8_t button) { icons.emplace_back(icon, button); };
    hud.removeIcons = [](UIMarkerElement*, uint64_t icon) { icons.emplace_back(icon, -1); };
    HudFeatureHost_Install(hud);
    dc::tUseMpIconFeature d{};
    d.IconName = 0x1C0;
    alignas(8) char holder[8] = {};
    UseMpIconFeature f(reinterpret_cast<goSoldier*>(holder), &d);
    element = nullptr;
    EXPECT_TRUE(f.Activate());
    EXPECT_TRUE(f.Deactivate());
    EXPECT_TRUE(icons.empty());
    element = reinterpret_cast<UIMarkerElement*>(holder);
    EXPECT_TRUE(f.Activate());
    EXPECT_TRUE(f.Deactivate());
    const std::vector<std::pair<uint64_t, int>> expected = {{0x1C0, kMpIconStyle}, {0x1C0, -1}};
    EXPECT_EQ(icons, expected);
    UseMpIconFeature none(nullptr, &d);
    EXPECT_TRUE(none.Activate());
    EXPECT_EQ(icons.size(), 2u);
}

} // namespace
