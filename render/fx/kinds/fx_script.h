// The kinds' script-object types: "SCR_" + the kind name, one per channel (registered by the
// first view's blender). A placed script object of the type contributes its record to the
// views of its `ViewMask` every frame it is active. Game thread only.
//
//   fxScript_RegisterKindType("Exposure", 2);   // "SCR_Exposure"; a second call does nothing
#pragma once

#include <cstdint>

struct goScriptDesc;

/// The type of the channel, or null before its kind registered one.
const goScriptDesc* fxScript_KindType(int32_t channel);
/// How many kind types were registered (tried once per channel) since the last reset (tests).
int32_t fxScript_RegistrationCount();
/// Forgets the registrations (the descriptors stay with the script registry; tests).
void fxScript_ResetKindTypes();

/// The global switch that turns every script object's contributions off (read here; nothing in
/// the effects sets it).
void fxScript_SetContributionsOff(bool off);
bool fxScript_ContributionsOff();
