/*
 * Keeps a fixed table of operations, each with an owner and a text, and counts how often each one
 * is called. A call to Seam turns its enum value straight into an index, raises the counter at
 * that index and passes the row's text to the step trace. The functions at the end do this first
 * and then return a fixed, empty answer. Compile-time checks tie the table to the enum, so lookups
 * need no search. The counters are the only data here that changes at run time; the printed report
 * reads them and groups the rows by owner.
 */
#include "app/seams.h"

#include "app/boot/step_list.h"
#include "app/frame/frame_state.h"

#include <atomic>
#include <cstdio>
#include <iterator>

namespace {

using O = eSeamOwner;
using S = eSeam;

// Headings indexed by the numeric value of the owner enum, so the first string belongs to value 0
// and the order here is also the order of the printed report. The array has no written size on
// purpose: its length comes from the strings, which lets the check below notice a name that was
// left out. With a written size, a forgotten name would become a null pointer at the end instead.
constexpr const char* kOwnerNames[] = {
    "Core system library",
    "File system and resource packages",
    "Application: display modes and settings",
    "Application: level streaming and gameplay start-up",
    "Platform services and input",
    "Lua host and binding layer",
    "Game-object core",
    "Direct3D 11 back end",
    "Renderer core",
    "Render jobs and scene resources",
    "Render passes",
    "Animation blend tree and players",
    "Physics servers",
    "Creatures, soldiers and the player",
    "Creature movement and traversal",
    "AI, behaviours and state machines",
    "Camera and photo mode",
    "Thrown and chained weapons",
    "Pickups, items, resources and combat",
    "Script-node framework and nodes",
    "Lua game-object API",
    "Lua world API",
    "Lua AI and creature API",
    "Lua systems and UI API",
    "Waypoints and navigation",
    "Level entities, zones and level script",
    "Post-effect parameter blending",
    "Particles, effects and environment",
    "Procedural animation, IK and cloth",
    "Sound integration",
    "Dialogue, banter and cinematics",
    "User interface and text",
    "Quests, world map and progression",
    "Save games and profiles",
    "Vehicles",
    "Vendor libraries (none on this host)",
};
// Fails the build when an owner is added to the enum without a name here, or the other way round.
// With 36 names the valid indices run from 0 to 35. It compares the counts, not the order, so a
// name moved to another position still compiles and its owner's rows are then printed under a
// different heading.
static_assert(std::size(kOwnerNames) == static_cast<size_t>(O::kCount));

// Row i describes the seam whose enum value is i, and Seam relies on that when it indexes the
// table directly. The text serves both the step trace and the printed report. Long texts are
// adjacent string literals, which the compiler joins with nothing between them, so a piece needs
// its own trailing space where words would run together. The row of kInteract_CreatureFlags uses
// the same rule the other way: "InteractZone_" and "SelectForPlayer" join into one name. As with
// the owner names, the length is taken from the rows, so a forgotten row can be detected.
constexpr SeamRow kRows[] = {
    {S::kStartup_CreatureSmallArray, O::kCreatures,
     "start-up: a 64-byte array of the creature code (capacity 4, free marker 0xFFFF)"},
    {S::kStartup_UiCallbackContainers, O::kLuaGameObjectApi,
     "start-up: two containers of 40 Lua UI callbacks"},
    {S::kStartup_LevelLibraryContainers, O::kLuaCreatureApi,
     "start-up: the level library's arrays and lists of 64"},
    {S::kStartup_AnimationDriverRecords, O::kLuaGameObjectApi,
     "start-up: the Lua animation-driver library's records (identity rotations, index -1; the AnimDriver "
     "boxes' slots are static and need none)"},
    {S::kStartup_AttachmentSystemRecord, O::kWeapons, "start-up: the attachment system record"},
    {S::kStartup_SystemRequestContainers, O::kLuaWorldApi,
     "start-up: four containers of 32 Lua system requests"},
    {S::kStartup_SoldierCallbackContainer, O::kLuaGameObjectApi,
     "start-up: a container of 91 Lua soldier callbacks (nothing reads one yet: the soldier hook calls "
     "find their hooks by name and keep no container)"},
    {S::kSaveGame_SectionContents, O::kSaveGames,
     "the section blocks of owners not built: M9, M11's record, M20, M23 and the apply's player "
     "steps (written empty, ignored when read)"},
    {S::kPlayer_SpawnTransform, O::kLevelStreaming, "the player's current region (the save's region hash)"},
    {S::kLevelData_CurrentRealm, O::kLevelEntities,
     "the current realm's name (the save's realm variable is read through LevelData_GetVariable)"},
    {S::kGameFlowState, O::kLevelStreaming, "the current player record of the global table"},
    {S::kGameFlow_EvaluateLoadZones, O::kLevelStreaming,
     "the load-zone evaluation request a script raises (game.EvaluateLoadZones)"},
    {S::kCheckpointSave_OnDisconnect, O::kSaveGames, "CheckpointSave_OnDisconnect"},
    {S::kLevelIdRefs_Renumber, O::kLevelStreaming,
     "the level-id reference table: the first reference a level's package filter accepts renumbered"},
    {S::kLevelCapture_SpawnRecords, O::kLuaGameObjectApi,
     "GameModule::WriteLevelState/ReadLevelState: the level's spawn records in its full block"},
    {S::kCamera_ControlSubject, O::kCreatures,
     "the camera control's player answers: its combat situation and lock value (none: not in combat)"},
    {S::kCamera_AimStep, O::kCamera,
     "the camera blender's aim offsets of the output's look angles by the user look speeds (zero; friction, "
     "tracking and zoom snap run)"},
    {S::kCamera_PlayerServices, O::kCreatures,
     "the camera's player (the live player's shown hero gives its focus, camera joint and active camera "
     "target, and its movement-state flags the state filter): its markers, control system 0 and the camera "
     "zones at its focus joint; for the "
     "collision probe, creatures flagged for the camera (unseen outside photo mode); for the "
     "shortening, the attachment parent (its attachment modes 2-4) and the camera-overlap mark; for the "
     "jump correction of the player's target entries, its move state (grounded until it answers)"},
    {S::kCamera_ScriptClientStart, O::kLuaHost,
     "a camera's script client started by the camera blender: its start hooks and one OnUpdate inside a "
     "request queue"},
    {S::kCamera_TargetCreatureAnswers, O::kCreatures,
     "camera::Target_CreatureAnswers: a target's owner creature (dead or dying, unavailable by its "
     "behaviour, "
     "its move-system flags, must not be targeted or aimed at, move-system target, camera-target sets, "
     "capsule, reference joint, position, velocity, "
     "engagement, kept out of the strafe assist): creatures answer nothing"},
    {S::kCamera_TargetVisibilityFilter, O::kCreatures,
     "camera::StartTargetVisibilityTask: the player's game object and its parent for the ray filter (no "
     "player)"},
    {S::kCamera_TargetFrameInfo, O::kCreatures,
     "camera::BuildTargetFrameInfo: the player, its move target and its companion (no player: null "
     "fields, no aim ray)"},
    {S::kEffects_DropPackageLookups, O::kParticles, "Effects_DropPackageLookups"},
    {S::kEncounterServices_World, O::kAI,
     "app/services/world/encounter_services.cpp: what the encounter world still answers neutrally: the "
     "creature's aim-assist refresh when its encounter lowers the AI's detail, the visibility factor and "
     "visible flag of its models and attachments when hidden, and the attached children kept out of "
     "showing again (creatures report none); the characters' part-visibility rows and extra part names "
     "(none: every request shows every part); the stream's task stands for the loader's counters"},
    {S::kAI_LeadTheWayJobs, O::kAI,
     "lua/api/ai/lua_nav_curve.h: the AI update that runs each AI's lead-the-way queue into its job batch "
     "(NavCurve_RunLeadRequests) and the batch's jobs on the job system (none: "
     "NavCurve:AdvanceProgressionWithLeadDistance keeps answering the memory's last lead progression)"},
    {S::kEncounterServices_TargetQueries, O::kAI,
     "app/services/creatures/target_query_services.cpp: what the target picker reads of a candidate beyond "
     "its place, health, controller kind, tuning and the brain's CanTarget: the disabled flag, the "
     "creature state (7 and 8), the combat record's engaged list (kTAggressive answers 0), and the "
     "searcher brain's data kind, state flags, current target and target flags (all neutral)"},
    {S::kEncounterServices_PrestreamCharacter, O::kRenderer,
     "app/services/world/encounter_services.cpp: Render_PrestreamCharacter (the early load of a "
     "character's model at a position with its part mask under the active view): each in-range request "
     "the encounter manager keeps is counted, nothing loads"},
    {S::kGameplay_ScriptNodes, O::kScriptNodes,
     "the registration of SCR_UI's and SCR_UIProxy's callbacks (ScrUI_Start, ScrUI_Update, ScrUIProxy_Start "
     "in ui/ui_frame.h), the callbacks of SCR_SpriteLensFlare and SCR_Outline (registered without them); "
     "no script sets the wetness reference object or the wetness switch (GameFlow_SetWetnessReference, "
     "GameFlow_SetWetnessSwitch), and no draw reads the wetness sets (fxWetness_ForViewKind)"},
    {S::kScriptNodes_Families, O::kScriptNodes,
     "ScriptNodes_RegisterAll: the families of the 277 names not built yet (script/script_registry.cpp "
     "registers SCR_IncTrophy, SCR_FlagTrophy, SCR_InheritTeam, SCR_SetTeam, SCR_KillPlayerGroup, "
     "SCR_DeathMenuPause, SCR_BlockBlends, SCR_SetPuppeteerApproachStopComplete, SCR_AutoAimUntilFailed, "
     "SCR_ReportCombatMove, SCR_Rumble, SCR_ClothControl, SCR_IgnoreCulling, "
     "SCR_OverrideStickDamping, SCR_SetPhase, SCR_SetMinCombatDistance, SCR_ResetHealthThreshold, "
     "SCR_CircleIcon, SCR_Tag, SCR_VisJoint, SCR_SetVisibilityOverlay, SCR_XXXAllowUseWorldHack, "
     "SCR_ApplyImpulse, SCR_InterestingTargetRedirect, SCR_TurnOnSpot, SCR_ClearVelocity, SCR_CancelMove, "
     "SCR_CancelAllReplaceMoves, SCR_PlayReplace, SCR_RestrictTimescale, "
     "SCR_TrigCustIfTarLost, SCR_Pickup, SCR_ChooseAllegiance, SCR_RefreshCooldown, SCR_BroadcastReaction, "
     "SCR_AgentAction; "
     "script/nodes/traversal_register.cpp the 22 traversal nodes and "
     "SCR_WallSyncProbe; script/nodes/body/body_register.cpp the 17 body and area nodes; "
     "script/aim_nodes/aim_register.cpp the 11 aim, driver, stick and lean nodes, the ten targeting and "
     "lock-on nodes, SCR_ModulateDelegate, SCR_Modulate, SCR_ShowTalkIcons and the four IK nodes; "
     "script/combat_nodes/combat_register.cpp the 35 fade, child-animation, marker, configuration, "
     "event, freezing, burning, meter, timer, time bubble, slowdown, combat modifier, player-state and "
     "five attach and puppet nodes)"},
    {S::kScriptNodes_StickyBombSources, O::kPackages,
     "script/services/sticky_bomb.h: StickyBombServices takeBlock (the bomb pool of the spawn wad's "
     "context): no package declares one, so a bomb's block comes from the heap"},
    {S::kScriptNodes_HeadTrackSources, O::kCamera,
     "app/services/creatures/script_object_services.cpp HeadTrackHost_Gather: the player's look point "
     "(look mode 4) and the active camera's weight value (look mode 5) are not gathered: those look "
     "modes are spent without a look"},
    {S::kScriptNodes_AimRedirectTargets, O::kCreatures,
     "script/services/aim_redirect.h: the interesting-target list of AimRedirect's gather (none: only the "
     "creatures hostile to the player are candidates)"},
    {S::kScriptNodes_AgentSoldierState, O::kNavigation,
     "app/services/creatures/agent_action_services.h: the navigation path reset of the bank actions "
     "(ArgInt bit 0) and the navigation refresh of kAA_SwitchNavBank (no path state to reset); the "
     "actions' state test is goSoldier_GetActionState, kCreatureFrame_AI's (1: no movement state "
     "source)"},
    {S::kScriptNodes_CrankAnimation, O::kAnimation,
     "script/services/crank_controller.h: CrankHooks blendInput (the creature's blend inputs take no "
     "crank value); the crank's tracked joint (no joint motion, the axis unturned by a joint)"},
    {S::kScriptNodes_CreatureFields, O::kCreatures,
     "script/nodes/node_creature.h: the creature's blockBlendFlags, puppeteer flag byte, synchronised "
     "partner and data team, its animation client's flags word (the cloth-off flag), its input record's "
     "stick damping, its turning record's facing override (SCR_ApplyImpulse and "
     "SCR_InterestingTargetRedirect turn nothing), its move-state record's desired directions and the move "
     "system's turn tuning value (SCR_TurnOnSpot turns nothing), its phase and held phase and its move "
     "system's tag bits with the tuning's inversion mask, the game options' gameplay flags (none answered: "
     "the nodes change nothing "
     "there); script/script_node.h: the creature's move system (goSoldier::moveSystem, made by no one "
     "yet)"},
    {S::kScriptNodes_CombatCreature, O::kCreatures,
     "script/combat_nodes/combat_creature.h: the origin of a health loss sent through the damage "
     "pipeline (SCR_MeterAdjust's move is not carried into its MeterAdjust request), the hero's creature "
     "(that "
     "damage source is the creature itself), the program-wide arrow list (SCR_TimeBubble slows no "
     "arrow), the move system's damageTimeOffset, the prototype's rig variants and the skeleton's "
     "pose variant (SCR_SelectCharConfig picks nothing), the creature's animated children "
     "(SCR_CreatureSlowdown sets no "
     "stop-inheriting flag), the goPlayer fields maxPadVelocityOverride, the fleece flag 0x80 and "
     "the stick-shake amount, the player's stick directions, the facing and TurnTowards (the "
     "player-state nodes change nothing), the skeletons' joint world matrices and "
     "goSoldier::SetWorldTransform (SCR_AttachToHero moves nothing), ScriptAttach_ToTargetJoint's "
     "transform-node parenting, goCreatureCollision::SyncCapsuleToObject, the soldier and puppet flags, "
     "SetPuppet, DisableTraversalCollision, the transform node's parent kind and the move stop "
     "and goSoldier::FindNearestObjectWithId with the controller handle's resolution (SCR_AttachToTarget "
     "attaches nothing; the two puppet nodes see no soldier; SCR_AttachToID finds nothing), "
     "StickyBomb::AttachToCreature (nothing planted), "
     "goGameObject::FindChildByName's child animation client with its animation set, groups, "
     "anmClient::PlayAnim / SetAnimRate / SetAnimTime and the root node's time broadcast, and "
     "tAnimSystem::AddExtraState / RemoveExtraState (SCR_PlayChildAnimation finds no child and "
     "finishes), and Marker_Create with the level-entity client's marker walk, "
     "UIMarkerElement::RemoveEntries and Companion_Despawn (SCR_AddMarker makes and removes no marker)"},
    {S::kScriptNodes_CombatPickups, O::kPickups,
     "script/combat_nodes/combat_creature.h: StatModifiers_ScaleMeterChange (SCR_MeterAdjust's UseStats "
     "change is unscaled) and the player's owned pickups with Pickup_FindMeterFeature (MeterName stays)"},
    {S::kScriptNodes_AutoAimSearch, O::kMovement,
     "script/nodes/node_creature.h: ms::MoveSystem::FindAutoAimTarget (answers a target found)"},
    {S::kScriptNodes_MotionAnimState, O::kAnimation,
     "script/nodes/node_creature.h: tAnimSystem::PlayAnimation, anmState_FindAnimation and "
     "tAnimSystem::PlayAnimationIndex on the main state and the animation system's turn field "
     "(SCR_PlayReplace plays nothing, SCR_TurnOnSpot clears no turn)"},
    {S::kScriptNodes_SyncMoveServices, O::kAnimation,
     "script/nodes/sync_nodes.h: anmClient::SynchAnimTime of a node's move clock (SCR_AddSynchPartner, "
     "SCR_JoinSynchMove and SCR_SynchAnimTime align no animation), the package walk, primary client and "
     "unparenting of SCR_AddSynchObject (it finds no object and stays unfinished), and the player "
     "record's lock-on state and allow-lock-on-after-synchronised-move flag (SCR_AllowPostSynchLockOn "
     "changes nothing)"},
    {S::kScriptNodes_TraversalController, O::kMovement,
     "script/nodes/traversal_creature.h: the move playback's animation node (moves drive no blend "
     "tree: the warp predicts no root motion), the filling of the traversal controller's TraversalInfo "
     "from its probes, the creature's TraverseLinkState and TraversalPathController "
     "(UpdateFromCreature, BeginApproach), the active move's progress, the weapon system and "
     "goSoldier::PlayMoveByHash, the current animation's rate, phase and busy flag, the default group's "
     "frame time, the locomotion controller's forced fields (none answered: the traversal nodes touch no "
     "link or path)"},
    {S::kScriptNodes_TraverseLinks, O::kNavigation,
     "script/nodes/traversal_creature.h: Lua_ExecuteObjectCallback (a link's enter callback), "
     "wypTraversePathClient::FindPathPosition and the resolution of a path's game object (none resolves)"},
    {S::kScriptNodes_TraversalPromptObjects, O::kNavigation,
     "script/nodes/traversal_prompt_nodes.h: the traverse links' and paths' prompt objects (one for links, "
     "one for traversal moves, eight for path choices), their placement and holders, a link client's "
     "world matrix and prompt distance, the path object's world matrix (no prompt object: nothing shows)"},
    {S::kScriptNodes_TraversalPromptReads, O::kUserInterface,
     "script/nodes/traversal_prompt_nodes.h: UIMarker_SendKeyCommand of the prompt entries, the main "
     "view's on-screen weight and the camera's view axis, CombatStatus_IsInCombat and the weapon-recall "
     "flag, the companion's availability, the prompt suppression and interact-zone reads, the movement "
     "intent"},
    {S::kScriptNodes_ZiplineCompanion, O::kAI,
     "script/nodes/zipline_nodes.h: the companion's AI creature, goSoldier::IsAvailable and "
     "goAI::ReleaseControl (no companion: SCR_DisablePuppeteersForZipline releases nothing)"},
    {S::kScriptNodes_BodyMotionRecord, O::kMovement,
     "script/nodes/body/body_creature.h: the creature motion record's MotionOverride velocity and its time, "
     "the facing target, ledgeDetected, wallContacts and the probe point and radius (a soldier's record "
     "answers with its radii, and a clearing volume's impulse and move-to reach its request header and the "
     "motion solve; what the pulls, warps, safe spots and ledge probes write is not read: they move nobody)"},
    {S::kScriptNodes_BodyMoveSystem, O::kMovement,
     "script/nodes/body/body_creature.h: the combat target, the combat flags of the running moves, the "
     "running move's flags and StopAll, "
     "the tether slot and flags, SetCombatStance and GatherActiveMoves, the playing clip's frames and root "
     "samples and the creature's movement direction (no combat target, no move requested)"},
    {S::kScriptNodes_BodyRagdoll, O::kPhysics,
     "script/nodes/body/body_creature.h: the ragdoll client and its RagdollRequest block, the sphere sweep "
     "of the ledge probe and the ground ray of the clearing volume (no client: SCR_Ragdoll finishes; no "
     "hit)"},
    {S::kScriptNodes_BodyBreathing, O::kProcAnim,
     "script/nodes/body/body_creature.h: tAnimSystem's three breathing channels (none: SCR_Breathing writes "
     "nothing)"},
    {S::kScriptNodes_BodyTetherController, O::kAI,
     "script/nodes/body/body_creature.h: the reactive controller's tether fields and settings, the tether "
     "data of the creature data, "
     "goCreatureController::SetTarget and Get/SetBehaviourProfile (none: the tether bends no strafe)"},
    {S::kScriptNodes_BodyCreature, O::kCreatures,
     "script/nodes/body/body_creature.h: goSoldier::SampleWarpPose and the sampled clip's root, the "
     "creature a typed handle names, its velocity and impulse scale, ApplyImpulse's duration and forced flag "
     "(main's takes a direction and a strength: the sonic pushes go there), its CreatureStateFlags, "
     "hostility, faction and last attacker, the player's creature and quick-turn direction and range "
     "sectors, the live soldier-stance record, the marker object's children "
     "and the move's length value (the world matrix and skeleton joints are the object's, height, death "
     "state, the controller handle and the soldier list the soldier's own)"},
    {S::kScriptNodes_BodyBankStack, O::kWeapons,
     "script/nodes/body/body_creature.h: BankStack::Insert / Remove / RemoveAt of the tether bank (no "
     "stack: no bank is lent)"},
    {S::kScriptNodes_BodyCamera, O::kCamera,
     "script/nodes/body/body_creature.h: the active camera's matrix for the pull's range sectors and the "
     "facing restriction (none: scale 1, no restriction)"},
    {S::kAimNodes_PlayerControl, O::kCreatures,
     "script/aim_nodes/aim_creature.h: AimCreatureAccess::cameraReference, ::stick and ::verticalInvert (the "
     "player controller's control system, its first reference matrix and pad sticks, the vertical-invert "
     "option): SCR_AimWithCamera, SCR_AimWithStickDirect and SCR_AimTwinStick skip their ticks"},
    {S::kAimNodes_CameraBlender, O::kCamera,
     "script/aim_nodes/aim_creature.h: AimCreatureAccess::cameraMatrix (the main camera blender's matrix): "
     "SCR_AimTwinStick skips its ticks"},
    {S::kAimNodes_IkComponent, O::kProcAnim,
     "script/aim_nodes/ik_nodes.h: IkNodeAccess::component, ::findThrowable and ::hitReactFlag (the creature "
     "object's IK component, goSoldier::FindAttachedThrowable, the hit-react IK flag): SCR_IKTarget, "
     "SCR_IKClearStick, SCR_IKDisableHitReact and SCR_EnableLowerBodyIK write nothing"},
    {S::kAimNodes_ContactState, O::kProcAnim,
     "script/aim_nodes/surface_nodes.h: the ProceduralContactState of the procedural-animation client and "
     "the "
     "combat-move executor's call of goSoldier_MoveRequirementsMet (failure code 9): no move is refused for "
     "its surface"},
    {S::kAimNodes_TalkIcons, O::kCreatures,
     "script/aim_nodes/surface_nodes.h: TalkIconAccess::showTalkIcons (the player's showTalkIcons byte): "
     "SCR_ShowTalkIcons shows nothing"},
    {S::kAimNodes_Targeting, O::kCreatures,
     "script/aim_nodes/targeting_nodes.h: TargetingAccess::controller of creatures other than the player, "
     "::kindOverrides, ::approachedFlag, ::creatureFlags, ::companion, ::player, ::playerLockOn, "
     "::lockOnRequestBlock, ::updateReticle (the reticle refresh records of the weapon nodes) (the AI "
     "controllers' targeting parameters, per-kind overrides, approached and lock-on fields, the companion, "
     "goPlayer::UpdateReticle): beyond the player's parameters and its filtered search, the targeting nodes "
     "change only the move target and its weight override"},
    {S::kScriptNodes_BodyFilterData, O::kPickups,
     "script/nodes/body/body_creature.h: goSoldier::MatchesFilterData of the clearing volume's exclude "
     "filters (matches nobody)"},
    {S::kGameplay_Vehicles, O::kVehicles, "VehicleKinds_Register (Car, Helicopter)"},
    {S::kGameplay_LuaApi, O::kLuaWorldApi, "the Lua level library's values"},
    {S::kGameplay_GameObjects, O::kGameObjects, "the global-data object in the object pool"},
    {S::kGameplay_Pickups, O::kPickups,
     "CreatureCommands_RegisterHandlers (its handlers other than the wallets')"},
    {S::kGameplay_Weapons, O::kWeapons, "CreatureModels_PreloadPerm"},
    {S::kGameplay_ProcAnim, O::kProcAnim, "NdGlobals_Init"},
    {S::kGameplay_Particles, O::kParticles, "FxGlobal_Get (\"FX_Global\")"},
    {S::kUi_OpenScreenCount, O::kUserInterface, "the open-screen and in-UI counts"},
    {S::kPhotoMode_GameCameraState, O::kCamera,
     "photo mode's game camera state (the player camera state's follow records, its near collision radius "
     "and orbit offsets: none; pivot, boom and angle ranges come from the blended frame)"},
    {S::kCinematicSkipScreen, O::kUserInterface, "whether the cinematic-skip loading screen is up"},
    {S::kUi_ContextAboveBase, O::kUserInterface,
     "whether a UI context sits above the base of the context stack"},
    {S::kNavSeam_TraverseCreatures, O::kCreatures,
     "nav/wyp_traverse_entry.h: WypTraverseLinks_SetCreatureSource (the soldier list as traverse views with "
     "their traverse request fields; none is given, so no soldier is checked) and the zipline set-up of the "
     "player's and companion's controllers (traversal mode 4)"},
    {S::kNavSeam_AiNavAnchors, O::kAI,
     "nav/wyp_nav_seams.h: goAI_RefreshNavigationAnchors (the AI notification lists' navigation anchors "
     "after tiles change)"},
    {S::kNavSeam_PoiCreatureServices, O::kCreatures,
     "nav/wyp_poi_client.h: wypPOIServices, the creature side of points of interest: the soldier's feature "
     "executor (nothing runs, so AI:UpdatePOI's update record keeps its defaults: no approach, nothing "
     "posted), its marker class (-1), controller busy (no), the entity visit of soldiers "
     "(none "
     "visited), state queries and creature flags (false, 0), the AI record's arrival withdrawal and flag "
     "0x08, "
     "the override value and kind 7's animation requests (the screen triggers use the main view)"},
    {S::kEffectTrigger_ObjectSwitching, O::kGameObjects,
     "gameplay/camera/camera_effect_triggers.h: a package's effect-trigger dictionary ({trigger object, "
     "effect key} -> objects: none, so no trigger switches objects), the entries' objects and the switch of "
     "the objects whose on/off set changed since the last frame"},
    {S::kEffectTrigger_CameraParts, O::kCamera,
     "gameplay/camera/camera_effect_triggers.h: the camera client's bytes that forbid effect triggers "
     "(never) or allow object triggers (always), and photo mode's hits around its camera (none)"},
    {S::kNavSeam_TraverseMoves, O::kMovement,
     "nav/wyp_traverse_path.h: wypTraversePath_SetRootMotion (the player's move table and root-motion "
     "deltas; none is given, so the path nodes keep identity transforms) and the clip \"envZiplineStart\" "
     "of a zipline's start transform"},
    {S::kNavSeam_PathSynchReferences, O::kGameObjects,
     "nav/wyp_traverse_path.h: wypTraversePath_SetSynchFactory, the nine traverse-path synch-reference "
     "objects of the global record's TraversePathSynchReferenceGOName (none is made, so ChooseNext "
     "answers no choice)"},
    {S::kServer_proceduralCreatureAnimation, O::kProcAnim, "server 18 proceduralCreatureAnimation::Server"},
    {S::kFrameStart_Snapshot, O::kPickups,
     "the frame start's copy of the reticle's aim-target record (AimTargetState_FrameCopy: the reticle "
     "keeps no AimTargetState yet; the camera half, the main view's position and field-of-view scale, "
     "is made)"},
    {S::kPhotoMode_Subjects, O::kAI,
     "photo mode's subjects from the AI system's creature list (the companion and the enemies, their eye "
     "joints and heads): the player alone"},
    {S::kWorldUi_TextMatrices, O::kUserInterface,
     "ui/world: the render matrices of an icon's text objects on their joints (UIMarkerEntry::PlaceObject)"},
    {S::kWorldUi_Pad, O::kPlatform,
     "ui/world: the pad kind flags, the button remap, the key glyphs of the bound actions, the glyph "
     "material swap, the mash-to-hold and display settings, the map camera's stick and zoom axis"},
    {S::kWorldUi_Creatures, O::kCreatures,
     "ui/world: the soldier's height (capsule or icon override), its stats and attributes, the meters' delay "
     "records (the delay drivers)"},
    {S::kWorldUi_PickupTimers, O::kPickups,
     "ui/world: a pickup's remaining inventory time (the timer drivers)"},
    {S::kWorldUi_RageGrab, O::kMovement, "ui/world: the rage-grab count (kSpecialRageGrabText)"},
    {S::kCompass_Hud, O::kUserInterface,
     "the compass HUD: Compass_FrameEntry, Compass_InitForLevel, Compass_CreateHudElements, "
     "Compass_UpdateHud, "
     "Compass_HideAllObjects, Compass_SpawnFromResource, Compass_ReleaseToResource, "
     "Compass_SetAlpha, Compass_BuildElementTransform"},
    {S::kCompass_Player, O::kMovement,
     "the player's move state, boat flag and vehicle (Vehicle_FindByRider) for the compass (its position "
     "and velocity are the live player's)"},
    {S::kCompass_PlayerHides, O::kPickups,
     "Compass_ShouldBeDisplayed's player checks: the pickup \"QuestDisableEvades\" at stage 0 in the "
     "player's "
     "slot table and the marker entity \"InVendor\" on the player's object"},
    {S::kMap_PlayerLevel, O::kLevelStreaming,
     "the player's current level package for Map.FindPlayerRegion (the level the player stands in, "
     "not the hero's persistent level)"},
    {S::kPickup_HighMipParts, O::kAnimation,
     "Pickup.RequestLoadHighMips' model parts: the object's model-part name hashes and the mesh groups of "
     "each part (the stage's model-part features are not matched; every drawn material of the object's "
     "models streams, with the features' material variants)"},
    {S::kBoat_Creature, O::kCreatures,
     "the boat's vehicle creature: the soldier on or above the object and its tBoatVehicle record, the "
     "controller's input source, root motion and time ratio, the ground-contact and motion records, "
     "the riders (Vehicle_FindByRider), the moved marks and the creature's Lua hooks"},
    {S::kBoat_BeachFinder, O::kMovement,
     "the boat's beach finder (beach point, side and the near-shore limit); the docking probe "
     "(ms::BoatDock_Probe) is built and waits for the boat's rider creature (kBoat_Creature)"},
    {S::kBoat_ScriptNodes, O::kScriptNodes,
     "the boat script nodes (the rowing node's thrust and torque calls)"},
    {S::kBoat_StoryBoat, O::kGameObjects,
     "the story boat's object name and its search through the loaded contexts' name registries "
     "(Boat.FindAndCacheSelvaneBoat)"},
    {S::kBoat_CheckpointSpawnRecord, O::kVehicles,
     "the ridden vehicle's saved creature state (its template hash) and the level that owns it, for "
     "the checkpoint's boat block (none: a checkpoint is written on foot)"},
    {S::kBoat_CheckpointBoarding, O::kMovement,
     "the boarding on a checkpoint restart: ms::MoveTarget::Set at the respawned boat and "
     "ms::MoveSystem::PlayMove of \"BRA_BoatEnterCheckpointRestart\" from the player's package, blend -1"},
    {S::kQuest_BanterTrigger, O::kCinematics,
     "Banter_NewTrigger (a quest state's concept, \"<quest>_<state>\")"},
    {S::kFreeze_Creature, O::kCreatures,
     "a freeze meter's creature: the player test, time step, default hit points, the "
     "frost-hit flag, the attacker's controller handle, the shatter guard bit, the killer test"},
    {S::kFreeze_PlayerController, O::kCreatures,
     "the frozen player's controller: the kind-43 prompt test, the \"PB_StickShake\" prompt, the stick-shake "
     "strength and its reset, the freeze-ended call"},
    {S::kFreeze_BreakOutThreshold, O::kPickups, "the player data's stick-shake break-out threshold"},
    {S::kFreeze_Moves, O::kMovement,
     "the freeze meter's moves: the move-system tag bits of Tags, the break flag of a running kind-43 "
     "move, the no-freeze flag"},
    {S::kFreeze_Effects, O::kParticles, "the freezing and shatter effect-list players (start, stop)"},
    {S::kFreeze_Orbs, O::kPickups, "the shatter system's orb emitter and its bonus statistic"},
    {S::kFreeze_Sound, O::kCreatures,
     "the creature's sound emitter for the break-out and shatter sounds (WwiseEmitter::PostEventByName)"},
    {S::kFreeze_ShatterList, O::kCreatures,
     "the shatter list object: piece rendering refresh, its entries, playing the pieces"},
    {S::kPhotoMode_PostEffects, O::kPostEffects,
     "photo mode's film-grain and vignette overrides started on the post-effect blender each frame "
     "(fxBlenderSlot::Start; the exposure offset is the exposure kind's)"},
    {S::kPhotoMode_RenderSettings, O::kRenderer,
     "photo mode's texture-filtering override (anisotropy 4, the capture's mip bias) and a capture's render "
     "settings (output gamma, temporal-counter hold, exposure freeze, the sequence's sub-pixel jitter)"},
    {S::kPhotoMode_ParticleOneShot, O::kParticles,
     "the particle system's one-shot update countdown that a photo-mode request sets when the game is "
     "already paused"},
    {S::kRenMainViewTarget_Prepare, O::kRenderJobs, "renMainViewTarget_Prepare"},
    {S::kRenLightServer_ViewLists, O::kRenderer,
     "renLightServer: the capsule occluder source (the procedural creature animation server), the shadow "
     "views' constant blocks, the projector textures' texture-use entries, the light lists' follow-up group"},
    {S::kPhotoMode_Capture, O::kCamera,
     "Screenshot_FindFreeName, BhvrBroadcastEvent 10124 (the frame keeps the capture states)"},
    {S::kCharacterFx_UpdateFrame, O::kRenderer, "CharacterFx_UpdateFrame"},
    {S::kFastTravel_StreamTable, O::kLevelStreaming,
     "the fast-travel streaming table's source (the table is empty)"},
    {S::kMapScene_Icons, O::kUserInterface,
     "MapScene_SpawnIcon (no icon is made), MapScene_RegisterAnchors / _UnregisterAnchors, "
     "MapScene_TransformFromWad, the map flag 2 and render list, the icon's last-update stamp"},
    {S::kRenSeam_ModelDrawBodies, O::kRenderJobs,
     "render/streaming/ren_model_draw.h: the effect settings' exponents (1.0); a skinned draw's "
     "instance record carries this frame's palette only (its previous rows are the current ones)"},
    {S::kRenSeam_StaticMeshBodies, O::kRenderJobs,
     "render/streaming/ren_static_mesh_draw.h: a part's animation resource is not bound (its record is "
     "its instance's animation client), a set's LOD groups are one always-drawn record per position "
     "(so its streamed primitives ask for their blocks at distance 0)"},
    {S::kRenSeam_DecalDraws, O::kRenderPasses,
     "render/ren/scene/ren_decal_server.h: a decal pair's depth range reaches the command builder's tracker "
     "but "
     "no depth-bounds test (Direct3D 11 has none; the decal program's box test rejects the same pixels), "
     "its two depth-stencil words are read as the default decal state (tested, never written), not "
     "decoded"},
    {S::kRenSeam_DecalOwnerValues, O::kAnimation,
     "render/ren/scene/ren_decal_server.h: renDecal_FillPerDraw: no frame table of skinned objects exists, "
     "so a "
     "skinned-owner decal finds no palette (offsets 0, index -1), and owners carry no per-object value, so "
     "every decal's per-draw record holds 1.0"},
    {S::kRenSeam_PortalTable, O::kCamera,
     "render/ren/views/ren_view_clip.h: renSetPortalTable (the main camera's portal records): none are set, "
     "so "
     "renClipSecondaryViews adds no planes to mirror and portal views"},
    {S::kFxScript_ContributionsSwitch, O::kPostEffects,
     "render/fx/kinds/fx_script.h: fxScript_SetContributionsOff (the global switch that turns every "
     "effect script object's contributions off): nothing sets it, so script objects always contribute"},
    {S::kDecayFx_FrameJobs, O::kWeapons, "DecayFx_StartFrameJobs (the frame's two effect jobs)"},
    {S::kRenCubemapRegionCandidates, O::kRenderer,
     "renView::BuildCubemapRegions (the main view's region records from the region contexts, with the "
     "lighting environment's global record) and the frame's dependency counter: the visibility job finds no "
     "candidates"},
    {S::kRenderPasses_Unbuilt, O::kRenderPasses,
     "the pass classes behind PassUnbuilt (every pass object but the clears, PassCullBoundingBoxes, "
     "the custom-target passes 83-100 and 110, "
     "PassSharedBuffers, the blend-shape passes, the chunk passes, the background clears, fade, gamma, "
     "copy, resolves, UAV overlap, MSAA resolve, rescale, the GPU debugger, screenshot, video, the two debug "
     "views, the combined post passes 119 and 120, luminance, the depth downsample, the two shadow clears, "
     "the shadow prime, the ESM resolve and its wait, SSAO and reflections (34), the forward-plus passes "
     "69-71, SSSS, the reflection "
     "passes, opaque refraction, the "
     "two volumetric fog passes, the two colour look-up table passes and the lens flare); the "
     "system package's shader records but those of gamma, fill (setcolor), copy, fade, depth clear, the "
     "depth downsample with its tile flags, bilateral vectors and depth-from-texture draw and the culling "
     "pass's depth steps and box culling (the other "
     "passes find no shaders and draw nothing; built as well: the particle "
     "passes 51 and 52, the wind "
     "pass 82 and the voxel pass 111, whose compute shaders the system package carries)"},
    {S::kRenSeam_ParticleSystem, O::kParticles,
     "render/passes/ren_pass_particles.h: of the particle frame's GPU work, the headless layer runs "
     "emission, simulation variants 0 and 1 (the mini models' instances unturned) and the sprite draws "
     "(particlePCRepack, particleSort, clearDecayAtomicCounters and simulation variant 2 find no shaders "
     "and are skipped), the "
     "process-wide decay-counter buffer (renParticles_SetDecayCounters: the particle system makes none), "
     "the light table's shadow records and projector matrices (the light server fills only light set 0's "
     "lights into renParticleLightingRef; the sprites are unshadowed), the view blocks' ambient lighting "
     "constants (zeros), and the frame constant block's wind "
     "field, ambient wind and 208-byte global table (zeros)"},
    {S::kRenSeam_VoxelVolumes, O::kRenderer,
     "render/passes/ren_pass_voxels.h: the renderer's two 128 x 384 x 128 voxel volumes and its voxel switch "
     "(renVoxels_SetVolumes, renVoxels_SetEnabled): none are made, so VoxelsPass fills no memory and stays "
     "off"},
    {S::kFxObjectRegistry_Models, O::kWeapons,
     "app/frame/frame_update.cpp: MeshParticleModel, the particle-spawn budget's view of an object's render "
     "model: its sphere is the object's position and longest axis (not the model's own sphere), it is always "
     "shown and always has spawn points; only decay particle systems that emit and SCR_DecayFX register "
     "objects (the creature death's decay effects are not installed), and no mesh instance takes "
     "SetParticleSpawnParameters (FxObjectWorld::setMaterialFloat, the instances' material parameter "
     "writes, is not installed): the decay node's spawn reference reaches no material"},
    {S::kRenDrawViewBindings, O::kRenderPasses,
     "the material draws' view-side bindings: the view block of MaterialVS / MaterialPS (the chunk "
     "passes' per-view tables) and packet resources C and D bind nothing (B only a decal pair's "
     "constants; C carries a decal pair's per-draw record), draws sample through the shared "
     "sampler; a forward-lit draw's lighting block (renBuildForwardLighting) takes the pixel set's "
     "resource C but, like the packet's, is not bound"},
    {S::kRenCustomTargetViewInputs, O::kCreatures,
     "render/ren/materials/ren_custom_target_views.h: what the custom targets' views follow: no player "
     "object, "
     "photo-mode camera, second global camera or first level's package reaches CustomTargetViews_Inputs "
     "(the player's boxes follow the main camera; the views' second reference position is the main "
     "camera's)"},
    {S::kRenDrawOwnerData, O::kRenderer,
     "the render models' draw-owner data (skeleton-owner flags, object chain, animated material parameter "
     "table) and the custom render-target pass set's blend records: no owner fills them, so no item drops "
     "bucket bit 0x200000 by its chain and no opaque packet carries animated frames (a model owner's rig "
     "material drivers do reach its block)"},
    {S::kRenFrameBlockObjectData, O::kAnimation,
     "the object frame blocks' skeleton and object data (renFrameBlockHooks): the deferred update, the "
     "published pointer and the parameter stamp, the object's visibility query with photo mode's hiding, its "
     "level-of-detail record and the part links' child lookup: blocks are visible and drawn by level of "
     "detail, links none (joints, joint flags, the variant row and inverse binds come from the skeleton)"},
    {S::kRenPortalList_SelectFor, O::kRenderPasses,
     "renPortalList::SelectFor: the mirror environment clear finds no mirror and uses (0.0, 1.0)"},
    {S::kRenPassInputs, O::kRenderer,
     "the renderer core's shared samplers, shared UAV and HTILE buffers and the light server's light sets: "
     "the "
     "passes bind null handles, the chunk tables carry no light data and the HTILE expansion dispatches "
     "nothing; the chunk tables' renderer values by role (renPassSettings: the override flag and the three "
     "view words, the shading and global constant rows, the mirror table's camera rows) stay zero; the "
     "luminance and depth downsample settings (luminance constant 1, no exposure mode, zero "
     "tuning rows, frame counter 0) and the shadow HTILE buffer and pitch (none, 0); "
     "the shadow view records of the prime and the ESM resolve (renShadowPassViews: none filled, so passes "
     "37 and 40 record nothing) and the ESM sampler; the culling pass's secondary depth, view count, "
     "renderer flag and sampler (none, 0); the occlusion pass's settings (renSsaoSettingsRef: "
     "the options' preset and qualities, but reflection intensity 0, frames since reset 0, no "
     "\"sphere_ao.dds\" or \"BlueNoiseR.dds\", "
     "zero quality tables and occlusion parameters, no samplers); "
     "the light sets the light server hands over (renBuildLightSet) carry no extra records (no "
     "global or additional ones either) and no volume boxes, and the main view's shadow maps are "
     "given before the compaction places their tiles (a light whose tile finds no room keeps its "
     "slot); the passes have no reflection probe "
     "volumes (nor their records, renForwardPlusSettings::probeRecords, so a forward-lit draw's "
     "lighting block holds no probe and binds the default texture) and bind null renderer textures "
     "A-D, fog transmittance, samplers, targets F and G and the "
     "global-illumination views; the lighting constants' mirror values stay zero; the reflection "
     "pass's renderer values (renReflectionPassInputsRef: tile grid 0 x 0, so it dispatches nothing; "
     "renderer value, reflection mode and feature flags 0, no indirect-argument buffer, renderer "
     "buffers, renderer or alternate texture, unordered-access views or default cubemap) and the "
     "subsurface pass's (renSsssSettingsRef: no tile grid, zero shading rows, view-slot blender "
     "values and exposure, mode flag 0, no renderer texture)"},
    {S::kRenFogInputs, O::kRenderer,
     "the volumetric fog's inputs (renFogSettingsRef): the 208-byte fog constant block (c0 5, c1 100 / 31, "
     "scale 1.0), density-map records (none), the "
     "transmittance view (the frame view's camera), the view selector, frame number and time, and the "
     "graphics preset (1)"},
    {S::kRenColourGradingInputs, O::kCamera, "photo mode's filter and strength (renPhotoFilterRef: off)"},
    {S::kRenLensFlareSources, O::kScriptNodes,
     "SCR_SpriteLensFlare: no node adds flare sources (PassLensFlare_AddSource), and the servers' paused "
     "state does not reach renLensFlareSettingsRef"},
    {S::kRenCullBoxTests, O::kRenderPasses,
     "the culling shaders' box and occlusion tests (\"cullingCommon.hlsl\", the system shader package's; "
     "render/passes/programs/ren_depth_programs.h, programs 78 and 79): every object of both sets reads back "
     "\"no "
     "result\" "
     "(all ones), so the draws that read GPU visibility test on the CPU"},
    {S::kCrashContext_GameState, O::kCreatures,
     "the crash context's per-frame game state: the tracked object, the sampled transform, the game-flow "
     "state and kind, \"CompletedCineNumber\""},
    {S::kChainedObjects, O::kGameObjects,
     "the player's animation client for its chain events (anmClient::GetFrameEvents is built; the frame "
     "keeps the chain-event latch)"},
    {S::kLuaGameObjectRequests, O::kLuaGameObjectApi, "CombatRequests_Execute"},
    {S::kAimAndReticle, O::kPickups, "AimTargetState_Copy"},
    {S::kProceduralAnimation, O::kProcAnim, "ProcAnimFrameList::RunPass, ProcAnim_Pass0Job .. Pass3Job"},
    {S::kPhysicsImpacts, O::kCreatures, "the impact records collected during the physics step"},
    {S::kCloth, O::kProcAnim, "Cloth_RunFrameJobs, Cloth_FinishFrameJobs"},
    {S::kSoldiers, O::kCreatures,
     "anim events, move controllers, deaths, SoldierImpact_Apply, interactions, proximity, sync; nothing "
     "acts "
     "on the push a body records in goSoldier::push"},
    {S::kCombatPass_Parts, O::kCreatures,
     "CombatCollisionManager: breakables near the hero as participants, "
     "concussion hit slots (Concussions_TestHits tests them), procedural and always-on attack records, the "
     "move system's attack reference points (the creature's position stands in), the hit-modifier allow "
     "test"},
    {S::kAnimEffectTags_Parts, O::kCreatures,
     "gameobjects/creatures/combat/anim_effect_tags.h: a swap tag's refresh of "
     "the creature's equipment slots (MaterialSwapTagHooks::refreshEquipment: none), and the render "
     "instance's decay state (CharacterFxDecay_InstallHooks: none, decay tags change nothing)"},
    {S::kCombat_AttackCoordinatorUpdate, O::kAI,
     "gameobjects/creatures/combat/attack_tokens.h: the player's attack coordinator's per-frame update "
     "(listing the engaged enemies into the AttackCoordinator record and its work entries, then "
     "AttackCoordinator_AssignTokens): not built, no tokens are handed out"},
    {S::kCombat_AttackTokenFacts, O::kAI,
     "gameobjects/creatures/combat/attack_tokens.h: an enemy's AI controller record (behaviour profile, "
     "combat mode, attack range and timer, current attack, plan reach bit, target position, attack query, "
     "priority and cost overrides), the active keyed move, the creature kinds' attack priority, token cost "
     "and cooldown, the player's token budget, stale limit and the difficulty's budget factor: not kept "
     "(AttackEnemyHooks: no record, so ClassifyEnemy answers not engaged; priority 15, cost and budget 0, "
     "cooldown 1.5 s)"},
    {S::kCombat_ThrowAttractionSteering, O::kWeapons,
     "gameplay/weapons/throw_mode.h: attachment::ThrowMode::UpdateTargetAttraction runs from the flight "
     "update only (the throw's target pass is not built), and the throwable data has no attraction radius "
     "of its own (the throw range scaled for the thrower is searched); only the return and lob-toss modes "
     "steer to the aim point"},
    {S::kUIPointer_Update, O::kLuaSystemsApi, "UIPointer_Update"},
    {S::kPad_ChiselSetting, O::kPlatform,
     "the user settings' fine-chisel switch (Pad.GetChiselSpeed reads 0.05)"},
    {S::kCreatureFrameJobs, O::kCreatures, "Wildlife_StartJobs / FinishJobs (p11-08)"},
    {S::kNavMeshMovers_Update, O::kLuaWorldApi,
     "NavMeshMovers_Update (the movers; the goal-unreachable hooks run)"},
    {S::kHitPayload_Services, O::kPickups,
     "script/effects/hit_payload.h: HitPayloadServices (Creature_GetAimPoint): "
     "a payload's aim-point placement does nothing; its concussion and sticky bomb are spawned; "
     "its shake, feedback and pickup are delivered"},
    {S::kConcussion_Services, O::kCreatures,
     "gameplay/pickups/concussion.h: ConcussionHost (the victim's reaction lookup: the reaction slots "
     "of its active moves and its plain reaction table, which main's creatures do not hold: Creatures, "
     "no open issue holds them; the material-effect trigger with the trigger's switches, decal and "
     "orientation: issue 229, as MaterialFxTrigger::Execute takes 32-bit effect ids only): every "
     "reaction accepts (the missing table's default entry) and timed triggers show nothing"},
    {S::kCombatStatus_World, O::kAI,
     "app/services/world/ai_nav_state.cpp: AINav_ReachPoint (the AI's navigation agent, which may refuse "
     "to path to a point; the AI keeps no agent): no AI refuses, so the path and walk decide"},
    {S::kReticle_World, O::kCreatures,
     "gameplay/pickups/reticle.h: ReticleHost (the player's collision layer, the mechanic lists of the "
     "global game data, which its record does not name): no layer is the player's, no mechanic is "
     "listed"},
    {S::kEffectNodes_CameraAim, O::kCamera,
     "script/effects/effect_nodes.h: EffectNodeServices::cameraWorld (the blended camera's matrix): a "
     "kFAlignToReticle effect keeps its placement"},
    {S::kEffectNodes_AimRay, O::kPhysics,
     "script/effects/effect_nodes.h: EffectNodeServices::castRay (the camera aim ray, radius 0, and its "
     "filter): the aim point is the ray's end"},
    {S::kEffectNodes_Creatures, O::kCreatures,
     "script/effects/effect_nodes.h: EffectNodeServices (the emissive scale and "
     "goSoldier::SetFadeForThrowables): SCR_SetCharacterEmissiveScale writes nothing"},
    {S::kEffectNodes_FxParams, O::kRenderer,
     "script/effects/effect_nodes.h: EffectNodeServices (goGameObject::GetFxParam / SetFxParam): "
     "SCR_CharacterFX writes nothing"},
    {S::kEffectNodes_Animation, O::kAnimation,
     "script/effects/effect_nodes.h: EffectNodeServices::animationProgress (anmNode_MaxPlayerTime, "
     "anmNode_MaxPlayerClipLength): a kFDrivenAnim effect's animation is left where it is"},
    {S::kGoSeam_LaterSteps, O::kGameObjects, "gameobjects/seams.h: goGameObject_FlagModelClients"},
    {S::kGoSeam_SoldierTransform, O::kCreatures, "gameobjects/seams.h: goSoldier_SetTransform"},
    {S::kGoSeam_ContextGroups, O::kPackages,
     "gameobjects/seams.h: wadContext_FindContextGroup (a package's context groups by 128-bit key)"},
    {S::kGoSeam_CameraView, O::kCamera, "gameobjects/seams.h: CameraTarget_StopClient (action targets)"},
    {S::kGoSeam_ClientRecycling, O::kRenderer,
     "gameobjects/seams.h: mdlClient_Recycle / _MarkRecycled / _ApplyVariant, renMaterialSlot_Release, "
     "renObject_ApplyNameList (spawn-pool recycling, instance overrides)"},
    {S::kGoSeam_LuaObjects, O::kLuaHost,
     "gameobjects/seams.h: luaServer_ForgetObject, luaClient_ClearSpawnByte (spawn-pool recycling)"},
    {S::kGoSeam_BehaviourReceive, O::kAI,
     "gameobjects/seams.h: bhvrCreatures_FrameCallback (the event server's creature frame callback)"},
    {S::kGoSeam_ReactiveTargets, O::kAI,
     "gameobjects/seams.h: bhvrRecord_ReactiveAssetHash (the parameter hook's \"Reactive\" records)"},
    {S::kGoSeam_CreatureBodies, O::kCreatures,
     "gameobjects/creatures/creature_seams.h: the creature code's motion: "
     "goSoldier_FillMotionSnapshot (p11-02); nothing sets a creature's death state yet"},
    {S::kGoSeam_CreatureReset, O::kCreatures,
     "gameobjects/creatures/creature_seams.h: the reset to spawn's "
     "Marker_Create / Marker_RemoveFromGameObject (the creature's joint and spawn markers), "
     "goCreature_SetSoundSwitch (the \"CHR_Variation\" switch through the sound kit), "
     "goCreature_FlushPlayerSounds (the player's default sound emitter)"},
    {S::kPlayerSeam_GameFlow, O::kLevelStreaming,
     "gameobjects/player/player_seams.h: the hero set-up row's damage-source configuration (the "
     "global table's player record carries none) and rig variant (its ConfigurationName hash would "
     "need the spawn's rig-variant lookup and the machines' pose-variant setter, both uninstalled); the "
     "gameplay tuning's maximum stick step and forward probe length (no record holds them: the "
     "defaults stand); Player_AcquireUrn's mask write, achievement and profile hooks (the game "
     "variable urnsAcquired acquires by its own rule, app/flow/game_variables.cpp)"},
    {S::kPlayerSeam_SkipPrompt, O::kLuaWorldApi,
     "gameobjects/player/player_seams.h: the sequence-skip prompt's sequence-skippable flag (no Lua "
     "function sets or clears it: SetAbleToSkip is the skip-allowed flag's; the prompt never shows)"},
    {S::kPlayerSeam_Movement, O::kMovement,
     "gameobjects/player/player_seams.h: the primary move's start-from-rest flag (the move record has "
     "no such byte), the global controlled-creature handle (nothing keeps one)"},
    {S::kPlayerSeam_Balance, O::kProcAnim,
     "gameobjects/player/player_seams.h: the creature's three balance records and its balance inputs and "
     "flag (the secondary stick)"},
    {S::kPlayerSeam_SpawnEntities, O::kLevelEntities,
     "gameobjects/player/player_spawn.h: goPlayer::WarpToSpawnMarker's entity told it was used; the "
     "\"Player\" level entity without the entity server (app/streaming/wad_stream_player.cpp: the hero's "
     "object alone, no marker)"},
    {S::kPlayerSeam_SpawnNeighbours, O::kCreatures,
     "gameobjects/player/player_spawn.h: the spawn's combat evaluation record (AI's pool), the "
     "model clients marked for the player (Renderer), the rig variant lookup (Animation), the AIs' "
     "idle flag (AI), the HUD's pickup state and refresh byte (User interface), the Lua "
     "server's context re-bind and flush, the attachment record's "
     "animation resources (ForwardObjectReleased); the hero set-up row "
     "itself is kPlayerSeam_GameFlow's (no row: the spawned soldier has no creature data)"},
    {S::kSave_PlayerApply, O::kLevelEntities,
     "app/flow/save_services.cpp: MainSection_Apply's player step 18: the material refresh while the "
     "game flow's material flag is clear (Renderer)"},
    {S::kCreatureDeath_Banter, O::kCinematics,
     "gameobjects/creatures/health/creature_death.h: Banter_OnCreatureDied and Banter_TriggerKill (no "
     "companion hears of a death or a kill)"},
    {S::kCreatureDeath_Effects, O::kParticles,
     "gameobjects/creatures/health/creature_death.h: the death-effect rows (tCreatureFX::tDeathFX) played "
     "and released, DecayFX_Set on the body and its attachments (no death effects, no decay fade)"},
    {S::kCreatureDeath_Events, O::kUserInterface,
     "gameobjects/creatures/health/creature_death.h: UI events 10136 and 309 of the player's death"},
    {S::kCreatureDeath_TriggerResponses, O::kLevelEntities,
     "gameobjects/creatures/health/creature_death.h: Entity_ArmTriggerResponses of a dead creature's object, "
     "Entity_ReleaseSpawnedObject (the sweep destroys a finished body as a spawned object)"},
    {S::kCreatureHealth_Sound, O::kSound,
     "gameobjects/creatures/health/creature_health.h: the hurt event and the \"Health\" parameter on the "
     "creature's default emitter"},
    {S::kCreatureHealth_Statistics, O::kQuests,
     "gameobjects/creatures/health/creature_health.h: the difficulty's and the player's health-gain "
     "scales (1), the health-gained and damage-taken statistics"},
    {S::kCreatureHealth_AI, O::kAI, "gameobjects/creatures/health/creature_health.h: AI_NotifyAttacked"},
    {S::kCreatureHealth_Moves, O::kMovement,
     "gameobjects/creatures/health/creature_health.h: the hit's move request (selector 44)"},
    {S::kCreatureHealth_GameClock, O::kLevelEntities,
     "gameobjects/creatures/health/creature_health.h: the game clock's whole seconds (a kill is credited "
     "while the clock stands within 6 s of the last hit)"},
    {S::kCreatureFrame_ContactEffects, O::kCreatures,
     "gameobjects/creatures/combat/contact_effects.h: the procedural animation client's IK limbs "
     "(ProceduralClient::Limb) the footfall effects read (ContactEffects_InstallLimbs: none, no footfalls)"},
    {S::kCreatureFrame_AI, O::kAI,
     "gameobjects/creatures/soldier/creature_frame_seams.h: goSoldier_GetActionState (1), "
     "goAI_CheckAgainstPlayer, DecisionObject_Update, DecisionJob_Submit, goAI_CopyPerception (the neutral "
     "set is used); soldier/creature_queries.h: CreatureQueryHooks.takeProviders (no AI has one-shot query "
     "providers) and the AI record's ring entry and value (zero)"},
    {S::kCreatureFrame_Movement, O::kMovement,
     "gameobjects/creatures/soldier/creature_frame_seams.h: EffectSet_Start / _Stop / _IsFinished (true)"},
    {S::kMotionSolve_Stages, O::kMovement,
     "gameplay/movement/motion_solve_crowd.h: MotionCrowdHooks (goSoldier::GetMoveContactTarget and the kill "
     "target: no partner or engagement from moves; SweepSegmentAgainstSegment of the procedural animation: a "
     "big creature's body capsules never touch the player)"},
    {S::kMotionSolve_Neighbours, O::kCreatures,
     "gameplay/movement/motion_solve_stand_ins.h: the creature's motion target, the physics character whose "
     "bodies name the own body shape (motion_solve_capsules.h: the object's first body in a world stands "
     "in), "
     "motion-excluded and no-stick status bits, the "
     "physics server's creature-touch byte; the record's collision-layer write to the creature's shapes, its "
     "platform read from the ground body and its creature inputs beyond the pad and facing targets"},
    {S::kCreatureFrame_Animation, O::kProcAnim,
     "gameobjects/creatures/soldier/creature_frame_seams.h: tAnimSystem_UpdateLocomotion (the reduced "
     "path's locomotion)"},
    {S::kCreatureFrame_FadeClients, O::kWeapons,
     "gameobjects/creatures/soldier/creature_fade.h: CreatureFadeHooks (the thrown objects' active bit, the "
     "\"Breakable\" machine test (HFTB_FindCreator), the particle clients' activity, the model clients' "
     "hold flag)"},
    {S::kGoSeam_CreatureCamera, O::kCamera,
     "gameobjects/creatures/creature_seams.h: CameraState_StoredDirection (none: no camera-back vector "
     "is captured), CameraState_Mode (0) and CameraState_ApplyTeleport (the "
     "player's teleport in camera mode 3 hands the camera its relative change), InputSource_MarkPlaced "
     "(flag 0x10 of the input source record after a placement)"},
    {S::kGoSeam_SoldierMovement, O::kMovement,
     "gameobjects/creatures/creature_seams.h: Locomotion_MarkCollisionReset, "
     "goSoldier_EndSyncMove, EffectSet_ReleaseAll, goSoldier_DefaultMove "
     "(none: disabling the attachments plays no move)"},
    {S::kGoSeam_SoldierWeapons, O::kWeapons,
     "gameobjects/creatures/creature_seams.h: goSoldier_ReleaseThrowables (the thrown weapons of the sets, "
     "p14-05) / _AttachmentsReleaseObject (a released object let go by the attachments holding it)"},
    {S::kGoSeam_SoldierCreatures, O::kCreatures,
     "gameobjects/creatures/creature_seams.h: "
     "goSoldier_MarkMotionClients (the creature motion job's flag 8 on the object's clients of kind 3), "
     "goSoldier_EraseHandleMapEntry, "
     "goCreature_SetSpawnTransformBody (the saved-state record's packed copy of the spawn transform, "
     "p11-02)"},
    {S::kGoSeam_SoldierAnimation, O::kAnimation,
     "gameobjects/creatures/creature_seams.h: goSoldier_EnableDisabledJoints (the data's disabled-joint "
     "sets), goSoldier_ApplyAnimVariant (flag 0x800 and the package data's variant); tAnimSystem_ResetRoot "
     "(the root transform to identity after a collision reset)"},
    {S::kGoSeam_SoldierPhysics, O::kPhysics,
     "gameobjects/creatures/creature_seams.h: goSoldier_CopyLinkedClientValues (the data's 48-byte block "
     "into the object's linked client record), goSoldier_ResetPhysicsClients (the object's clients of kind "
     "6 after a collision reset)"},
    {S::kGoSeam_SoldierAI, O::kAI,
     "gameobjects/creatures/creature_seams.h: goSoldier_ReleaseControllerData (the combat-decision record "
     "back to its pool)"},
    {S::kGoSeam_SoldierWorldMap, O::kQuests,
     "gameobjects/creatures/creature_seams.h: goSoldier_PlayerCollisionReset (the player's global "
     "collision flag 0x80, two global values and the world-map refresh)"},
    {S::kGoSeam_SoldierFreezeTuning, O::kPickups,
     "gameobjects/creatures/creature_seams.h: GlobalGameData_FreezeTuning (none: a reset sets up the "
     "freeze states without their rates)"},
    {S::kGoSeam_CreatureMotion, O::kMovement,
     "gameobjects/creatures/creature_seams.h: msMoveSystem_SpeedOverrideWindow (no "
     "speed-override move: no time-scale factor is released)"},
    {S::kGoSeam_ReactiveMachine, O::kAI,
     "gameobjects/creatures/ai/go_vehicle_seats.cpp: PlaySpawnMove's animation-player kick (the "
     "animation selection is reset and the move system updated), AddPassenger's seat pose (the seat "
     "joint is only followed)"},
    {S::kGoSeam_GlobalGameData, O::kPickups,
     "gameobjects/creatures/creature_seams.h: GlobalGameData_OverrideFactor / _Invulnerable / "
     "_PlayerImmortal (also the player's no-death switch) / _StunMaximum / _WeaponOrbFactor (the "
     "player's stun and weapon-orb scales) / "
     "_TagTable; the player's equipment factors are re-derived by its reset from the held weapons' "
     "modifier sets, never from active buffs (no buff records on main)"},
    {S::kGoSeam_PickupDatabaseLists, O::kPickups,
     "gameobjects/creatures/creature_seams.h: PickupDatabase_Lists (the named pickup lists; the wallet "
     "dictionary "
     "stays empty)"},
    {S::kGoSeam_AnimNodeAccess, O::kAnimation,
     "gameobjects/creatures/go_anim_system.h: goAnimNodeAccess (counted node references, the first player, "
     "anmPlayer::Stop, a player's time and clip duration); none installed, so tAnimSystem holds no "
     "reference"},
    {S::kGoSeam_AnimSystemProcess, O::kProcAnim,
     "gameobjects/creatures/support_seams.h: tAnimSystem_ProcessBody (the animation-system component's "
     "per-frame "
     "work); creature_seams.h: tAnimSystem_Objects (the animation system's objects, which a creature's "
     "time-scale push writes: none)"},
    {S::kMeters_Handlers, O::kCreatures,
     "app/services/creatures/creature_status_services.cpp: the creature's meter handlers (a meter's decrease "
     "and "
     "increase "
     "notifications; nothing restarts a meter's pause after a change)"},
    {S::kMeters_UiMarker, O::kUserInterface,
     "app/services/creatures/creature_status_services.cpp: the creature's UI marker id of the meter-changed "
     "event "
     "10125 (-1)"},
    {S::kStatus_Visibility, O::kCreatures,
     "app/services/creatures/creature_status_services.cpp: a soldier hidden or shown by its availability "
     "(the object's "
     "visibility, goSoldier::SetVisible, the creature's disable, its entity interactions, the interaction "
     "record's bit 0, the player's refresh): only the availability-hidden bit changes"},
    {S::kStatus_HotEffects, O::kAnimation,
     "app/services/creatures/creature_status_services.cpp: the hot effects' skeleton joints by name (joint "
     "0), the "
     "skeleton's world matrices marked dirty, effect clients' intensity and activity (a fade is done at "
     "once)"},
    {S::kGoSeam_ObjectJoints, O::kAnimation,
     "gameobjects/object_seams.h: anmClient_UpdatedThisFrame / _GetAnimationLength / _SetAnimationTime, "
     "anmPlayer_Seek / _SetRate (an object's animation players are neither restarted nor timed from "
     "the game objects' kinds; the joints' links, locals and visibility, the player lists and their end "
     "callbacks are the animation module's)"},
    {S::kGoSeam_ObjectBodies, O::kPhysics,
     "gameobjects/object_seams.h: phyRigidBody_GetFlags / _SetFlags: the fixed, placed-from-skeleton and "
     "pending-transform bits (the rigid body client has no such fields: setting them keeps nothing, they "
     "read 0); "
     "physics::RigidBodyUpdate queues no velocity break (goBreakable::QueueBreak)"},
    {S::kGoSeam_ObjectSounds, O::kSound,
     "gameobjects/object_seams.h: sndClient_ClearActivationFlag, sndEmitter_CreateOnObject / "
     "_ProcessPendingEvents, SoundEmitter_PostEventByName"},
    {S::kGoSeam_ObjectEntities, O::kLevelEntities, "gameobjects/object_seams.h: Entity_ArmTriggerResponses"},
    {S::kGoSeam_ObjectSaveItems, O::kSaveGames,
     "gameobjects/object_seams.h: GameStatistics_AddBonus / "
     "_AddBrokenBreakable / _AddChest"},
    {S::kGoSeam_ObjectScriptNodes, O::kScriptNodes,
     "gameobjects/object_seams.h: SCR_IOAction is not in a node registry"},
    {S::kGoSeam_PlayerMachineBody, O::kCreatures,
     "gameobjects/creatures/machines/machine_seams.h: goSoldier::EnableBodyParts / DisableBodyParts, "
     "SetHealth, Die, the attachment system's blade lights, the medium words and "
     "ms::MoveInstanceList::StopAll (the player's state machine)"},
    {S::kGoSeam_PlayerMachineMarkers, O::kLevelEntities,
     "gameobjects/creatures/machines/machine_seams.h: Marker_ForEachOfGameObject with the player's "
     "marker callback, Marker_FindForGameObject's element flag; OrbEmitter::EmitFromCreature by asset "
     "name (Wad_FindAsset, kind 239) of the player and enemy charts"},
    {S::kGoSeam_AIMachineControllers, O::kAI,
     "gameobjects/creatures/machines/machine_seams.h: goAI::Reset, "
     "the attack-slot entry, goCreatureController::GetBehaviourProfile and "
     "goCreatureController_CanTriggerMove (true); goReactiveController_SetPaused"},
    {S::kGoSeam_MachineBodies, O::kCreatures,
     "gameobjects/creatures/machines/machine_seams.h: goSoldier::SetVisible, UpdateScript, "
     "ApplySpawnParameters, SelectCameraTargetJoint, the statistics counter of spawns without health, "
     "anmSkeleton::SetPoseVariant, the game-object core's spawn-in-progress flags (none: a reactive "
     "creature waits for its first connect) (the enemy, reactive and vehicle charts)"},
    {S::kGoSeam_MachineMoves, O::kMovement,
     "gameobjects/creatures/machines/machine_seams.h: the move system's initial-move value of a vehicle"},
    {S::kGoSeam_MachineEntities, O::kLevelEntities,
     "gameobjects/creatures/machines/machine_seams.h: Go_DespawnOwnerLevelEntity (nothing done)"},
    {S::kGoSeam_MachineSaveState, O::kSaveGames,
     "gameobjects/creatures/machines/machine_seams.h: the placement "
     "packed into a reactive spawn record with SaveState_SetParent, "
     "Go_DestroySpawned of a vehicle the spawn queue made"},
    {S::kGoSeam_ObjectCreatures, O::kCreatures,
     "gameobjects/object_seams.h: goSoldier_PostEvent / _GetPushOffset / _ReadStick / _ClearSyncBits; "
     "nothing defers a creature's hit on a breakable (goSoldier_DeferHit has no caller: the combat "
     "contacts damage breakables at once)"},
    {S::kHitSeam_MovementReactions, O::kMovement,
     "gameobjects/creatures/hits/hit_neighbours.h: the synchronised-move asset of a reaction and the "
     "synchronised reaction's start (ms::SyncMove::Start / AddParticipant), the move target "
     "(ms::MoveTarget::Set with two parameters), the active move's damage threshold and the block zones "
     "of the AI profile (goSoldier_CanBlockAtJoint); no reaction synchronises"},
    {S::kHitSeam_Impulses, O::kLuaSystemsApi,
     "gameobjects/creatures/hits/hit_neighbours.h: a hit's knock-back: no adapter fills hit_direction.h's "
     "HitReactionContext from the hit and its soldiers (the reaction definition's direction, knockback "
     "and sector records, the motion and turn controllers), so HitReaction_Run is not called"},
    {S::kHitSeam_DirectionBend, O::kScriptNodes,
     "gameobjects/creatures/hits/hit_direction.h: HitDirection_Bend of a hit direction toward the "
     "victim's target (HitReactionWorld::bend null: no bend)"},
    {S::kHitSeam_PointOfInterest, O::kNavigation,
     "gameobjects/creatures/hits/hit_neighbours.h: wypLuaPOIClient::FindHeldBy letting a hit player go"},
    {S::kHitSeam_GrabAndScreenEffects, O::kPickups,
     "gameobjects/creatures/hits/hit_neighbours.h: a contact's grab record told of the hit and the hit "
     "definition's screen effects started (wadServer::FindContextOwning, the blend manager, fxBlend_Start)"},
    {S::kHitSeam_AIHitLog, O::kAI,
     "gameobjects/creatures/hits/hit_neighbours.h: the AI controller's per-frame hit log and the "
     "victim's damage model (factor 1)"},
    {S::kHitSeam_Attributes, O::kPickups,
     "gameobjects/creatures/hits/hit_neighbours.h: the hit's attribute scales (1 and 2) and a meter's "
     "scale for a meter adjustment (1), the conditions of conditional meter adjustments (none hold)"},
    {S::kHitSeam_CreatureTuning, O::kCreatures,
     "gameobjects/creatures/hits/hit_neighbours.h: the creature data's health-threshold table and "
     "damage-scale record (none)"},
    {S::kHitSeam_Boats, O::kVehicles,
     "gameobjects/creatures/hits/hit_neighbours.h: tb::Vehicle::FindOnGameObject of a hit's attacker "
     "object (no boat: no \"OnHitByBoat\")"},
    {S::kHitSeam_SeverConditions, O::kAI,
     "gameobjects/creatures/hits/hit_neighbours.h: bhvrExpr_EvalCondition of a sever part's condition "
     "(none holds: a part with a condition is never revealed)"},
    {S::kHitSeam_ThrowAim, O::kProcAnim,
     "gameobjects/creatures/hits/hit_neighbours.h: goSoldier::ComputeThrowAim of the attacker toward "
     "the victim (no struck joint: hits raise no wound)"},
    {S::kGoSeam_VehicleInputRead, O::kVehicles,
     "gameobjects/creatures/creature_seams.h: VehicleControl_ReadPadState (a pad controller's orientation "
     "and stick "
     "read after its controls)"},
    {S::kInteraction_WeaponMoves, O::kWeapons,
     "gameobjects/creatures/interaction/creature_interaction.h: InteractionServices' findWeaponMove (the "
     "throwables' descriptors and 88-byte weapon tables, the alternate and main move lists, \"BareOnBack\"), "
     "hasThrowableForWeapon, thrownWeaponOnBack and the controller's QueueMoveCommandData: no exit, finish "
     "or "
     "abort move plays"},
    {S::kInteraction_Attachments, O::kWeapons,
     "gameobjects/creatures/interaction/creature_attach.h: AttachServices (FindThrowableByName, "
     "tThrowable::Detach / PopAttachmentSet, the attach with PushAttachmentSet and the breakable and "
     "\"PhysicsObject\" body set-up, the carried objects' emitters): nothing attaches, deferred entries "
     "drop"},
    {S::kPlayerInteraction_UseZones, O::kLevelEntities,
     "gameobjects/player/player_interaction.h: the use-zone prompt a use takes down (the zone stack, its "
     "marker definition, the shown flag) and the move state's use in progress (none)"},
    {S::kPlayerInteraction_SyncOffer, O::kAI,
     "gameobjects/player/player_interaction.h: the move target, its special state, handle system and "
     "offered handle record, ms::FindSyncInteraction, the interaction descriptor and prompt-target bytes, "
     "the "
     "kind-51 move requests and ms::SyncMove::Start / AddParticipant: no creature offers an interaction"},
    {S::kPlayerInteraction_Hud, O::kUserInterface,
     "gameobjects/player/player_interaction.h: UI_SetActivePrompt, the UI states that block the interact "
     "hint, the designated pickup slot's count and base, the health display time and the health attribute's "
     "reference, the global use-prompt display's countdown"},
    {S::kPlayerInteraction_InputMode, O::kPlatform,
     "gameobjects/player/player_interaction.h: the global input mode (taken as gameplay, 1)"},
    {S::kPlayerGuidance_Poi, O::kNavigation,
     "gameobjects/player/player_guidance.h: wypLuaPOIClient::FindHeldBy / EvaluateConditions / Release, its "
     "time value, held bytes and holder, and the context's ModifySoldierRequest / ModifyMoveSystemRequest "
     "Execute: no point of interest holds the hero"},
    {S::kPlayerGuidance_Traversal, O::kMovement,
     "gameobjects/player/player_guidance.h: the alignment record's position request and "
     "MotionAlign_SetHeading, "
     "the traversal controller's steering along the guided path laid into it (nothing reads the path)"},
    {S::kPoiFeatures_Neighbours, O::kMovement,
     "gameobjects/creatures/interaction/poi_features.h: PoiFeatureServices (the move system's moves by id, "
     "the active and primary moves' progress, Wad_FindAsset of branches (972), the locomotion alignment "
     "flags, "
     "GlobalGameData::FindMood, the synchronised flags, the level entities' participant search, the global "
     "synchronised-move anchor object and the root-motion start, the active moves' progress by hash, the "
     "bank stack's entries, the "
     "traverse path assets and traversal records, the primary move's data and the move-set entries); no POI "
     "client calls PoiFeature_Execute yet"},
    {S::kGoSeam_PromptUi, O::kUserInterface,
     "the \"WORLD_INTERACT\" prompt creation from its UI template; gameobjects/creatures/go_world_prompt.h: "
     "WorldPromptServices::hideUiElements (a released prompt's UI element clients)"},
    {S::kGoSeam_PromptGameModuleSet, O::kCinematics,
     "gameobjects/creatures/go_world_prompt.h: WorldPromptServices::leaveGameModuleSet (the game module's "
     "set of "
     "animation clients)"},
    {S::kGoSeam_PromptMaterialSwap, O::kRenderJobs,
     "gameobjects/creatures/go_world_prompt.h: WorldPromptServices::recordMaterialSwap (RecordMaterialSwap "
     "of a prompt "
     "icon's skeleton and its flag 0x200)"},
    {S::kGoSeam_ObjectAnimSystem, O::kProcAnim,
     "gameobjects/object_seams.h: tAnimSystem_Reset / _GetTimeRatio / _GetRate / _SetRate / "
     "_GetBlendReferenceSpeed / _SetBlendRate"},
    {S::kGoSeam_AttachmentClasses, O::kWeapons,
     "gameobjects/creatures/weapon_seams.h: "
     "attachment_BeginRemoval (Retire beyond counting, for classes other than the hand), "
     "attachment_AnimChannel"},
    {S::kWeaponSeam_TrailTeleport, O::kRenderer,
     "gameplay/weapons/trail_system.h: TrailHooks::teleported (no object's teleport this or last frame is "
     "seen: a warped owner's trail is not emptied), TrailSystem::ClearObject (nothing calls it on a warp "
     "through the return mode)"},
    {S::kWeaponSeam_ChainCollisionSamples, O::kParticles,
     "gameplay/weapons/chained_weapon.h: tChainedWeapon::CollisionSamples (the material-effect collision "
     "job reads no chain spheres; the chained weapon fills them each frame)"},
    {S::kWeaponSeam_ChainedWeaponParts, O::kWeapons,
     "gameplay/weapons/chained_weapon.h: tChainedWeapon's blade hit test, swing step and hit responses, "
     "the shared link objects and link callback, the trail and sound joints, the parent-motion shift, "
     "AnimateChainFromJoints, the creatures it collides with, the pull vector and UpdateEmbeddedChain "
     "(the chain is simulated, its slack and links kept; the blade never hits)"},
    {S::kMoveSeam_BranchTests, O::kMovement,
     "gameplay/movement/branches/branch_select.h: BranchTestHooks, what the branch tests ask of owners not "
     "built yet, each neutral: the creature's pad (no input), the input lock and interaction button, agent "
     "and enemy states, exposed sides, difficulty, the controller/pickup/resource and meter/ragdoll status "
     "tests (the throw-out test is the weapon-state filter's), SKU list, embedded weapons, wall synch, "
     "additive and passive moves, the navigation, "
     "traverse-link (fails) and boat families, control options, the AI's "
     "branch-test notification, props, status bits and guarding, hostility, markers, interact-zone type, "
     "attributes, the camera orbit, bhvrExpr_EvalCondition (false), the Lua decision's protected call (no "
     "branch) and its deferred requests, the line test (no hit), the idle index and AI reaction timer, "
     "exclusive anim layers, the idle banks (none) and the enemy's branch table (none); the creature's "
     "movement state reads 1 (on the ground) until the creature side reports one"},
    {S::kMoveSeam_SyncMoveNeighbours, O::kCreatures,
     "gameplay/movement/sync_game_hooks.cpp: what a synchronised move asks of creatures and objects "
     "beyond their records, moves, transforms, clips, collision groups and motion records: "
     "the move sets' moves against particular leaders (no record carries them: SyncMove_SetOpponentMoves "
     "is given none), the leader's meter values"},
    {S::kMoveSeam_Controllers, O::kMovement,
     "gameplay/movement/movement_seams.h: ms::LocomotionController_DirectControl (p12-05: no "
     "controller takes direct control)"},
    {S::kMoveSeam_TraversalNeighbours, O::kNavigation,
     "gameplay/movement/traversal/traversal_controller.h: TraversalHooks: wypTraversePath_* and traverse "
     "links (no candidates are built, no path resolves or is evaluated, no anchor snaps), the player "
     "controller's stick, approach and traversal-lock flags, the game-state refusals (none), the "
     "animation value slots and warp drivers, the weapon-mode moves and throwables, the root-motion "
     "length (0), the speed-limit slot and the ground probe (nothing hit); the traversal branches' "
     "player refusals (none), camera and path visibility (in view), the end position's collision "
     "check (not moved back)"},
    {S::kLocomotion_Path, O::kWeapons,
     "gameplay/movement/locomotion/locomotion_path.h: LocomotionPath, the locomotion controller's path "
     "follower (no smoothing, no navigation-mesh paths or close-range pathfinding: straight segments "
     "through the destinations, \"arrived\" without any)"},
    {S::kLocomotion_CreatureFields, O::kCreatures,
     "gameplay/movement/locomotion/locomotion_controller.h: what the soldier sampler does not fill yet: "
     "bit 0x4000 of the control flags and the motion request's pathing bit, UI and scripted creatures, "
     "the attached state (the synchronised move is read), the \"NarrativeCarry\" marker, the companion "
     "and its hold flag, the player's position, combat state and motion priorities (yielding), the "
     "player controller's traversal-approach flag and pad fields, the held point of interest, foot "
     "placement and phases, the animation transition weight and value slots, the strafe angles of the "
     "creature data, the move system's flag 0x8000 and the branch speed of a navigation move (no "
     "yielding)"},
    {S::kLocomotion_Navigation, O::kNavigation,
     "gameplay/movement/locomotion: LocomotionCreatureHooks::navCurve, the player's navigation curve "
     "(wypTraversePathClient::GetCurve) with the pad's stick and the camera's frame (every curve counts "
     "as none: FollowNavCurve never drives), the area flags of the "
     "AI's off-mesh nearest point (0x100 companion, 0x80 others: any area is taken) and the docking probe's "
     "mesh side ray (Probes_InstallNavRay: no side is navigable)"},
    {S::kLocomotion_ForcedTargetEvent, O::kMovement,
     "gameplay/movement/locomotion/locomotion_controller.h: the move request with "
     "kEForceToTargetPositionFinished executed when a forced move to a target ends (p12-05: no branch "
     "fires)"},
    {S::kMoveSeam_NavigationPath, O::kNavigation,
     "gameplay/movement/movement_seams.h: ms::wypNav_FindPath (no path: the aim goes straight at the "
     "target)"},
    {S::kMoveSeam_AnimRequests, O::kProcAnim,
     "gameplay/movement/movement_seams.h: tAnimSystem::SetIdle / SetAnimationRate / RefreshAnimation, the "
     "requested idle, the request reset, the navigation-move index, the reset bit 4 and the facing yaw "
     "(ms::tAnimSystem_* and ms::ProcAnim_*): the animation system is told nothing; of "
     "tAnimSystem_PlayMoveAnimation, no move clip plays a distance track, so MatchDistance starts nowhere; "
     "of "
     "tAnimSystem_EndMoveAnimation, no physical-animation blend is reset and no level package forbids the "
     "feather-out"},
    {S::kMoveSeam_BankStack, O::kWeapons,
     "gameplay/movement/movement_seams.h: ms::BankStack_FindEntry / _IndexOfMove (a branch's MoveID finds "
     "no entry)"},
    {S::kMoveSeam_Creature, O::kCreatures,
     "gameplay/movement/movement_seams.h: ms::goSoldier_FirstLockOn / _StatusFrozen / "
     "_PlayerAimBlocked (no lock-on target)"},
    {S::kMoveSeam_ControllerAnswer, O::kAI,
     "gameplay/movement/movement_seams.h: ms::goCreatureController_SelectsMove (the controller never "
     "objects)"},
    {S::kMoveSeam_ScriptNodes, O::kScriptNodes,
     "gameplay/movement/movement_seams.h: ms::goSoldier_StopOwnedScriptNodes (stopping every move stops "
     "no script node)"},
    {S::kCreatureQuery_AI, O::kAI,
     "gameobjects/creatures/soldier/creature_query_seams.h: goCreatureController_GetSavedValue / "
     "_SetSavedValue (the controller's 7-bit saved-state value: 10, none kept), LookAt_GetEntry (the "
     "look-at system: overrides apply to none), goCreature_LookAtDefaults (the creature data's look-at "
     "defaults)"},
    {S::kCreatureQuery_UserInterface, O::kUserInterface,
     "gameobjects/creatures/soldier/creature_query_seams.h: UIMarkerElement_ShowCreature (bit 0 of the "
     "creature's UI marker element flags on Show)"},
    {S::kCreatureQuery_Animation, O::kAnimation,
     "gameobjects/creatures/soldier/creature_query_seams.h: anmClient_AdvanceManually (AdvanceAnimationNodes "
     "advances nothing)"},
    {S::kCreatureQuery_ProcAnim, O::kProcAnim,
     "gameobjects/creatures/soldier/creature_query_seams.h: goCreature_SetRagdollBodiesEnabled (the "
     "procedural client's ragdoll bodies)"},
    {S::kCreatureQuery_Movement, O::kMovement,
     "gameobjects/creatures/soldier/creature_query_seams.h: msMoveSystem_LinkedRecordFlag / "
     "_SetLinkedRecordFlag (the move-link flag: none), msSyncMove_IsParticipant (no creature is in a "
     "synchronised move)"},
    {S::kCreatureQuery_Vehicles, O::kVehicles,
     "gameobjects/creatures/soldier/creature_query_seams.h: tbVehicle_StateOfType3 (the rider's tb::Vehicle "
     "of custom type 3 and its state byte)"},
    {S::kCreatureQuery_GameObjects, O::kGameObjects,
     "gameobjects/creatures/soldier/creature_query_seams.h: goLevel_LocksTimeGroup (the level context's "
     "time-group lock for a passenger that leaves)"},
    {S::kCreatureQuery_GameFlow, O::kLevelStreaming,
     "gameobjects/creatures/soldier/creature_saved_state.h: CreatureGameFlow_Get (the two restore flags and "
     "the player start, which the game flow does not set yet) and SoldierLevelEntities (the 64 level entity "
     "records a carrier is found in)"},
    {S::kGoSeam_ModelsVisible, O::kUserInterface,
     "gameobjects/creatures/weapon_seams.h: Go_SetModelsVisible"},
    {S::kGoSeam_ModelVisibleFlag, O::kRenderer,
     "gameobjects/creatures/weapon_seams.h: mdlClient_IsVisible (bit 11 of a model client's flags; true)"},
    {S::kChainSeam_EaseCurve, O::kMovement,
     "gameobjects/chain/chain_seams.h: ChainSeam_EaseEvaluate (EaseCurve::Evaluate of the link parameter's "
     "curve: the value is t itself)"},
    {S::kChainSeam_PhotoMode, O::kRenderer,
     "gameobjects/chain/chain_seams.h: ChainSeam_ShownInPhotoMode (an anchor's model hiding the chain in "
     "photo mode: always shown)"},
    {S::kGoSeam_KindCreatures, O::kCreatures,
     "gameobjects/kinds/object_kind_seams.h: goCreature_CopyPose (clone poses copy nothing), "
     "goCreature_MotionCallbacks (no lists: the pendulum hangs no callback)"},
    {S::kGoSeam_HandTargets, O::kProcAnim,
     "gameobjects/kinds/object_kind_seams.h: procAnim_HandTargets (the player's two hand-target records: "
     "none)"},
    {S::kPhysics_AnimatedChain, O::kGameObjects,
     "engine/physics/collision_client.cpp: goGameObject_IsAnimatedChain (no animated-transform flag on "
     "objects yet: standalone collision bodies stay fixed, never keyframed)"},
    {S::kTypedHandles_OnPackageGone, O::kGameObjects,
     "TypedHandle_ClassList (second and third classes told), TypedHandle_Release (fourth class)"},
    {S::kHandles_DropPackage, O::kGameObjects, "TrackedObjectList"},
    {S::kThrownAttachments_DropPackage, O::kWeapons,
     "ThrownAttachmentTable: the 40 attachment records of a package's objects"},
    {S::kScriptNode_DeactivateStreaming, O::kScriptNodes,
     "ScriptNode_Deactivate (mode 1) of the streaming list's pending nodes"},
    {S::kRestart_AI, O::kAI, "AiReactionTable cleared"},
    {S::kPlayer_Location, O::kCreatures,
     "the player's spawned object, Marker_FindForGameObject (active), goSoldier::GetDataContext"},
    {S::kCompanion_Despawn, O::kCreatures, "SpawnRequests_CancelHandle"},
    {S::kGameInput_BlockedMask, O::kMovement, "GameInputState: the blocked-input mask"},
    {S::kUiState_HudVisible, O::kUserInterface, "UiState: the HUD-visible flag"},
    {S::kOptions_HudValues, O::kUserInterface,
     "the HUD's options of an applied record: HUD mode and codes, wide HUD, gameplay notifications"},
    {S::kTexSeam_LaterParts, O::kRenderer,
     "render/textures/tex_seams.h: the portal owners' visibility and world matrix (a mirror's local plane "
     "is taken as its world plane), the mirror module's node callback, the texture contexts' clients"},
    {S::kFxSeam_LuaHost, O::kLuaHost,
     "render/fx/fx_seams.h: the level record of a Lua state looks a blender target's name up"},
    {S::kFxSeam_Renderer, O::kRenderer,
     "render/fx/fx_seams.h: the mirror/portal list and the effect triggers drop a package that goes"},
    {S::kFxSeam_ParticleCollisions, O::kParticles,
     "render/fx/fx_seams.h: MaterialFxTrigger::Execute for a particle system's collision hits (the "
     "system walks its blocks' collision records, at most 4 casts a frame and none while both "
     "material-effect queues are full, and hands them to the handler "
     "that particle::SetCollisionHandler installs: none is installed, the GPU writes no records yet)"},
    {S::kFxSeam_ParticleSystemHooks, O::kParticles,
     "render/fx/fx_seams.h: a particle system's decay registry (find, queue and remove): installed by "
     "the app (particle::SetDecayRegistry), counted here only where none is"},
    {S::kLodSeam_LaterParts, O::kRenderer,
     "render/streaming/lod_seams.h: the travel pre-stream's texture-cell requests"},
    {S::kRenSeam_PlayerSoldierArea, O::kCreatures,
     "render/ren/draw/ren_area_flag.h: PlayerSoldier_CurrentAreaName (the player soldier's current area "
     "record): no player soldier, so renUpdateSpecialAreaFlag keeps the special-area flag at 0"},
    {S::kRenSeam_EntityServer, O::kLevelEntities,
     "render/ren/scene/ren_entity_data.h: the entity data table (EntityDataTable_Install; the client "
     "lookups walk the entity server): no level-entity block fills it, so each level saves an empty count"},
    {S::kRenSeam_SaveBitStream, O::kSaveGames,
     "render/ren/scene/ren_entity_data.h: the level save that writes and reads the entity data through its "
     "bit streams (nothing saves or loads entity data yet)"},
    {S::kAnmSeam_CheckGroupChain, O::kAnimation,
     "anim/anm_anim_set.h: anmAnimSet::CheckGroupChain (anmAnimSet_InstallGroupCheck): every group passes, "
     "so GetAnimationById with its check never falls back to the first animation"},
    {S::kMatSeam_CustomTargetViews, O::kRenderPasses,
     "render/ren/materials/ren_material_seams.h: the upload of the materials' custom-target buffers on the "
     "material "
     "server's upload list"},
    {S::kMatSeam_AncestorSwapKeys, O::kGameObjects,
     "render/ren/materials/ren_material_seams.h: renMaterialSwap_AncestorKeys (the swap keys an ancestor's "
     "data record "
     "lists "
     "as kind-7 components)"},
    {S::kMatSeam_SkeletonRebuild, O::kAnimation,
     "render/ren/materials/ren_material_seams.h: renMaterialSwap_RequestRebuild (the skeleton record's flag "
     "0x200 "
     "after a material swap)"},
    {S::kSoundSeam_LaterParts, O::kSound,
     "sound/sound_seams.h: the emitters' ContainingZoneOverrides, the cinematic-mode flag"},
    {S::kSoundSeam_AnimationPlayerRate, O::kAnimation,
     "sound/sound_seams.h: the owner's animation player rate (AnimationDriven, the direction filter)"},
    {S::kTextSeam_Cinematics, O::kCinematics, "ui/text_seams.h: Go_SetVisible of glyph icons"},
    {S::kTextSeam_LuaApis, O::kLuaWorldApi,
     "ui/text_seams.h: the quick-turn, sprint-hint and sprint-lock options"},
    {S::kTextSeam_Creatures, O::kCreatures,
     "ui/text_render.h: TextHover_State's clickable-text hit test (nothing is hovered)"},
    {S::kTextSeam_Renderer, O::kRenderer,
     "ui/text_seams.h: whether a text client's model instance is shown (its scene entry, hidden flag and "
     "node state up the attachment chain) and the world matrix of a text on a skeleton joint (the "
     "model root's stands in)"},
    {S::kTextSeam_Packages, O::kPackages, "ui/text_seams.h: the byte count of a package's TBF_%d font asset"},
    {S::kSoundSeam_Creatures, O::kCreatures,
     "sound/sound_seams.h: the player's position and health, a creature's velocity and \"Momentum\" "
     "for the emitters' game parameters"},
    {S::kSoundSeam_ModelSlots, O::kRenderer,
     "sound/sound_seams.h: the visibility of an emitter's slot in its owner's model (visible)"},
    {S::kSoundSeam_CollisionQueries, O::kMovement,
     "sound/regions.h SpatialNeighbours::castRay: the player's collision filter of the obstruction rays "
     "(the ray is collision::RayCast; volumes come from collision::GatherOverlaps in world 1)"},
    {S::kSoundSeam_Wind, O::kParticles,
     "sound/global_controls.h GameParameterNeighbours::windSettings / windFieldSample: the wind settings' "
     "global direction and strength and WindField_Sample at the hero (\"Wind_Speed\", \"Wind_Direction\")"},
    {S::kCineSeam_FadeSyncTables, O::kCinematics,
     "cinematics/cine_neighbours.h: the loaded level of a level id: without it the level save block writes "
     "no fades or syncs"},
    {S::kCineSeam_ObjectLookup, O::kLevelEntities,
     "cinematics/cine_neighbours.h: the \"*\" + name search over the active, permanent and streamed "
     "packages, the game objects' event queue of 512 (LevelScript_SendEvent)"},
    {S::kCineSeam_ScriptClients, O::kGameObjects,
     "cinematics/cine_neighbours.h: script clients' visibility-aware flag and their pause-context update, "
     "the "
     "lifecycle script client's key-time block (lifecycle runs use their track or the clip's end)"},
    {S::kCineSeam_Breakables, O::kGameObjects,
     "cinematics/cine_neighbours.h: an object's breakable-or-prop record, goBreakable::Reset"},
    {S::kCineSeam_Lights, O::kRenderer,
     "cinematics/cine_neighbours.h: the light server's contexts walked for a template's light client"},
    {S::kCineSeam_Pickups, O::kPickups,
     "cinematics/cine_neighbours.h: the avatar inventory's stored values of a pickup (PickupStage_RefValue "
     "answers 0)"},
    {S::kCineSeam_TraversePathCurve, O::kNavigation,
     "cinematics/cine_neighbours.h: wypTraversePathClient::GetCurve, a traverse path's current curve "
     "(TraversePath_FindDistanceFraction answers the start fraction)"},
    {S::kMovie_DeathMovieName, O::kCinematics,
     "the death movie's name (a content name of the game data; no movie counts as it meanwhile)"},
    {S::kMovie_InterfaceOverlay, O::kUserInterface,
     "the two interface overlay flags that make a movie play in the world (clear: full screen)"},
    {S::kBanterSeam_Creatures, O::kCreatures,
     "cinematics/banter/banter_neighbours.h: the player and hero, the party and companion, creature "
     "records and controller handles, deaths, availability, the hero's weapon, idle time and synch"},
    {S::kBanterSeam_Movement, O::kMovement,
     "cinematics/banter/banter_neighbours.h: a creature's move target and active move, which come "
     "with the creature-record fill of kBanterSeam_Creatures (the companion's state key is installed)"},
    {S::kBanterSeam_AI, O::kAI,
     "cinematics/banter/banter_neighbours.h: the companion's context behaviour (no companion creature)"},
    {S::kBanterSeam_Weapons, O::kWeapons,
     "cinematics/banter/banter_neighbours.h: the hero's axe among its attachments (heroAxeState: the "
     "thrown weapon's status, p14-05)"},
    {S::kBanterSeam_Pickups, O::kPickups,
     "cinematics/banter/banter_neighbours.h: creature pickups, the pickup upgrade"},
    {S::kBanterSeam_Vehicles, O::kVehicles,
     "cinematics/banter/banter_neighbours.h: riding time (\"Time in Boat\")"},
    {S::kBanterPlayback_Moves, O::kMovement,
     "app/services/presentation/cinematics_services.cpp: the move start that marks a running move as "
     "the base move (kMoveInstanceSyncPart; without one a gesture with the busy check is refused)"},
    {S::kBanterPlayback_FidgetBusy, O::kAI,
     "app/services/presentation/cinematics_services.cpp: the AI creature-record list's busy count and "
     "a soldier's exemption from a gesture's busy check (not exempt, not busy)"},
    {S::kBanterPlayback_CarriedHead, O::kAnimation,
     "cinematics/banter/banter_conversation.h: the carried head (the hero's attachment) and its "
     "animations (FindAnimLocation, PlayAnim, the player nodes' fade and stop flags)"},
    {S::kBanterPlayback_ScriptObjects, O::kLuaGameObjectApi,
     "cinematics/banter/banter_conversation.h: the script state an owner handle names (conversation "
     "callbacks)"},
    {S::kBanterSave_Repair, O::kSaveGames,
     "cinematics/banter/banter_save.h: the memory repair flag, check and repair, the full-restore flag"},
    {S::kUiSeam_MapMarkers, O::kQuests,
     "ui/ui_neighbours.h: the map markers' position refresh, the compass and map marker reset of a restart"},
    {S::kUiSeam_Player, O::kCreatures,
     "ui/ui_neighbours.h: the player's death-state upkeep and its button-prompt setting"},
    {S::kUiSeam_Creatures, O::kCreatures,
     "ui/ui_neighbours.h: creatures of \"#\" UI proxies: spawned from their CRT_ asset, started for UI "
     "display, their controllers destroyed"},
    {S::kUiSeam_Pickups, O::kPickups,
     "ui/ui_neighbours.h: the player's item in a slot, an item's template (attribute kind 9, asset kind 818) "
     "and its object name"},
    {S::kUiSeam_RenderComponents, O::kRenderer,
     "ui/ui_neighbours.h: the layer, view and outline fields of model and material components, the "
     "skeleton's UI flag 0x400 and the object's view"},
    {S::kUiSeam_Models, O::kRenderer,
     "ui/ui_neighbours.h: a UI object's model: meshes, parts, quad primitives"},
    {S::kUiSeam_Animation, O::kAnimation,
     "ui/ui_neighbours.h: animation clients of released UI objects, FindNameIndex, a first joint's world "
     "matrix (\"RealTimeST1\"), the restart of a proxy's animation state"},
    {S::kUiSeam_Objects, O::kGameObjects,
     "ui/ui_neighbours.h: the pooled-state reset of released UI objects (the switch-pause contexts are "
     "the game-object server's stand-alone contexts)"},
    {S::kUiSeam_Camera, O::kCamera,
     "ui/ui_neighbours.h: PhotoMode_IsActive (the subtitles hide in photo mode)"},
    {S::kUiSeam_CreatureMotion, O::kMovement,
     "ui/creature_motion_jobs.h: the creature-motion list of each update slot and the current slot, its "
     "entries' job blocks A and B, the motion passes (CreatureMotion_Step's pass, preparation and "
     "evaluation) and the creature contact sampling routine (no context is filled: no creature jobs)"},
    {S::kFlow_Player, O::kCreatures,
     "the player's script variables beyond its health, maximum health and urn enable bits (the "
     "weapon-switch lock, the light-shadow byte, the level script of its object), its mount's "
     "vehicle, the companion's spawn object; the player's existence as its package's"},
    {S::kFlow_UserInterface, O::kUserInterface,
     "UiState (the HUD flag, the display flag and timer of the session reset, the main-menu and "
     "event-suppression answers)"},
    {S::kFlow_Cinematics, O::kCinematics, "the playing cinematic"},
    {S::kProfile_SavingEvent, O::kUserInterface, "BhvrEvent_Send343 (the profile's saving indicator)"},
    {S::kSaveGame_ProgressFacts, O::kSaveGames,
     "the saved CompletedCineNumber and whether the game is a New Game+, as the event game state reads them"},
    {S::kHero_Milestones, O::kCreatures,
     "equipment milestones: the hero's equipped pickups and levels, its seven stats, the companion's slots "
     "and position"},
    {S::kFlow_LuaServer, O::kCreatures, "\"OnNGPDataLoaded\" of the player's and the companion's scripts"},
    {S::kFlow_Renderer, O::kRenderer, "the render warm-up state, the renderer's ready answer"},
    {S::kFlow_Quests, O::kQuests, "Quest_CheckReturnHome, MapState's progress bar"},
    {S::kFlow_SessionResets, O::kMovement, "LootRollState"},
    {S::kFlow_PhotoModeSettings, O::kCamera,
     "the photo-mode settings marked to be re-read at the session reset (photo mode keeps none)"},
    {S::kFlow_WorldResets, O::kPickups,
     "the world reset: creatures' pickups and attributes, inventory, compass markers, "
     "navigation queries and the script tables"},
    {S::kLuaHook_GameObjectApi, O::kLuaGameObjectApi,
     "lua/lua_neighbours.h: the object script "
     "client look-up (the Lua host's own stands in), refTablesPurge's reference-table purge (the hook "
     "serves only the spawn fiber's yield), "
     "refTrackerScanning, refTrackerAttach, referencePosition (the player's position: no sub-object with a "
     "distance is in range)"},
    {S::kLuaHook_ActiveLevels, O::kLevelStreaming,
     "lua/lua_neighbours.h: activeLevels (the engine's active level contexts that "
     "CallLevelHookWithIntOnAllLevels calls)"},
    {S::kLuaHook_LevelBoats, O::kVehicles,
     "Level:FindGameObjects(\"Boat00\"): the level's boats (owners of the physics server's vehicle clients "
     "of "
     "kind 3)"},
    {S::kLuaHook_LevelMarkers, O::kLevelEntities,
     "Level:FindGameObjectsByMarker: the entity contexts' markers (an empty table)"},
    {S::kLuaHook_LevelPools, O::kGameObjects, "Level:PoolCount: the level's object pools by template (0)"},
    {S::kLuaHook_MaterialAnimation, O::kLuaGameObjectApi,
     "lua/api/lua_level.h: LuaMaterialAnimationServices (the shared material instance's animation client, "
     "its play, jump, rate and done-callback operations, the level save's Material_SaveListItem)"},
    {S::kLuaHook_AppMasterVersion, O::kLevelStreaming,
     "lua/lua_neighbours.h: appMasterVersion (Level:GetAppMasterVersion: the package header's version "
     "numbers)"},
    {S::kLuaHook_PuppeteerController, O::kCreatures,
     "lua/api/ai/lua_puppeteer.h: PuppeteerServices approachFlags and focusEndDirection (the puppet's "
     "approach-stop bit and its locomotion focus), and the puppet controller that carries the features out"},
    {S::kLuaHook_PuppeteerRootMotion, O::kAnimation,
     "lua/api/ai/lua_puppeteer_moves.cpp: Puppeteer_FindBranchRootMotion's root-motion delta of the branch's "
     "clip (the animation sets carry no float-channel table with the clips' channel groups: a joint "
     "target's clip counts as without root motion, the start is the joint itself)"},
    {S::kLuaHook_PuppeteerArrivalFoot, O::kNavigation,
     "lua/api/ai/lua_puppeteer.h: PuppeteerTrigger::foot, which no one reads: "
     "wypLuaPOIClient::CheckTriggers does not make an arrival wait on that foot's state in the "
     "puppet's locomotion controller"},
    {S::kLuaHook_AnimationTime, O::kAnimation,
     "lua/lua_neighbours.h: animationTime (the followed animation player's time and clip length)"},
    {S::kLuaHook_EngineClasses, O::kLuaGameObjectApi,
     "the \"GameObject\" class's methods and attributes other than those "
     "lua/api/object/lua_game_object_methods.h "
     "lists (the names read as nil)"},
    {S::kLuaGoApi_SoldierAndPoi, O::kLuaCreatureApi,
     "lua/api/object/lua_game_object.h: poiObject (LuaToPOI): \"POI\" values stand for no game object"},
    {S::kLuaGoApi_EmissiveScale, O::kRenderJobs,
     "lua/api/object/lua_game_object.h: setEmissiveScale (the render instance's 16-bit emissive scale is not "
     "stored)"},
    {S::kLuaGoApi_MarkerElements, O::kLevelEntities,
     "lua/api/object/lua_game_object.h: spawnedEventHandler and spawnerOf (\"WasSpawned\" is false, "
     "\"Spawner\" "
     "gives nothing)"},
    {S::kSpawnQueue_Gravity, O::kPhysics,
     "lua/api/world/spawn_queue.h: SpawnQueueWorld::gravity (the primary world's gravity: a launch "
     "gets no lift)"},
    {S::kSpawnQueue_SpawnedSetUp, O::kLevelEntities,
     "lua/api/world/spawn_queue.cpp: PlaceObject registers, places and activates a spawned object; its "
     "marker flags, breakable reset and event 110, body wake and velocities, skeleton update, script "
     "start and the root-joint reference position wait for their owners"},
    {S::kAxeEmbed_AxeState, O::kWeapons,
     "lua/api/world/axe_embed.h: AxeEmbedServices (FindPlayerAxe, the axe's embed target and the copy "
     "of the saved embed state into the axe: no axe, M18 written without the axe block)"},
    {S::kProcAnim_Inputs, O::kProcAnim,
     "anim/proc/proc_anim_inputs.h: the procedural-animation client's ProcAnimInputs and pose state; "
     "gameplay/movement/move_requirements.h: MoveReq_SetPoseQuery (no client holds a pose); "
     "gameobjects/creatures/procedural_pose.h: the pose's settings and enabled byte (no creature data "
     "sets kProcPoseAllowsPin, so a weapon pin in the game only remembers the creature) and its pinned "
     "body (kept, read by no solver)"},
    {S::kLuaGoApi_PropPool, O::kCreatures,
     "lua/api/world/prop_pool.h: PropPoolWorld::findDefinition (the game data's prop definitions: "
     "goProp_Bind binds none, and spawned props start without one)"},
    {S::kLuaGoApi_Wildlife, O::kCreatures,
     "lua/api/object/lua_spawn_requests.h: spawnWildlife and startMoving (goWildlife_Spawn, "
     "goWildlife::StartMoving); "
     "lua/api/object/lua_hierarchy_requests.h: removeAiCreature (goSoldier::RemoveDeadSilently: an AI "
     "creature "
     "is released like any object)"},
    {S::kLuaGoApi_Throwables, O::kWeapons,
     "lua/api/object/lua_hierarchy_requests.h: detachHeldThrowable (the ThrowableOwnerList) and releaseArrow "
     "(a "
     "live "
     "Arrow's object): Destroy releases them like any object"},
    {S::kLuaGoApi_VehicleDriven, O::kVehicles,
     "lua/api/object/lua_hierarchy_requests.h: vehicleDriven (event 108 for an object under a vehicle-driven "
     "creature is never sent)"},
    {S::kLuaGoApi_ModifyMoveSystem, O::kMovement,
     "app/services/creatures/movement_services.cpp: RunModifyMoveSystem (a synchronised move's creature "
     "byte is not handed to the creature: no creature field takes it)"},
    {S::kLuaGoApi_BuffAttributes, O::kPickups,
     "lua/api/object/lua_mark_requests.h: BuffAttributes_Set (the attribute table of "
     "\"Attribute_Macros.dcs\": "
     "\"AddBuff\" finds no attribute)"},
    {S::kLuaGoApi_MimicExtraState, O::kProcAnim,
     "lua/api/object/lua_hierarchy_requests.h: extraAnimState, mimicking, mimicListHolds "
     "(tAnimSystem::AddExtraState "
     "/ RemoveExtraState and its mimic lists: MimicRequest drives nothing, no client counts as mimicking)"},
    {S::kLuaGoApi_DynamicallyParented, O::kGameObjects,
     "lua/api/object/lua_hierarchy_requests.h: dynamicallyParented (the data record's dynamically-parented "
     "flag: \"IsDescendantDynamicallyParentedTo\" answers false for every true descendant)"},
    {S::kLuaCreature_CreatureRecords, O::kCreatures,
     "lua/api/creature/lua_creature.h: "
     "lastAttacker, lastAttacked, weaponEmbedded, inVehicle, fatalHit, groundLevel, "
     "playMoveByHash, motionVectors, activeWeapons (the weapon set), "
     "enteringBoatFromCheckpoint: no attackers, no fatal hit, "
     "\"SetWeaponMode\" plays nothing"},
    {S::kLuaCreature_MoveSystem, O::kMovement,
     "lua/api/creature/lua_creature.h: moveState's ground state and phase (its "
     "active moves, navigation flag, target, context and synchronised move are the move system's), "
     "startMove (the set-mood operation's move 110), setNavBank, probe (the traversal "
     "probes): ground state 0, no move started by index, no probes"},
    {S::kLuaCreature_Traversal, O::kMovement,
     "lua/api/creature/lua_creature.h: traversal, traversalPath, traversePathOf, "
     "pathingToTraversePath, syncAlignment (the predicted alignment of a synchronised move; the "
     "clip's warp window is anim/anm_warp_window.h's): the traversal queries answer no value"},
    {S::kLuaCreature_AIControllers, O::kAI,
     "lua/api/creature/lua_creature.h: aiCreatures (the AI controller list): the finders see the player "
     "only"},
    {S::kLuaCreature_Factions, O::kWeapons,
     "lua/api/creature/lua_creature.h: factionIsHostile (Faction_IsHostile), throwable (a throwable's "
     "kind, status, stuck state, velocity), attachedObjects (the attachment system): no creature is "
     "hostile, \"Weapon\" properties read nil"},
    {S::kLuaCreature_ActionRanks, O::kLuaSystemsApi,
     "lua/api/creature/lua_creature.h: actionRank and rankedIds (the action-rank table): no creature is "
     "ranked"},
    {S::kLuaCreature_WorldApi, O::kLuaWorldApi,
     "lua/api/creature/lua_creature.h: combatSwitch (the combat library's switch)"},
    {S::kLuaCreature_ProcAnim, O::kProcAnim,
     "lua/api/creature/lua_creature.h: footIK, resetCloth, clothFlags (the foot-IK and cloth clients): "
     "nothing is locked or reset"},
    {S::kLuaCreature_Vehicles, O::kVehicles,
     "lua/api/creature/lua_creature.h: warpVehicle (a warp moves no vehicle; the creature is teleported)"},
    {S::kLuaCreature_Camera, O::kCamera,
     "lua/api/creature/lua_creature.h: pointOnScreen "
     "(camera::View::IsSphereCulled: no link is on screen)"},
    {S::kLuaCreature_Navigation, O::kNavigation,
     "lua/api/creature/lua_creature.h: carryBlockConflict (every block is safe to drop), pushOwnedPOI "
     "(wypLuaPOIClient::FindHeldBy: \"OwnedPOI\" gives no value)"},
    {S::kLuaCreature_Pickups, O::kPickups,
     "lua/api/creature/lua_creature.h: reapplyMaterialSwaps (\"MATERIAL_SWAP_REFRESH_SLOTS\": nothing is "
     "re-applied)"},
    {S::kLuaCreature_Animation, O::kAnimation,
     "lua/api/creature/lua_creature.h: animClipLength (\"GetAnimTimeTotalTime\" is 0)"},
    {S::kLuaCreature_SpeedRecords, O::kCreatures,
     "lua/api/creature/lua_creature.h: maxSpeed, directAimingMode and movementPriority "
     "(goCreature::GetMaxSpeed, the direct-aiming flag, the motion controller's "
     "priority: GetMaxSpeed 0, GetMovementPriority raises)"},
    {S::kLuaCreature_LocomotionOverrides, O::kMovement,
     "lua/api/creature/lua_creature.h: pushNavCurve (GetNavCurve: the curve object of the controller's "
     "navCurve, a traverse-path client whose curve resolves: nil)"},
    {S::kLuaCreature_InteractZones, O::kLevelEntities,
     "lua/api/creature/lua_creature.h: interactAvailable (the interaction registry's offer: "
     "\"HasInteractAvailable\" is false)"},
    {S::kAIFrame_PointOfInterest, O::kNavigation,
     "gameobjects/creatures/ai/go_ai_hooks.h nativeThink: the conditions of the point of interest the "
     "creature holds, posted as requests with its GameObjectId (the native think posts nothing); "
     "creature_seams.h goCreature_UpdatePointOfInterest (a vehicle creature's held point, kept and "
     "released)"},
    {S::kAIFrame_Requests, O::kLuaHost,
     "gameobjects/creatures/ai/go_ai_hooks.h runRequests: this frame's script requests of a think run and "
     "the queue dropped (none are made)"},
    {S::kAIFrame_PickupReady, O::kPickups,
     "gameobjects/creatures/ai/go_ai_hooks.h pickupReady: an instance's readiness check and its stage's "
     "condition (goCreatureController::IsPickupReady answers false)"},
    {S::kAIFrame_Navigation, O::kNavigation,
     "gameobjects/creatures/ai/go_ai_hooks.h nearestNavPoint: the navigation mesh's nearest point under the "
     "AI's filter (RecordNavPosition, SnapSpawnToNav and UpdateNavOffset find none)"},
    {S::kAISpawn_Motion, O::kCreatures,
     "gameobjects/creatures/ai/go_ai_hooks.h mayFly, enterFlying, setCameraTargetJoint: the creature flag "
     "that lets it fly and motion state 6, the camera-target joint (a spawn never flies and sets no camera "
     "joint)"},
    {S::kAISpawn_Move, O::kMovement,
     "gameobjects/creatures/ai/go_ai_hooks.h spawnMoveBlend, playSpawnMove, settleSpawnMove: the spawn "
     "move's half-float blend time, the synchronised spawn with the player or the kind-12 request (the "
     "default command without a move), the animation reset and kick (no spawn move plays; the hooks and "
     "state 1 still follow)"},
    {S::kAISpawn_DataPickups, O::kWeapons,
     "gameobjects/creatures/ai/go_ai_hooks.h addDataPickups: the creature data's pickups added to the "
     "attachment system at priority 100 as goAI::CreateCreature makes the creature (none are added)"},
    {S::kAIFrame_MotionReset, O::kMovement,
     "gameobjects/creatures/ai/go_ai_hooks.h resetMotion: goAI::ResetMotionState's release of the point of "
     "interest, StopAllMoves and the traversal record's landing defaults (the motion is left as it is)"},
    {S::kAIFrame_FollowUp, O::kAI,
     "gameobjects/creatures/ai/go_ai_hooks.h playFollowUp: the follow-up decision action's move as a kind-12 "
     "request with blend -1 once its delay ran out (the follow-up is dropped, nothing plays)"},
    {S::kAIFrame_DeathMarkers, O::kUserInterface,
     "gameobjects/creatures/ai/go_ai_hooks.h walkDeathMarkers: the markers of a creature on the death "
     "path of goAI::PostUpdate (they are left as they are)"},
    {S::kAIFrame_LockingMove, O::kMovement,
     "gameobjects/creatures/ai/go_ai_hooks.h lockingMove: whether the move system plays a locking move "
     "(none does: an AI creature off screen stops its moves unless its primary move's data forbid it)"},
    {S::kLuaAI_Records, O::kAI,
     "lua/api/ai/lua_ai.h: canAttack, frameTime and isAggressive of the goAI records (CanAttack false, "
     "GetFrameTime 0, IsAggressive false)"},
    {S::kLuaAI_IdleState, O::kLevelEntities,
     "lua/api/ai/lua_ai.h: aiIdleActive, the seven AI-idle requests of the level-script natives (false)"},
    {S::kLuaAI_Companion, O::kAI,
     "lua/api/ai/lua_ai.h: companion, the game flow's companion object (AI.FindSon "
     "returns nothing)"},
    {S::kLuaAI_TweakRecords, O::kCreatures,
     "lua/api/ai/lua_ai.h: configurationIndex, the creature tweak's configuration list (index 0)"},
    {S::kLuaAI_Actuator, O::kMovement,
     "lua/api/ai/lua_ai.h: actuator, pathDestination, inTraverseLink and defaultSpeed (the AIActuatorRecord "
     "list, its destination anchor, the in-traverse-link flag, the creature's default speed: SetActuator "
     "writes nothing, GetPathDestination is (0, 0, 0), IsInTraverseLink false)"},
    {S::kLuaAI_Camera, O::kCamera,
     "lua/api/ai/lua_ai.h: cameraWorld, the main camera's world matrix (GetCloseOffscreenPosition answers "
     "its fallback)"},
    {S::kLuaAI_DeathRecord, O::kAI,
     "AI death: AIDeathCallbackList_Fire of the dying AI's list (SetAIDeathCallback's records are held; "
     "nothing fires them)"},
    {S::kLuaAudio_BreathingParameters, O::kProcAnim,
     "lua/api/audio/lua_audio.h: animSystemParameter (the animation system's parameter entries 7 and 86: "
     "\"GetBreathingAmplitude\" and \"GetBreathingFrequency\" are 0)"},
    {S::kLuaFx_Particles, O::kParticles,
     "lua/api/audio/lua_fx.h: LuaFxOps hasParticleSystem, hasLineEmitter, scriptedPoints, pointChanged "
     "(particle clients, an effect client's scripted point list)"},
    {S::kLuaMfx_EffectModule, O::kParticles,
     "lua/api/audio/material_fx_actions.h: MaterialFxOps placeProjected, refusesProjection and "
     "applyIntensity (projected effects on the target, the creatures' blocking-state refusal, the soldiers' "
     "joint overrides and hit-intensity parameters: kind-3 and kind-4 actions do nothing); the module's "
     "results reach effect entries as particle actions and as character actions (kind 4: "
     "app/frame/material_fx_frame.cpp)"},
    {S::kAnmSeam_Renderer, O::kRenderer,
     "anim/anm_seams.h: anmSeam_CurrentViewCamera and anmSeam_SphereInViews (the renderer's views and "
     "frustums: billboard joints stay as posed, every view-culled client counts as seen), "
     "anmSeam_FreeGpuSlot "
     "(the secondary GPU slots)"},
    {S::kAnmSeam_RenderModels, O::kRenderJobs,
     "anim/anm_seams.h: anmSeam_ModelReferencePoint, anmSeam_ResolveModelJoints (render models' joint maps, "
     "renModel::TransformPoint), anmSeam_ApplyMaterialSwaps (GatherObjectEntries / ProcessObjectEntries)"},
    {S::kAnmSeam_GameObjects, O::kGameObjects,
     "anim/anm_seams.h: anmSeam_RecordMaterialSwap (goGameObject::RecordMaterialSwap), "
     "anmSeam_UpdateJointDrivers "
     "(goGameObject_UpdateJointDrivers)"},
    {S::kAnmSeam_Creatures, O::kCreatures,
     "anim/anm_seams.h: anmSeam_CompanionObject (the companion global: no "
     "own job, no distance cull), anmSeam_FlagPlayerState (the enabled player state's bits 13 and 14), "
     "anmSeam_SoldierSharedRandom (goGameObject_FindSoldierUp's shared random state: random lists draw "
     "alone), anmSeam_SetSoldierWarpFlag (bit 0 of the soldier's state flag byte: no soldier sees the "
     "motion-warp window)"},
    {S::kAnmSeam_AI, O::kAI,
     "anim/anm_seams.h: anmSeam_UpdateSoldierPose (HumanIKCharacter_Update, LookAt_UpdateTargetPoint)"},
    {S::kAnmSeam_Cloth, O::kProcAnim,
     "anmClient's cloth instances (ClothInstance): sets' cloth lists make none"},
    {S::kAnmSeam_LaterParts, O::kGameObjects,
     "anim/anm_seams.h: anmSeam_AttachmentPoseLink (the attached object's type-record link key and joint "
     "remap): no key, attachments take no pose"},
    {S::kAnmSeam_MaterialParameters, O::kRenderJobs,
     "anim/anm_seams.h: the user-constant animator's materials (the object's material clients by client id "
     "and their dependents; renMaterial parameter records, default records, renMaterial::SetParameter and "
     "renMaterial_ConvertParameter into the per-frame copy): no targets, nothing written"},
    {S::kDxUploadQueue_FrameCopy, O::kRenderer,
     "the per-frame copy of DxUploadQueue_Push's list (render/dx11/dx_upload_queue.h): skinning uploads "
     "wait"},
    {S::kLevelStream_MarkerCapture, O::kSaveGames,
     "save/level_stream.h: UIMarkerElement::CaptureSaveItem with CaptureVehicleSaveItem "
     "and goReactiveController::FillSaveState (only an AI's creature is captured, through "
     "goAI::CreateSaveItem)"},
    {S::kLevelStream_RenderState, O::kRenderer,
     "save/level_stream.h: LevelRenderState_Write / _Read (least form: a 9-bit count of 0; a stream "
     "with records is not read)"},
    {S::kGOStateCapture_PackageFilter, O::kLevelStreaming,
     "save/go_state_capture.h: the level's package filter over an object's and its parent's templates "
     "(every template accepted)"},
    {S::kGOStateCapture_LevelEntities, O::kLevelEntities,
     "save/go_state_capture.h: the object's marker element on a level entity with its persistent bit "
     "clear (no object is held by one)"},
    {S::kAnimClient_Blend, O::kAnimation,
     "anim/anm_client.h: the client's blend (StartBlend, a value towards a target) is kept, saved and "
     "restored, but nothing advances it or weighs the pose by it"},
    {S::kObjectRespawn_Entities, O::kLevelEntities,
     "save/object_respawn.h: the PushPull and Breakable spawn arguments (a respawned breakable or push-pull "
     "prop gets no state-machine data) and the controller's post-respawn hook"},
    {S::kObjectRespawn_CreatureParts, O::kSaveGames,
     "save/object_respawn.h: Enemy_SaveListItem::Respawn's encounter-spawner entry, boat state and the saved "
     "Lua state's unpickle, Reactive_SaveListItem::Respawn's tie of a never-saved placement to a parent; the "
     "creature records' kind byte, placement flag and tweak word (app/services/world/entity_services.cpp "
     "takes a "
     "record with AI settings as an enemy, kind 1, and no flag or word)"},
    {S::kAsyncSpawn_Objects, O::kGameObjects,
     "save/async_spawn.cpp: the level package's heap zone as the spawn fiber's current heap (the fiber "
     "allocates from the heap stack it was made with)"},
    {S::kAsyncSpawn_ShortBudget, O::kCamera,
     "save/async_spawn.h: the main camera view's short-budget flag (the 60 ms slice holds)"},
    {S::kAsyncSpawn_Teardown, O::kLevelEntities,
     "save/async_spawn.h: the teardown of a finished body the queue did not make (a level entity's: "
     "its \"SpawnedAI\"/\"SpawnedVehicle\" markers go, the body stays until the entity system's own "
     "release) and the release of a queued one whose own deactivation or release event started the "
     "teardown; Marker_Create of \"SpawnedVehicle\" and Enemy_SaveListItem::Respawn of a vehicle "
     "template (the respawnVehicle hook) with the vehicle despawn's marker removal"},
    {S::kPickupSlot_Instances, O::kPickups,
     "PickupSlot::IsLoading: whether a slot's pickup package is streaming"},
    {S::kPickupSlot_Presentation, O::kPickups,
     "gameobjects/creatures/go_inventory.h: PickupSlotPresentation (nothing presents or edits a "
     "slot: no entry has an object, none is edited, no findGroup hook for the presentation "
     "package's animation group)"},
    {S::kPickups_CreatureLists, O::kGameObjects,
     "the creature-controller list (GameObjectKindLists) that PickupSlots_UpdateAll / _RefreshAll walk "
     "(CreatureAttributes_RecomputeAll walks the live soldiers)"},
    {S::kPickups_CreatureFields, O::kCreatures,
     "a soldier's last-attacker GameObjectId (GameObjectId::GetSoldier) and its telemetry name"},
    {S::kPickups_MoveSystem, O::kMovement,
     "ms::MoveSystem::GetTargetCreature (kRCTarget terms, Target conditions) and the move system's group "
     "values "
     "(CreatureFilter_Matches)"},
    {S::kPickups_ModelJoints, O::kAnimation,
     "showing a joint on a creature's model with its visibility refresh "
     "(PickupSlots_RefreshMaterialSwapJoints)"},
    {S::kPickups_CreaturePartFx, O::kMovement,
     "CreaturePartFx_Play / CreaturePartFx_Stop of a stealth pickup's part effects (UseStealthFeature)"},
    {S::kPickups_EmissiveScale, O::kRenderJobs,
     "a creature object's emissive strength, read and written as its half (SetCharacterEmissiveFeature "
     "blends from a neutral 1.0 and writes nothing)"},
    {S::kPickups_TrailStyles, O::kWeapons,
     "WeaponTrailStyle_Select: the table of up to 8 weapon-trail types and the registered trail each draws "
     "with (WeaponTrailFeature selects nothing)"},
    {S::kPickups_CombatChecks, O::kCreatures,
     "goSoldier_IsInvulnerable, the hit reactions' ThrownHitCheck and the player's state flags "
     "(Collision_ExcludesTarget, Collision_Test)"},
    {S::kPickups_InstanceMoves, O::kMovement,
     "what a pickup instance asks of the move system: the active move key, a move without the flags 0x1000 "
     "and 0x1, the current weapon mode (EvaluateFeatures, Activate)"},
    {S::kPickups_InstanceCreature, O::kCreatures,
     "what a pickup instance asks of its creature: the synch flag and partners, "
     "goSoldier_MatchesEffectFilter, "
     "the player's cooldown-scale option, the slot entry's origin creature"},
    {S::kPickups_VendorFlag, O::kUserInterface, "the vendor flag of kSuspendDuringVendor (EvaluateFeatures)"},
    {S::kPickups_AnnouncementLines, O::kUserInterface,
     "UIMessageLines_Push: the announcement lines of ShowMpAnnouncementFeature (their sounds play)"},
    {S::kPickups_StickShake, O::kCreatures,
     "the player's stick-shake progress and the ShakeAssistEnabled option (DeactivateOnWiggleFeature never "
     "ends its pickup by itself)"},
    {S::kPickups_ModeWord, O::kCreatures, "a creature's mode word (ModifyModeFeature flips nothing)"},
    {S::kPickups_RagdollSettings, O::kPhysics,
     "the game object's ragdoll client and its settings override (UseRagdollSettings stays turning on)"},
    {S::kPickups_StunnedFlag, O::kCreatures,
     "the creature's stunned flag that pickup::StunCreatureFeature sets and clears (no creature keeps one)"},
    {S::kLookAt_Rig, O::kAI,
     "CreatureIKRig and the look-at system's query and entries (LookAt_QueryParams, LookAt_HasEntry / "
     "LookAt_FindEntry): no rig's owner runs the look-at stage (LookAt_UpdateTargetPoint, LookAt_SolveIK)"},
    {S::kTraversal_LocomotionAdjustment, O::kMovement,
     "the locomotion controller's adjustment record and the creature's running moves, velocities and "
     "animation tree (Traversal_FaceDirection, Traversal_SetAdjustment, Traversal_ComputeAdjustment, "
     "Traversal_ProbeSegment): no traversal node reaches them"},
    {S::kLuaAIUtil_Creature, O::kCreatures,
     "lua/api/lua_ai_util.h: intersectionCreature (a creature's position, virtual velocity, right and "
     "forward directions, collision radius and running moves): AIUtil.DetectCreatureIntersection raises its "
     "unbox error for every creature"},
    {S::kProcRig_Rig, O::kProcAnim,
     "ProcRig (the procedural rig's joints, bodies and pose buffer) and its ProcPoseOutput: the rig helpers "
     "(ProcRig_ShiftBodies ... ProcRig_FlattenEndJoints) have no rig to move"},
    {S::kTraversalPath_Owner, O::kMovement,
     "the locomotion and traversal controller's TraversalPath per creature and the navigation queries it "
     "asks (TraversalNav: wypNavQuery::FindNearestPoint, wypNav_FindPath): no creature follows a path"},
    {S::kLuaUi_Player, O::kCreatures,
     "lua/api/ui: the player soldier's weapon hash (\"OnPlayerWeaponChanged\" sends \"Bare\"), its "
     "invulnerability reasons of UI.Idle"},
    {S::kLuaUi_EventTargets, O::kLevelEntities,
     "lua/api/ui: UI.SendEvent's targets other than \"*\" and \"Entity\": the event server's 512-record "
     "object-event queue (\"*Hero\", \"*\" + name), named event receivers (dropped)"},
    {S::kLuaUi_MPIcons, O::kUserInterface,
     "lua/api/ui: the MP icons of a container's marker element (UI.HandleMPIconEvent, PlayMPIconAnim, "
     "SetMPIconText, SetMPIconMaterialSwap: MPIcon::PlayAnim, text objects, material swaps)"},
    {S::kLuaUi_NewGame, O::kLevelStreaming,
     "lua/api/ui: UI.StartGame with a negative slot, the game flow's new game from the front end"},
    {S::kLuaUi_FunctionBodies, O::kLuaSystemsApi,
     "lua/api/ui/lua_ui.h: LuaUi_NotYetServed (the \"UI\" names whose bodies are not written: each "
     "answers nil)"},
    {S::kLuaGame_MarkerObject, O::kQuests, "lua/api/game: the object placed for a world-map marker"},
    {S::kLuaGame_CameraLensBlock, O::kCamera,
     "lua/api/game: the camera clients' driven lens block (blend or lens animation) that \"fov\" writes"},
    {S::kLuaGame_ProcessResourceWads, O::kPackages,
     "lua/api/game: wadContext::ProcessResourceWads, the package layer's routine the registry walks hand "
     "each resource item (server 16) to"},
    {S::kLuaGame_ResourceItemPending, O::kParticles,
     "lua/api/game: a resource item's two pending-work references and its marking for a later pass "
     "(Package_VisitResourceWadsOrMark)"},
    {S::kEntity_InteractPrompt, O::kUserInterface,
     "script/entity: the transient-message prompt \"WORLD_INTERACT\" (the UI marker definitions) and the "
     "player's transient-message byte"},
    {S::kEntity_EnemyWave, O::kAI,
     "script/entity: the waves' lookup tables of Wave_CountDeath (no creature is in a wave; the "
     "encounter waves count their removed enemies themselves)"},
    {S::kWaves_CreatureNames, O::kLevelEntities,
     "app/services/world/wave_services.cpp: the level's list of creature names for a wave without templates "
     "(none: such a wave spawns nothing, logged)"},
    {S::kWaves_Configuration, O::kCreatures,
     "app/services/world/wave_services.cpp: the character-configuration chooser of a wave enemy (index -1)"},
    {S::kWaves_GroundRay, O::kPhysics,
     "app/services/world/wave_services.cpp: the downward ray of a wave enemy's fallback placement (no hit: "
     "the spawn waits)"},
    {S::kWaves_SetOwnership, O::kPackages,
     "app/services/world/wave_services.cpp: which level's package holds a disabled spawn-point set (an "
     "unload keeps every set disabled)"},
    {S::kWaves_ControlChecks, O::kLevelEntities,
     "app/services/world/wave_services.cpp: the argument checks of the level native \"WaveControl\" beyond a "
     "string and an integer"},
    {S::kEntity_CollisionShape, O::kPhysics,
     "script/entity: a collision client's shape kind (\"Collision\" and \"UICollision\" switch nothing)"},
    {S::kEntity_PhysicsHold, O::kPhysics,
     "script/entity: Go_SetBodiesHeldByMode, the rigid bodies' hold bits (\"MovableWithPhysics\" changes "
     "nothing)"},
    {S::kInteract_Player, O::kCreatures,
     "script/entity: what interaction zones read of the player and the companion (place, facing, dead or "
     "dying, grounded, traversal, capsule, busy; no zone scores above 0)"},
    {S::kInteract_Camera, O::kCamera, "script/entity: the main camera's forward for the zones' camera term"},
    {S::kInteract_OnScreen, O::kCamera,
     "script/entity: the on-screen weight of a zone's place in the main view (0: a zone weighting it never "
     "scores)"},
    {S::kInteract_Collision, O::kPhysics,
     "script/entity: InteractZone_CastToZone, the line-of-sight ray and the 0.3 sphere sweep (filter words "
     "0x10802, 0x80300, 0x8008; answers clear)"},
    {S::kInteract_MarkerEntries, O::kUserInterface,
     "script/entity: UIMarkerElement::AddEntry / RemoveEntries of the zones' prompts (the prompt flags "
     "change, "
     "nothing is drawn)"},
    {S::kInteract_CompanionHook, O::kLuaCreatureApi,
     "script/entity: the companion's \"OnSonInteractButtonPressed\" and \"...WhileOccupied\" hooks "
     "(LuaCallSoldierHookWithObject)"},
    {S::kInteract_CanInteract, O::kCreatures,
     "goPlayer::CanInteract, a move that holds the player from interacting (the zone selection answers "
     "true)"},
    {S::kInteract_CreatureFlags, O::kCreatures,
     "the player-interaction flag bit of the player's and the companion's creatures (InteractZone_"
     "SelectForPlayer sets nothing)"},
    {S::kEntity_ObjectEvents, O::kAI,
     "script/entity: the game objects' event queue of 512 that event transmitters append to"},
    {S::kLevelNatives_Banter, O::kCinematics, "script/natives: ExecuteBanter, ExecuteDialog (false)"},
    {S::kLevelNatives_GameFlow, O::kLevelEntities,
     "script/natives: GetRealm's eight realm names (LevelNativeFlowHooks::realmName: game content no "
     "table holds yet; the selection by \"_GBL_CurrentRealm\" is built; neutral: the null text)"},
    {S::kLevelNatives_TextUi, O::kLevelEntities,
     "script/natives: SetTextStyle's size (a text element has no size of its own) (neutral; the text "
     "elements, UI cameras, camera targets, fades, UI requests and events, the message search, the "
     "scissor rectangle, marker tracking, the meter bar switch, the UI package list (package streaming's "
     "resident list), photo mode's entry and exit and the level cameras are built)"},
    {S::kLookAt_HeadTrackPass, O::kProcAnim,
     "gameplay/ai/lookat/lookat_system.h LookAt_GetInfo: the head-tracking pass that reads a creature's "
     "LookAtInfo each frame (no creature's rig reads it)"},
    {S::kWeaponSeam_ThrowableEffects, O::kParticles,
     "gameplay/weapons/throwable_seams.h: materialEffect, the thrown weapon's material-effect requests 551, "
     "552 "
     "and 553"},
    {S::kWeaponSeam_ThrowableMoves, O::kMovement,
     "gameplay/weapons/throwable_seams.h: registerCollision / unregisterCollision (a throw's Collision set "
     "on the owner's move system), moveTag (AxeStuckTag on a creature holding a caught weapon), the throw "
     "request's animation progress (a throw with a request waits in "
     "the wind-up)"},
    {S::kWeaponSeam_ThrowableRecallMark, O::kCreatures,
     "gameplay/weapons/throwable_seams.h: recallMark (the player controller's recall-started mark) and "
     "playerWeaponState (the player's weapon state refreshed after a saved stuck record)"},
    {S::kWeaponSeam_ThrowableSound, O::kSound,
     "gameplay/weapons/throwable_seams.h: stopSound (the kept sound's event stopped on its emitter)"},
    {S::kWeaponSeam_ThrowablePickups, O::kPickups,
     "gameplay/weapons/throwable.h: the status pickup's orientation field written into the game's pickup "
     "status slot (kept on the throwable), the throwable's pickup slot released by BeginThrow and its "
     "counter raised and slot refreshed (kind 7) when the hit-surface joint is laid on a surface"},
    {S::kWeaponSeam_ThrowableContacts, O::kPhysics,
     "gameplay/weapons/throwable.h: Throwables_ForwardContact, the physics contact dispatch of a thrown "
     "weapon body's contacts (ThrowableContact_FromReport of its client's reports) to its owner's contact "
     "forwarders: nothing calls it, so the weapon meets creatures and objects only through its flight's "
     "ray and its owner's combat contacts"},
    {S::kWeaponSeam_ThrowableAim, O::kPickups,
     "gameplay/weapons/throwable_seams.h: aimQuery (AimResult_Query over the frame's aim result): the "
     "wind-up takes no aimed creature as its pending hit"},
    {S::kWeaponSeam_ThrowableCinematicHold, O::kCinematics,
     "gameplay/weapons/throwable_seams.h: cinematicHold (cinematic mode holding the owner: its flag bit 0, "
     "pending list or linked object id): a throw is never called off at its release"},
    {S::kWeaponSeam_ThrowablePinnedWeapons, O::kWeapons,
     "gameplay/weapons/throwable_seams.h: releasePinnedWeapons (a pinned creature's own attached "
     "weapons that follow their bodies let go into physics with the pinning weapon's velocity): no "
     "attachment knows it follows a body, so a pinned creature keeps its weapons"},
    {S::kEconomy_MenuMirror, O::kCreatures,
     "app/services/world/economy_services.cpp: CreatureUI_FindMirror (a creature's menu mirror): the "
     "mirror's share of resource components and runes does nothing"},
    {S::kEconomy_LootWorld, O::kCreatures,
     "app/services/world/economy_loot_world.cpp: the level package the player stands in (the "
     "location's zone reports): the loot zone condition reads the level the game flow started the "
     "player in"},
    {S::kTargeting_CombatEvaluation, O::kCreatures,
     "gameobjects/player/targeting/player_auto_target.cpp: a grab-handle creature's flag bit 0, which the "
     "gather's refusal reads, and the collision part a candidate's aim point expects, which its sight ray "
     "compares with the part hit: no creature carries the flag, and any hit but the candidate's own body "
     "obstructs"},
    {S::kTargeting_ThreatLook, O::kAnimation,
     "tAnimSystem's threat-look request (direction, word 0, mode 2) of the player's threat direction"},
    {S::kTargeting_Companion, O::kCreatures,
     "the companion's creature for the targeted-by-enemy facts (none: \"SonTargetedByEnemy\" stays false)"},
    {S::kTargeting_FilterLetter, O::kCreatures,
     "app/services/creatures/targeting_services.cpp: a creature's filter letter, which "
     "SCR_ForcePlayerToFilteredTarget's stun filter compares (every creature answers 0: a stun filter "
     "gathers nobody)"},
    {S::kFightKnowledge_TraversalLeash, O::kMovement,
     "app/services/creatures/fight_knowledge_services.cpp: a soldier's distance from its current traversal "
     "segment (re-seeded beyond 2 m) and whether it is the companion: only a creature on a traverse path or "
     "link re-seeds its fight position, and none is the companion"},
    {S::kAIPred_Navigation, O::kNavigation,
     "app/services/creatures/fight_movement_predicates.cpp: the reach radius of the AI's path (its point "
     "is the one its path follower steers at, its position the AI's last recorded mesh point): none is "
     "kept, so predicate 33 counts every path point as in reach (true)"},
    {S::kAIPred_CreatureRecords, O::kCreatures,
     "gameobjects/creatures/ai/fight: the creature records the predicates and decisions read that main "
     "does not keep: a "
     "carried velocity beside the motion record's support velocity (76 takes 0 for it), the motion flag that picks the held "
     "move vector (50 reads the first), the global script object whose marker 35 asks of, the attached "
     "move point and reaction lists (1, 19), the traversal record's two values and byte (93, 94, 96), "
     "the built-in attribute names of 41 (it reads the driver bank only), the partner link's object "
     "references and flag words (103 passes only their any and no-test values), the player "
     "controller's flag byte (98) (false, 0); the AI's can-act test, "
     "locking moves, settings kind and attack distance threshold (may act, none, 0, 0)"},
    {S::kFightBook_Tuning, O::kCreatures,
     "app/services/creatures/fight_services.cpp: the fight book's creature tuning and script overrides: the "
     "on-screen "
     "confirmation time, the obstruction tuning, SetProximityWeightLimit / SetFightWeightLimit / "
     "SetProjectileWeightLimit and SetAggressivePriority (0, none, 15)"},
    {S::kMaterialFx_Collision, O::kParticles,
     "app/frame/material_fx_frame.cpp: the creatures' body-part clients, their physics records, manifolds "
     "and task kinds that the material-effect collision job reads (none: no contacts)"},
    {S::kMaterialFx_SoldierSwitches, O::kCreatures,
     "app/frame/material_fx_frame.cpp: a soldier's character type for material effects (the soldier keeps "
     "none: no character-type switch, not even 575; its two switches and surface overrides are read)"},
    {S::kLate_UserInterface, O::kUserInterface, "app/frame/late_steps.cpp: UI_LateUpdate"},
    {S::kLate_Movement, O::kMovement, "app/frame/late_steps.cpp: Move_LateUpdate"},
    {S::kLate_Resources, O::kPickups, "app/frame/late_steps.cpp: Resources_LateUpdate"},
    {S::kLate_AI, O::kAI,
     "app/frame/late_steps.cpp: AI_LateUpdate, AI_LateUpdateList and the creatures' target flag 0x4000 from "
     "AiCombat_TestTarget"},
    {S::kLate_Throwable, O::kWeapons, "app/frame/late_steps.cpp: Throwable_LateUpdate"},
    {S::kLate_GameFlow, O::kLevelStreaming,
     "app/frame/late_steps.cpp: GameFlow_LateUpdate, the pushed package context around the late routines, "
     "the pending two-state request (done, or event 343)"},
    {S::kLate_Cinematics, O::kCinematics, "app/frame/late_steps.cpp: Cinematics_LateUpdate"},
    {S::kLate_SaveData, O::kSaveGames, "app/frame/late_steps.cpp: SaveData_LateUpdate"},
    {S::kLate_HeroPackage, O::kLevelStreaming,
     "app/frame/late_steps.cpp: WorldMap_CompletePendingOp, Hero_IsInSpecialPackage and the hero's current "
     "package name for the listed-package flag (clear)"},
    {S::kLate_LevelStreaming, O::kLevelStreaming,
     "app/frame/late_steps.cpp: LevelStreaming_Update of the late step (the frame streams in its own step)"},
    {S::kLate_Animation, O::kAnimation,
     "app/frame/late_steps.cpp: anmClient_LateRefresh of the hero's and the stored animation client"},
    {S::kThrowModes_CatchMove, O::kMovement,
     "gameplay/weapons/throw_modes/throw_mode_seams.h: startMove (the catch move 101) and activeMove (the "
     "active move's normalised time, rate, catch window and catch flag for a timed catch)"},
    {S::kThrowModes_CreatureCarrierAndCatchJoint, O::kCreatures,
     "gameplay/weapons/throw_modes/throw_mode_seams.h: carrierVelocity (what the creature stands on, zero) "
     "and catchJoint (-1: the catch point and the up axis)"},
    {S::kThrowModes_WeaponReturningFlag, O::kCreatures,
     "gameplay/weapons/throw_modes/throw_mode_seams.h: weaponReturning, the player controller's flag while "
     "a return flight lives"},
    {S::kThrowModes_CameraPlane, O::kCamera,
     "gameplay/weapons/throw_modes/throw_mode_seams.h: cameraPlane, the camera's horizontal forward and view "
     "plane for reticle lobs"},
    {S::kThrowModes_EmitterDuration, O::kSound,
     "gameplay/weapons/throw_modes/throw_mode_seams.h: emitterDuration, the sync sound's duration parameter "
     "on its emitter"},
    {S::kThrowModes_TargetListAim, O::kCamera,
     "gameplay/weapons/throw_modes/target_list_flight.cpp: the camera's frame as the aim of a flight "
     "through targets while the owner aims (the owner's facing gathers, the weapon's frame and heading "
     "choose), and a creature's target joint (the middle of its capsule is aimed at)"},
    {S::kThrowModes_ChainOwner, O::kWeapons,
     "gameplay/weapons/throw_modes/throw_mode_seams.h: chainRequest and chainSlack, the chained weapon's "
     "chain (SetChainLength, SetChainTarget, ResetChain, RelaxChain, tension, throw flag: no owner has a "
     "chain, the requests are ignored) and worldHitIgnored (the last hit surface's response set: never "
     "ignored)"},
    {S::kThrowModes_MoveEventWindows, O::kMovement,
     "gameplay/weapons/throw_modes/throw_mode_seams.h: persistWindow, the active moves' event windows "
     "(\"SCR_ChainedWeaponThrowPersist\": never open, a taut chained blade returns at once) and the yank "
     "move 108 through startMove"},
    {S::kCamera_VehicleRide, O::kCreatures,
     "the vehicle camera's sample of a ridden vehicle: the pad's analogue follow value (0: below the "
     "threshold speed the camera does not follow) and a vehicle of type 1's own speed, angle and "
     "airborne time (only the boat is built: its velocity gives the speed, no airborne time)"},
    {S::kCamera_CreatureBusy, O::kCreatures,
     "goSoldier_IsBusyForCamera: whether the creature is busy for a combat camera (never busy)"},
    {S::kArrow_HitsAndEmitters, O::kWeapons,
     "app/services/creatures/weapon_services.cpp: the arrows' world (arrows::ArrowWorld): a creature "
     "keeps no defence data and answers no guard test (CanDefendPart, IsGuardingAgainst, TestGuard): "
     "its running moves' blocks and front-blocking parts defend; no object has a hit group; the cast "
     "carries the weapon ray's filter words, not the arrow's own layers"},
    {S::kExplosiveVolley_ImpactEffects, O::kWeapons,
     "app/services/creatures/explosive_volley_services.cpp: a landing volley arrow's camera behaviour "
     "(RainArrowCsh) and force feedback (RainArrowFfb) are not started: only its concussion goes off"},
    {S::kInteractNodes_MovementFlags, O::kCreatures,
     "script/interact_nodes/interact_node_fields.h: the flag byte of the creature's movement state record "
     "(its force-air-state bit 4): SCR_ForceAirState sets and clears nothing"},
    {S::kInteractNodes_HeldWeapon, O::kWeapons,
     "script/interact_nodes/interact_node_fields.h: goSoldier::FindAttachedThrowable (the held weapon's "
     "object by key): SCR_ScaleCollision scales the creature's own joint"},
    {S::kInteractNodes_PlayerHud, O::kCreatures,
     "script/interact_nodes/interact_node_fields.h: the player controller's eight HUD flash slots "
     "(goSoldier_FindControllingPlayer's fifth) and its bar flags byte: SCR_FlashSprite and "
     "SCR_NoPlayerBars change nothing"},
    {S::kInteractNodes_DetachBodies, O::kPhysics,
     "script/interact_nodes/interact_node_fields.h: detachBodies / reactivateBodies, "
     "SCR_InteractLerpToJoint's "
     "re-rooting of the interacted object (its rigid bodies handed to svrMultiContext::RequestDeactivate, "
     "the "
     "root joint's default pose, the object's local matrix) and the bodies' reactivation that an aborted "
     "interaction asks for (SuspendedBodies_InteractionEnded): the object is placed, no body is taken out or "
     "handed back"},
    {S::kScriptNodes_PlacementCreature, O::kCreatures,
     "script/weapon_nodes/placement_creature.h: the synchronised-move record (no partner is placed with a "
     "creature), the smoothing record SCR_Align writes, goCreatureController::AsAI's navigation filter and "
     "wypNav_FindNearestPoint / wypNavQuery::FindRandomPointAroundCircle (SCR_TargetRadiusTeleport only "
     "finishes), the joint table and joint world matrices (the absorbing joint is -1, the origin the "
     "creature's position for Creature_GetAimPoint), the absorbing typed handle (0) and OrbEmitter_Spawn "
     "(SCR_AbsorbOrbs only counts)"},
    {S::kScriptNodes_PropPool, O::kLuaCreatureApi,
     "script/weapon_nodes/prop_nodes.h (app/services/creatures/prop_node_services.cpp): a typed node's "
     "prop type reference (finds no prop), "
     "goProp_Create and its launch (SCR_PropSpawn makes nothing), the prop's directional flag, "
     "SCR_PropSync's "
     "body hold and the creature's motionOverride; the pool's nearest grab, the joints named in the "
     "creature's and the prop's joint tables, the prop's matrices, the held prop, attaching through the "
     "carry record and the upright drop are built"},
    {S::kScriptNodes_AttachmentFields, O::kWeapons,
     "script/weapon_nodes/attachment_nodes.h: each attachment's forcedJoint, the hands selected by "
     "template with their grip table (typeMask, currentGrip, attachJoint, attachment::tHand::Regrip / "
     "OnOwnerEvent, goSoldier::SetCurrentWeapon and the pickup slot's equipped byte) and their pure-scale "
     "local matrix, the player's allowWeaponSwitch byte, the attachmentModeActive bit and the weapon-snap "
     "bit 0x40000 (the modifier lists are the attachment system's filters, the pickups PickupSlots_*)"},
    {S::kScriptNodes_ThrowableOperations, O::kWeapons,
     "script/weapon_nodes/throwable_nodes.h: the attachments' descriptors (kind, name hash, grip table), "
     "attachment::tThrowable::BeginThrow / ThrownOut / UpdateStuck / PinToSyncPartner / ReleasePin / OnDrop, "
     "sourceRecord, flightState, attachJoint, the soldier's inFlightHead chain, ThrowMode::IsReturning, "
     "tHand::SelectGrip / BackInHand, the caught-from handle and tag bit, the rigid bodies' wake and the "
     "aiming reticle state: the seven throwable nodes find no attachment and write nothing (SCR_PaintTarget "
     "drives the paint window)"},
    {S::kScriptNodes_ReticleCameraValue, O::kCamera,
     "script/weapon_nodes/throwable_nodes.h: the camera blender's reticleCameraValue (SCR_ThrowableReticle)"},
    {S::kScriptNodes_ChainedWeaponFields, O::kWeapons,
     "script/weapon_nodes/chain_nodes.h, chain_fx_nodes.h: goSoldier::GatherChainedWeapons and the chained "
     "weapon's fields (gravity, damping, collision, hit configuration, profile, slack, embed permits, whip, "
     "drive offset, glow, trail), tThrowable::StartRecall / ResetRecallState / UpdateBlend, "
     "tChainedWeapon::SetChainLength / ComputeFxFrames / GetLinkFrame, the ten effect slots and "
     "TrailSlot_Release, BlendCurve_Evaluate's shapes (the fraction is used as it is), the trail-kind "
     "table and the creature clip's samples for the chain's joint (the twelve chain nodes gather no chain; "
     "SCR_WeaponTrail runs the engine's WeaponTrail)"},
    {S::kMoveActions_HitStamps, O::kCreatures,
     "gameplay/combat_moves/move_actions.h: the event stamps hit resolution leaves on the running move "
     "(ms::MoveInstance::eventStamps, hitLanded) and its block-broken state flag are not written: the hit, "
     "enemy-died, blocked, stun, health-reaction and hit-hero conditions never hold"},
    {S::kMoveActions_Sound, O::kSound,
     "gameplay/combat_moves/move_actions.h: MoveActionServices::playSound (kTSound, kTSoundDialog); "
     "kTSoundOnEnemy with the arbitrator, kTSoundInterface, kTSoundOnHand, kTCustomEffect's sound, music "
     "start and stop, the RTPC, state and switch kinds do nothing"},
    {S::kMoveActions_Banter, O::kCinematics,
     "gameplay/combat_moves/move_actions.h: MoveActionServices::setBanterFact / incrementBanterFact (the "
     "encoded values are built); kTBanter and kTBanterEncounterEndedEvent do nothing"},
    {S::kMoveActions_ScriptNodes, O::kScriptNodes,
     "gameplay/combat_moves/move_actions.h: the head-tracking nodes of kTHeadTrack; a move-started node's "
     "clock is its move's primary snapshot at the start (app/services/creatures/move_node_services.cpp)"},
    {S::kMoveActions_Decisions, O::kAI,
     "gameplay/combat_moves/move_actions.h: MoveActionServices::evalDecision (bhvrExpr_EvalCondition: a "
     "container's Decision holds); the decision-tree inhibit and camera flags of a pass are not read"},
    {S::kMoveActions_Camera, O::kCamera,
     "gameplay/combat_moves/move_actions.h: kTCameraStart, kTCameraRecenter, kTCameraCancelRecenter, "
     "kTZoomSnap, kTLuaCameraHook, the auto-aim damping of kTDampingAdjust"},
    {S::kMoveActions_WorldServices, O::kPickups,
     "gameplay/combat_moves/move_actions.h: MoveActionServices::primaryWeaponStage and partnerFlagged; "
     "kTOrbEmitter, kTDeath's merge, kTSlowdown, kTLuaHook, the effect kinds, the ragdoll "
     "constraint kinds, kTOverrideExposedSideJoint, kTGrantAward, kTRollLoot, the marker "
     "kinds, kTModifyQuest, kTSetBoatDockingState and the light offset of kTLightAdjust do nothing"},
    {S::kBeam_SweepAndEffects, O::kPhysics,
     "gameplay/combat_moves/beam_attack.h: the sweep's creature candidates are taken whatever their "
     "reaction (no reaction lookup: BeamReactionAccepts accepts) with region mask 3 (creatures carry no "
     "damage-region table; move-system masks not applied); the damage request carries no region mask, "
     "hit place or switch list; the beam effect's emitters take no length factor (Particles: they carry no "
     "reference length); the contact's surface material is 0 (surface records name none)"},
    {S::kRagdoll_ClientOperations, O::kProcAnim,
     "gameplay/movement/ragdoll/ragdoll_client.h: RagdollClientHooks (CreatureRagdoll::BendSpine, "
     "AdjustLimbs and AdjustMotors: no spine or head bend, no limb or motor adjustment after a push frame)"},
    {S::kRagdoll_Client, O::kProcAnim,
     "gameplay/movement/ragdoll/creature_ragdoll.h: CreatureRagdoll_Begin hands a creature over as three "
     "boxes (pelvis, spine, head) at its skeleton's joints of those names or by its height, jointed by a "
     "hinge and a swing-twist motor, not the bodies and joints of its ragdoll package (resource type 15); "
     "nothing hands a creature over on death or a hit, the creature's motion record and animation are not "
     "paused, and the animation does not blend back from the ragdoll's pose"},
};
// A new enum value without its row makes kCount one larger than the table and stops the build
// here. The equality also lets a single range test against the size of kRows protect g_calls,
// which is sized by kCount.
static_assert(std::size(kRows) == static_cast<size_t>(S::kCount));

// Runs in the compiler and compares each row's seam value with its position. If the rows at
// positions 3 and 4 were swapped, the loop would find the value 4 at i = 3 and return false. Being
// constexpr is what allows the assertion below to call it, so it can use only what is known at
// compile time.
constexpr bool RowsInEnumOrder() {
    // Counting from 0 means that the first row, kStartup_CreatureSmallArray, must belong to the
    // enum value 0.
    for (size_t i = 0; i < std::size(kRows); ++i)
        if (static_cast<size_t>(kRows[i].seam) != i) return false;
    // Reaching this point means that position and value agree for the whole table. Together with
    // the size check this gives exactly one row for each value from 0 up to kCount - 1, with no
    // gaps and no duplicates.
    return true;
}
// The size check alone would accept two swapped rows. Seam would then send the text of one
// operation to the trace while raising the counter of the other. When an enum value is inserted in
// the middle, its row has to go in at the same position, not at the end of the table.
static_assert(RowsInEnumOrder(), "seam rows must follow the enum order");

// One call counter per seam, at the same index as its row in kRows. They start at zero, so a seam
// that has not been called reads 0. They are atomic so that calls arriving from several threads at
// once neither lose an increment nor race with a report that is being printed.
std::atomic<uint64_t> g_calls[static_cast<size_t>(S::kCount)] = {};

} // namespace

