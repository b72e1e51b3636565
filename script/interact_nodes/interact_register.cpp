/*
 * Ties script node names to the routines that register their classes, through a table fixed at
 * compile time. RegistrarOf only looks a name up and hands back a function pointer; nothing is
 * registered until the caller invokes that pointer with a name. RegisterFlashlight does not use
 * the table and goes straight to the script registry.
 */
#include "script/interact_nodes/interact_register.h"

#include "script/interact_nodes/creature_mode_nodes.h"
#include "script/interact_nodes/environment_event_node.h"
#include "script/interact_nodes/flashlight_node.h"
#include "script/interact_nodes/hud_nodes.h"
#include "script/interact_nodes/interact_tag_nodes.h"
#include "script/interact_nodes/lerp_to_joint_node.h"
#include "script/interact_nodes/scale_collision_node.h"
#include "script/interact_nodes/weapon_mode_nodes.h"
#include "script/script_registry.h"

namespace interact_nodes {
namespace {

// Gives each node class a plain function of one common shape, so that its address can sit in the
// constant table below.
template <class T> bool Register(const char* name) {
    return ScriptNodeType_Register<T>(name);
}

// Nothing checks that a row's string names the class beside it, so a mismatch would compile and
// register the wrong class under that name. A new node needs its header included above and a row
// here.
constexpr ScriptNodeRegistrar kBuilt[] = {
    {"SCR_EnableAllIndividualInteractTags", &Register<SCR_EnableAllIndividualInteractTags>},
    {"SCR_EnableIndividualInteractTags", &Register<SCR_EnableIndividualInteractTags>},
    {"SCR_DisableIndividualInteractTags", &Register<SCR_DisableIndividualInteractTags>},
    {"SCR_ExclusiveEnableInteractTags", &Register<SCR_ExclusiveEnableInteractTags>},
    {"SCR_ClearExclusiveEnableInteractTags", &Register<SCR_ClearExclusiveEnableInteractTags>},
    {"SCR_DisableAllInteracts", &Register<SCR_DisableAllInteracts>},
    {"SCR_ReenableAllInteracts", &Register<SCR_ReenableAllInteracts>},
    {"SCR_QueueEnvironmentEvent", &Register<SCR_QueueEnvironmentEvent>},
    {"SCR_SetWeaponMode", &Register<SCR_SetWeaponMode>},
    {"SCR_ForceAirState", &Register<SCR_ForceAirState>},
    {"SCR_StatsBuffAdd", &Register<SCR_StatsBuffAdd>},
    {"SCR_StatsBuffRemove", &Register<SCR_StatsBuffRemove>},
    {"SCR_SetInteract", &Register<SCR_SetInteract>},
    {"SCR_InteractLerpToJoint", &Register<SCR_InteractLerpToJoint>},
    {"SCR_FlashSprite", &Register<SCR_FlashSprite>},
    {"SCR_NoPlayerBars", &Register<SCR_NoPlayerBars>},
    {"SCR_ForceHUDState", &Register<SCR_ForceHUDState>},
    {"SCR_MPIcon", &Register<SCR_MPIcon>},
    {"SCR_MPIconSlotVis", &Register<SCR_MPIconSlotVis>},
    {"SCR_ScaleCollision", &Register<SCR_ScaleCollision>},
    {"SCR_InteractLuaHook", &Register<SCR_InteractLuaHook>},
    {"SCR_InteractRestoreWeaponModeOnExit", &Register<SCR_InteractRestoreWeaponModeOnExit>},
    {"SCR_InteractFinishKeepWeaponMode", &Register<SCR_InteractFinishKeepWeaponMode>},
    {"SCR_InteractAbortKeepWeaponMode", &Register<SCR_InteractAbortKeepWeaponMode>},
    {"SCR_InteractFinishSetWeaponMode", &Register<SCR_InteractFinishSetWeaponMode>},
    {"SCR_InteractAbortSetWeaponMode", &Register<SCR_InteractAbortSetWeaponMode>},
    {"SCR_InteractWeaponRecalledDuringInteraction", &Register<SCR_InteractWeaponRecalledDuringInteraction>},
    {"SCR_InteractWeaponThrownDuringInteraction", &Register<SCR_InteractWeaponThrownDuringInteraction>},
};

} // namespace

// The table has no row for this name, so RegistrarOf cannot find it and this call is the way to
// register it.
bool RegisterFlashlight() {
    return ScriptNodeType_Register<SCR_GlimwayFlashlight>("SCR_GlimwayFlashlight");
}

// RegistrarOf("SCR_MPIcon") yields &Register<SCR_MPIcon>; check the result for null before calling
// it.
bool (*RegistrarOf(const char* name))(const char*) {
    return ScriptNodeRegistrar_Find(kBuilt, name);
}

} // namespace interact_nodes
