// The health bar (auto within 3.5 s, show beats hide, the player's target), a meter marker at 0,
// "target_ON" once, the lock marks moving with the target, the prompt's removal and glyph, and
// the targeted-by-enemy facts with the level hook on a change only.
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_world_prompt.h"
#include "gameobjects/go_blackboard_map.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/targeting/creature_world_markers.h"
#include "gameobjects/player/targeting/tests/targeting_test_support.h"
#include "platform/input/key_bindings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// A faded entry stays in the map with hidden set, while a removed one is erased. The tests tell a
// fade from an immediate removal by this difference: after a fade the count is still 1 but Has is
// false. The group field holds the key of the parent passed to groupEntry.
struct Entry {
    bool hidden = false;
    float fade = 0.0f;
    uint64_t group = 0;
};
struct Element {
    std::map<uint64_t, Entry> entries;
};
struct Ui {
    std::map<goSoldier*, Element> elements;
    std::vector<std::string> played;
    int hooks = 0;
    float defaultFade = 0.0f;
};
// The hook lambdas capture nothing, so they reach the recorded state through this single instance.
// It outlives each test, which is why SetUp assigns a fresh Ui.
Ui& TheUi() {
    static Ui u;
    return u;
}
Element* El(void* e) {
    return static_cast<Element*>(e);
}

class MarkersTest : public targetingtest::TargetingWorld {
protected:
    void SetUp() override {
        TargetingWorld::SetUp();
        TheUi() = Ui{};
        Marker_Settings() = MarkerSettings{};
        MarkerElementHooks m{};
        // Uses find rather than operator[], so asking about a creature without an element yields
        // null instead of creating one.
        m.element = [](goSoldier* s) -> void* {
            auto it = TheUi().elements.find(s);
            return it != TheUi().elements.end() ? &it->second : nullptr;
        };
        m.addEntry = [](void* e, uint64_t key, uint64_t) -> void* {
            // try_emplace leaves an existing entry's fade and group alone, and only a new entry
            // takes the default fade. Clearing hidden brings a faded entry back. The returned
            // address stays valid because map nodes do not move when others are added.
            auto [it, made] = El(e)->entries.try_emplace(key);
            if (made) it->second.fade = TheUi().defaultFade;
            it->second.hidden = false;
            return &it->second;
        };
        m.findEntry = [](void* e, uint64_t key) -> void* {
            auto it = El(e)->entries.find(key);
            return it != El(e)->entries.end() ? &it->second : nullptr;
        };
        m.removeEntries = [](void* e, uint64_t key) { El(e)->entries.erase(key); };
        // operator[] means that fading a key never added leaves a hidden entry behind, which
        // counts as present but fails Has.
        m.fadeEntry = [](void* e, uint64_t key) { El(e)->entries[key].hidden = true; };
        m.fadeValue = [](void* entry) { return static_cast<Entry*>(entry)->fade; };
        m.groupEntry = [](void* e, uint64_t child, uint64_t parent) { El(e)->entries[child].group = parent; };
        m.playAnimation = [](void*, uint64_t name) {
            // Any name other than "target_ON" is logged as "off", so the list shows the order of
            // the animations but not which other name was played.
            TheUi().played.push_back(name == StringHash64NoCase("target_ON") ? "on" : "off");
            return true;
        };
        MarkerElementHooks_Install(&m);
        // Works on a copy of the installed set, so the hooks from the base fixture stay in place
        // and the change takes effect only at the install below.
        TargetingHooks h = TargetingHooks_Installed();
        h.levelHook = [](const char* name) {
            // Adds the result of the comparison, 1 or 0, so calls with other hook names do not
            // count.
            TheUi().hooks += std::string(name) == "HandleTargetedStateChange";
        };
        TargetingHooks_Install(&h);
    }
    void TearDown() override {
        MarkerElementHooks_Install(nullptr);
        Marker_Settings() = MarkerSettings{};
        TargetingWorld::TearDown();
    }
    // A foe whose record asks for the basic health bar. The bare lookup at the end creates its
    // empty element; without it the element hook would answer null for this creature.
    goSoldier* Marked(const char* name, float x = 0.0f, float z = -5.0f) {
        goSoldier* s = Foe(name, x, z);
        const_cast<dc::tSoldier*>(s->SoldierRecord())->DisplayBasicHealthBar = 1;
        TheUi().elements[s];
        return s;
    }
    // True only for an entry that exists and is not faded. Tests that must know whether a faded
    // entry was really erased look at entries.count as well.
    bool Has(goSoldier* s, uint64_t key) {
        auto& e = TheUi().elements[s].entries;
        auto it = e.find(key);
        return it != e.end() && !it->second.hidden;
    }
};

