/*
 * Runs the interface's per-frame update against a scripted world and checks that each change is
 * reported once, not again in every frame. The hooks read their answers from one shared World, so
 * a test sets a field there, calls UI_Update() a chosen number of times, and compares the events
 * in Log() and the named calls in World::calls. The later tests leave the frame loop and check
 * switch-pause contexts, pickup proxies and object markers, with made-up addresses in place of
 * game objects.
 */
#include "ui/tests/ui_fixture.h"

#include "framework/server/svr_client_block.h"
#include "shim/rawinput/keyboard_layout.h"

using namespace uitest;
using Lines = std::vector<std::string>;

namespace {

struct World {
    bool switchPause = false;
    uint16_t input = 0;
    bool player = false;
    uint32_t buttons = 0;
    std::vector<std::string> calls;
};
// One shared instance, because the hooks are lambdas without captures and can only reach state
// that is not local to a test.
World& TheWorld() {
    static World world;
    return world;
}

class UiFrameTest : public UiTest {
protected:
    void SetUp() override {
        // The base has to run first: it fills hooks_ with its own doubles and would overwrite the
        // ones set below. It also prepares the package server that Package("A") uses.
        UiTest::SetUp();
        TheWorld() = World{};
        AddMachine(Package("A"), "hud");
        hooks_.switchPauseActive = [] { return TheWorld().switchPause; };
        hooks_.pendingInputEvent = [] { return TheWorld().input; };
        // A quarter second a frame; the timer tests count their frames from this value.
        hooks_.frameTimeStep = [] { return 0.25f; };
        hooks_.callEvent = [](const char* name) { TheWorld().calls.emplace_back(name); };
        hooks_.callEventNumber = [](const char* name, float value) {
            // Four characters are enough for "3.65" out of "3.650000", which keeps float rounding
            // out of the comparison.
            TheWorld().calls.push_back(std::string(name) + " " + std::to_string(value).substr(0, 4));
        };
        hooks_.player = []() -> goGameObject* {
            // Only non-null matters here; the address is invented, so nothing may read through it.
            return TheWorld().player ? reinterpret_cast<goGameObject*>(uintptr_t(64)) : nullptr;
        };
        hooks_.uiActive = [] { return true; };
        hooks_.padButtons = [] { return TheWorld().buttons; };
        Install();
        UI_StartUp();
        svrHaltPausable = 0;
    }
    void TearDown() override {
        // The halt level is a global, so it is cleared here as well, or a test that ended paused
        // would pass its pause on.
        svrHaltPausable = 0;
        UiTest::TearDown();
    }
};

} // namespace

TEST_F(UiFrameTest, PauseLevelsPostThePauseEventBeforeTheSystemMenusOnce) {
    // Raising the level gives 10054 and then 10133, and the second update adds nothing. Lowering
    // it gives 10076 and then 10134, so the general pause event leads both ways.
    svrHaltPausable = 1; // the system menu from play
    UI_Update();
    UI_Update();
    EXPECT_EQ(Log(), (Lines{"A/hud 10054", "A/hud 10133"}));
    EXPECT_EQ(TheWorld().calls, (Lines{"EVT_SYSTEM_MENU_ENTER"}));
    Log().clear();
    svrHaltPausable = 0;
    UI_Update();
    EXPECT_EQ(Log(), (Lines{"A/hud 10076", "A/hud 10134"}));
    Log().clear();
    TheWorld().switchPause = true; // a menu alone
    UI_Update();
    TheWorld().switchPause = false;
    UI_Update();
    EXPECT_EQ(Log(), (Lines{"A/hud 10054", "A/hud 10076"})) << "no system-menu event";
}

TEST_F(UiFrameTest, InputEventsCommendationsAndTheKeyboardLayoutEachShowOnce) {
    TheWorld().input = 212;
    for (int i = 0; i < 3; ++i) UI_Update();
    TheWorld().input = 0;
    UI_Update();
    TheWorld().input = 212;
    UI_Update();
    EXPECT_EQ(Log(), (Lines{"A/hud 212", "A/hud 212"})) << "posted on each change; 0 remembered, not posted";
    Log().clear();

    // At 0.25 a frame the timer goes 0.6, 0.35, 0.1 and crosses zero in the third update. The
    // other three show that it rests at exactly 0 and posts no second 304. The input stays at 212
    // and so adds no line.
    UI_FrameState().commendationTimer = 0.6f;
    for (int i = 0; i < 6; ++i) UI_Update();
    EXPECT_EQ(Log(), (Lines{"A/hud 304"})) << "once, when the timer crosses 0";
    EXPECT_EQ(UI_FrameState().commendationTimer, 0.0f);

    // Kept so that the last line can put the layout back for whatever runs next.
    const rawinput::HKL before = rawinput::GetKeyboardLayout(0);
    UI_Update();
    EXPECT_EQ(UI_FrameState().keyboardLayoutChanged, 0);
    (void)rawinput::ActivateKeyboardLayout(reinterpret_cast<rawinput::HKL>(uintptr_t{0x04070407}), 0);
    UI_Update();
    EXPECT_EQ(UI_FrameState().keyboardLayoutChanged, 1);
    UI_Update();
    EXPECT_EQ(UI_FrameState().keyboardLayoutChanged, 0) << "for one frame";
    (void)rawinput::ActivateKeyboardLayout(before, 0);
}

