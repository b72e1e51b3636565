/*
 * Lets scripts read and change key bindings, controller layouts and control options, and post
 * trophy and feed requests. Each function takes its arguments from the Lua stack, brings them into
 * range or refuses them, then works on the input modules, the live options record or the request
 * queue. Option setters write straight into the live record, so the matching getter sees the
 * change at once; none of them saves it. The functions reach Lua through one row table, handed out
 * by LuaGameControls_Rows. The only state owned here is that table and the installed services
 * pointer.
 */
#include "lua/api/game/lua_game_controls.h"

#include "core/text/string_hash.h"
#include "lua/api/game/lua_game_requests.h"
#include "lua/api/lua_api_args.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "platform/input/controller_layouts.h"
#include "platform/input/hw_pad.h"
#include "platform/input/key_bindings.h"
#include "platform/input/key_glyphs.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"
#include "platform/options/options_record.h"
#include "render/passes/ren_pass_screenshot.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// GetKey accepts actions 0 to 16.
constexpr int32_t kActionCount = 17;
constexpr int32_t kAlternativeMapping = 2;
constexpr int32_t kQuickTurnMax = 3; // the stored record keeps two bits

// Kept as a pointer, not a copy: the installed struct must outlive its use here.
const LuaGameControlsServices* g_controlsServices = nullptr;

// A negative number reads as 0, never as a wrapped huge value.
int32_t ArgCount(lua_State* L, int arg) {
    // Since the result is never negative, callers need to test only the upper bound.
    return std::max(LuaCheckInt32(L, arg), 0);
}
bool ArgTruth(lua_State* L) {
    // This is Lua's own truth: nil, false and a missing argument are false, while the number 0 is
    // true. SetAutoSprint(0) therefore turns the option on.
    return lua_toboolean(L, 1) != 0;
}
int PushTruth(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}
int PushInteger(lua_State* L, int64_t value) {
    lua_pushinteger(L, value);
    return 1;
}
// Returns a reference, so an assignment through it changes the live record itself.
OptionsLive& LiveOptions() {
    return Options_Live();
}
bool KeyboardAndMouseInUse() {
    return Pads_LastActiveIsKeyboardAndMouse();
}

int GetKey(lua_State* L) {
    const int32_t action = LuaCheckInt32(L, 1);
    // An action outside the range returns no value, which a script reads as nil, and raises no
    // error.
    if (action < 0 || action >= kActionCount) return 0;
    lua_pushstring(L, GetKeyGlyphName(GetButtonSlotKey(action, true)));
    return 1;
}
// The outcome of the capture request is dropped, so unknown binding text passes without a Lua
// error. Only an argument that is not a string or number raises one.
int AcquireNewControl(lua_State* L) {
    (void)LuaGameControls_AcquireNewControl(luaL_checkstring(L, 1));
    return 0;
}
// Only 2 selects the alternative. Every other number, negatives included, restores the defaults.
int SetDefaultKeyboardMapping(lua_State* L) {
    // The alternative binds the aim to the right mouse button and the heavy attack to Ctrl; the
    // keys they held become unbound.
    if (ArgCount(L, 1) == kAlternativeMapping)
        SetAlternativeKeyBindings();
    else
        SetDefaultKeyBindings();
    return 0;
}
int RevertKeyboardMapping(lua_State* L) {
    (void)L;
    (void)Options_RevertKeyMapping();
    return 0;
}
int AreSomeFunctionsUnmapped(lua_State* L) {
    return PushTruth(L, HasUnboundSlot());
}
// The generic test comes first and wins if a pad would pass both. With no active pad, or one that
// passes neither test, the script still gets a string, not nil.
int GetControllerType(lua_State* L) {
    HwPad* pad = Pads_LastActivePad();
    const char* type = "";
    if (pad != nullptr && pad->IsGeneric())
        type = "xbox";
    else if (pad != nullptr && pad->IsMiravelPad(0))
        type = "ds5";
    lua_pushstring(L, type);
    return 1;
}
int SetControllerLayoutForConfig(lua_State* L) {
    const int32_t config = ArgCount(L, 1);
    const int32_t layout = ArgCount(L, 2);
    // Guards the layoutIds index used below. The lower bound is already held by ArgCount.
    if (config >= kControllerConfigTypeCount) return 0;
    auto apply = [config](int32_t id) {
        bool applied = false;
        // Both players get the layout. The call stands left of the "or" so that it still runs for
        // player 1 after player 0 succeeded; swapped, the second call would be skipped.
        for (int32_t player = 0; player < 2; ++player)
            applied = ApplyControllerLayout(player, config, id) || applied;
        // The id is recorded if at least one player took it. If layout 3 is refused for both after
        // layout 0 was applied, the record keeps 0. The cap at 255 stops the byte from wrapping,
        // as 256 would become 0.
        if (applied) LiveOptions().layoutIds[config] = static_cast<uint8_t>(std::min(id, 255));
    };
    // Layout 0 first: the others are changes to it.
    apply(0);
    if (layout != 0) apply(layout);
    return 0;
}
int GetCurrentControllerLayoutForConfig(lua_State* L) {
    const int32_t config = ArgCount(L, 1);
    // A config past the end answers 0, the same as a config on layout 0.
    return PushInteger(L, config < kControllerConfigTypeCount ? LiveOptions().layoutIds[config] : 0);
}
int GetCurrentButtonForControl(lua_State* L) {
    const int32_t control = LuaCheckInt32(L, 1);
    // The plain checked conversion is used here, so a negative control is refused with no value
    // instead of being read as control 0.
    if (control < 0 || control >= kPadMaxControls) return 0;
    const PadInputState* player = PadInput_Player(0);
    // With keyboard and mouse, or without player 0's state, a control is its own button. Otherwise
    // the layout decides: if order[4] is 7, control 4 answers 7.
    return PushInteger(L, KeyboardAndMouseInUse() || player == nullptr ? control : player->order[control]);
}
int GetCurrentControlOnButton(lua_State* L) {
    const int32_t button = LuaCheckInt32(L, 1);
    if (button < 0 || button >= kPadMaxControls) return 0;
    // The keyboard has no layouts: its buttons are their own controls.
    const PadInputState* player = PadInput_Player(0);
    return PushInteger(L,
                       KeyboardAndMouseInUse() || player == nullptr ? button : player->inverseOrder[button]);
}

