/*
 * Maps node names to the template instances that register their classes. RegistrarOf searches a
 * constant table and hands back a plain function pointer; nothing is registered until the caller
 * invokes that pointer with a name. The template wrapper gives every node class the same
 * signature, which is what lets unrelated types share one table.
 */
#include "script/aim_nodes/aim_register.h"

#include "script/aim_nodes/aim_nodes.h"
#include "script/aim_nodes/driver_nodes.h"
#include "script/aim_nodes/ik_nodes.h"
#include "script/aim_nodes/modulate_nodes.h"
#include "script/aim_nodes/stick_nodes.h"
#include "script/aim_nodes/surface_nodes.h"
#include "script/aim_nodes/targeting_nodes.h"
#include "script/script_registry.h"

namespace aim_nodes {
namespace {

// The class is fixed by the template argument while the name arrives from the caller, so the
// pointer has to be called with the same name that was used to look it up.
template <class T> bool Register(const char* name) {
    return ScriptNodeType_Register<T>(name);
}

// Each row pairs a name with a class by hand and the compiler does not compare the two. A new node
// needs a row here as well as the include that defines its class.
constexpr ScriptNodeRegistrar kBuilt[] = {
    {"SCR_AimLeftRight", &Register<SCR_AimLeftRight>},
    {"SCR_AimDownUp", &Register<SCR_AimDownUp>},
    {"SCR_Aim8Way", &Register<SCR_Aim8Way>},
    {"SCR_AimMelee", &Register<SCR_AimMelee>},
    {"SCR_CountDownTimer", &Register<SCR_CountDownTimer>},
    {"SCR_ChoiceDriver", &Register<SCR_ChoiceDriver>},
    {"SCR_SetDriver", &Register<SCR_SetDriver>},
    {"SCR_AimWithCamera", &Register<SCR_AimWithCamera>},
    {"SCR_AimWithStickDirect", &Register<SCR_AimWithStickDirect>},
    {"SCR_AimTwinStick", &Register<SCR_AimTwinStick>},
    {"SCR_Lean", &Register<SCR_Lean>},
    {"SCR_OverrideTargetingWeight", &Register<SCR_OverrideTargetingWeight>},
    {"SCR_Targeting", &Register<SCR_Targeting>},
    {"SCR_TargetingParameters", &Register<SCR_TargetingParameters>},
    {"SCR_UpdateReticle", &Register<SCR_UpdateReticle>},
    {"SCR_ForceTargetToSonsTarget", &Register<SCR_ForceTargetToSonsTarget>},
    {"SCR_ForcePlayerToFilteredTarget", &Register<SCR_ForcePlayerToFilteredTarget>},
    {"SCR_PlayerApproachTarget", &Register<SCR_PlayerApproachTarget>},
    {"SCR_DisableLockOn", &Register<SCR_DisableLockOn>},
    {"SCR_ClearLockOnRequest", &Register<SCR_ClearLockOnRequest>},
    {"SCR_DisableLockOnToMe", &Register<SCR_DisableLockOnToMe>},
    {"SCR_ModulateDelegate", &Register<SCR_ModulateDelegate>},
    {"SCR_Modulate", &Register<SCR_Modulate>},
    {"SCR_ShowTalkIcons", &Register<SCR_ShowTalkIcons>},
    {"SCR_IKTarget", &Register<SCR_IKTarget>},
    {"SCR_IKClearStick", &Register<SCR_IKClearStick>},
    {"SCR_IKDisableHitReact", &Register<SCR_IKDisableHitReact>},
    {"SCR_EnableLowerBodyIK", &Register<SCR_EnableLowerBodyIK>},
};

} // namespace

bool (*RegistrarOf(const char* name))(const char*) {
    return ScriptNodeRegistrar_Find(kBuilt, name);
}

} // namespace aim_nodes