// Hands out the table itself, not a copy. The rows are constant and have static storage, so the
// pointer stays valid for the whole run and the caller must not free it. The count is written
// without a test, so it must point to a real size_t. The rows are in enum order, which lets a
// caller index the result by seam value.
const SeamRow* Seam_Table(size_t* count) {
    *count = std::size(kRows);
    // The array decays to a pointer here and loses its length, which is why the count has to be
    // passed separately.
    return kRows;
}

// Gives the heading text of an owner and does not return null, so the result can go straight into
// a formatted print. The strings are literals and need no release.
const char* SeamOwner_Name(eSeamOwner owner) {
    // The conversion to an unsigned type lets one comparison cover both ends of the range: a
    // negative value turns into a very large index and fails the test below.
    size_t index = static_cast<size_t>(owner);
    // The enum's own kCount is already outside the range: it equals the number of names, 36, while
    // the last valid index is 35, so it gives "?".
    return index < std::size(kOwnerNames) ? kOwnerNames[index] : "?";
}

// The common entry point for recording a call. The functions at the end of the file go through it
// before they answer. It returns nothing and changes only the counter and the trace, so what the
// caller gets back is decided entirely at the place of the call.
void Seam(eSeam op) {
    // The enum value is the index for both the row and its counter. This holds because the
    // assertions above keep kRows, g_calls and the enum in step.
    size_t index = static_cast<size_t>(op);
    // A value outside the enum's range, kCount included, is dropped without a count or a trace
    // note. Without this test the next two lines would reach past the ends of g_calls and kRows.
    if (index >= std::size(kRows)) return;
    // The addition is a single atomic step: two threads that both find 5 leave 7, not 6. Relaxed
    // order is enough because the number is a statistic and no other data is published through it.
    // Code that used a count to conclude that some other write has already happened would need a
    // stronger order.
    g_calls[index].fetch_add(1, std::memory_order_relaxed);
    // The trace gets the row's descriptive text, not the name of the enum value, so changing a
    // text in kRows also changes what appears in the trace. The counter was raised first, so a
    // count read on this thread from here on already includes this call.
    StepTrace_Note("seam", kRows[index].operations);
}

