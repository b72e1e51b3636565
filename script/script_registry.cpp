/*
 * Fills the script-node type registry and supplies the shared callbacks that run node helpers. A
 * registration pass finds or makes the permanent package's script context, makes it current, then
 * walks the list of type names; a name with a register routine gets a record, normally with pools
 * from that context, and other names are passed over. At run time the create callback puts a
 * helper in the node's instance slot, and the execute, deactivate and destroy callbacks work on
 * that slot. Families from higher modules must be added before the pass, since the lookups happen
 * during it.
 */
#include "script/script_registry.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_script_server.h"
#include "resources/name_registry.h"
#include "script/aim_nodes/aim_register.h"
#include "script/combat_nodes/combat_register.h"
#include "script/effects/effect_monitor.h"
#include "script/effects/effect_nodes.h"
#include "script/effects/effect_play.h"
#include "script/interact_nodes/interact_register.h"
#include "script/nodes/agent_action_node.h"
#include "script/nodes/beam_nodes.h"
#include "script/nodes/body/body_register.h"
#include "script/nodes/broadcast_node.h"
#include "script/nodes/combat_report_nodes.h"
#include "script/nodes/concussion_nodes.h"
#include "script/nodes/creature_state_nodes.h"
#include "script/nodes/flag_nodes.h"
#include "script/nodes/lookat_node.h"
#include "script/nodes/motion_nodes.h"
#include "script/nodes/pickup_nodes.h"
#include "script/nodes/presentation_nodes.h"
#include "script/nodes/sync_nodes.h"
#include "script/nodes/traversal_adjust_nodes.h"
#include "script/nodes/trophy_nodes.h"
#include "script/rumble/rumble.h"
#include "script/weapon_nodes/weapon_register.h"

#include <cstring>