TEST_F(UiFrameTest, TheTouchTimerEndsOnceWhenItPassesThreeAndAHalfSeconds) {
    TheWorld().player = true;
    // The updates bring it to 3.15, 3.4 and 3.65, so the third one passes the limit and raises the
    // event; the other five must stay silent.
    UI_FrameState().touchTimer = 2.9f;
    for (int i = 0; i < 8; ++i) UI_Update();
    EXPECT_EQ(TheWorld().calls, (Lines{"EVT_TOUCH_ENDED 3.65"})) << "not in every later frame";
    TheWorld().calls.clear();
    TheWorld().buttons = kUiPadTouchEnded;
    UI_Update();
    TheWorld().buttons = 0;
    UI_Update();
    // 3.75 is the 3.5 limit plus one frame, so the timer was held at the limit after it fired.
    // Left running, it would have reached 4.9 in the first eight frames and this call would carry
    // 5.15.
    EXPECT_EQ(TheWorld().calls, (Lines{"EVT_TOUCH_ENDED 3.75"})) << "the pad's end, then nothing";
}

TEST_F(UiFrameTest, ARestartResetPostsSubtitleThenRestart) {
    UI_FrameState().touchTimer = 0.0f;
    UI_ResetForRestart();
    EXPECT_EQ(Log(), (Lines{"A/hud 331", "A/hud 332"}));
    // The reset leaves the timer at its end value. From 0 it would count up again and, with a
    // player present, report the end of a touch that never began.
    EXPECT_EQ(UI_FrameState().touchTimer, kUiTouchEndSeconds);
}

namespace {

/// Stand-alone contexts as the game-object server would make them: a context of server 1 with
/// one component context per requested server.
struct Standalone {
    // Member order matters: destruction runs in reverse, so the parameter blocks outlive the
    // contexts that were given their addresses. The component blocks sit behind unique_ptr so
    // those addresses also hold when the vector grows.
    svrtest::TestParm parm = svrtest::ContextParm(1, "pause");
    std::unique_ptr<svrtest::TestContext<svrListContainer>> context;
    std::vector<std::unique_ptr<svrtest::TestParm>> componentParms;
    std::vector<std::unique_ptr<svrtest::TestContext<svrListContainer>>> components;
    std::vector<uint32_t> requests;
    // Components are unlinked by hand first, because they are destroyed before the context whose
    // block list still refers to them.
    ~Standalone() {
        if (context == nullptr) return;
        for (auto& c : components) (void)svrRemoveComponent(&context->componentBlocks, c.get());
    }
};
// The hook is a plain function with no argument for test state, so it finds the current Standalone
// through this pointer, which must be set before a context is asked for.
Standalone* g_made = nullptr;

svrContextBase* MakeStandalone(const UiStandaloneRecord* record) {
    Standalone& s = *g_made;
    EXPECT_EQ(record->kindBits, 0x90000001u);
    s.context = std::make_unique<svrtest::TestContext<svrListContainer>>(&s.parm);
    s.context->stateFlags |= kSvrStateActive;
    // The request list is circular and its head carries no request, so the walk starts after the
    // head and stops on coming back to it.
    for (PooledListNode* n = record->requests->next; n != record->requests; n = n->next) {
        uint32_t word;
        std::memcpy(&word, n->value, 4);
        s.requests.push_back(word);
        // Every request is recorded, but only the first two get a component, which is enough to
        // check that settings reach beyond the context itself. The low byte of the word is the
        // server id: 0x90000002 gives server 2.
        if (s.components.size() < 2) {
            s.componentParms.push_back(
                std::make_unique<svrtest::TestParm>(svrtest::ContextParm(uint8_t(word), "c")));
            s.components.push_back(
                std::make_unique<svrtest::TestContext<svrListContainer>>(s.componentParms.back().get()));
            EXPECT_TRUE(svrAddComponent(&s.context->componentBlocks, s.components.back().get()));
        }
    }
    return s.context.get();
}

} // namespace

TEST_F(UiFrameTest, ASwitchPauseContextStartsPausedUnlessItKeepsRunning) {
    hooks_.createStandalone = &MakeStandalone;
    Install();
    wadContext* a = wadServer_Get()->FindContextByName("WAD_A");
    for (bool keepRunning : {false, true}) {
        Standalone made;
        g_made = &made;
        svrContextBase* context = UI_CreateSwitchPauseContext("CTX_SwitchPause_A", a, keepRunning);
        ASSERT_EQ(context, made.context.get());
        size_t count = 0;
        const uint8_t* ids = UI_SwitchPauseServers(&count);
        ASSERT_EQ(made.requests.size(), count);
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(made.requests[i], 0x90000000u + ids[i]);
        EXPECT_EQ(made.requests.front(), 0x90000002u);
        EXPECT_EQ(made.requests.back(), 0x90000013u);
        // The component is checked along with its context, since flags set on the context alone
        // would leave the component running through the pause.
        for (svrContextBase* c : {context, static_cast<svrContextBase*>(made.components[0].get())}) {
            EXPECT_EQ(c->runsWhilePaused, 1) << "switch-pause only";
            EXPECT_EQ(c->halted, keepRunning ? 0 : 1)
                << (keepRunning ? "left as made" : "paused while the switch pause is off");
        }
    }
    // It pointed at a local of the loop body, which is gone by now.
    g_made = nullptr;
}

