// What the sound's game parameters and the UI frame read of creatures and the player, as the
// app installs them.
#include "app/services/presentation/sound_neighbours.h"
#include "app/services/world/ui_services.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/targeting/tests/targeting_test_support.h"
#include "sound/global_controls.h"
#include "sound/script_requests.h"
#include "sound/sound_seams.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"
#include "ui/ui_neighbours.h"

#include <gtest/gtest.h>

namespace {

using targetingtest::TargetingWorld;

// Two read paths are followed from game state to its reader. One test writes handles into a
// soldier's move-system target and looks the soldier up again through its brain; the other sets
// player flags and counts the marker refreshes made by one UI_Update. The hooks involved are
// installed globally, so tear-down clears the sound's and the UI test puts back those it changed.
class CreatureNeighbours : public TargetingWorld {
protected:
    void SetUp() override {
        TargetingWorld::SetUp();
        goSoldier_SetHandleTag(0); // the creature class's own tag
        SoundServer_InstallGameParameters();
    }
    void TearDown() override {
        sound::wwise::SetGameParameterNeighbours({});
        TargetingWorld::TearDown();
    }
    static uint64_t HandleOf(const goSoldier* s) {
        TypedHandle h = 0;
        s->GetControllerHandle(&h);
        return h;
    }
};

TEST_F(CreatureNeighbours, TheSoundReadsACreaturesTargetFromItsMoveSystem) {
    goSoldier* foe = Foe("foe", 0.0f, -5.0f);
    goSoldier* bystander = Soldier("bystander"); // no move system
    foe->brain->creature = foe;                  // as the AI's set-up binds them
    bystander->brain->creature = bystander;
    // Taken before the first lookup, so that the equal count at the end shows none of the lookups
    // reached this seam.
    const uint64_t seamCalls = SoundSeam_CallCount(eSoundSeam::kCreatures_Target);

    EXPECT_EQ(goSoldier_GetLinkedSoldier(foe->brain), nullptr) << "no target yet";
    foe->moveSystem->target.handle = HandleOf(hero);
    EXPECT_EQ(goSoldier_GetLinkedSoldier(foe->brain), hero);
    EXPECT_EQ(sound::wwise::CreatureTargetHandle(bystander), 0u);
    EXPECT_EQ(goSoldier_GetLinkedSoldier(bystander->brain), nullptr);
    // A handle of another class names no soldier.
    foe->moveSystem->target.handle = HandleOf(hero) ^ (uint64_t{1} << 59);
    // The handle differs from the hero's in bit 59 alone, so the null result comes from that bit
    // and not from a dead object.
    EXPECT_EQ(goSoldier_GetLinkedSoldier(foe->brain), nullptr);
    EXPECT_EQ(SoundSeam_CallCount(eSoundSeam::kCreatures_Target), seamCalls) << "the owner answers";
}

TEST_F(CreatureNeighbours, TheUiFrameRefreshesTheMapMarkersWhileThePlayersControlsAreSuspended) {
    const goCreatureSeamHooks creatures = goCreatureSeams_Installed();
    UiServices_Install();
    // The table is a copy of what UiServices_Install set up with one function replaced, so the
    // rest of the frame runs on the app's own hooks.
    UiNeighbourHooks hooks = UiNeighbours();
    static int refreshes = 0;
    // The hook captures nothing and so needs a static counter. Static initialisation runs once per
    // process, hence the explicit zero for a repeated run.
    refreshes = 0;
    hooks.refreshMapMarkers = [] { ++refreshes; };
    UiNeighbours_Install(&hooks);
    UI_StartUp();

    struct Case {
        uint32_t flags;
        bool player;
        int refreshes;
    };
    const Case cases[] = {
        {0, true, 0},
        {kPlayerFlagHudResend | kPlayerFlagUsePrompt, true, 0},
        {kPlayerFlagControlsSuspended, true, 1},
        {kPlayerFlagControlsSuspended | kPlayerFlagUpdated, true, 1},
        {kPlayerFlagControlsSuspended, false, 0}, // no player, nothing to refresh for
    };
    for (const Case& c : cases) {
        refreshes = 0;
        player->playerFlags = c.flags;
        g_player = c.player ? player.get() : nullptr;
        UI_Update();
        EXPECT_EQ(refreshes, c.refreshes) << "flags " << c.flags << (c.player ? "" : ", no player");
    }
    // The last case leaves no player and the suspended flag set; both are put back before the
    // shutdown.
    g_player = player.get();
    player->playerFlags = 0;

    UI_Shutdown();
    UiNeighbours_Install(nullptr);
    UIEvents_SetObserver(nullptr);
    goCreatureSeams_Install(&creatures);
}

} // namespace