// Registration follows the order of this list, not that of the family tables. An entry too many
// fails to compile, but one too few would leave a null pointer at the end, which RegistrarOf would
// hand to strcmp, so the count must change with the list. A name without a routine is passed over
// without a log line.
const char* const kScriptNodeTypeNames[kScriptNodeTypeNameCount] = {
    "SCR_ApplyImpulse",
    "SCR_InterestingTargetRedirect",
    "SCR_AddSynchPartner",
    "SCR_AddSynchObject",
    "SCR_RemoveSynchObject",
    "SCR_SynchForceReferenceCreature",
    "SCR_JoinSynchMove",
    "SCR_SynchAnimTime",
    "SCR_CancelMove",
    "SCR_CancelAllReplaceMoves",
    "SCR_ClearVelocity",
    "SCR_RestrictTimescale",
    "SCR_MaterialAnim",
    "SCR_PlayReplace",
    "SCR_SelectCharConfig",
    "SCR_SendEvent",
    "SCR_SetPhase",
    "SCR_SetVisibilityOverlay",
    "SCR_ResetHealthThreshold",
    "SCR_CircleIcon",
    "SCR_AddMarker",
    "SCR_XXXAllowUseWorldHack",
    "SCR_ReportCombatMove",
    "SCR_SetMinCombatDistance",
    "SCR_TrigCustIfTarLost",
    "SCR_TurnOnSpot",
    "SCR_VisJoint",
    "SCR_Tag",
    "SCR_PlayChildAnimation",
    "SCR_FadeAlpha",
    "SCR_SynchPlaybackModifier",
    "SCR_FrozenPose",
    "SCR_ApplyFreezing",
    "SCR_ApplyFreezingToTarget",
    "SCR_BurningCustomFlag",
    "SCR_IncTrophy",
    "SCR_FlagTrophy",
    "SCR_MeterAdjust",
    "SCR_ForceShowMeterDisplay",
    "SCR_UseHitModifier",
    "SCR_MeterPause",
    "SCR_InheritTeam",
    "SCR_TimeBubble",
    "SCR_AttachStickyBomb",
    "SCR_CreatureSlowdown",
    "SCR_ZeroTimeOnTrigger",
    "SCR_OverrideStickDamping",
    "SCR_SetTeam",
    "SCR_OverrideDamage",
    "SCR_Timer",
    "SCR_ClothControl",
    "SCR_IgnoreCulling",
    "SCR_SuckToTarget",
    "SCR_CSMoveFindSafeSpot",
    "SCR_KillPlayerGroup",
    "SCR_DeathMenuPause",
    "SCR_BlockBlends",
    "SCR_SimpleTranslationWarp",
    "SCR_Ragdoll",
    "SCR_SetAttackerCombatFaceImpulseRedirectPercent",
    "SCR_SetVictimResistCombatFaceImpulseRedirect",
    "SCR_SetCanBouncePendulum",
    "SCR_SetCanHitPendulum",
    "SCR_SetPuppeteerApproachStopComplete",
    "SCR_AutoAimUntilFailed",
    "SCR_LedgeProbe",
    "SCR_Rumble",
    "SCR_AllowPostSynchLockOn",
    "SCR_Pickup",
    "SCR_ChooseAllegiance",
    "SCR_RefreshCooldown",
    "SCR_SetCrankPos",
    "SCR_Sound",
    "SCR_SoundTracker",
    "SCR_SoundCamCuts",
    "SCR_ActionSoundEvent",
    "SCR_FlashSprite",
    "SCR_NoPlayerBars",
    "SCR_ForceHUDState",
    "SCR_MPIcon",
    "SCR_MPIconSlotVis",
    "SCR_OverrideTargetingWeight",
    "SCR_Targeting",
    "SCR_TargetingParameters",
    "SCR_UpdateReticle",
    "SCR_ForceTargetToSonsTarget",
    "SCR_ForcePlayerToFilteredTarget",
    "SCR_PlayerApproachTarget",
    "SCR_DisableLockOn",
    "SCR_ClearLockOnRequest",
    "SCR_DisableLockOnToMe",
    "SCR_EmitterSize",
    "SCR_FullScreenEffect",
    "SCR_TimedBranchDelegate",
    "SCR_TimedBranch",
    "SCR_CancelTimedBranch",
    "SCR_FollowPlayer",
    "SCR_FollowPlayerUpdate",
    "SCR_ModulateDelegate",
    "SCR_Modulate",
    "SCR_ClearRadius",
    "SCR_FleeceIsActive",
    "SCR_SuckPlayerOrbs",
    "SCR_AlignToStickDir",
    "SCR_PlayerMaxPadVelocityOverride",
    "SCR_AttachToHero",
    "SCR_RestoreMarkedPlayerWeapon",
    "SCR_MarkCurrentPlayerWeapon",
    "SCR_OntoTraversalPositionAdjustment",
    "SCR_UpTraversalPositionAdjustment",
    "SCR_DownTraversalPositionAdjustment",
    "SCR_OverTraversalPositionAdjustment",
    "SCR_JumpTraversalPositionAdjustment",
    "SCR_TraversalSetForcePlayerToTargetPosition",
    "SCR_ShowTraverseLinkPrompts",
    "SCR_TraversalDragonBreath",
    "SCR_TraversalForceToTargetPosition",
    "SCR_TraversalForceLocomotion",
    "SCR_ShowTraversalPrompts",
    "SCR_ShowInTraversePathPrompts",
    "SCR_EngageZiplineRopeSim",
    "SCR_DisablePuppeteersForZipline",
    "SCR_TraversalApproach",
    "SCR_TraversalSetWeapon",
    "SCR_TraversalRestoreWeapon",
    "SCR_TraverseLinkEnter",
    "SCR_TraverseLinkExit",
    "SCR_TraversePathSynch",
    "SCR_TraversePathIdle",
    "SCR_TraversePathAdditive",
    "SCR_AimLeftRight",
    "SCR_AimDownUp",
    "SCR_Aim8Way",
    "SCR_AimMelee",
    "SCR_CountDownTimer",
    "SCR_ChoiceDriver",
    "SCR_SetDriver",
    "SCR_AimWithCamera",
    "SCR_AimWithStickDirect",
    "SCR_AimTwinStick",
    "SCR_Lean",
    "SCR_Teleport",
    "SCR_TeleportToId",
    "SCR_TargetRadiusTeleport",
    "SCR_Align",
    "SCR_JumpToPosition",
    "SCR_AbsorbOrbs",
    "SCR_Fade",
    "SCR_BroadcastReaction",
    "SCR_ConcussionScript",
    "SCR_Concussion",
    "SCR_RepeatPress",
    "SCR_TimedPress",
    "SCR_ChargedPress",
    "SCR_MashModifier",
    "SCR_SonicScream",
    "SCR_SonicSphere",
    "SCR_ArrowRain",
    "SCR_RainPayload",
    "SCR_SpawnProjectile",
    "SCR_PlayFX",
    "SCR_LeaveEffectMonitor",
    "SCR_SendBreakEvent",
    "SCR_MFXTrigger",
    "SCR_CharacterFX",
    "SCR_SetCharacterEmissiveScale",
    "SCR_DecayFX",
    "SCR_IgnoreHitResponse",
    "SCR_FlightHeightAdjust",
    "SCR_SetFlightHeight",
    "SCR_EnterFlight",
    "SCR_ExitFlight",
    "SCR_LifeCycleBeam",
    "SCR_LifeCycleCancel",
    "SCR_EyeBeam",
    "SCR_Tether",
    "SCR_GlowSet",
    "SCR_AttachToTarget",
    "SCR_AttachToTargetAsPuppet",
    "SCR_AttachToLastAttackerAsPuppet",
    "SCR_AttachToID",
    "SCR_Spawn",
    "SCR_SpawnPickup",
    "SCR_StanceShift",
    "SCR_IOAction",
    "SCR_LumaranFlashlight",
    "SCR_Breathing",
    "SCR_BeamAttack",
    "SCR_BeamAttackChasePlayer",
    "SCR_Throwable",
    "SCR_ThrowableCaught",
    "SCR_ThrowableReticle",
    "SCR_ThrowablePin",
    "SCR_ThrowableDrop",
    "SCR_ThrowableForceEquip",
    "SCR_WeaponDrop",
    "SCR_PaintTarget",
    "SCR_SetWeaponMode",
    "SCR_WallSyncProbe",
    "SCR_ChainedWeapon",
    "SCR_ChainedWeaponCollide",
    "SCR_ChainedWeaponDamp",
    "SCR_ChainedWeaponSlack",
    "SCR_ChainedWeaponAllowEmbed",
    "SCR_ChainBlendSlackToTaut",
    "SCR_GlowChains",
    "SCR_ChainTrails",
    "SCR_ChainWhip",
    "SCR_ChainFX",
    "SCR_WeaponTrail",
    "SCR_ChainVirtualDrive",
    "SCR_EnableLookAt",
    "SCR_ForceAirState",
    "SCR_SetInteract",
    "SCR_InteractLerpToJoint",
    "SCR_EnableAllIndividualInteractTags",
    "SCR_EnableIndividualInteractTags",
    "SCR_DisableIndividualInteractTags",
    "SCR_ExclusiveEnableInteractTags",
    "SCR_ClearExclusiveEnableInteractTags",
    "SCR_DisableAllInteracts",
    "SCR_ReenableAllInteracts",
    "SCR_InteractLuaHook",
    "SCR_InteractRestoreWeaponModeOnExit",
    "SCR_InteractFinishKeepWeaponMode",
    "SCR_InteractAbortKeepWeaponMode",
    "SCR_InteractFinishSetWeaponMode",
    "SCR_InteractAbortSetWeaponMode",
    "SCR_InteractWeaponRecalledDuringInteraction",
    "SCR_InteractWeaponThrownDuringInteraction",
    "SCR_ScaleCollision",
    "SCR_EffectMonitor",
    "SCR_SnapJoint",
    "SCR_StatsBuffAdd",
    "SCR_StatsBuffRemove",
    "SCR_QueueEnvironmentEvent",
    "SCR_VehicleDriveTruck",
    "SCR_VehicleHelicopter",
    "SCR_VehicleExternalForce",
    "SCR_VehicleResetToLastGood",
    "SCR_VehicleShoot",
    "SCR_VehicleMorph",
    "SCR_VehicleStop",
    "SCR_EnterVehicle",
    "SCR_ExitVehicle",
    "SCR_ApplyVehicleForce",
    "SCR_DisableBoatControl",
    "SCR_OverrideBoatDampingScale",
    "SCR_BoatDisableEnvironmentControl",
    "SCR_SetControllerLED",
    "SCR_EdgeOutline",
    "SCR_ShowTalkIcons",
    "SCR_WorldUse",
    "SCR_HeadTracking",
    "SCR_SetJointRotation",
    "SCR_AgentAction",
    "SCR_ForceAttachment",
    "SCR_ModifyAttachment",
    "SCR_EnableWeapon",
    "SCR_AllowWpnSwitching",
    "SCR_SetAttachmentMode",
    "SCR_WeaponSnap",
    "SCR_ExplosiveArrowTrigger",
    "SCR_RainStandalone",
    "SCR_PropAttach",
    "SCR_PropDrop",
    "SCR_PropSync",
    "SCR_PropSpawn",
    "SCR_IKTarget",
    "SCR_IKClearStick",
    "SCR_IKDisableHitReact",
    "SCR_EnableLowerBodyIK",
    "SCR_WeaponAttach",
    "SCR_ActionCamera",
    "SCR_ActionTarget",
    "SCR_LocomotionParams",
    "SCR_LocomotionOverrideTargetDir",
    "SCR_LocomotionSetQuickTurnDir",
    "SCR_RestrictFacingDir",
    "SCR_ChangeHealthBarDisplay",
    "SCR_CombatIndicatorDisplayParam"};