TEST_F(MarkersTest, TheHealthBarFollowsTheHudTimerTheCountersAndTheTarget) {
    goSoldier* foe = Marked("foe");
    goSoldier_ShowMarkerFor(foe);
    struct Case {
        float idle;
        int16_t show, hide, own;
        bool shown;
    };
    // The window is open at its end: 3.4 s shows the bar and exactly 3.5 s does not. The other
    // cases keep the idle time at 0, where the timer alone would show it, so the counters decide:
    // a global hide wins over the timer, a show wins over a global hide, and the creature's own
    // hide is enough to suppress the bar.
    for (const Case c : {Case{3.4f, 0, 0, 0, true}, Case{3.5f, 0, 0, 0, false}, Case{0.0f, 0, 1, 0, false},
                         Case{0.0f, 1, 1, 0, true}, Case{0.0f, 0, 0, 1, false}}) {
        MarkerSettings& g = Marker_Settings();
        g.hudIdleTime = c.idle;
        g.forceShow = c.show;
        g.forceHide = c.hide;
        foe->healthBar.forceHide = c.own;
        EXPECT_EQ(goSoldier_ShouldShowHealthBar(foe), c.shown) << c.idle << " " << c.show << c.hide << c.own;
    }
    // Without the timer only the player's target shows its bar.
    Marker_Settings() = MarkerSettings{};
    // The last case left the creature's own hide counter at 1, which would mask the timer and
    // target checks that follow.
    foe->healthBar.forceHide = 0;
    foe->markerTimer = 0.0f;
    goSoldier_UpdateWorldMarkerNow(foe);
    EXPECT_FALSE(Has(foe, MarkerKey_HealthBar()));
    Player_SetLockTarget(player.get(), foe);
    goSoldier_UpdateWorldMarkerNow(foe);
    EXPECT_TRUE(Has(foe, MarkerKey_HealthBar()));
    EXPECT_FALSE(goSoldier_ShouldShowHealthBar(hero)) << "never over the player";
}

TEST_F(MarkersTest, AMeterAtZeroFadesOrGoesAtOnce) {
    goSoldier* foe = Marked("foe");
    Player_SetLockTarget(player.get(), foe);
    const uint64_t meterKey = foe->meterRecords[0].definition->Name; // the health meter
    MarkerSettings& g = Marker_Settings();
    // Ties marker key 77 to the health meter's name; the entry then appears under 77, grouped
    // below the health bar's key.
    g.meterMarkers[0] = {77, meterKey};
    g.meterMarkerCount = 1;
    goSoldier_UpdateWorldMarkerNow(foe);
    ASSERT_TRUE(Has(foe, 77));
    EXPECT_EQ(TheUi().elements[foe].entries[77].group, MarkerKey_HealthBar());
    foe->meterRecords[0].value = 0.0f;
    goSoldier_UpdateWorldMarkerNow(foe);
    EXPECT_EQ(TheUi().elements[foe].entries.count(77), 1u);
    EXPECT_FALSE(Has(foe, 77)) << "faded out";
    g.immediateRemoval = 1;
    // The meter is refilled and updated first so that the marker is shown again; the second drop
    // to 0 then tests the removal of a visible marker, this time by erasing it.
    foe->meterRecords[0].value = 5.0f;
    goSoldier_UpdateWorldMarkerNow(foe);
    foe->meterRecords[0].value = 0.0f;
    goSoldier_UpdateWorldMarkerNow(foe);
    EXPECT_EQ(TheUi().elements[foe].entries.count(77), 0u);
}

