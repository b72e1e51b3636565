// The object natives over a loaded package's objects found by name (the running entity's
// registry): model alpha and its fades, delayed hides, animation syncs, holds and lookups.
#include "cinematics/alpha_fades.h"
#include "cinematics/anim_syncs.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/script_references.h"
#include "cinematics/script_timers.h"
#include "cinematics/visibility.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "script/natives/level_natives.h"
#include "script/natives/tests/native_stack.h"

#include <bit>
#include <cmath>

namespace {

using namespace gotest;

// Globals, because the hooks below are lambdas without captures and read these two when called.
wadContext* g_registry = nullptr;
// Null unless a test names a hero; that test sets it back to null.
goGameObject* g_hero = nullptr;

using nativetest::Stack;

// Pushes the argument count last, taken before the push. The type is dropped and the raw cell
// returned, so a float answer has to be read through CallFloat.
uint64_t Call(const char* name, Stack s = Stack()) {
    s.Push(static_cast<uint32_t>(s.top), kSliInt);
    uint64_t value = 0;
    (void)GameModule_Instance().CallFunction(&s, StringHash32NoCase(name), &value);
    return value;
}
float CallFloat(const char* name, Stack s) {
    return std::bit_cast<float>(static_cast<uint32_t>(Call(name, s)));
}

class LevelNativeObjects : public GoServerTest {
protected:
    // The order matters: the package gives the registry, the hooks make it reachable, and only
    // then can objects be found by name. Scripts leave out the GO prefix, so "Gate" finds GOgate.
    void SetUp() override {
        GoServerTest::SetUp();
        g_registry = LoadAndConstruct(LevelPackage([](tools::WadWriter& w) {
            // One context with two objects. Nothing is called Winch, which the tests use as the
            // name that finds nothing.
            w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
            w.ClientParm("GOgate", G(0x211), InstanceRecord("GOgate"));
            w.ClientParm("GOlever", G(0x221), InstanceRecord("GOlever"));
            w.EndChildren();
        }));
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_NE(g_registry, nullptr);
        CineNeighbourHooks hooks{};
        hooks.levelEntityRunning = [] { return true; };
        hooks.levelEntityObject = []() -> goGameObject* { return nullptr; };
        hooks.levelEntityRegistry = [] { return g_registry; };
        hooks.playerObject = [] { return g_hero; };
        CineNeighbours_Install(&hooks);
        LevelNatives_Install();
        gate_ = LevelScript_FindGameObject("Gate");
        lever_ = LevelScript_FindGameObject("Lever");
        ASSERT_NE(gate_, nullptr);
        ASSERT_NE(lever_, nullptr);
    }
    void TearDown() override {
        // Fades and delayed shows hold pointers to the objects, so they are cleared before the
        // base class unloads the package.
        AlphaFades_ClearAll();
        DelayedShow_ClearAll();
        AnimSync_ClearAll(false);
        CineNeighbours_Install(nullptr);
        GoServerTest::TearDown();
    }
    goGameObject* gate_ = nullptr;
    goGameObject* lever_ = nullptr;
};

TEST_F(LevelNativeObjects, ModelAlphaIsClampedAndFadesStartAtOnceOrOverTime) {
    Call("SetModelAlpha", Stack().S("Gate").F(0.5f));
    EXPECT_EQ(CallFloat("GetModelAlpha", Stack().S("gate")), 0.5f);
    // Which end NaN lands on is left open; it only has to become 0 or 1.
    for (float outside : {7.0f, -3.0f, NAN}) {
        Call("SetModelAlpha", Stack().S("Gate").F(outside));
        const float alpha = CallFloat("GetModelAlpha", Stack().S("Gate"));
        EXPECT_TRUE(alpha == 0.0f || alpha == 1.0f) << outside << " gave " << alpha;
    }
    EXPECT_EQ(CallFloat("GetModelAlpha", Stack().S("Winch")), 0.0f) << "no object";

    // The arguments are the name, the seconds, the target alpha and an optional delay. With 0
    // seconds the target is set directly and no entry is made; 2 seconds after a delay of 0.5
    // needs one.
    Call("AlphaFade", Stack().S("Gate").F(0.0f).F(0.25f));
    EXPECT_EQ(Go_GetAlpha(gate_), 0.25f) << "no time and no delay: at once";
    EXPECT_EQ(AlphaFade_Count(), 0);
    Call("AlphaFade", Stack().S("Lever").F(2.0f).F(0.0f).F(0.5f));
    ASSERT_EQ(AlphaFade_Count(), 1);
    const AlphaFade* fade = AlphaFade_First();
    EXPECT_EQ(fade->object, lever_);
    EXPECT_EQ(fade->duration, 2.0f);
    EXPECT_EQ(fade->delay, 0.5f);
    EXPECT_EQ(fade->timeGroup, 3) << "no level entity runs: a behaviour host's group";
}

TEST_F(LevelNativeObjects, DelayedHidesTakeAnEntryPerNamedObjectAndSkipTheRest) {
    // Of the five arguments after the time, an unknown name, a null and a number yield nothing.
    // They must not end the walk either, since Lever comes last.
    Call("DelayedShow", Stack().F(2.0f).S("Gate").S("Winch").S(nullptr).Push(5, kSliInt).S("Lever"));
    ASSERT_EQ(DelayedShow_Count(), 2);
    int shown = 0;
    for (DelayedShowEntry* e = DelayedShow_First(); e != nullptr; e = DelayedShow_Next(e)) {
        EXPECT_TRUE(e->key == gate_ || e->key == lever_);
        EXPECT_EQ(e->delay, 2.0f);
        shown += (e->flags & kDelayedShowFlag) != 0 ? 1 : 0;
    }
    EXPECT_EQ(shown, 2);
    // Hides share the table with shows, so this entry joins the two already waiting.
    Call("DelayedHide", Stack().F(1.0f).S("Gate"));
    EXPECT_EQ(DelayedShow_Count(), 3) << "a second request for one object runs beside the first";
}

TEST_F(LevelNativeObjects, AnimSyncWithoutAMasterOrAtRateZeroRemovesTheLink) {
    ASSERT_NE(GameObjectId_Of(gate_), 0u);
    Call("AnimSync", Stack().S("Gate").S("Lever"));
    ASSERT_EQ(AnimSync_Count(), 1);
    EXPECT_EQ(AnimSync_First()->factor, 1.0f) << "the rate defaults to 1";
    // The link has to exist before each removal, or a count of 0 would prove nothing. That is why
    // the pair is linked again at rate 2 before the call without a master.
    Call("AnimSync", Stack().S("Gate").S("Lever").Push(0, kSliInt));
    EXPECT_EQ(AnimSync_Count(), 0) << "rate 0";
    Call("AnimSync", Stack().S("Gate").S("Lever").F(2.0f));
    EXPECT_EQ(AnimSync_First()->factor, 2.0f);
    Call("AnimSync", Stack().S("Gate"));
    EXPECT_EQ(AnimSync_Count(), 0) << "no master";
    Call("AnimSync", Stack().S("Gate").S("Gate"));
    EXPECT_EQ(AnimSync_Count(), 0) << "its own master";
}

TEST_F(LevelNativeObjects, ParentToTheHeroAndBack) {
    g_hero = lever_;
    // The parent comes first, then the child.
    Call("Parent", Stack().S("Winch").S("Gate"));
    EXPECT_EQ(gate_->Parent(), nullptr) << "a parent that names nothing: nothing";
    Call("Parent", Stack().S("Hero").S("Gate"));
    EXPECT_EQ(gate_->Parent(), lever_) << "\"Hero\" names no object: the player's";
    Call("Unparent", Stack().S("Gate"));
    EXPECT_EQ(gate_->Parent(), nullptr);
    // The package goes away after this test, and the playerObject hook would otherwise keep
    // answering with a dead object.
    g_hero = nullptr;
}

// A behaviour's script: Anim shows the object before its animation is asked for, AnimNoShow
// leaves it hidden; "$" and "%" names and unknown names do nothing.
TEST_F(LevelNativeObjects, AnimShowsTheObjectAnimNoShowLeavesItAndMarkedNamesAreIgnored) {
    // The query reports success and writes the state separately; a failed query counts as hidden.
    const auto shown = [](const goGameObject* object) {
        bool on = false;
        return Go_IsShown(object, &on) && on;
    };
    const struct {
        const char* native;
        const char* name;
        bool shownAfter;
    } cases[] = {
        {"AnimNoShow", "Gate", false}, {"Anim", "$Gate", false}, {"Anim", "%Gate", false},
        {"Anim", "Winch", false},      {"Anim", "Gate", true},
    };
    for (const auto& c : cases) {
        // Hidden anew for each case, so a result cannot carry over from the one before.
        Go_SetShown(gate_, false);
        ASSERT_FALSE(shown(gate_));
        Call(c.native, Stack().S(c.name).I(3).S("clip").F(0.5f));
        EXPECT_EQ(shown(gate_), c.shownAfter) << c.native << " " << c.name;
    }
    Call("Anim", Stack().S("Gate")); // no number, no client: nothing to play, nothing read past
}

TEST_F(LevelNativeObjects, ResolveGameObjectAnswersTheObjectsId) {
    // Names match in any case. An unknown name or a number in place of one gives id 0.
    EXPECT_EQ(Call("ResolveGameObject", Stack().S("LEVER")), GameObjectId_Of(lever_));
    EXPECT_EQ(Call("ResolveGameObject", Stack().S("Winch")), 0u);
    EXPECT_EQ(Call("ResolveGameObject", Stack().Push(3, kSliInt)), 0u);
    EXPECT_EQ(Call("PreStreamTextures", Stack().S("Gate")), 1u) << "true by default";
    EXPECT_EQ(CallFloat("AnimTime", Stack().S("Gate").Push(1, kSliBool)), 0.0f) << "no animation tree";
}

} // namespace