namespace {

// The families that are built, by registered name.
struct Family {
    // Matched with strcmp, so case counts here although the registry's hash ignores it.
    const char* name;
    bool (*registerType)(const char* name);
};
// Gives ScriptNodeType_Register a one-argument signature: default arguments are not part of a
// function pointer's type, so its own address would not fit registerType. The key stays null,
// which files the type under its name.
template <class T> bool Register(const char* name) {
    return ScriptNodeType_Register<T>(name);
}
// A row takes part in the full pass only if its name is also in kScriptNodeTypeNames; with a row
// alone, ScriptNodeRegistry_IsBuilt would answer true but the pass would never reach it.
constexpr Family kFamilies[] = {
    {"SCR_IncTrophy", &Register<SCR_IncTrophy>},
    {"SCR_FlagTrophy", &Register<SCR_FlagTrophy>},
    {"SCR_InheritTeam", &Register<SCR_InheritTeam>},
    {"SCR_SetTeam", &Register<SCR_SetTeam>},
    {"SCR_KillPlayerGroup", &Register<SCR_KillPlayerGroup>},
    {"SCR_DeathMenuPause", &Register<SCR_DeathMenuPause>},
    {"SCR_BlockBlends", &Register<SCR_BlockBlends>},
    {"SCR_SetPuppeteerApproachStopComplete", &Register<SCR_SetPuppeteerApproachStopComplete>},
    {"SCR_AutoAimUntilFailed", &Register<SCR_AutoAimUntilFailed>},
    {"SCR_ReportCombatMove", &Register<SCR_ReportCombatMove>},
    {"SCR_Rumble", &Register<SCR_Rumble>},
    {"SCR_ClothControl", &Register<SCR_ClothControl>},
    {"SCR_IgnoreCulling", &Register<SCR_IgnoreCulling>},
    {"SCR_OverrideStickDamping", &Register<SCR_OverrideStickDamping>},
    {"SCR_SetPhase", &Register<SCR_SetPhase>},
    {"SCR_SetMinCombatDistance", &Register<SCR_SetMinCombatDistance>},
    {"SCR_ResetHealthThreshold", &Register<SCR_ResetHealthThreshold>},
    {"SCR_CircleIcon", &Register<SCR_CircleIcon>},
    {"SCR_Tag", &Register<SCR_Tag>},
    {"SCR_VisJoint", &Register<SCR_VisJoint>},
    {"SCR_SetVisibilityOverlay", &Register<SCR_SetVisibilityOverlay>},
    {"SCR_XXXAllowUseWorldHack", &Register<SCR_XXXAllowUseWorldHack>},
    {"SCR_ApplyImpulse", &Register<SCR_ApplyImpulse>},
    {"SCR_InterestingTargetRedirect", &Register<SCR_InterestingTargetRedirect>},
    {"SCR_TurnOnSpot", &Register<SCR_TurnOnSpot>},
    {"SCR_ClearVelocity", &Register<SCR_ClearVelocity>},
    {"SCR_CancelMove", &Register<SCR_CancelMove>},
    {"SCR_CancelAllReplaceMoves", &Register<SCR_CancelAllReplaceMoves>},
    {"SCR_PlayReplace", &Register<SCR_PlayReplace>},
    {"SCR_RestrictTimescale", &Register<SCR_RestrictTimescale>},
    {"SCR_TrigCustIfTarLost", &Register<SCR_TrigCustIfTarLost>},
    {"SCR_AddSynchPartner", &Register<SCR_AddSynchPartner>},
    {"SCR_AddSynchObject", &Register<SCR_AddSynchObject>},
    {"SCR_RemoveSynchObject", &Register<SCR_RemoveSynchObject>},
    {"SCR_JoinSynchMove", &Register<SCR_JoinSynchMove>},
    {"SCR_SynchForceReferenceCreature", &Register<SCR_SynchForceReferenceCreature>},
    {"SCR_SynchAnimTime", &Register<SCR_SynchAnimTime>},
    {"SCR_SynchPlaybackModifier", &Register<SCR_SynchPlaybackModifier>},
    {"SCR_AllowPostSynchLockOn", &Register<SCR_AllowPostSynchLockOn>},
    {"SCR_EnableLookAt", &SCR_EnableLookAt_Register},
    {"SCR_ConcussionScript", &SCR_ConcussionScript_Register},
    {"SCR_Concussion", &SCR_Concussion_Register},
    {"SCR_BeamAttack", &SCR_BeamAttack_Register},
    {"SCR_BeamAttackChasePlayer", &SCR_BeamAttackChasePlayer_Register},
    {"SCR_BroadcastReaction", &SCR_BroadcastReaction_Register},
    {"SCR_AgentAction", &SCR_AgentAction_Register},
    {"SCR_EffectMonitor", &EffectMonitor_Register},
    {"SCR_LeaveEffectMonitor", &LeaveEffectMonitor_Register},
    {"SCR_PlayFX", &SCR_PlayEffect_Register},
    {"SCR_SendBreakEvent", &SCR_SendBreakEvent_Register},
    {"SCR_MFXTrigger", &SCR_MFXTrigger_Register},
    {"SCR_CharacterFX", &SCR_CharacterFX_Register},
    {"SCR_SetCharacterEmissiveScale", &SCR_SetCharacterEmissiveScale_Register},
    {"SCR_DecayFX", &SCR_DecayFX_Register},
    {"SCR_Pickup", &Register<SCR_Pickup>},
    {"SCR_ChooseAllegiance", &Register<SCR_ChooseAllegiance>},
    {"SCR_RefreshCooldown", &Register<SCR_RefreshCooldown>},
};

// Filled from the front, with null marking the first free slot. Slots are emptied only all
// together, so no gap forms between used ones.
ScriptNodeFamilyLookup g_addedFamilies[8] = {};

// The register routine of a name: the table above, then the runs of the node files that keep
// their own tables, then the families added from above; null when the name's family is not built.
bool (*RegistrarOf(const char* name))(const char*) {
    // The first match wins, so a name in this table hides the same name in the node files' tables,
    // and those hide an added family. The name must not be null.
    for (const Family& family : kFamilies)
        if (std::strcmp(family.name, name) == 0) return family.registerType;
    if (auto body = body_nodes::RegistrarOf(name)) return body;
    if (auto aim = aim_nodes::RegistrarOf(name)) return aim;
    if (auto interact = interact_nodes::RegistrarOf(name)) return interact;
    if (auto combat = combat_nodes::RegistrarOf(name)) return combat;
    if (auto weapon = weapon_nodes::RegistrarOf(name)) return weapon;
    if (auto traversal = traversal_nodes::RegistrarOf(name)) return traversal;
    for (ScriptNodeFamilyLookup lookup : g_addedFamilies)
        if (lookup != nullptr)
            if (auto added = lookup(name)) return added;
    return nullptr;
}

// Null both without a script server and with no context current on it. The static_cast is
// unchecked and relies on the script server's contexts being goScriptContext objects.
goScriptContext* CurrentScriptContext() {
    goScriptServer* server = goScriptServer_Get();
    return server != nullptr ? static_cast<goScriptContext*>(server->GetCurrentContext()) : nullptr;
}

} // namespace