// Reads how often a seam has been recorded so far. A value outside the range also gives 0, so the
// result does not distinguish an invalid seam from one that was never called. Asking for a count
// does not itself count as a call, so the report can be printed repeatedly without changing its
// own numbers.
uint64_t Seam_CallCount(eSeam op) {
    size_t index = static_cast<size_t>(op);
    // The load is relaxed like the addition in Seam. Calls made earlier on this thread are
    // included, while those of other threads may show up slightly later. Counts of different seams
    // read one after another are therefore not a snapshot of a single moment.
    return index < std::size(kRows) ? g_calls[index].load(std::memory_order_relaxed) : 0;
}

// Prints the table to standard output, grouped by owner. The table is in seam order and one
// owner's rows are scattered through it, so the outer loop picks an owner and the inner loop walks
// the whole table for that owner's rows. For example, the rows at positions 1, 3, 6 and 14 share
// the owner kLuaGameObjectApi and come out one below the other, in that order. No sorted copy is
// needed, at the cost of one full pass per owner.
void Seam_PrintTable() {
    // The number is the length of the whole table, including seams that have not been called, so
    // it does not change during a run.
    std::printf("Open seams: %zu stand-ins for calls into subsystems that are not built yet\n",
                std::size(kRows));
    // Goes through the owner values from 0, so the groups appear in the order of kOwnerNames, not
    // in the order in which owners first occur in the table. The bound also keeps the index into
    // kOwnerNames in range, because the two sizes are asserted to be equal.
    for (size_t owner = 0; owner < static_cast<size_t>(O::kCount); ++owner) {
        // Records whether this owner's heading has been printed. It has to start again at false
        // for each owner; declared outside the outer loop, it would let just the first group have
        // a heading.
        bool header = false;
        for (const SeamRow& row : kRows) {
            if (static_cast<size_t>(row.owner) != owner) continue;
            // The heading waits for the first matching row, so an owner without rows leaves no
            // empty group in the output.
            if (!header) std::printf("  %s\n", kOwnerNames[owner]);
            header = true;
            // The count is read once and kept, since other threads may raise it while the report
            // is printed. Reading it again for the output could show a number that does not match
            // the branch taken below.
            const uint64_t calls = Seam_CallCount(row.seam);
            // A seam without calls is printed as plain text and the others with their number, as
            // in "(3 calls)", so the ones a run actually reached stand out. The row text is passed
            // as an argument and not as the format itself. This matters because the row of
            // kTextSeam_Packages contains "TBF_%d", which has to appear literally. The cast makes
            // the argument match %llu on platforms where uint64_t is a different type.
            if (calls == 0)
                std::printf("    %s\n", row.operations);
            else
                std::printf("    %s (%llu calls)\n", row.operations, static_cast<unsigned long long>(calls));
        }
    }
}