// The option numbers keep the widths the stored record gives them.
int GetQuickTurnOptionNumber(lua_State* L) {
    return PushInteger(L, LiveOptions().quickTurn);
}
int SetQuickTurnOptionNumber(lua_State* L) {
    // The value is limited to 0 to 3 before it is narrowed: 7 is stored as 3, and -2 as 0.
    LiveOptions().quickTurn = static_cast<uint8_t>(std::min(ArgCount(L, 1), kQuickTurnMax));
    return 0;
}
int GetSprintOptionNumber(lua_State* L) {
    return PushInteger(L, LiveOptions().sprint ? 1 : 0);
}
int SetSprintOptionNumber(lua_State* L) {
    // The record holds only on or off, so 5 reads back as 1. A negative number turns the option
    // off, because ArgCount makes it 0 first.
    LiveOptions().sprint = ArgCount(L, 1) != 0;
    return 0;
}
int GetRageGrabOptionNumber(lua_State* L) {
    return PushInteger(L, LiveOptions().stunGrab ? 1 : 0);
}
int SetRageGrabOptionNumber(lua_State* L) {
    LiveOptions().stunGrab = ArgCount(L, 1) != 0;
    return 0;
}
int GetEnterRageModeOptionNumber(lua_State* L) {
    return PushInteger(L, LiveOptions().rageEnter ? 1 : 0);
}
int SetEnterRageModeOptionNumber(lua_State* L) {
    LiveOptions().rageEnter = ArgCount(L, 1) != 0;
    return 0;
}
int GetAutoSprint(lua_State* L) {
    return PushTruth(L, LiveOptions().autoSprint);
}
int SetAutoSprint(lua_State* L) {
    LiveOptions().autoSprint = ArgTruth(L);
    return 0;
}
int GetAutoSprintDelay(lua_State* L) {
    lua_pushnumber(L, LiveOptions().autoSprintDelay);
    return 1;
}
int SetAutoSprintDelay(lua_State* L) {
    // NaN is the one value that differs from itself. It has to be caught before the clamp, whose
    // comparisons would all fail and let it through. 3.0 becomes 2.55 and -1 becomes 0.
    const double delay = luaL_checknumber(L, 1);
    // The record keeps hundredths up to 2.55 s; NaN reads as 0.
    LiveOptions().autoSprintDelay = delay == delay ? static_cast<float>(std::clamp(delay, 0.0, 2.55)) : 0.0f;
    return 0;
}
int GetRepeatedButtonPressChoice(lua_State* L) {
    return PushInteger(L, LiveOptions().repeatedButtonPress ? 1 : 0);
}
int SetRepeatedButtonPressChoice(lua_State* L) {
    // Only the low 16 bits count: 65536 turns the option off, 65537 turns it on.
    LiveOptions().repeatedButtonPress = (ArgCount(L, 1) & 0xFFFF) != 0;
    return 0;
}
int GetMiniGameplaySkipped(lua_State* L) {
    return PushTruth(L, LiveOptions().miniGameplaySkipped);
}
int SetMiniGameplaySkipped(lua_State* L) {
    LiveOptions().miniGameplaySkipped = ArgTruth(L);
    return 0;
}
int GetReticleAlwaysOn(lua_State* L) {
    // The override masks the answer only; the stored option stays as it was set. A missing service
    // or a null member counts as not hidden.
    const bool hidden = g_controlsServices != nullptr && g_controlsServices->reticleForcedHidden != nullptr &&
                        g_controlsServices->reticleForcedHidden();
    return PushTruth(L, LiveOptions().reticleAlwaysOn && !hidden);
}
int SetReticleAlwaysOn(lua_State* L) {
    LiveOptions().reticleAlwaysOn = ArgTruth(L);
    return 0;
}

