#include "lua/api/game/lua_game_requests.h"

#include "cinematics/trophies.h"
#include "core/text/string_utils.h"
#include "lua/api/game/time_dilation.h"
#include "lua/api/ui/lua_ui.h"
#include "platform/store/achievements.h"
#include "platform/telemetry/telemetry_events.h"
#include "platform/time/frame_clock.h"

#include <algorithm>
#include <cstring>

namespace {

bool g_cinematicMode = false;
void (*g_cinematicEventSink)(const char*) = &LuaUI_CallEvent;

} // namespace

void SetSlowdownRequest::Execute(RequestContext*) {
    // Full strength at once, no ramp; a later request replaces a running one.
    TimeDilation_SetSlowdown(duration, scale);
}

void UnlockTrophyRequest::Execute(RequestContext*) {
    Trophy_Unlock(id);
}

void IncrementTrophyCounterRequest::Execute(RequestContext*) {
    // Disabled achievements and ids outside 0-49 (negative ones too) change nothing.
    Trophy_IncrementProgress(id, target);
}

ActivityFeedRequest::ActivityFeedRequest(const char* story) {
    // Zero-filled past the text, so a null story is an empty one.
    if (story != nullptr)
        StrCopyBounded(storyId, story, sizeof storyId);
    else
        std::memset(storyId, 0, sizeof storyId);
}

void ActivityFeedRequest::Execute(RequestContext*) {
    RichPresence_SetDisplay(storyId);
}

void AchievementCounters_Init() {
    Trophies_Reset();
}

bool CinematicMode_Get() {
    return g_cinematicMode;
}

void CinematicMode_Set(bool on) {
    g_cinematicMode = on;
}

void CinematicMode_SetEventSink(void (*sink)(const char* event)) {
    g_cinematicEventSink = sink != nullptr ? sink : &LuaUI_CallEvent;
}

namespace LuaCinematics {

void SetCinematicModeRequest::Execute(RequestContext*) {
    if (mode == g_cinematicMode) return;
    g_cinematicMode = mode;
    g_cinematicEventSink(mode ? "EVT_CINEMATIC_MODE_START" : "EVT_CINEMATIC_MODE_END");
}

AlertCinematicViewedRequest::AlertCinematicViewedRequest(const char* nameIn) {
    if (nameIn != nullptr)
        StrCopyBounded(name, nameIn, sizeof name);
    else
        std::memset(name, 0, sizeof name);
}

void AlertCinematicViewedRequest::Execute(RequestContext*) {
    // The gate, the empty name and the sample come before the event (and its lock).
    Telemetry_CinematicViewed(name);
}

} // namespace LuaCinematics
