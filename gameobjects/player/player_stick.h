// The player's move stick in two stages: a history of the last four samples that hands back the
// oldest kept one (sharp reversals and starts from rest pass at once), then a bounded step of
// the player's smoothed stick vector towards it (goPlayer::FilterStickDirection and
// goPlayer::ComputeMoveVector). One history for the game: the one player's input owns it. Main
// thread.
//
//   PlayerStickSample s = player->FilterStickDirection(raw);
//   PlayerStickSample move = player->ComputeMoveVector(s); // w: the deflection
#pragma once

#include "gameobjects/creatures/go_creature_controller.h"

#include <cstdint>

constexpr uint16_t kStickHistoryCapacity = 4;
constexpr uint16_t kStickHistoryEmpty = 0xFFFF;

/// The ring: head the oldest sample (0xFFFF when empty), next where the next one goes.
struct StickHistory {
    PlayerStickSample samples[kStickHistoryCapacity];
    uint16_t capacity = kStickHistoryCapacity;
    uint16_t head = kStickHistoryEmpty;
    uint16_t next = 0;
};
StickHistory& StickHistory_Get();
/// Empty again (tests; the game never clears it).
void StickHistory_Clear();
int32_t StickHistory_Count();
bool StickHistory_IsFull();
/// The newest sample's angle to an older one is at least 120°.
bool StickHistory_HasReversal();
/// The newest magnitude is at most 0.1, or the oldest exceeds it by at least 0.85.
bool StickHistory_IsReleasing();
/// The i-th oldest sample (0: the head); i below the count.
PlayerStickSample StickHistory_At(int32_t i);

/// The angle in radians between the x, y, z parts (a near-zero vector used as it is).
float Vec3_AngleBetween(const PlayerStickSample& a, const PlayerStickSample& b);