// Records the request for the current player record under kGameFlowState and answers 0 whatever
// the state of the game. Since the request is counted, the report shows how often a run asked for
// the record.
int32_t Seam_GameFlow_PlayerRecord() {
    Seam(S::kGameFlowState);
    return 0;
}

// Records the request and leaves an empty name with the result false. The destination must have
// room for at least one character unless the size is 0. It does not look at any files and leaves
// the characters after the first one unchanged.
bool Seam_Screenshot_FindFreeName(char* destination, size_t size) {
    // The row of kPhotoMode_Capture describes more than the name search, so its count belongs to
    // the row as a whole and not to this function alone.
    Seam(S::kPhotoMode_Capture);
    // Ends the text at its first character, so a caller that prints the buffer despite the false
    // result reads an empty string and not old contents. The size test comes first because a
    // buffer of size 0 has no character to write; in that case the pointer is not used at all.
    if (size > 0) destination[0] = '\0';
    return false;
}

// Records the query under kChainedObjects and answers 0, whatever happened in the frame. The
// counter goes up on each query, so it measures how often the frame asks and not how many chain
// events there were.
uint32_t Seam_Player_ChainFrameEvents() {
    Seam(S::kChainedObjects);
    return 0;
}

// Gives back an empty list of impacts: the pointer is set to null and the count is 0. The two
// belong together, because a caller that loops up to the count then never follows the pointer. The
// argument itself must point to a real pointer, as it is written without a test. Setting it also
// replaces whatever an earlier use left in the caller's variable.
uint32_t Seam_Physics_TakeImpacts(const ImpactRecord** records) {
    Seam(S::kPhysicsImpacts);
    *records = nullptr;
    // The 0 must stay in step with the null pointer written above: any other count would promise
    // records that the pointer does not lead to.
    return 0;
}

// Records the call under kSoldiers and answers false for every impact. The parameter has no name
// because the record is not read, so two different impacts get the same answer and neither is
// changed.
bool Seam_SoldierImpact_Apply(const ImpactRecord&) {
    // The kSoldiers row covers several creature steps besides this one, such as deaths,
    // interactions and sync. Its count in the report can therefore include calls recorded for
    // those steps elsewhere.
    Seam(S::kSoldiers);
    return false;
}
