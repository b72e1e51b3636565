// The "game" library's requests (their Lua functions check the arguments and post them): the
// timed slowdown, trophy unlocks and progress counters, the activity-feed story, and the
// cinematics' mode switch and viewed report. Each Execute runs on the main thread when its
// queue's scope ends and does nothing for an id out of range, disabled achievements, a store
// that is not up or telemetry that is off.
//
//   LuaGetRequestQueue(L)->Push(SetSlowdownRequest(0.5f, 1.0f));   // time_dilation.h runs it
#pragma once

#include "lua/requests/request.h"

#include <cstdint>

struct SetSlowdownRequest : RequestWithType<SetSlowdownRequest> {
    SetSlowdownRequest(float scaleIn, float durationIn) : scale(scaleIn), duration(durationIn) {}
    void Execute(RequestContext*) override;
    float scale;
    float duration;
};

struct UnlockTrophyRequest : RequestWithType<UnlockTrophyRequest> {
    explicit UnlockTrophyRequest(int32_t idIn) : id(idIn) {}
    void Execute(RequestContext*) override;
    int32_t id;
};

struct IncrementTrophyCounterRequest : RequestWithType<IncrementTrophyCounterRequest> {
    IncrementTrophyCounterRequest(int32_t idIn, int32_t targetIn) : id(idIn), target(targetIn) {}
    void Execute(RequestContext*) override;
    int32_t id;
    int32_t target;
};

constexpr uint32_t kActivityFeedStorySize = 64;
struct ActivityFeedRequest : RequestWithType<ActivityFeedRequest> {
    /// Keeps at most 63 characters.
    explicit ActivityFeedRequest(const char* story);
    void Execute(RequestContext*) override;
    char storyId[kActivityFeedStorySize];
};

/// The 50 progress counters at their start state (0) and the sync with the store to run again.
void AchievementCounters_Init();

// CinematicModeFlag: true while the game is in cinematic mode (the player, camera and UI read it).
bool CinematicMode_Get();
/// Sets the flag directly (the game-state reset clears it), telling nobody.
void CinematicMode_Set(bool on);
/// Where the mode request's UI events go (LuaUI_CallEvent; null: back to it).
void CinematicMode_SetEventSink(void (*sink)(const char* event));

namespace LuaCinematics {

struct SetCinematicModeRequest : RequestWithType<SetCinematicModeRequest> {
    explicit SetCinematicModeRequest(bool modeIn) : mode(modeIn) {}
    /// A change of the flag is stored and the UI hears "EVT_CINEMATIC_MODE_START" or "_END".
    void Execute(RequestContext*) override;
    bool mode;
};

constexpr uint32_t kCinematicNameSize = 64;
// Its own type id, not the mode request's: a queue search by type never mistakes one for the other.
struct AlertCinematicViewedRequest : RequestWithType<AlertCinematicViewedRequest> {
    /// Keeps at most 63 characters.
    explicit AlertCinematicViewedRequest(const char* nameIn);
    /// Telemetry's "CinematicViewed" with "Name" when recording and sampled; empty: nothing.
    void Execute(RequestContext*) override;
    char name[kCinematicNameSize];
};

} // namespace LuaCinematics