// Trophies: ids 1-49, checked before anything is posted.
int32_t CheckTrophyId(lua_State* L) {
    const int32_t id = LuaCheckInt32(L, 1);
    // luaL_error does not return, so a caller that gets an id back can rely on it being 1 to 49; 0
    // and 50 both raise.
    if (id <= 0 || id >= kTrophyIdLimit)
        luaL_error(L, "Trophy ID is not in range (0 < %d < %d)", static_cast<int>(id),
                   static_cast<int>(kTrophyIdLimit));
    return id;
}
int UnlockTrophy(lua_State* L) {
    const int32_t id = CheckTrophyId(L);
    (void)LuaGetRequestQueue(L)->Push(UnlockTrophyRequest(id));
    return 0;
}
int IncrementTrophyCounter(lua_State* L) {
    const int32_t id = CheckTrophyId(L);
    const int32_t threshold = LuaCheckInt32(L, 2);
    // Both arguments are checked before the push, so a bad threshold posts nothing. The smallest
    // accepted value is 1.
    if (threshold < 1) luaL_error(L, "Trophy unlock threshold must be greater than zero");
    (void)LuaGetRequestQueue(L)->Push(IncrementTrophyCounterRequest(id, threshold));
    return 0;
}
int SubmitActivityFeedStory(lua_State* L) {
    const char* story = luaL_checkstring(L, 1);
    (void)LuaGetRequestQueue(L)->Push(ActivityFeedRequest(story));
    return 0;
}
int StartScreenCapture(lua_State* L) {
    (void)L;
    renRequestScreenShot();
    return 0;
}
int FinishScreenCapture(lua_State* L) {
    // A null path becomes nil for the script. Otherwise Lua makes its own copy of the text, so the
    // path need not stay valid after the push.
    const char* path = renFinishScreenCapture();
    if (path == nullptr)
        lua_pushnil(L);
    else
        lua_pushstring(L, path);
    return 1;
}
// The memory-stress switches are never on.
int GetLeakMemory(lua_State* L) {
    return PushTruth(L, false);
}
int GetCreateGarbage(lua_State* L) {
    return PushTruth(L, false);
}
int GetLeakMemoryRate(lua_State* L) {
    // The rate is a constant, reported even though the matching switch is off.
    lua_pushnumber(L, kStressRate);
    return 1;
}
int GetCreateGarbageRate(lua_State* L) {
    lua_pushnumber(L, kStressRate);
    return 1;
}