// The result tells whether a context was found, not whether a pool was big enough: with no fit,
// instancePool keeps the null of a new record, and CreateHelper later logs and notes the failure.
// The record holds bare pool pointers, so the context must outlive it.
bool ScriptNodeType_SelectPool(ScriptNodeType* type, uint32_t helperSize) {
    goScriptContext* context = CurrentScriptContext();
    if (type == nullptr || context == nullptr) return false;
    type->dataPool = context->pools[4];
    // Tried from small to large, so the first pool with room wastes the least. A 300-byte helper
    // passes over a pool of 256-byte blocks and takes the next one that has room; a pool the
    // context lacks is skipped in favour of a larger one.
    for (int32_t i = 1; i <= 3; ++i) {
        if (context->pools[i] != nullptr && kGoScriptPoolShapes[i].blockSize >= helperSize) {
            type->instancePool = context->pools[i];
            break;
        }
    }
    return true;
}

// Callers must hash with StringHash64NoCase, as ScriptNodeType_Insert does; a different hash of
// the same name would not match.
const ScriptNodeType* ScriptNodeType_Find(uint64_t typeHash) {
    return goScriptDesc_FindByHash(typeHash);
}

// The hash comes from the key, while the name is only stored in the record. Its pointer is kept
// without copying the text, so the text must live as long as the record, as a string literal does.
// The record is already filed on return; callers fill in callbacks and pools afterwards.
ScriptNodeType* ScriptNodeType_Insert(const char* name, const char* key) {
    NameRegistry* registry = NameRegistry_Current();
    if (name == nullptr || key == nullptr || registry == nullptr) return nullptr;
    // Case is dropped, so "SCR_Tag" and "scr_tag" are one key and the second is refused. The check
    // below comes before the allocation, so a refused key takes no record.
    const uint64_t hash = StringHash64NoCase(key);
    if (registry->ContainsHash(hash)) return nullptr; // the first registration wins
    ScriptNodeType* type = Registry_AllocEntry();
    if (type == nullptr) {
        tb::DebugPrintf("ScriptNodeType: no record for \"%s\"\n", name);
        return nullptr;
    }
    type->name = name;
    // Until this succeeds nothing else refers to the record, so on failure it must be given back
    // here or it would leak.
    if (!registry->AddHash(hash, type)) {
        Registry_FreeEntry(type);
        return nullptr;
    }
    return type;
}

