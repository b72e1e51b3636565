/*
 * Lets scripts change and query a player's controller through a box that holds just the player
 * index. Every method and getter passes argument 1 through CheckPadArg, which turns the index into
 * that player's input state or raises a Lua error. The button switches edit the state's
 * suppression mask, which the disabled query and the combat-or-equip query read back. The
 * jump-tutorial flags and the services live in file-level variables, outside any one VM.
 * Registration attaches three row tables once: class functions, methods and getters.
 */
#include "lua/api/handles/lua_pad.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/lua_api_args.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "platform/input/hw_pad.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"

#include <cstring>

namespace {

// Bits 1, 2, 3, 13 and 15.
constexpr uint32_t kPadCombatOrEquipButtons = 0xA00E;
// "Disable all" leaves these two game buttons working.
constexpr uint32_t kPadAlwaysEnabledButtons = 0x100 | 0x800;

// Until services are set the pointer is null, which GetChiselSpeed reads as off.
LuaPadServices g_padServices;
bool g_padJumpTutorial[kPadPlayerCount] = {};

// When CheckPadArg returns one, the state is not null and the controller is a valid index into
// g_padJumpTutorial.
struct LuaPadArg {
    PadInputState* state;
    int32_t controller;
};

// The class is recognised by the address of its descriptor. The length test applies to full
// userdata only, because lua_rawlen gives 0 for a light one.
LuaPadArg CheckPadArg(lua_State* L) {
    const LuaUntagged box = LuaUntagUserdata(L, 1);
    if (box.body != nullptr && box.desc == &g_LuaClassPad) {
        // A full box is {tag, index}; a light one points at such a pair.
        if (lua_type(L, 1) != LUA_TUSERDATA || lua_rawlen(L, 1) >= 2 * sizeof(uint64_t)) {
            // The index is the second 8-byte word, after the tag.
            uint64_t index = 0;
            std::memcpy(&index, static_cast<const uint8_t*>(box.body) + sizeof(uint64_t), sizeof index);
            // The comparison is unsigned, so a box pushed with -1 holds a huge value and is
            // refused as well.
            if (index < uint64_t(kPadPlayerCount))
                if (PadInputState* state = PadInput_Player(int32_t(index))) return {state, int32_t(index)};
        }
    }
    // Reached for another type, a short box, an index out of range or a player without input
    // state. The raise leaves the calling function too, so callers need no null test.
    LuaRaiseUnboxError(L, 1, &g_LuaClassPad);
}

// The result is always 0 to 31, which keeps 1u << bit defined in C++: 35 gives bit 3, -1 gives bit
// 31, and a missing argument gives bit 0.
uint32_t PadBitArg(lua_State* L, int index) {
    // Lua's integer reading: a non-number is 0; the bit wraps modulo 32.
    return uint32_t(LuaNumberToInt64(lua_tonumber(L, index))) & 31u;
}

// Null when there is no current device or the player has no pad index, so the light functions then
// do nothing and raise no error.
HwPad* PadDeviceWithLight(const PadInputState& pad) {
    HwPad* primary = Pads_CurrentPad();
    return primary != nullptr && pad.padIndex >= 0 ? primary : nullptr;
}

// A missing or non-number argument reads as 0 and gives the first player's pad.
int GetPad(lua_State* L) {
    const int64_t index = LuaNumberToInt64(lua_tonumber(L, 1));
    if (index < 0 || index >= kPadPlayerCount) return luaL_error(L, "Pad %d is out of range", int(index));
    LuaPad_Push(L, int32_t(index));
    return 1;
}

int DisableGameButton(lua_State* L) {
    CheckPadArg(L).state->suppressionMask |= 1u << PadBitArg(L, 2);
    return 0;
}
// The mask does not count: one enable undoes any number of disables of the same button.
int EnableGameButton(lua_State* L) {
    CheckPadArg(L).state->suppressionMask &= ~(1u << PadBitArg(L, 2));
    return 0;
}
int DisableAllGameButtons(lua_State* L) {
    PadInputState* pad = CheckPadArg(L).state;
    // Bits outside the game-button mask keep their value. Bits 8 and 11 are cleared even if a
    // script had disabled them one by one before.
    pad->suppressionMask = (pad->suppressionMask | kPadGameButtonsMask) & ~kPadAlwaysEnabledButtons;
    return 0;
}
// Clears the suppression mask only; reasons set through UIDisableHack stay and still make every
// button report as disabled.
int ClearAllDisabledGameButtons(lua_State* L) {
    CheckPadArg(L).state->suppressionMask = 0;
    return 0;
}
int IsGameButtonDisabled(lua_State* L) {
    const PadInputState* pad = CheckPadArg(L).state;
    // One disable reason is enough for any button to count as disabled, whatever its own bit says.
    lua_pushboolean(L, (pad->suppressionMask & (1u << PadBitArg(L, 2))) != 0 || pad->disableReasons != 0);
    return 1;
}
int UIDisableHack(lua_State* L) {
    PadInputState* pad = CheckPadArg(L).state;
    const bool on = lua_toboolean(L, 2) != 0;
    // The wrap comes before the range test: 33 becomes reason 1 and is applied, while 9 stays 9
    // and is ignored.
    const uint32_t bit = PadBitArg(L, 3);
    if (bit < 8) pad->SetDisableReason(on, int32_t(bit)); // the mask has 8 bits
    return 0;
}
// Chooses which of the state's two mapping records is read, as LuaPad_CombatOrEquipButtonJustDown
// does below.
int PhotoModeButtonMappingHack(lua_State* L) {
    CheckPadArg(L).state->useRecordA = lua_toboolean(L, 2) != 0 ? 1 : 0;
    return 0;
}
int SetJumpTutorial(lua_State* L) {
    g_padJumpTutorial[CheckPadArg(L).controller] = lua_toboolean(L, 2) != 0;
    return 0;
}
// A non-number reads as 0 and is stored as an override of 0, not as a reset.
template <int kStick> int OverrideStickDamping(lua_State* L) {
    CheckPadArg(L).state->sticks[kStick].smoothingOverride = float(lua_tonumber(L, 2));
    return 0;
}
template <int kStick> int ResetStickDamping(lua_State* L) {
    // -1 stands for no override, so overriding with -1 from a script equals a reset.
    CheckPadArg(L).state->sticks[kStick].smoothingOverride = -1.0f;
    return 0;
}
int SetLightColor(lua_State* L) {
    const PadInputState* pad = CheckPadArg(L).state;
    // Packed as red, green, blue from the high byte down: 0xFF8000 gives 255, 128, 0. Bits above
    // the low 24 are dropped.
    const uint32_t colour = uint32_t(LuaNumberToInt64(lua_tonumber(L, 2)));
    if (HwPad* device = PadDeviceWithLight(*pad))
        device->SetLightBar(pad->padIndex, uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour));
    return 0;
}
int ResetLightColor(lua_State* L) {
    const PadInputState* pad = CheckPadArg(L).state;
    if (HwPad* device = PadDeviceWithLight(*pad)) device->ResetLightBar(pad->padIndex);
    return 0;
}