TEST_F(UiFrameTest, APickupProxyShowingTheSamePickupMakesNothingNew) {
    static int32_t item = 4;
    static int lookups = 0;
    hooks_.player = []() -> goGameObject* { return reinterpret_cast<goGameObject*>(uintptr_t(64)); };
    hooks_.findSlotIdByName = [](const char*) { return 2; };
    hooks_.playerItemInSlot = [](int32_t) { return item; };
    hooks_.pickupTemplateObjectName = [](int32_t) -> const char* {
        ++lookups;
        return "goNoSuchTemplate";
    };
    Install();
    UiScriptNode node;
    node.objectName = "*Weapon";
    // Traced: the name resolves to slot 2, slot 2 holds item 4, and the node already has a proxy
    // for pickup 4. Start therefore returns before any template lookup, and the counter stays at
    // 0.
    node.proxy = reinterpret_cast<goGameObject*>(uintptr_t(128)); // showing item 4 already
    node.pickupIndex = 4;
    ScrUIProxy_Start(&node);
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(node.proxy, reinterpret_cast<goGameObject*>(uintptr_t(128)));
    ScrUIProxy_Forget(&node);

    UiProxyName name;
    // The leading mark picks the kind and is stripped before the prefixes go on, so "#Wolf" gives
    // both "goWolf" and "CRT_Wolf". A mark with nothing behind it is refused, and an overlong name
    // is refused rather than cut.
    EXPECT_TRUE(UIProxy_ParseName("#Wolf", &name));
    EXPECT_EQ(name.kind, eUiProxyKind::kSpawn);
    EXPECT_STREQ(name.lookup, "goWolf");
    EXPECT_STREQ(name.creature, "CRT_Wolf");
    EXPECT_TRUE(UIProxy_ParseName("Lantern", &name));
    EXPECT_STREQ(name.lookup, "goLantern");
    EXPECT_FALSE(UIProxy_ParseName("*", &name));
    EXPECT_FALSE(UIProxy_ParseName(std::string(70, 'n').c_str(), &name)) << "too long to look up";
}

TEST_F(UiFrameTest, AnObjectsMarkerEntryIsAddedOnItsElementWithTheWholeKey) {
    struct Seen {
        int calls = 0;
        void* element = nullptr;
        uint64_t key = 0, joint = 0;
        uint8_t button = 0;
    };
    static Seen seen;
    static int elementHolder;
    // The record is static, so it is cleared for a run that repeats the test in the same process.
    seen = Seen{};
    auto* withElement = reinterpret_cast<goGameObject*>(uintptr_t(64));
    auto* without = reinterpret_cast<goGameObject*>(uintptr_t(128));
    auto* entry = reinterpret_cast<UIMarkerEntry*>(uintptr_t(256));
    const uint64_t before = UiSeam_CallCount(eUiSeam::kMarkers);
    EXPECT_EQ(Marker_SetEntryForObject(withElement, 1, 0, 32), nullptr) << "no hooks: nothing";
    // The call is counted even though no hook answers it. The comparison is with an earlier
    // reading because the counter may already have moved.
    EXPECT_GT(UiSeam_CallCount(eUiSeam::kMarkers), before);

    hooks_.markerElementOf = [](goGameObject* object) -> void* {
        return object == reinterpret_cast<goGameObject*>(uintptr_t(64)) ? &elementHolder : nullptr;
    };
    hooks_.markerAddEntry = [](void* element, uint64_t key, uint64_t joint, uint8_t button) {
        // The old count is read before the assignment replaces the record, so calls add up while
        // the other fields show the latest call.
        seen = Seen{seen.calls + 1, element, key, joint, button};
        return reinterpret_cast<UIMarkerEntry*>(uintptr_t(256));
    };
    Install();
    // Both values have bits set in their upper halves, so a cut to 32 bits anywhere on the way
    // would show.
    constexpr uint64_t kKey = 0xA1B2C3D4E5F60718ull, kJoint = 0x1122334455667788ull;
    EXPECT_EQ(Marker_SetEntryForObject(without, kKey, kJoint, 3), nullptr);
    EXPECT_EQ(Marker_SetEntryForObject(nullptr, kKey, kJoint, 3), nullptr);
    EXPECT_EQ(seen.calls, 0) << "no element: no entry asked for";
    EXPECT_EQ(Marker_SetEntryForObject(withElement, kKey, kJoint, 3), entry);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.element, &elementHolder);
    EXPECT_EQ(seen.key, kKey) << "the 64-bit key reaches the element whole";
    EXPECT_EQ(seen.joint, kJoint);
    EXPECT_EQ(seen.button, 3);
}