// Both pools stay null and no deactivate callback is set, so the type's own callbacks must make
// and free any state they keep in the node. The shared helper callbacks do not fit such a type,
// since they expect a HelperBase in node->instance.
bool ScriptNodeType_RegisterWithoutPool(const char* name, goScriptCallback create, goScriptCallback execute,
                                        goScriptCallback destroy) {
    ScriptNodeType* type = ScriptNodeType_Insert(name, name);
    if (type == nullptr) return false;
    type->onCreate = create;
    type->onUpdate = execute;
    type->onDestroy = destroy;
    return true;
}

// Counts only routines that answer true. A key already taken makes ScriptNodeType_Insert return
// null and the standard routine answer false, so a second pass over the same registry does not
// count those types again.
int32_t ScriptNodeRegistry_RegisterAll(const svrContextBase* permanentPackage) {
    goScriptContext* context = CurrentScriptContext();
    // The records point into the current context's pools: they must outlive every level.
    TB_ASSERT(context != nullptr &&
                  (permanentPackage == nullptr || context->ownerPackage == permanentPackage),
              "script nodes register while the permanent package's script context is current");
    if (context == nullptr) return 0;
    ScriptNodes_SetMainThread();
    int32_t registered = 0;
    // Each name is resolved, then registered under itself: "SCR_SetTeam" matches its row in
    // kFamilies, whose routine files the record, and the count goes up by one.
    for (const char* name : kScriptNodeTypeNames)
        if (auto registerType = RegistrarOf(name))
            if (registerType(name)) ++registered;
    if (interact_nodes::RegisterFlashlight()) ++registered;
    return registered;
}