TEST_F(MarkersTest, TheLockMarkMovesWithTheTargetAndTargetOnPlaysOnce) {
    goSoldier* a = Marked("a");
    goSoldier* b = Marked("b", 2.0f);
    // Gives both creatures a health bar entry directly in the map, without going through the
    // hooks.
    for (goSoldier* s : {a, b}) (void)TheUi().elements[s].entries[MarkerKey_HealthBar()];
    goSoldier_ShowLockOnMarker(a, 1);
    // The repeated call must not replay the animation, so the log still holds a single "on".
    goSoldier_ShowLockOnMarker(a, 1);
    EXPECT_EQ(TheUi().played, std::vector<std::string>{"on"});
    EXPECT_TRUE(Has(a, MarkerKey_LockOn()));
    // Switching: in one update the old target loses its entries and plays "target_OFF".
    player->lockActive = 1;
    Player_SetLockTarget(player.get(), b);
    Player_UpdateTargetMarks(player.get());
    EXPECT_FALSE(Has(a, MarkerKey_LockOn()));
    EXPECT_EQ(a->targeting.lockOnState, 0u);
    EXPECT_TRUE(Has(b, MarkerKey_LockOn()));
    // The order matters: the old target's "off" is logged before the new target's "on", all from
    // the one mark update.
    EXPECT_EQ(TheUi().played, (std::vector<std::string>{"on", "off", "on"}));
}

TEST_F(MarkersTest, APromptGoesAtOnceInAPauseAndFadesOtherwise) {
    goSoldier* foe = Marked("foe");
    goSoldier_ShowInteractPrompt(foe);
    ASSERT_TRUE(Has(foe, MarkerKey_Prompt()));
    goSoldier_HideInteractPrompt(foe);
    EXPECT_EQ(TheUi().elements[foe].entries.count(MarkerKey_Prompt()), 1u) << "fading";
    // Shown again before the pause, so the second hide starts from a visible prompt and the
    // missing entry can only come from the pause rule.
    goSoldier_ShowInteractPrompt(foe);
    Marker_Settings().pausedInMenu = 1;
    goSoldier_HideInteractPrompt(foe);
    EXPECT_EQ(TheUi().elements[foe].entries.count(MarkerKey_Prompt()), 0u);
    // Setting 2 allows prompts only while the HUD was woken within 3.5 s.
    MarkerSettings& g = Marker_Settings();
    g.combatState = 1;
    g.enemyPromptSetting = 2;
    g.hudIdleTime = 3.4f;
    EXPECT_TRUE(EnemyPrompts_AreAllowed());
    g.hudIdleTime = 3.5f;
    EXPECT_FALSE(EnemyPrompts_AreAllowed());
}

