/*
 * Maps a script node's name to the routine that registers its class. A constant table pairs each
 * name with one instantiation of a small template, and the lookup hands back that function pointer
 * without calling it. Nothing is registered until the caller invokes the pointer, and the name
 * that then reaches the script registry is the one passed in that call, not the table's string.
 */
#include "script/weapon_nodes/weapon_register.h"

#include "script/script_registry.h"
#include "script/weapon_nodes/attachment_nodes.h"
#include "script/weapon_nodes/chain_fx_nodes.h"
#include "script/weapon_nodes/chain_nodes.h"
#include "script/weapon_nodes/explosive_volley.h"
#include "script/weapon_nodes/placement_nodes.h"
#include "script/weapon_nodes/prop_nodes.h"
#include "script/weapon_nodes/snap_joint_node.h"
#include "script/weapon_nodes/throwable_nodes.h"

namespace weapon_nodes {
namespace {

// Gives each node class a function of the same plain type, bool(const char*), so that unrelated
// classes can share one table.
template <class T> bool Register(const char* name) {
    return ScriptNodeType_Register<T>(name);
}

// A node class is found by RegistrarOf only if it has a row here. The text is a key of its own and
// need not match the class's spelling: "SCR_TeleportToId" stands for the class SCR_TeleportToID.
constexpr ScriptNodeRegistrar kBuilt[] = {
    {"SCR_Throwable", &Register<SCR_Throwable>},
    {"SCR_ThrowableCaught", &Register<SCR_ThrowableCaught>},
    {"SCR_ThrowableReticle", &Register<SCR_ThrowableReticle>},
    {"SCR_ThrowablePin", &Register<SCR_ThrowablePin>},
    {"SCR_ThrowableDrop", &Register<SCR_ThrowableDrop>},
    {"SCR_ThrowableForceEquip", &Register<SCR_ThrowableForceEquip>},
    {"SCR_WeaponDrop", &Register<SCR_WeaponDrop>},
    {"SCR_PaintTarget", &Register<SCR_PaintTarget>},
    {"SCR_Teleport", &Register<SCR_Teleport>},
    {"SCR_TeleportToId", &Register<SCR_TeleportToID>},
    {"SCR_TargetRadiusTeleport", &Register<SCR_TargetRadiusTeleport>},
    {"SCR_Align", &Register<SCR_Align>},
    {"SCR_JumpToPosition", &Register<SCR_JumpToPosition>},
    {"SCR_AbsorbOrbs", &Register<SCR_AbsorbOrbs>},
    {"SCR_Fade", &Register<SCR_Fade>},
    {"SCR_ChainedWeapon", &Register<SCR_ChainedWeapon>},
    {"SCR_ChainedWeaponCollide", &Register<SCR_ChainedWeaponCollide>},
    {"SCR_ChainedWeaponDamp", &Register<SCR_ChainedWeaponDamp>},
    {"SCR_ChainedWeaponSlack", &Register<SCR_ChainedWeaponSlack>},
    {"SCR_ChainedWeaponAllowEmbed", &Register<SCR_ChainedWeaponAllowEmbed>},
    {"SCR_ChainBlendSlackToTaut", &Register<SCR_ChainBlendSlackToTaut>},
    {"SCR_GlowChains", &Register<SCR_GlowChains>},
    {"SCR_ChainTrails", &Register<SCR_ChainTrails>},
    {"SCR_ChainWhip", &Register<SCR_ChainWhip>},
    {"SCR_ChainFX", &Register<SCR_ChainFX>},
    {"SCR_WeaponTrail", &Register<SCR_WeaponTrail>},
    {"SCR_ChainVirtualDrive", &Register<SCR_ChainVirtualDrive>},
    {"SCR_ForceAttachment", &Register<SCR_ForceAttachment>},
    {"SCR_ModifyAttachment", &Register<SCR_ModifyAttachment>},
    {"SCR_EnableWeapon", &Register<SCR_EnableWeapon>},
    {"SCR_AllowWpnSwitching", &Register<SCR_AllowWpnSwitching>},
    {"SCR_SetAttachmentMode", &Register<SCR_SetAttachmentMode>},
    {"SCR_WeaponSnap", &Register<SCR_WeaponSnap>},
    {"SCR_ExplosiveArrowTrigger", &Register<SCR_ExplosiveArrowTrigger>},
    {"SCR_RainStandalone", &Register<SCR_RainStandalone>},
    {"SCR_PropAttach", &Register<SCR_PropAttach>},
    {"SCR_PropDrop", &Register<SCR_PropDrop>},
    {"SCR_PropSync", &Register<SCR_PropSync>},
    {"SCR_PropSpawn", &Register<SCR_PropSpawn>},
    {"SCR_SnapJoint", &Register<SCR_SnapJoint>},
};

} // namespace

// The declarator reads as a function taking a name and returning a pointer to bool(const char*).
// For "SCR_PaintTarget" it yields &Register<SCR_PaintTarget>, and calling that runs
// ScriptNodeType_Register<SCR_PaintTarget>.
bool (*RegistrarOf(const char* name))(const char*) {
    return ScriptNodeRegistrar_Find(kBuilt, name);
}

} // namespace weapon_nodes