// Inactive contexts are searched too, so a package whose context is not active is still found and
// is not given a second one. Active contexts come first, and the first match is returned.
svrContextBase* ScriptNodes_ContextOfPackage(const svrContextBase* package) {
    goScriptServer* server = goScriptServer_Get();
    if (server == nullptr || package == nullptr) return nullptr;
    for (svrContextArray* array : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i)
            if (array->entries[i]->ownerPackage == package) return array->entries[i];
    return nullptr;
}

namespace {

// The package's script context (made for it when it has none): the records' pools must live
// as long as the program.
svrContextBase* PermanentScriptContext(svrContextBase* permanentPackage) {
    goScriptServer* server = goScriptServer_Get();
    svrServerBase* packages = svrGetServer(kSvrWadServerId);
    if (server == nullptr || packages == nullptr || permanentPackage == nullptr) return nullptr;
    svrContextBase* context = ScriptNodes_ContextOfPackage(permanentPackage);
    if (context != nullptr) return context;
    static svrMultiClientParm parm{};
    parm.typeWord = kGoScriptServerId | kSvrContextBit;
    // The package is made current so that the new context belongs to it:
    // ScriptNodes_ContextOfPackage and the check in ScriptNodeRegistry_RegisterAll both go by
    // ownerPackage. The pop below runs even when Create fails, which keeps the stack balanced.
    packages->PushContext(permanentPackage);
    context = static_cast<svrContextBase*>(server->Create(&parm, nullptr));
    if (context != nullptr) {
        svrImmediateScope immediate;
        (void)server->Activate(context);
    }
    (void)packages->PopContext();
    if (context == nullptr)
        tb::DebugPrintf(
            "ScriptNodes: no script context for the permanent package; no node type is registered\n");
    return context;
}

} // namespace

