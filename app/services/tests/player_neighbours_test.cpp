// What the player asks of the camera server, the cinematics, the UI and photo mode, as the app
// answers it.
#include "app/flow/game_flow_neighbours.h"
#include "app/services/presentation/camera_services.h"
#include "app/services/presentation/cinematics_services.h"
#include "gameobjects/player/player_spawn.h"
#include "gameobjects/player/tests/player_test_support.h"
#include "gameplay/camera/camera_context.h"
#include "lua/api/game/lua_game_requests.h"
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

} // namespace
