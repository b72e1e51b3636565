// The menu state the UI scripts keep in the engine, the UI layer's pause, and the small frame
// utilities beside them.
#include "lua/api/ui/lua_ui.h"
#include "lua/api/ui/lua_ui_menu_functions.h"

#include "cinematics/screen_fade.h"
#include "cinematics/video/movie.h"
#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "core/text/ring_buffer.h"
#include "lua/api/lua_api_args.h"
#include "lua/lua_api.h"
#include "platform/telemetry/telemetry_events.h"

#include <cmath>
#include <cstring>

namespace {

constinit LuaUiMenuState g_menu = {};
// MoveSystemTuning_Reset repeats this literal, so the two must be changed together.
constinit float g_moveTuning = -6.321632f;

constexpr uint32_t kRingBytes = 256;
uint8_t g_ringData[kRingBytes];
RingBuffer g_ring{};

// Made at first use, so the writer in PostRecord and the reader in UIPause_TakeMessage can come in
// either order.
RingBuffer* Ring() {
    static const bool made = [] {
        RingBuffer_Init(&g_ring, g_ringData, kRingBytes);
        return true;
    }();
    (void)made;
    return &g_ring;
}

const LuaUiServices& S() {
    return LuaUiServicesInstalled();
}

// Records are four bytes each, so the 256-byte ring holds at most 64 unread ones. A record that
// doesn't fit is logged and lost, while the input block set by the caller stays in force.
void PostRecord(int32_t record) {
    if (!RingBuffer_Write(g_ringData, Ring(), &record, sizeof record))
        tb::DebugPrintf("UIPause: the message ring is full, record %d dropped\n", record);
}

// Lua truth: a missing argument and nil are false, while the number 0 is true.
bool Flag(lua_State* L, int arg) {
    return lua_toboolean(L, arg) != 0;
}

// Both counters move by one; the first one's owner refreshes the cursor.
void MoveFirstCounter(bool on) {
    if (S().addCursorRequest != nullptr) S().addCursorRequest(on);
    if (!on && S().cursorRequests != nullptr && S().cursorRequests() < 0)
        tb::DebugPrintf("UI: the UI-active count fell below 0 (%d): a close without its open\n",
                        S().cursorRequests());
}

uint32_t ScreenIndex(lua_State* L) {
    const int64_t index = LuaCheckInt64(L, 1);
    // As an unsigned value -1 becomes larger than 9, so one comparison refuses negative indices
    // too and leaves 0 to 9.
    if (static_cast<uint64_t>(index) > 9) luaL_error(L, "invalid screen index");
    return static_cast<uint32_t>(index);
}

// The movie name is the last argument given.
const char* MovieName(lua_State* L) {
    const int n = lua_gettop(L);
    return luaL_checkstring(L, n > 0 ? n : 1);
}

} // namespace

LuaUiMenuState& LuaUiMenu_State() {
    return g_menu;
}

// Restores the script-held state and empties the message ring. The input block and the cursor
// counters belong to the installed services and are not touched, nor is g_moveTuning.
void LuaUiMenu_Reset() {
    g_menu = LuaUiMenuState{};
    int32_t record;
    while (UIPause_TakeMessage(&record)) {
    }
}

void UIPause_Set() {
    if (S().setInputBlock != nullptr) S().setInputBlock(1, true);
    PostRecord(1);
}

void UIPause_Clear() {
    if (S().setInputBlock != nullptr) S().setInputBlock(1, false);
    PostRecord(4);
}

// Asks the service rather than the ring, so it is false when no inputBlock service is installed,
// even after UIPause_Set.
bool UIPause_IsSet() {
    return S().inputBlock != nullptr && S().inputBlock(1);
}

bool LuaUI_HoldsInput() {
    if (S().inputBlock == nullptr) return false;
    for (int32_t flag = 0; flag < 4; ++flag)
        if (S().inputBlock(flag)) return true;
    return false;
}

void LuaUI_ClearCursorRequest() {
    g_menu.inMenu = 0;
    if (S().refreshCursor != nullptr) S().refreshCursor(false);
}

bool UIPause_TakeMessage(int32_t* record) {
    return RingBuffer_Read(g_ringData, Ring(), record, sizeof *record);
}

bool OffScreenIndicators_IsEnabled() {
    return g_menu.offScreenIndicators != 0;
}

void OffScreenIndicators_SetEnabled(bool on) {
    g_menu.offScreenIndicators = on ? 1 : 0;
}

void FrameFlag_Set() {
    g_menu.frameFlag = 1;
}

bool FrameFlag_Get() {
    return g_menu.frameFlag != 0;
}

void FrameFlag_Clear() {
    g_menu.frameFlag = 0;
}

void UiNavigationFlag_Set(uint32_t word) {
    g_menu.navigationFlag = word;
}

uint32_t UiNavigationFlag_Get() {
    return g_menu.navigationFlag;
}