// The context is pushed only for the pass and popped before returning, so the caller's current
// context comes back. PermanentScriptContext answers non-null only when the script server exists,
// which is why the server is used unchecked here.
int32_t ScriptNodes_RegisterAllInPackage(svrContextBase* permanentPackage) {
    svrContextBase* context = PermanentScriptContext(permanentPackage);
    if (context == nullptr) return 0;
    goScriptServer* server = goScriptServer_Get();
    server->PushContext(context);
    const int32_t registered = ScriptNodeRegistry_RegisterAll(permanentPackage);
    (void)server->PopContext();
    return registered;
}

// Name and routine are checked before the context is asked for, so a call with either one null
// creates nothing.
bool ScriptNodes_RegisterOneInPackage(svrContextBase* permanentPackage, const char* name,
                                      bool (*registerType)(const char* name)) {
    svrContextBase* context =
        name != nullptr && registerType != nullptr ? PermanentScriptContext(permanentPackage) : nullptr;
    if (context == nullptr) return false;
    goScriptServer* server = goScriptServer_Get();
    server->PushContext(context);
    // The full pass makes this call inside ScriptNodeRegistry_RegisterAll; a late type does not go
    // through there, so it is repeated here.
    ScriptNodes_SetMainThread();
    const bool registered = registerType(name);
    (void)server->PopContext();
    if (!registered) tb::DebugPrintf("ScriptNodes: \"%s\" could not be registered\n", name);
    return registered;
}

// Asks the tables, not the registry: true means a routine exists, even before the type is
// registered or after registering it failed. Added families count as well, so the answer can
// change after ScriptNodeRegistry_AddFamily.
bool ScriptNodeRegistry_IsBuilt(const char* name) {
    return name != nullptr && RegistrarOf(name) != nullptr;
}

bool ScriptNodeRegistry_AddFamily(ScriptNodeFamilyLookup lookup) {
    if (lookup == nullptr) return false;
    // One walk serves both the duplicate check and the insertion, because used slots come before
    // free ones. With A and B in the first two slots, adding B stops at the second and changes
    // nothing, while adding C fills the third.
    for (ScriptNodeFamilyLookup& slot : g_addedFamilies) {
        if (slot == lookup) return true;
        if (slot == nullptr) {
            slot = lookup;
            return true;
        }
    }
    tb::DebugPrintf("ScriptNodeRegistry: no room for another node family\n");
    return false;
}