int CombatOrEquipButtonJustDown(lua_State* L) {
    lua_pushboolean(L, LuaPad_CombatOrEquipButtonJustDown(*CheckPadArg(L).state));
    return 1;
}
// The box is checked only to raise the usual error. The answer concerns the pad used last,
// whichever player's handle asks; IsGeneric works the same way.
int IsKeyboardAndMouse(lua_State* L) {
    (void)CheckPadArg(L);
    HwPad* active = Pads_LastActivePad();
    lua_pushboolean(L, active != nullptr && active->IsKeyboardAndMouse());
    return 1;
}
int IsGeneric(lua_State* L) {
    (void)CheckPadArg(L);
    HwPad* active = Pads_LastActivePad();
    lua_pushboolean(L, active != nullptr && active->IsGeneric());
    return 1;
}
// Asks the last active device about the first player's pad index, even through a handle of player
// 1.
int IsMiravelPad(lua_State* L) {
    (void)CheckPadArg(L);
    HwPad* active = Pads_LastActivePad();
    const PadInputState* first = PadInput_Player(0);
    lua_pushboolean(L, active != nullptr && first != nullptr && active->IsMiravelPad(first->padIndex));
    return 1;
}
int GetChiselSpeed(lua_State* L) {
    (void)CheckPadArg(L);
    const bool fine = g_padServices.fineChisel != nullptr && g_padServices.fineChisel();
    // The fine setting is 50 times slower.
    lua_pushnumber(L, fine ? 0.001 : 0.05);
    return 1;
}