// Turns current towards target in the x-z plane by a step that does not depend on the frame rate.
// With rate 0.5 a 1/60 s frame covers half of the angle; a 1/30 s frame leaves 0.5 squared, or
// 0.25, and covers 0.75, the same as two short ones. The rate must not exceed 1, or pow gets a
// negative base.
void Heading_SmoothTowards(float out[4], const float current[4], const float target[4], float rate,
                           float dt) {
    constexpr float kPi = 3.14159265358979f;
    const float yaw0 = std::atan2(current[2], current[0]);
    const float yaw1 = std::atan2(target[2], target[0]);
    float d = yaw1 - yaw0;
    // Takes the shorter way round: from 3.0 to -3.0 the difference is -6.0, which becomes about
    // 0.28. One correction is enough, since both angles lie within pi of zero.
    if (d > kPi) d -= 2.0f * kPi;
    if (d < -kPi) d += 2.0f * kPi;
    // An angle this small is left alone and current is copied with its length and its other
    // components, unlike the unit vector built below.
    if (std::fabs(d) < 0.0001f) {
        std::memcpy(out, current, 4 * sizeof(float));
        return;
    }
    const float keep = 1.0f - rate;
    // At rate 1 the heading snaps to the target even for dt 0, where pow(0, 0) would give 1 and no
    // movement.
    const float e = keep == 0.0f ? 0.0f : std::pow(keep, dt * 60.0f);
    float yaw = yaw0 + (1.0f - e) * d;
    if (yaw > kPi) yaw -= 2.0f * kPi;
    if (yaw < -kPi) yaw += 2.0f * kPi;
    out[0] = std::cos(yaw);
    out[1] = 0.0f;
    out[2] = std::sin(yaw);
    out[3] = 0.0f;
}

bool Lua_IsTableAt(lua_State* L, int index) {
    const int top = lua_gettop(L);
    // Refuses 0, positions beyond the stack and pseudo-indices, which are far below -top.
    if (index == 0 || (index > 0 ? index > top : -index > top)) return false;
    return lua_type(L, index) == LUA_TTABLE;
}

bool Lua_IsStringAt1(lua_State* L) {
    return lua_gettop(L) >= 1 && lua_type(L, 1) == LUA_TSTRING;
}

float MoveSystemTuning_Get() {
    return g_moveTuning;
}

void MoveSystemTuning_Reset() {
    g_moveTuning = -6.321632f;
}

float kInverseOfSevenTenths() {
    return 1.4285715f;
}

int64_t kInvalidId() {
    static const int64_t id = -1;
    return id;
}

int64_t kInvalidIdAlt() {
    static const int64_t id = -2;
    return id;
}

void Soldier_ClearContactRecord(SoldierContactRecord* record) {
    if (record == nullptr) return;
    *record = SoldierContactRecord{{0.0f, 1.0f}, 0, {nullptr, nullptr, nullptr, nullptr}, 0, 0};
}