// Types already registered through these families stay in the registry; only later lookups are
// affected.
void ScriptNodeRegistry_ClearAddedFamilies() {
    for (ScriptNodeFamilyLookup& slot : g_addedFamilies) slot = nullptr;
}

namespace script_registry_detail {

namespace {
// One flag for all nodes: it does not tell which create failed, and two failures before a read
// count as one. CreateHelper does not clear it on success, so it must be taken right after a
// create callback, or an old failure would be blamed on a later node.
bool g_createFailed = false;
}

void NoteCreateFailure() {
    g_createFailed = true;
}

bool TakeCreateFailure() {
    const bool failed = g_createFailed;
    g_createFailed = false;
    return failed;
}

// Also reached when the type has no helper pool at all, which prints "(no)". The size names go by
// block size, so a pool of 128-byte blocks prints as medium.
void LogPoolExhausted(const goScript* node) {
    const MemPool* pool = node->desc.instancePool;
    tb::DebugPrintf("ScriptNode: the %s helper pool of \"%s\" is exhausted; the node is not made\n",
                    pool == nullptr          ? "(no)"
                    : pool->blockSize <= 64  ? "small"
                    : pool->blockSize <= 256 ? "medium"
                                             : "large",
                    node->desc.name != nullptr ? node->desc.name : "");
}

namespace {
// Back to the pool it came from: after a take-over of another type that is not the node's.
void ReleaseHelper(goScript* node, ms::script::HelperBase* helper) {
    // Read first, because the helper's fields are gone once its destructor has run. Clearing
    // node->instance at the end makes later calls of the shared callbacks on this node do nothing.
    MemPool* pool = helper->pool;
    helper->~HelperBase();
    Mem_PoolFree(pool, helper);
    node->instance = nullptr;
}
} // namespace

// Exit runs while the helper still exists; only then is it destroyed and its block given back. A
// null instance means that creation failed or the helper is already gone, so a repeated destroy
// does nothing.
void DestroyHelper(goScript* node) {
    auto* helper = static_cast<ms::script::HelperBase*>(node->instance);
    if (helper == nullptr) return;
    ms::script::HelperBase::Exit(helper);
    ReleaseHelper(node, helper);
}

// The cast goes through HelperBase because CreateHelper stored the pointer as that type; casting
// the void pointer straight to DetachedHelper could give a wrong address if the base does not sit
// at its start. Null stays null through both casts, so the check can follow them.
void DestroyDetachedHelper(goScript* node) {
    auto* helper =
        static_cast<ms::script::DetachedHelper*>(static_cast<ms::script::HelperBase*>(node->instance));
    if (helper == nullptr) return;
    ms::script::DetachedHelper::Exit(helper, node);
    ReleaseHelper(node, helper);
}

void ExecuteHelper(goScript* node) {
    if (auto* helper = static_cast<ms::script::HelperBase*>(node->instance))
        ms::script::HelperBase::Execute(helper, node);
}

// Leaves the helper in place: its block and node->instance are given up only when DestroyHelper
// runs.
void DeactivateHelper(goScript* node) {
    if (auto* helper = static_cast<ms::script::HelperBase*>(node->instance))
        ms::script::HelperBase::Deactivate(helper);
}

// Unlike ExecuteHelper, this does not pass the node on. The downcast is unchecked and holds
// because ScriptNodeType_Register installs this callback only for classes derived from
// DetachedHelper.
void ExecuteDetachedHelper(goScript* node) {
    if (auto* helper = static_cast<ms::script::HelperBase*>(node->instance))
        ms::script::DetachedHelper::Execute(static_cast<ms::script::DetachedHelper*>(helper));
}

// Frees nothing: the helper keeps its block, so DestroyDetachedHelper must still follow to return
// it to the pool.
void DeactivateDetachedHelper(goScript* node) {
    if (auto* helper = static_cast<ms::script::HelperBase*>(node->instance))
        ms::script::DetachedHelper::Deactivate(static_cast<ms::script::DetachedHelper*>(helper));
}

} // namespace script_registry_detail
