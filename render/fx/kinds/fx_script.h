// The kinds' script-object types: "SCR_" + the kind name, one per channel (registered by the
// first view's blender). A placed script object of the type contributes its record to the
// views of its `ViewMask` every frame it is active. Game thread only.
//
//   fxScript_RegisterKindType("Exposure", 2);   // "SCR_Exposure"; a second call does nothing
#pragma once

#include <cstdint>

#include "render/fx/blend/fx_blend_entry.h"

struct goScriptDesc;
struct MemPool;
class goScript;
class wadContext;

/// A kind's script object's instance data from its activation to its release: its data record
/// and the object, and the pool it came from (null: the heap).
struct fxScriptHolder {
    static constexpr uint32_t kMagic = 0x48534346; // "FCSH": only a holder of ours is released
    uint32_t magic;
    const dc::tEffectParm* record;
    goScript* instance;
    MemPool* pool;
};

/// The name a lookup uses: "FSE_" in front unless it starts with "FSE_", "FFB_", "CSH_" or
/// "MIX_" (case-sensitive).
const char* fxFindBlenderClient_FullName(const char* name, char (&out)[kFxBlendNameSize + 4]);
/// An effect record by name (fxFindBlenderClient_FullName): with a package in it, its
/// dependencies and the permanent scope, without one in the current scope and the current
/// package; then the package's type-39 asset of that name hash. Null when none.
const dc::tEffectParm* fxFindBlenderClient(const char* name, wadContext* package);
/// The same in the current scope.
const dc::tEffectParm* fxFindBlenderRecord(const char* name);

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
