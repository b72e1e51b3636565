// The "Pad" class: game.GetPad(0 or 1) gives a handle of that player's controller, whose methods
// disable and enable game buttons, override stick damping, colour the pad's light and switch
// button mappings; the device queries (IsKeyboardAndMouse, IsGeneric, IsMiravelPad,
// GetChiselSpeed, CombatOrEquipButtonJustDown) are read as attributes: pad.IsGeneric.
// Main thread (the VM's).
//
//   LuaPad_Register();                  // before the VMs are made
//   local pad = game.GetPad(0); pad:DisableGameButton(3)
#pragma once

#include <cstdint>

struct lua_State;
struct PadInputState;

struct LuaPadServices {
    /// The user-settings switch that slows the chisel; null: off.
    bool (*fineChisel)() = nullptr;
};
void LuaPad_SetServices(const LuaPadServices& services);

void LuaPad_Register();
/// Pushes a "Pad" box of the controller (0 or 1).
void LuaPad_Push(lua_State* L, int32_t controller);

/// The jump-tutorial switch a script set on the controller.
bool LuaPad_JumpTutorial(int32_t controller);
/// The combat-or-equip buttons (0xA00E) that went down since the previous sample, under the
/// controller's allowed buttons.
bool LuaPad_CombatOrEquipButtonJustDown(const PadInputState& pad);
