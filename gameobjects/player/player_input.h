// The player's control input beside the goPlayer members (player_input.cpp): the speed class of
// a stick deflection, the move facing, and the sequence-skip prompt's state with its two
// per-frame steps. Main thread.
//
//   player->UpdateControlInput(); // the control frame, move input, skip prompt, skip load
#pragma once

#include <cstdint>

class goPlayer;
class goSoldier;
struct goMoveInput;
namespace ws {
class Controller;
}

/// 1.5 for a deflection in (0.1, 0.7], 4.0 in (0.7, 1.0], else 0.
float PlayerSpeedClass(float deflection);
/// Vector 2 of the move state from the control system's stick (the alternative stick while
/// the motion record is in mode 1), else the creature's facing; vector 1 the frame vector.
void goPlayer_ComputeMoveFacing(goMoveInput* input, ws::Controller* control, goSoldier* creature);

/// The skip prompt (one for the game) and the skip-load telemetry state.
struct PlayerSkipPrompt {
    float warmup = 0.0f; // seconds the conditions held, up to 2
    uint8_t shown = 0;
    uint8_t done = 0;
    float fadeIn = 0.0f;
    float hold = 0.0f;
    float idle = 0.0f;
    float after = 0.0f;
    float loadElapsed = 0.0f;
    float loadPrevElapsed = 0.0f;
    uint8_t loadWasActive = 0;
};
PlayerSkipPrompt& PlayerSkipPrompt_Get();
void PlayerSkipPrompt_Reset();
/// The Lua request that sets or clears the skippable flag: the warm-up starts again.
void PlayerSkipPrompt_SetSkippable();
void PlayerSkipPrompt_Update(goPlayer* player);
/// "InfiniteSkipLoading" at most once per skip load.
void PlayerSkipLoad_Update();