#define WYRM_PAD_ROW(name, function) {StringHash64(name), name, function}
LuaClassFunctionEntry g_padStatics[] = {
    WYRM_PAD_ROW("GetPad", &GetPad),
    {0, nullptr, nullptr},
};
LuaClassFunctionEntry g_padMethods[] = {
    WYRM_PAD_ROW("DisableGameButton", &DisableGameButton),
    WYRM_PAD_ROW("EnableGameButton", &EnableGameButton),
    WYRM_PAD_ROW("DisableAllGameButtons", &DisableAllGameButtons),
    WYRM_PAD_ROW("ClearAllDisabledGameButtons", &ClearAllDisabledGameButtons),
    WYRM_PAD_ROW("IsGameButtonDisabled", &IsGameButtonDisabled),
    WYRM_PAD_ROW("UIDisableHack", &UIDisableHack),
    WYRM_PAD_ROW("PhotoModeButtonMappingHack", &PhotoModeButtonMappingHack),
    WYRM_PAD_ROW("SetJumpTutorial", &SetJumpTutorial),
    WYRM_PAD_ROW("OverrideLeftStickDamping", &OverrideStickDamping<kPadStickLeft>),
    WYRM_PAD_ROW("OverrideRightStickDamping", &OverrideStickDamping<kPadStickRight>),
    WYRM_PAD_ROW("ResetLeftStickDamping", &ResetStickDamping<kPadStickLeft>),
    WYRM_PAD_ROW("ResetRightStickDamping", &ResetStickDamping<kPadStickRight>),
    WYRM_PAD_ROW("SetLightColor", &SetLightColor),
    WYRM_PAD_ROW("ResetLightColor", &ResetLightColor),
    {0, nullptr, nullptr},
};
// Each getter finds the box at argument 1 and pushes exactly one value.
LuaClassFunctionEntry g_padGetters[] = {
    WYRM_PAD_ROW("CombatOrEquipButtonJustDown", &CombatOrEquipButtonJustDown),
    WYRM_PAD_ROW("IsKeyboardAndMouse", &IsKeyboardAndMouse),
    WYRM_PAD_ROW("IsGeneric", &IsGeneric),
    WYRM_PAD_ROW("IsMiravelPad", &IsMiravelPad),
    WYRM_PAD_ROW("GetChiselSpeed", &GetChiselSpeed),
    {0, nullptr, nullptr},
};
#undef WYRM_PAD_ROW

bool g_padRegistered = false;

} // namespace

// Copies the struct and replaces the whole earlier set. The functions it points to must stay
// callable.
void LuaPad_SetServices(const LuaPadServices& services) {
    g_padServices = services;
}

void LuaPad_Register() {
    if (g_padRegistered) return;
    g_padRegistered = true;
    LuaClass_AttachRows(&g_LuaClassPad, kLuaRowsFunctions, g_padStatics);
    LuaClass_AttachRows(&g_LuaClassPad, kLuaRowsMethods, g_padMethods);
    LuaClass_AttachRows(&g_LuaClassPad, kLuaRowsGetters, g_padGetters);
}

// The index is not checked here; a bad one raises an error when a method first uses the box.
void LuaPad_Push(lua_State* L, int32_t controller) {
    LuaPushWordBox(L, &g_LuaClassPad, uint64_t(controller));
}

// A controller out of range is simply off.
bool LuaPad_JumpTutorial(int32_t controller) {
    return controller >= 0 && controller < kPadPlayerCount && g_padJumpTutorial[controller];
}

// The priority level picks the mask of allowed buttons, and a level out of range allows none. With
// buttons 0x000E, previous 0x0002 and everything allowed, bits 2 and 3 are new, so the result is
// true.
bool LuaPad_CombatOrEquipButtonJustDown(const PadInputState& pad) {
    const PadControlRecord& mapping = pad.useRecordA ? pad.recordA : pad.recordB;
    const int32_t level = pad.priorityLevel;
    uint32_t allowed = level >= 0 && level < kPadPriorityLevels ? pad.levelMasks[level] & ~pad.blockedMask : 0;
    // Suppression and disable reasons count at level 0 only; above it, a button that a script
    // disabled can still be reported here.
    if (level <= 0) allowed = pad.disableReasons != 0 ? 0 : allowed & ~pad.suppressionMask;
    const uint32_t previous = mapping.HistoryEntry(0) & allowed;
    return (mapping.buttons & ~previous & allowed & kPadCombatOrEquipButtons) != 0;
}