namespace lua_ui_menu {

int SetInMenu(lua_State* L) {
    g_menu.inMenu = Flag(L, 1) ? 1 : 0;
    if (S().refreshCursor != nullptr) S().refreshCursor(false);
    return 0;
}

// There is no check for a repeated state here, unlike the pause menu and vendor calls: two opens
// need two closes.
int SetInUI(lua_State* L) {
    const bool on = Flag(L, 1);
    MoveFirstCounter(on);
    if (S().addCursorRequest2 != nullptr) S().addCursorRequest2(on);
    return 0;
}

int SetInPauseMenu(lua_State* L) {
    const bool on = Flag(L, 1);
    // A repeated call with the same state must not move the counter again, or one close would no
    // longer balance the opens.
    if (on == (g_menu.inPauseMenu != 0)) return 0;
    MoveFirstCounter(on);
    g_menu.inPauseMenu = on ? 1 : 0;
    if (S().setPauseMenu != nullptr) S().setPauseMenu(on);
    return 0;
}

int SetInVendor(lua_State* L) {
    const bool on = Flag(L, 1);
    if (on == (g_menu.inVendor != 0)) return 0;
    MoveFirstCounter(on);
    g_menu.inVendor = on ? 1 : 0;
    return 0;
}

int SetInScreen(lua_State* L) {
    const uint32_t index = ScreenIndex(L);
    g_menu.screens[index] = Flag(L, 2) ? 1 : 0;
    return 0;
}

int GetInScreen(lua_State* L) {
    lua_pushboolean(L, g_menu.screens[ScreenIndex(L)] != 0);
    return 1;
}

int SetForcePauseMenuStreamingMode(lua_State* L) {
    const bool on = Flag(L, 1);
    const int64_t requester = lua_isnoneornil(L, 2) ? 0 : LuaCheckInt64(L, 2);
    // One bit per requester, 0 when none is given, so the word returns to 0 after the last of them
    // lets go. The mask wraps the number: requester 64 shares bit 0.
    const uint64_t bit = uint64_t(1) << (static_cast<uint64_t>(requester) & 63);
    if (on)
        g_menu.forcePauseMenuStreaming |= bit;
    else
        g_menu.forcePauseMenuStreaming &= ~bit;
    return 0;
}

int GamePause(lua_State*) {
    UIPause_Set();
    Options_RecordTelemetryBaseline(0);
    return 0;
}

int GameUnpause(lua_State*) {
    UIPause_Clear();
    // A change since the pause marks the table; the event goes when the draw lets it.
    Options_RecordTelemetryBaseline(1);
    Telemetry_SettingsChanged();
    return 0;
}

int GameOver(lua_State*) {
    return 0;
}

int Idle(lua_State* L) {
    const int n = lua_gettop(L);
    const bool a = Flag(L, 1);
    // Without a second argument the idle request follows the invulnerability flag.
    const bool b = n >= 2 ? Flag(L, 2) : a;
    // Just a boolean true as third argument selects slot 6; a number or a string falls to 3.
    const int32_t reason = lua_isboolean(L, 3) && lua_toboolean(L, 3) ? 6 : 3;
    if (S().setPlayerInvulnerable != nullptr) (void)S().setPlayerInvulnerable(reason, a);
    g_menu.idle = 0;
    g_menu.idleRequests[reason] = b ? 1 : 0;
    // Recomputed from all slots, so releasing reason 3 leaves idle at 1 while reason 6 still holds
    // it.
    for (uint8_t request : g_menu.idleRequests) g_menu.idle |= request;
    return 0;
}

int MasterFadeIn(lua_State* L) {
    (void)Fade_BeginFadeIn(static_cast<float>(luaL_checknumber(L, 1)), 0.0f);
    return 0;
}

int FadeIn(lua_State* L) {
    return MasterFadeIn(L);
}

int MasterFadeOut(lua_State* L) {
    Fade_BeginFadeOut(static_cast<float>(luaL_checknumber(L, 1)), static_cast<float>(luaL_checknumber(L, 2)),
                      static_cast<float>(luaL_checknumber(L, 3)), static_cast<float>(luaL_checknumber(L, 4)));
    return 0;
}

int FadeOut(lua_State* L) {
    return MasterFadeOut(L);
}

int VideoLoad(lua_State* L) {
    Movie_Request(false, MovieName(L));
    return 0;
}

int VideoPlay(lua_State* L) {
    Movie_Play(false, MovieName(L), nullptr);
    return 0;
}

int VideoUnload(lua_State*) {
    Movie_Stop();
    return 0;
}

int ShowFakeDeathScreen(lua_State*) {
    UI_PostEvent(kUiEvtClearDesignerMessages);
    UI_PostEvent(kUiEvtDeadMenu, 2, 4, 0);
    return 0;
}

int IsUpHandled(lua_State* L) {
    lua_pushboolean(L, g_menu.upHandled != 0);
    return 1;
}
// Sets the flag without looking at an argument, so passing false does not clear it; ClearUpHandled
// does.
int SetUpHandled(lua_State*) {
    g_menu.upHandled = 1;
    return 0;
}
int ClearUpHandled(lua_State*) {
    g_menu.upHandled = 0;
    return 0;
}
int IsUpHandlerShowing(lua_State* L) {
    lua_pushboolean(L, g_menu.upHandlerShowing != 0);
    return 1;
}
int SetUpHandlerShowing(lua_State*) {
    g_menu.upHandlerShowing = 1;
    return 0;
}
int ClearUpHandlerShowing(lua_State*) {
    g_menu.upHandlerShowing = 0;
    return 0;
}

int GetOffScreenIndicatorsEnabled(lua_State* L) {
    lua_pushboolean(L, OffScreenIndicators_IsEnabled());
    return 1;
}

int GetFrameTime(lua_State* L) {
    // Scripts get 0 when no frame time service is installed, so a division by this value needs a
    // guard.
    lua_pushnumber(L, S().frameTime != nullptr ? S().frameTime() : 0.0f);
    return 1;
}

int HDRRendering(lua_State* L) {
    lua_pushboolean(L, S().hdrRendering != nullptr && S().hdrRendering());
    return 1;
}

int Vanto4KRendering(lua_State* L) {
    lua_pushboolean(L, 0);
    return 1;
}
int IsPlatinum(lua_State* L) {
    lua_pushboolean(L, 1);
    return 1;
}
int GetEnabled(lua_State* L) {
    lua_pushboolean(L, 1);
    return 1;
}
int DebugPrintEnabled(lua_State* L) {
    lua_pushboolean(L, 0);
    return 1;
}
// Accepts the call and returns nothing, so scripts that print keep running without output.
int DebugPrint(lua_State*) {
    return 0;
}
int AlertOptionsClosed(lua_State*) {
    return 0;
}
int AlertJournalOpened(lua_State*) {
    return 0;
}
int AlertMapOpened(lua_State*) {
    return 0;
}

} // namespace lua_ui_menu
