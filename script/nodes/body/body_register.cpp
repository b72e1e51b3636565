/*
 * Maps the name of a body node to the routine that registers its type. RegistrarOf looks the name
 * up in a constant table and hands back a function pointer, which the caller then calls with the
 * name. Helper classes share one templated routine, while the raw head-tracking node brings its
 * own.
 */
#include "script/nodes/body/body_register.h"

#include "script/nodes/body/area_nodes.h"
#include "script/nodes/body/joint_nodes.h"
#include "script/nodes/body/locomotion_nodes.h"
#include "script/nodes/body/position_nodes.h"
#include "script/nodes/body/pull_node.h"
#include "script/nodes/body/tether_node.h"
#include "script/script_registry.h"

namespace body_nodes {
namespace {

// Gives each helper class a plain function of the signature the table stores, so one array can
// hold nodes of different types.
template <class T> bool Register(const char* name) {
    return ScriptNodeType_Register<T>(name);
}

// A node class missing here cannot be found through RegistrarOf, even when its code is built.
constexpr ScriptNodeRegistrar kBuilt[] = {
    {"SCR_SuckToTarget", &Register<SCR_SuckToTarget>},
    {"SCR_CSMoveFindSafeSpot", &Register<SCR_CSMoveFindSafeSpot>},
    {"SCR_SimpleTranslationWarp", &Register<SCR_SimpleTranslationWarp>},
    {"SCR_Ragdoll", &Register<SCR_Ragdoll>},
    {"SCR_LedgeProbe", &Register<SCR_LedgeProbe>},
    {"SCR_ClearRadius", &Register<SCR_ClearRadius>},
    {"SCR_SonicScream", &Register<SCR_SonicScream>},
    {"SCR_SonicSphere", &Register<SCR_SonicSphere>},
    {"SCR_Tether", &Register<SCR_Tether>},
    {"SCR_StanceShift", &Register<SCR_StanceShift>},
    {"SCR_Breathing", &Register<SCR_Breathing>},
    {"SCR_HeadTracking", &SCR_HeadTracking_Register},
    {"SCR_SetJointRotation", &Register<SCR_SetJointRotation>},
    {"SCR_LocomotionParams", &Register<SCR_LocomotionParams>},
    {"SCR_LocomotionOverrideTargetDir", &Register<SCR_LocomotionOverrideTargetDir>},
    {"SCR_LocomotionSetQuickTurnDir", &Register<SCR_LocomotionSetQuickTurnDir>},
    {"SCR_RestrictFacingDir", &Register<SCR_RestrictFacingDir>},
};

} // namespace

bool (*RegistrarOf(const char* name))(const char*) {
    return ScriptNodeRegistrar_Find(kBuilt, name);
}

} // namespace body_nodes
