// The player tests' world: the health world's soldiers (a health meter 0..100) under a goPlayer,
// a pad and a control system whose control bits a test sets, and recording doubles of the
// player's neighbours (camera, clock, options, skip prompt, telemetry, UI events).
#pragma once

#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/health/tests/health_test_support.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_input.h"
#include "gameobjects/player/player_interaction.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/player/player_stick.h"
#include "platform/input/pad_input_state.h"

#include <string>
#include <vector>

namespace playertest {

// State shared by the hook lambdas and the test body. The lambdas capture nothing, so they can
// only reach test data through this one instance: the fields are the answers a test sets, and
// calls is the ordered record of what the player code asked for.
struct Seen {
    std::vector<std::string> calls;
    PlayerFrameClock clock{};
    bool cameraTarget = true;
    bool heroRow = true;
    float promptDelay = 3.0f;
    const char* creatureType = nullptr;
    int8_t variation = 0;
    uint8_t options[kGameOptionCount] = {};
    uint32_t urns = 0;
    bool skippable = true;
    bool skipLoading = false;
    bool keyboard = false;
    bool interactionAccepted = true;
    float loadThreshold = 1.0f;
    // The instance outlives each test, so PlayerWorld::SetUp assigns a fresh Seen over it. Its
    // address stays the same, which keeps pointers into it valid.
    static Seen& Get() {
        static Seen s;
        return s;
    }
    static void Note(std::string s) { Get().calls.push_back(std::move(s)); }
    // rfind with start 0 can match only at index 0, so this is a starts-with test. Count("step 1")
    // therefore counts "step 1" and also "step 12", and an empty prefix counts every call.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

/// A control system whose digital words a test writes.
class TestControl : public ws::Controller {
public:
    using ws::Controller::Controller;
    void SetBits(uint64_t now, uint64_t previous) {
        bits_ = now;
        previousBits_ = previous;
    }
};

// Fixture that owns the pad, control system and player, while hero is a plain pointer it does not
// delete. Tests change Seen after SetUp, and the hooks read the new values at their next call.
class PlayerWorld : public healthtest::HealthWorld {
protected:
    void SetUp() override {
        HealthWorld::SetUp();
        // This must come before the clock lines, because a fresh Seen has a zeroed clock: not in
        // play and with zero steps.
        Seen::Get() = Seen{};
        Seen::Get().clock.inPlay = true;
        Seen::Get().clock.frameStep = Seen::Get().clock.groupStep = Seen::Get().clock.realStep = 0.1f;
        PlayerSeamHooks h{};
        h.hasActiveCameraTarget = [](goSoldier*) { return Seen::Get().cameraTarget; };
        h.writeCameraReset = [](int32_t v) { Seen::Note("camera reset " + std::to_string(v)); };
        h.clock = [] { return Seen::Get().clock; };
        // The row is filled in even when heroRow is false, so a test of the missing row still
        // hands over these values.
        h.heroSetup = [](PlayerHeroSetup* out) {
            out->promptDelay = Seen::Get().promptDelay;
            out->creatureType = Seen::Get().creatureType;
            out->variation = Seen::Get().variation;
            return Seen::Get().heroRow;
        };
        // Returns a pointer into the shared instance, so an option byte written later in a test is
        // visible without installing again.
        h.gameOptions = [] { return Seen::Get().options; };
        h.urnsAcquired = [] { return Seen::Get().urns; };
        h.laterStep = [](goPlayer*, int32_t step) { Seen::Note("step " + std::to_string(step)); };
        h.uiEvent = [](int32_t id, uint32_t a, uint32_t, uint32_t, uint32_t) {
            Seen::Note("ui " + std::to_string(id) + " " + std::to_string(a));
        };
        h.skipAllowed = [] { return true; };
        h.sequenceSkippable = [] { return Seen::Get().skippable; };
        h.skipLoading = [] { return Seen::Get().skipLoading; };
        h.keyboardAndMouse = [] { return Seen::Get().keyboard; };
        h.skipPromptAdd = [](goSoldier*) { Seen::Note("prompt add"); };
        h.skipPromptRemove = [](goSoldier*) { Seen::Note("prompt remove"); };
        // The first number is cut to tenths and the second rounded to hundredths: 0.25 and 0.256
        // are noted as "2 26".
        h.skipPromptPlay = [](goSoldier*, const char* name, float a, float b, float, float) {
            Seen::Note(std::string("play ") + name + " " + std::to_string(int(a * 10)) + " " +
                       std::to_string(int(b * 100 + 0.5f)));
        };
        h.sequenceSkipped = [] { Seen::Note("OnSequenceSkipped"); };
        h.skipLoadThreshold = [] { return Seen::Get().loadThreshold; };
        h.skipLoadSample = [] { return true; };
        h.skipLoadEvent = [] { Seen::Note("InfiniteSkipLoading"); };
        h.interactionAccepted = [](goSoldier*) { return Seen::Get().interactionAccepted; };
        PlayerSeams_Install(&h);
        // Starting from the installed hooks keeps those already in place; only postLevelEvent is
        // replaced, and TearDown puts the saved set back.
        savedObjectHooks_ = goObjectSeams_Installed();
        goObjectSeamHooks o = savedObjectHooks_;
        o.postLevelEvent = [](int32_t id, uint32_t, uint32_t, uint32_t, goGameObject*) {
            Seen::Note("level " + std::to_string(id));
        };
        goObjectSeams_Install(&o);
        StickHistory_Clear();
        Hud_ResetCounters();
        PlayerSkipPrompt_Reset();
        // The pad is constructed before the control system receives its address.
        pad.Construct();
        player = std::make_unique<goPlayer>();
        g_player = player.get();
        control = std::make_unique<TestControl>(&pad);
        player->controlSystem = control.get();
        hero = Soldier("Hero", player.get());
        player->creature = hero;
    }
    // The links are cut before anything is destroyed, so the player's destructor meets neither
    // creature nor control system. The control goes before the pad it was given, and the base
    // world is torn down last.
    void TearDown() override {
        player->creature = nullptr;
        player->controlSystem = nullptr;
        player.reset();
        control.reset();
        pad.Destroy();
        goObjectSeams_Install(&savedObjectHooks_);
        PlayerSeams_Install(nullptr);
        HealthWorld::TearDown();
    }

    PadInputState pad{};
    std::unique_ptr<goPlayer> player;
    std::unique_ptr<TestControl> control;
    goSoldier* hero = nullptr;
    goObjectSeamHooks savedObjectHooks_{};
};

} // namespace playertest
