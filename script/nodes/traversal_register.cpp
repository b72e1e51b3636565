// The traversal registration run: the 22 traversal node names, registered at their places in
// ScriptNodeRegistry_RegisterAll's order (Onto, Up, Down, Over, Jump first, then the link,
// path, force, prompt and zipline nodes), each under the no-case hash of its full name; and
// SCR_WallSyncProbe at its own place.
#include "script/nodes/traversal_adjust_nodes.h"
#include "script/nodes/traversal_force_nodes.h"
#include "script/nodes/traversal_prompt_nodes.h"
#include "script/nodes/traverse_link_nodes.h"
#include "script/nodes/wall_sync_probe.h"
#include "script/nodes/zipline_nodes.h"
#include "script/script_registry.h"

namespace traversal_nodes {
namespace {

template <class T> bool Register(const char* name) {
    return ScriptNodeType_Register<T>(name);
}

constexpr ScriptNodeRegistrar kBuilt[] = {
    {"SCR_OntoTraversalPositionAdjustment", &Register<SCR_OntoTraversalPositionAdjustment>},
    {"SCR_UpTraversalPositionAdjustment", &Register<SCR_UpTraversalPositionAdjustment>},
    {"SCR_DownTraversalPositionAdjustment", &Register<SCR_DownTraversalPositionAdjustment>},
    {"SCR_OverTraversalPositionAdjustment", &Register<SCR_OverTraversalPositionAdjustment>},
    {"SCR_JumpTraversalPositionAdjustment", &Register<SCR_JumpTraversalPositionAdjustment>},
    {"SCR_TraversalSetForcePlayerToTargetPosition", &Register<SCR_TraversalSetForcePlayerToTargetPosition>},
    {"SCR_ShowTraverseLinkPrompts", &Register<SCR_ShowTraverseLinkPrompts>},
    {"SCR_TraversalDragonBreath", &Register<SCR_TraversalDragonBreath>},
    {"SCR_TraversalForceToTargetPosition", &Register<SCR_TraversalForceToTargetPosition>},
    {"SCR_TraversalForceLocomotion", &Register<SCR_TraversalForceLocomotion>},
    {"SCR_ShowTraversalPrompts", &Register<SCR_ShowTraversalPrompts>},
    {"SCR_ShowInTraversePathPrompts", &Register<SCR_ShowInTraversePathPrompts>},
    {"SCR_EngageZiplineRopeSim", &Register<SCR_EngageZiplineRopeSim>},
    {"SCR_DisablePuppeteersForZipline", &Register<SCR_DisablePuppeteersForZipline>},
    {"SCR_TraversalApproach", &Register<SCR_TraversalApproach>},
    {"SCR_TraversalSetWeapon", &Register<SCR_TraversalSetWeapon>},
    {"SCR_TraversalRestoreWeapon", &Register<SCR_TraversalRestoreWeapon>},
    {"SCR_TraverseLinkEnter", &Register<SCR_TraverseLinkEnter>},
    {"SCR_TraverseLinkExit", &Register<SCR_TraverseLinkExit>},
    {"SCR_TraversePathSynch", &Register<SCR_TraversePathSynch>},
    {"SCR_TraversePathIdle", &Register<SCR_TraversePathIdle>},
    {"SCR_TraversePathAdditive", &Register<SCR_TraversePathAdditive>},
    // Not of the traversal run: the wall-sync probe keeps its own place in the order.
    {"SCR_WallSyncProbe", &Register<SCR_WallSyncProbe>},
};

} // namespace

RegisterFn RegistrarOf(const char* name) {
    return ScriptNodeRegistrar_Find(kBuilt, name);
}

} // namespace traversal_nodes
