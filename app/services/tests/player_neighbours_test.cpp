// What the player asks of the camera server, the cinematics, the UI, photo mode and the target
// painting, as the app answers it.
#include "app/flow/game_flow_neighbours.h"
#include "app/services/creatures/targeting_services.h"
#include "app/services/presentation/camera_services.h"
#include "app/services/presentation/cinematics_services.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/player/player_spawn.h"
#include "gameobjects/player/targeting/player_targeting.h"
#include "gameobjects/player/tests/player_test_support.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/weapons/arrows/target_paint.h"
#include "lua/api/game/lua_game_requests.h"
#include "platform/time/frame_clock.h"
#include "sound/global_controls.h"

#include <gtest/gtest.h>

namespace {

using playertest::PlayerWorld;

class PlayerNeighbours : public PlayerWorld {
protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        spawnHooks_ = PlayerSpawnHooks_Installed();
    }
    void TearDown() override {
        CameraServices_InstallPlayerAnswers(false);
        PlayerSpawnHooks_Install(&spawnHooks_);
        PlayerWorld::TearDown();
    }
    PlayerSpawnHooks spawnHooks_{};
};

// Idle calming asks the camera server for a hard follow (2); the player's entity going turns a
// set word to 1 and leaves a clear one alone; without a server nothing is kept.
TEST_F(PlayerNeighbours, IdleCalmingAndTheEntitysDespawnWriteTheCameraServersResetWord) {
    CameraServices_InstallPlayerAnswers(true);
    player->SetIdle(3, true);
    EXPECT_EQ(camera::Server_ResetWord(), 0) << "no server: nothing kept";

    auto* server = new camera::Server;
    ASSERT_EQ(camera::Server_Get(), server);
    player->SetIdle(5, true);
    EXPECT_EQ(server->resetWord, 2);
    PlayerObject_Destroy();
    EXPECT_EQ(server->resetWord, 1);
    server->resetWord = 0;
    PlayerObject_Destroy();
    EXPECT_EQ(server->resetWord, 0) << "a clear word stays clear";
    player->SetIdle(3, false);
    EXPECT_EQ(server->resetWord, 2) << "reason 5 still holds: calmed again";
    server->resetWord = 0;
    player->SetIdle(5, false);
    EXPECT_EQ(server->resetWord, 0) << "the last reason cleared calms nothing";
    delete server;
    EXPECT_EQ(camera::Server_ResetWord(), 0);
}

// The skip prompt and the position samples read the cinematic mode, the skip load screen and
// photo mode where those live.
TEST_F(PlayerNeighbours, TheSkipPromptReadsTheCinematicModeTheSkipLoadScreenAndPhotoMode) {
    static bool photoMode = false;
    GameFlowNeighbourHooks flow{};
    flow.photoModeActive = [] { return photoMode; };
    GameFlowNeighbours_Install(&flow);
    CinematicsServices_InstallPlayerHooks();
    for (const bool on : {true, false}) {
        CinematicMode_Set(on);
        sound::wwise::SetCineSkipLoadScreenActive(on);
        photoMode = on;
        EXPECT_EQ(PlayerSeam_CinematicActive(), on);
        EXPECT_EQ(PlayerSeam_SkipLoading(), on);
        EXPECT_EQ(PlayerSeam_PhotoModeBlocks(), on);
    }
    GameFlowNeighbours_Install(nullptr);
}

// The painting window is the player's update's own step, on its creature's clock: other
// steps leave it alone.
TEST_F(PlayerNeighbours, TargetPaintingRunsInThePlayersPaintStepOnItsCreaturesClock) {
    const PlayerSeamHooks before = PlayerSeams_Installed();
    const TargetingHooks targetingBefore = TargetingHooks_Installed();
    const CreatureFrameSeamHooks frameBefore = CreatureFrameSeams_Installed();
    const float groupStep = TimeGroupSteps[0];
    TimeGroupSteps[0] = 0.25f;
    TargetingServices_Install();
    arrows::TargetPaint_Reset();
    arrows::TargetPaint_Begin(0, 1, 1.0f);
    const float step = hero->GetScaledDeltaTime();
    ASSERT_GT(step, 0.0f);
    PlayerSeam_LaterStep(player.get(), kPlayerStepCurrentTarget);
    EXPECT_FLOAT_EQ(arrows::TargetPaint_State().remaining, 1.0f);
    PlayerSeam_LaterStep(player.get(), kPlayerStepTargetPaint);
    EXPECT_FLOAT_EQ(arrows::TargetPaint_State().remaining, 1.0f - step);
    for (int i = 0; i < 8; ++i) PlayerSeam_LaterStep(player.get(), kPlayerStepTargetPaint);
    EXPECT_FALSE(arrows::TargetPaint_State().active) << "the window closed";
    EXPECT_EQ(arrows::TargetPaint_State().remaining, 0.0f);
    arrows::TargetPaint_Reset();
    TimeGroupSteps[0] = groupStep;
    CreatureFrameSeams_Install(&frameBefore);
    TargetingHooks_Install(&targetingBefore);
    PlayerSeams_Install(&before);
}

} // namespace
