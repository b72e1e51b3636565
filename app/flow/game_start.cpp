#include "app/flow/game_start.h"

#include "app/flow/game_flow.h"
#include "app/seams.h"
#include "app/streaming/wad_stream_neighbours.h"
#include "cinematics/screen_fade.h"
#include "filesystem/async_file.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/player/player_spawn.h"
#include "gameplay/movement/branches/branch_select.h"
#include "lua/hooks/lua_progress_hooks.h"
#include "nav/wyp_traverse_path.h"
#include "platform/save/save_data.h"
#include "save/save_game.h"
#include "sound/emitter.h"
#include "ui/ui_event.h"

namespace {

struct ShellState {
    bool inShell;
    int32_t savedRequestsPerPass;
};
constinit ShellState g_shell{};

constexpr int32_t kSettledSavePhase = 3;

} // namespace

void GameFlow_StartGame(int32_t slot) {
    if (slot >= 0) {
        WadNeighbour_LoadSave(slot);
        return;
    }
    GameFlow_StartNewGame();
}

void GameFlow_StartNewGame() {
    Fade_BeginFadeIn(0.0f, 0.0f);            // at once, from a screen faded out before
    sound::wwise::SetBlackScreenEnded(true); // emitters send positions from the fade-in on
    if (!WadNeighbour_UiEventsSuppressed()) UI_PostEvent(kUiEvtLoading, 1);
    SaveData_ClearPendingRequest();
    SaveGame_Bookkeeping().restartPermission = 0;
    SaveGame_EnableAutoSave(true); // every new game saves again
    LuaProgressHooks_Clear();      // a new game state: no progress hooks, no level has run any
    wypTraversePathClient::CreateSynchReferences(); // and its traverse paths face forward
    GameFlowState& flow = GameFlow_State();
    flow.saveLoadInProgress = 0;
    flow.restartInProgress = 0;
    GameFlow_PublishRestoreFlags();
    flow.gameStarted = 1;
}

void GameFlow_SetShellMode(bool leaving) {
    if (!leaving) {
        // Entering twice keeps the budget saved the first time, or leaving would restore 32.
        if (!g_shell.inShell) g_shell.savedRequestsPerPass = AsyncFile_GetRequestsPerPass();
        AsyncFile_SetRequestsPerPass(kShellRequestsPerPass);
        Seam(eSeam::kGameInput_BlockedMask);
        Seam(eSeam::kUiState_HudVisible);
        g_shell.inShell = true;
        return;
    }
    // Leaving a shell never entered leaves the budget alone: nothing was saved.
    if (g_shell.inShell) AsyncFile_SetRequestsPerPass(g_shell.savedRequestsPerPass);
    Seam(eSeam::kUiState_HudVisible);
    Seam(eSeam::kGameInput_BlockedMask);
    g_shell.inShell = false;
    if (WadNeighbour_SaveStatePhase() < kSettledSavePhase) {
        SaveGame_NoteSettle();
    }
    if (PlayerObject_Get() != nullptr) {
        // A fresh request for the player with empty actor records.
        goPlayer* player = goPlayer_Current();
        if (player != nullptr && player->creature != nullptr) {
            ms::MoveRequest request;
            ms::InitMoveContext(&request, player->creature, nullptr, ms::kEventAny);
            (void)request.Execute(ms::kExecutePlay);
        }
    }
}

bool GameFlow_InShell() {
    return g_shell.inShell;
}

void GameFlow_SetInShellFlag(bool inShell) {
    g_shell.inShell = inShell;
}
