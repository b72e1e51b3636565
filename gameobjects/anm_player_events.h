// The observer interface of animation players and their event codes. The players live in the
// animation system, which builds on this module; the game-object code that listens to them
// (breakables, the game module's tracked animations) sees the same one class from here.
#pragma once

#include <cstdint>

class anmPlayer;

// Player event codes.
constexpr int32_t kPlayerEventTargetReached = 0;
constexpr int32_t kPlayerEventPassedEnd = 1;
constexpr int32_t kPlayerEventPassedStart = 2;
constexpr int32_t kPlayerEventClipSet = 3;
constexpr int32_t kPlayerEventReplayed = 4;
constexpr int32_t kPlayerEventDestroyed = 5;

/// An observer of one player's events; lives in the subsystem that sets it.
class anmPlayerEndCallback {
public:
    virtual ~anmPlayerEndCallback() = default;
    virtual void OnPlayerEvent(anmPlayer* player, int32_t event) = 0;
};
