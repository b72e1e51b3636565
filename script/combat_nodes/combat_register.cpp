/*
 * Pairs the names of combat-state nodes with the routines that register their classes. A constant
 * table ties a name to an instance of one function template, so the class is fixed at compile time
 * while the name arrives only when the routine is called. The lookup returns the function pointer
 * without calling it, which leaves the moment and order of registration to the caller.
 */
#include "script/combat_nodes/combat_register.h"

#include "script/combat_nodes/appearance_nodes.h"
#include "script/combat_nodes/attach_nodes.h"
#include "script/combat_nodes/freezing_nodes.h"
#include "script/combat_nodes/meter_nodes.h"
#include "script/combat_nodes/modifier_nodes.h"
#include "script/combat_nodes/player_nodes.h"
#include "script/combat_nodes/time_nodes.h"
#include "script/script_registry.h"

namespace combat_nodes {
namespace {

// One plain function per node class, since the table needs a single pointer type, bool (const
// char*), for unrelated classes. The name comes from the caller, not from the row the pointer was
// found in, so pass the same name that was looked up.
template <class T> bool Register(const char* name) {
    return ScriptNodeType_Register<T>(name);
}

// The string and the template argument of a row are not checked against each other, so keep them
// equal when adding one. A new node also needs its header included above.
constexpr ScriptNodeRegistrar kBuilt[] = {
    {"SCR_MaterialAnim", &Register<SCR_MaterialAnim>},
    {"SCR_FadeAlpha", &Register<SCR_FadeAlpha>},
    {"SCR_PlayChildAnimation", &Register<SCR_PlayChildAnimation>},
    {"SCR_AddMarker", &Register<SCR_AddMarker>},
    {"SCR_SelectCharConfig", &Register<SCR_SelectCharConfig>},
    {"SCR_SendEvent", &Register<SCR_SendEvent>},
    {"SCR_MeterAdjust", &Register<SCR_MeterAdjust>},
    {"SCR_ForceShowMeterDisplay", &Register<SCR_ForceShowMeterDisplay>},
    {"SCR_MeterPause", &Register<SCR_MeterPause>},
    {"SCR_TimeBubble", &Register<SCR_TimeBubble>},
    {"SCR_CreatureSlowdown", &Register<SCR_CreatureSlowdown>},
    {"SCR_ZeroTimeOnTrigger", &Register<SCR_ZeroTimeOnTrigger>},
    {"SCR_Timer", &Register<SCR_Timer>},
    {"SCR_ApplyFreezing", &Register<SCR_ApplyFreezing>},
    {"SCR_ApplyFreezingToTarget", &Register<SCR_ApplyFreezingToTarget>},
    {"SCR_FrozenPose", &Register<SCR_FrozenPose>},
    {"SCR_BurningCustomFlag", &Register<SCR_BurningCustomFlag>},
    {"SCR_UseHitModifier", &Register<SCR_UseHitModifier>},
    {"SCR_OverrideDamage", &Register<SCR_OverrideDamage>},
    {"SCR_SetAttackerCombatFaceImpulseRedirectPercent",
     &Register<SCR_SetAttackerCombatFaceImpulseRedirectPercent>},
    {"SCR_SetVictimResistCombatFaceImpulseRedirect", &Register<SCR_SetVictimResistCombatFaceImpulseRedirect>},
    {"SCR_SetCanBouncePendulum", &Register<SCR_SetCanBouncePendulum>},
    {"SCR_SetCanHitPendulum", &Register<SCR_SetCanHitPendulum>},
    {"SCR_AttachStickyBomb", &Register<SCR_AttachStickyBomb>},
    {"SCR_AttachToTarget", &Register<SCR_AttachToTarget>},
    {"SCR_AttachToTargetAsPuppet", &Register<SCR_AttachToTargetAsPuppet>},
    {"SCR_AttachToLastAttackerAsPuppet", &Register<SCR_AttachToLastAttackerAsPuppet>},
    {"SCR_AttachToID", &Register<SCR_AttachToID>},
    {"SCR_FleeceIsActive", &Register<SCR_FleeceIsActive>},
    {"SCR_SuckPlayerOrbs", &Register<SCR_SuckPlayerOrbs>},
    {"SCR_AlignToStickDir", &Register<SCR_AlignToStickDir>},
    {"SCR_PlayerMaxPadVelocityOverride", &Register<SCR_PlayerMaxPadVelocityOverride>},
    {"SCR_AttachToHero", &Register<SCR_AttachToHero>},
    {"SCR_RestoreMarkedPlayerWeapon", &Register<SCR_RestoreMarkedPlayerWeapon>},
    {"SCR_MarkCurrentPlayerWeapon", &Register<SCR_MarkCurrentPlayerWeapon>},
};

} // namespace

// RegistrarOf("SCR_Timer") gives &Register<SCR_Timer>; calling that with "SCR_Timer" does the
// registration. Test for null before the call.
bool (*RegistrarOf(const char* name))(const char*) {
    return ScriptNodeRegistrar_Find(kBuilt, name);
}

} // namespace combat_nodes
