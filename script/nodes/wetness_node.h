// "SCR_AutomaticWetnessFromHeight": a raw script node (no helper) that feeds the characters'
// wetness parameter sets (render/fx/fx_wetness.h) from its data, an AutomaticWetnessFromHeight
// record. Each update picks the first set when its object's GUID is the game's reference
// identity, else the second; the global wetness switch inverts which of the two cases updates
// at all. A hidden skeleton or joint (the node's value16) writes zeros. Main thread.
//
//   SCR_AutomaticWetnessFromHeight_Register();        // once, at game initialisation
//   WetnessNode_InstallSources(&sources);              // the game's reference, switch and halt
#pragma once

#include "core/text/guid.h"

#include <cstdint>

class goScript;

/// The node's data (package records, 12 bytes).
struct AutomaticWetnessFromHeight {
    float WetnessHeight;
    float WetnessTransitionDistance;
    float WetnessAmount;
};
static_assert(sizeof(AutomaticWetnessFromHeight) == 12);

/// Where the node reads the game's state; a null entry answers: not halted (the game's pause
/// decides), the all-zero identity, switch off.
struct WetnessNodeSources {
    bool (*halted)() = nullptr;
    Guid (*referenceId)() = nullptr;
    bool (*wetnessSwitch)() = nullptr;
};
/// Null restores the defaults.
void WetnessNode_InstallSources(const WetnessNodeSources* sources);

/// Registers the type with its create, execute and destroy callbacks; false when the name is
/// taken or no record can be had.
bool SCR_AutomaticWetnessFromHeight_Register();

void SCR_AutomaticWetnessFromHeight_Create(goScript* node);
void SCR_AutomaticWetnessFromHeight_Execute(goScript* node);
void SCR_AutomaticWetnessFromHeight_Destroy(goScript* node);