// The function's own name supplies the hash, the script name and the pointer, so renaming a
// function here also renames it for scripts.
#define WYRM_CONTROLS_ROW(name)                                                                              \
    { StringHash64(#name), #name, &name }
// The all-zero row must stay last: LuaGameControls_Rows hands out a bare pointer with no count, so
// a reader finds the end by it.
constinit LuaClassFunctionEntry g_controlRows[] = {
    WYRM_CONTROLS_ROW(GetKey),
    WYRM_CONTROLS_ROW(AcquireNewControl),
    WYRM_CONTROLS_ROW(SetDefaultKeyboardMapping),
    WYRM_CONTROLS_ROW(RevertKeyboardMapping),
    WYRM_CONTROLS_ROW(AreSomeFunctionsUnmapped),
    WYRM_CONTROLS_ROW(GetControllerType),
    WYRM_CONTROLS_ROW(SetControllerLayoutForConfig),
    WYRM_CONTROLS_ROW(GetCurrentControllerLayoutForConfig),
    WYRM_CONTROLS_ROW(GetCurrentButtonForControl),
    WYRM_CONTROLS_ROW(GetCurrentControlOnButton),
    WYRM_CONTROLS_ROW(GetQuickTurnOptionNumber),
    WYRM_CONTROLS_ROW(SetQuickTurnOptionNumber),
    WYRM_CONTROLS_ROW(GetSprintOptionNumber),
    WYRM_CONTROLS_ROW(SetSprintOptionNumber),
    WYRM_CONTROLS_ROW(GetRageGrabOptionNumber),
    WYRM_CONTROLS_ROW(SetRageGrabOptionNumber),
    WYRM_CONTROLS_ROW(GetEnterRageModeOptionNumber),
    WYRM_CONTROLS_ROW(SetEnterRageModeOptionNumber),
    WYRM_CONTROLS_ROW(GetAutoSprint),
    WYRM_CONTROLS_ROW(SetAutoSprint),
    WYRM_CONTROLS_ROW(GetAutoSprintDelay),
    WYRM_CONTROLS_ROW(SetAutoSprintDelay),
    WYRM_CONTROLS_ROW(GetRepeatedButtonPressChoice),
    WYRM_CONTROLS_ROW(SetRepeatedButtonPressChoice),
    WYRM_CONTROLS_ROW(GetMiniGameplaySkipped),
    WYRM_CONTROLS_ROW(SetMiniGameplaySkipped),
    WYRM_CONTROLS_ROW(GetReticleAlwaysOn),
    WYRM_CONTROLS_ROW(SetReticleAlwaysOn),
    WYRM_CONTROLS_ROW(UnlockTrophy),
    WYRM_CONTROLS_ROW(IncrementTrophyCounter),
    WYRM_CONTROLS_ROW(SubmitActivityFeedStory),
    WYRM_CONTROLS_ROW(StartScreenCapture),
    WYRM_CONTROLS_ROW(FinishScreenCapture),
    WYRM_CONTROLS_ROW(GetLeakMemory),
    WYRM_CONTROLS_ROW(GetCreateGarbage),
    WYRM_CONTROLS_ROW(GetLeakMemoryRate),
    WYRM_CONTROLS_ROW(GetCreateGarbageRate),
    {0, nullptr, nullptr},
};
#undef WYRM_CONTROLS_ROW

} // namespace

void LuaGameControls_InstallServices(const LuaGameControlsServices* services) {
    g_controlsServices = services;
}

const LuaClassFunctionEntry* LuaGameControls_Rows() {
    return g_controlRows;
}

// Splits the text into a slot prefix and a binding name: "PrimarySprintKey" gives the primary slot
// and "SprintKey". True means that a capture has started, not that a key is bound yet.
bool LuaGameControls_AcquireNewControl(const char* binding) {
    if (binding == nullptr) return false;
    bool primary = true;
    const char* name = nullptr;
    // Only the prefix ignores case here. A match proves that at least 7 characters exist, so
    // stepping past them stays inside the string.
    if (strncasecmp(binding, "Primary", 7) == 0) {
        name = binding + 7;
    } else if (strncasecmp(binding, "Secondary", 9) == 0) {
        name = binding + 9;
        primary = false;
    } else {
        return false;
    }
    // Choosing a key for these drops the option that gives them another control.
    if (std::strcmp(name, "QuickTurnKey") == 0) LiveOptions().quickTurn = 0;
    // The comparison is exact, so "sprintkey" leaves the option alone.
    if (std::strcmp(name, "SprintKey") == 0) LiveOptions().sprint = false;
    int32_t family = 0, slot = 0;
    if (!KeyBindings_FindName(name, &family, &slot)) return false;
    return KeyBindings_StartCapture(static_cast<eKeyFamily>(family), slot, primary);
}