TEST_F(MarkersTest, TheTargetedFactsChangeAndTheHookRunsOnlyOnAChange) {
    goSoldier* companion = Foe("companion", 3.0f, 0.0f);
    companion->brain->SetTeamOverride(1);
    // Static because the companion hook is a lambda without captures and cannot see a local. It is
    // set back to null at the end, so the hook does not keep handing out this test's creature.
    static goSoldier* s_companion = nullptr;
    s_companion = companion;
    TargetingHooks h = TargetingHooks_Installed();
    h.companion = [] { return s_companion; };
    TargetingHooks_Install(&h);
    goSoldier* a = Foe("a", 0.0f, -5.0f);
    goSoldier* b = Foe("b", 1.0f, -5.0f);
    // No fact map: nothing, no hook.
    Player_UpdateTargetedState(player.get());
    EXPECT_EQ(TheUi().hooks, 0);
    static BlackboardDictionary::Slot slots[16]{};
    static BlackboardTable own{BlackboardDictionary(slots, 15)};
    // The table is static and keeps its facts if the test is repeated in one process, so it is
    // cleared before the facts hook hands it out.
    own.dictionary.Clear();
    h.playerFacts = [](goSoldier*) { return &own; };
    TargetingHooks_Install(&h);
    TypedHandle companionHandle = 0;
    companion->GetControllerHandle(&companionHandle);
    a->moveSystem->target.handle = companionHandle;
    b->moveSystem->target.handle = companionHandle;
    // Two enemies target the companion and the update runs twice, yet the hook count is 1: the
    // first pass changes the fact and the second finds it unchanged.
    Player_UpdateTargetedState(player.get());
    Player_UpdateTargetedState(player.get());
    EXPECT_EQ(TheUi().hooks, 1);
    EXPECT_TRUE(BlackboardFact_Get(own, StringHash64NoCase("SonTargetedByEnemy")));
    EXPECT_FALSE(BlackboardFact_Get(own, StringHash64NoCase("TargetedByEnemy")));
    TypedHandle heroHandle = 0;
    hero->GetControllerHandle(&heroHandle);
    // One foe turns to the player while the other stays on the companion, so the player's own fact
    // becomes true and the hook runs a second time.
    a->moveSystem->target.handle = heroHandle;
    Player_UpdateTargetedState(player.get());
    EXPECT_EQ(TheUi().hooks, 2);
    EXPECT_TRUE(BlackboardFact_Get(own, StringHash64NoCase("TargetedByEnemy")));
    s_companion = nullptr;
}

TEST_F(MarkersTest, ThePromptGlyphFollowsThePromptModeTheConfirmLayoutAndThePad) {
    SetDefaultKeyBindings();
    const std::string interact = GetActionKeyGlyphName(10, true), cross = GetActionKeyGlyphName(6, true),
                      circle = GetActionKeyGlyphName(5, true);
    ASSERT_FALSE(interact.empty());
    // Were the two keys' glyphs equal, the rows for the confirm layouts could not tell a right
    // choice from a wrong one.
    ASSERT_NE(cross, circle);
    struct Case {
        int32_t mode;
        uint8_t layout;
        std::string keyboard, generic, console;
    };
    // From mode 1 up the layout decides: 1 gives the cross column, while 0 and 2 both give circle.
    // The three names are the answers for the keyboard, the generic pad and the console pad, asked
    // for below with the flag pairs (true, false), (false, true) and (false, false).
    const Case cases[] = {
        {0, 0, interact, "RS", "R3"},     {-1, 1, interact, "RS", "R3"}, // below 1: the layout is not read
        {1, 1, cross, "genA", "cross"},   {2, 1, cross, "genA", "cross"},
        {1, 0, circle, "genB", "circle"}, {1, 2, circle, "genB", "circle"},
    };
    for (const Case& c : cases) {
        Marker_Settings().promptMode = c.mode;
        Marker_Settings().confirmLayout = c.layout;
        const std::string at = "mode " + std::to_string(c.mode) + " layout " + std::to_string(c.layout);
        EXPECT_EQ(MarkerPrompt_GlyphName(true, false), c.keyboard) << at;
        EXPECT_EQ(MarkerPrompt_GlyphName(false, true), c.generic) << at;
        EXPECT_EQ(MarkerPrompt_GlyphName(false, false), c.console) << at;
    }
    ClearKeyBindings();
    Marker_Settings().promptMode = 0;
    EXPECT_STREQ(MarkerPrompt_GlyphName(true, false), "") << "an unbound key shows no glyph";
}

} // namespace
