// What start-up, the frame and shutdown call in subsystems that are not built yet. Every such
// call goes through Seam(op) (or one of the answering forms below), which does nothing, counts
// the call and tells the step trace; the table lists every open seam with its owner, so
// `wyrmfall --seams` prints what is still missing. A subsystem's own issue replaces its rows
// and call sites with the real calls; a seam is never the subsystem it stands for. Main thread,
// except the calls made from jobs (counted atomically).
#pragma once

#include <cstddef>
#include <cstdint>

/// The owners of the open seams, named as the subsystems are.
enum class eSeamOwner : uint8_t {
    kCoreLibrary,
    kPackages,
    kDisplaySettings,
    kLevelStreaming,
    kPlatform,
    kLuaHost,
    kGameObjects,
    kD3DBackEnd,
    kRenderer,
    kRenderJobs,
    kRenderPasses,
    kAnimation,
    kPhysics,
    kCreatures,
    kMovement,
    kAI,
    kCamera,
    kWeapons,
    kPickups,
    kScriptNodes,
    kLuaGameObjectApi,
    kLuaWorldApi,
    kLuaCreatureApi,
    kLuaSystemsApi,
    kNavigation,
    kLevelEntities,
    kPostEffects,
    kParticles,
    kProcAnim,
    kSound,
    kCinematics,
    kUserInterface,
    kQuests,
    kSaveGames,
    kVehicles,
    kVendorLibrary,
    kCount
};

enum class eSeam : uint16_t {
    // The start-up table: statics of modules not built yet, in the table's order
    kStartup_CameraRecord,
    kStartup_TransformSlotRecords,
    kStartup_CameraNameBuffer,
    kStartup_LevelDataModule,
    kStartup_GlobalDataModule,
    kStartup_CameraQueryBuffers,
    kStartup_WadAvailabilityRecords,
    kStartup_NavMeshLibrary_Reset,
    kStartup_CreatureSmallArray,
    kStartup_ThrowableDesc_InitDefaults,
    kStartup_UiCallbackContainers,
    kStartup_LevelLibraryContainers,
    kStartup_AnimationDriverRecords,
    kStartup_AttachmentSystemRecord,
    kStartup_SystemRequestContainers,
    kStartup_ReactiveControllerTable,
    kStartup_SoldierCallbackContainer,
    // Program entry and early boot
    // Engine main
    // Game initialisation
    kUiEvents_Get,
    kLookAt_GetSystem,
    kClonePoseSlots_Reset,
    kRumbleChannels_Reset,
    kTextureStreaming_Staging,
    kPhysics_Setup,
    kAnmBlendFactories_Register,
    kBlendShapeShaders_Find,
    // What the platform services ask of subsystems not built yet
    kSaveGame_SectionContents,
    kPlayer_SpawnTransform,
    kLevelData_CurrentRealm,
    kPlayer_SaveConditions,
    kEntityClock_Time,
    kLuaUi_CallEvent,
    kVoiceOver_SetLanguage,
    // Level streaming and the gameplay start-up
    kGameFlowState,
    kCheckpointSave_OnDisconnect,
    kLevelState_SaveApply,
    kSaveItems_Init,
    kSpawnQueue_DropPackage,
    kAnmServer_DropPackageItems,
    kAnmBankLoader,
    kCamera_DropPackage,
    kPlayerPackage,
    kWindContext_CollectResourceWads,
    kEffects_DropPackageLookups,
    kBhvrServer_RunImmediate,
    kPickupDb_Init,
    kVideoPlayer_OpenState,
    kGameplay_AI,
    kGameplay_ScriptNodes,
    kGameplay_Vehicles,
    kGameplay_Camera,
    kGameplay_LuaApi,
    kGameplay_Cinematics,
    kGameplay_GameObjects,
    kGameplay_LevelEntities,
    kGameplay_Pickups,
    kGameplay_Weapons,
    kGameplay_ProcAnim,
    kGameplay_Particles,
    kUi_OpenScreenCount,
    kPhotoMode_IsActive,
    kCinematicSkipScreen,
    kHud_DisplaySetting,
    kUi_ContextAboveBase,
    kPlayer_EvadeActsAsInteract,
    // Servers not built yet (creation kinds of svrCreateServer)
    kServer_anmServer,
    kServer_bhvrServer,
    kServer_collision,
    kServer_wypServer,
    kServer_camera,
    kServer_fxServer,
    kServer_renLightServer,
    kServer_renderServerRecord,
    kServer_renDecalServer,
    kServer_physics,
    kServer_WindServer,
    kServer_EntityServer,
    kServer_banterServer,
    kServer_proceduralCreatureAnimation,
    kServer_cubemapRegion,
    // The frame
    kEffectTrigger_GatherViewHits,
    kDeferredJobGroupList,
    kFrameStart_Snapshot,
    kPhotoMode_Update,
    kEffectTrigger_Update,
    kUIMarkers,
    kObjectStateMap_CommitFrame,
    // What the compass asks of subsystems not built yet
    kCompass_Hud,
    kCompass_Player,
    kCompass_PlacerObject,
    kCompass_GoSetVisible,
    kCompass_MarkerEntries,
    kCompass_RealmVariable,
    kCompass_LuaTable,
    // What the quests ask of subsystems not built yet
    kQuest_SendToUI,
    kQuest_LuaUiCalls,
    kQuest_BanterTrigger,
    kQuest_Loot,
    kQuest_Player,
    kAnmServer_PendingPoses,
    kPlayer,
    kVoiceOver_UpdateLanguageSwitch,
    kRenViewNearFar_Update,
    kCameraViews_Update,
    kCameraAttachedObjects_Follow,
    kDxGfxContext,
    kAttachmentJointDrivers_Update,
    kRenMainViewTarget_Prepare,
    kDraw_BeginFrame,
    kRenLightServer_PrepareViews,
    kPhotoMode_Capture,
    kCharacterFx_UpdateFrame,
    kFastTravel_PreStreamUpdate,
    kFastTravel_PreStream,
    kFastTravel_StreamTable,
    kMapScene_Icons,
    kTextureStreamer_FrameJobs,
    kRenLaunchDrawJobs,
    kDecayFx_FrameJobs,
    kRenCubemapVisibilityJob,
    kParticle_FrameJobs,
    kWypStartFrameJob,
    kRenderPasses_Unbuilt,
    kFxObjectRegistry,
    kRenMaterialStageBinding,
    kOpaqueRefractionRegionTest,
    kRenDrawOwnerData,
    kRenFrameBlockObjectData,
    kRenPortalList_SelectFor,
    kRenPassInputs,
    kCameraAttached_ResetOrientation,
    kNvAPI_Latency,
    kCrashContext_GameState,
    kCreatureMotionSlots,
    kChainedObjects,
    kLuaGameObjectRequests,
    kAIDeathCallbacks_Execute,
    kZoneEvents_Dispatch,
    kGameSystems_FrameStep,
    kAimAndReticle,
    kThrowables_RecallPrompt,
    kBreakables,
    kProceduralAnimation,
    kPhysicsImpacts,
    kMaterialFx,
    kCloth,
    kSoldiers,
    kTraverseLinks,
    kAIPredicateTimers_Advance,
    kUIPointer_Update,
    kCombatIntensity_Update,
    kVideoPlayer,
    kAIEncounters_Update,
    kSoundCastJob_Run,
    kCreatureFrameJobs,
    kUIThreatIndicators_Update,
    kPickupsAndCombat,
    kCollisionDeferred,
    kTraversalLocomotion,
    kAttachmentSystem_UpdateAll,
    kSlowMotion_Update,
    kWeaponTrails,
    kNavMeshMovers_Update,
    kLookAt_Update,
    kAnimationTicks,
    kWypObstacles_FinishFrame,
    kRenWaitPendingDrawJobs,
    kDrawSubmission_ResetCounters,
    kGameObjects_EndFrameStep,
    kAnimationEvaluationJobs,
    kBlendShapePass_Prepare,
    kSkeletonVisibility,
    // Shutdown
    kTextureStreamer_Stop,
    kVideoPlayer_Release,
    kEffectMonitors_Deactivate,
    kPhysics_ReleaseHeap,
    // Called by the game-object core (gameobjects/seams.h), listed here with the others
    kGoSeam_Skeleton,
    kGoSeam_LaterSteps,
    kGoSeam_TemplateRecords,
    kGoSeam_AttachChainVisible,
    kGoSeam_BehaviourQueue,
    kGoSeam_SoldierTransform,
    kGoSeam_ContextGroups,
    kGoSeam_ModelClients,
    kGoSeam_RigidBodies,
    kGoSeam_CameraView,
    kGoSeam_PlayerFocus,
    kGoSeam_ClientRecycling,
    kGoSeam_LuaObjects,
    kGoSeam_EntityNames,
    kGoSeam_BehaviourReceive,
    kGoSeam_ParticleParms,
    kGoSeam_ReactiveTargets,
    kGoSeam_BehaviourDispatch,
    kGoSeam_ArrowUpdate,
    kGoSeam_NavNearestPoint,
    kGoSeam_CreatureBodies,
    kGoSeam_CreatureScripts,
    kGoSeam_CreatureMotion,
    kGoSeam_BankStack,
    kGoSeam_ReactiveMachine,
    kGoSeam_GlobalGameData,
    // Called by the physics library (external/kinemotion2.0/src/knm_seams.h), listed here
    kKnmSeam_ShapeCasts,
    kKnmSeam_LargeMeshContacts,
    kKnmSeam_SolverForms,
    // The window
    // Package load finishing
    kPhysics_LinkedShapeMask,
    // Level streaming's neighbours: package teardown, reset and restart, the location, the
    // companion, the game start and shell mode
    kLevelScript_CurrentObject,
    kEncounter_OnPackageGone,
    kCreatures_OnPackageGone,
    kEntityServer_DropPackage,
    kBanter_DropPackage,
    kTypedHandles_OnPackageGone,
    kPlayerController_DropPackage,
    kAnmBankLoader_CancelHeap,
    kMotionRecord_DropPackage,
    kHandles_DropPackage,
    kThrownAttachments_DropPackage,
    kAnmClients_DestroyOfPackage,
    kWaveGen_DropPackage,
    kAnmBank_BindExternal,
    kScriptNode_DeactivateStreaming,
    kWaveGen_ResetLevels,
    kCameraSystem_EndTransition,
    kRestart_Cinematics,
    kEntityServer_Reset,
    kSoundEmitters_Restart,
    kRestart_AI,
    kPlayer_Location,
    kCreature_SpawnFacts,
    kCompanion_Creature,
    kCompanion_Soldier,
    kLevelScript_CallHandler,
    kCompanion_Despawn,
    kPickupSlots,
    kCompanion_SaveItem,
    kGameInput_BlockedMask,
    kUiState_HudVisible,
    kMoveRequest_Execute,
    // The options record's neighbours
    kOptions_SoundValues,
    kOptions_CameraValues,
    kOptions_HudValues,
    // The display and the options menu
    kStreamingBudget_ReservedSpare,
    // The Direct3D back end's own later steps (render/dx11/dx_seams.h), listed here
    kDxSeam_LaterSteps,
    // The renderer's texture and mirror code's calls into later parts (render/textures/tex_seams.h)
    kTexSeam_LaterParts,
    kFxSeam_Camera,
    kFxSeam_LuaHost,
    kFxSeam_PostEffects,
    kFxSeam_Renderer,
    kFxSeam_Particles,
    // Level-of-detail streaming's calls into later parts (render/streaming/lod_seams.h)
    kLodSeam_LaterParts,
    // The renderer core's helpers for the players, the entities and the save code
    kRenSeam_PlayerSoldierArea,
    kRenSeam_EntityServer,
    kRenSeam_SaveBitStream,
    kAnmSeam_CheckGroupChain,
    // The material server's calls into later parts (render/ren/ren_material_seams.h)
    kMatSeam_MaterialInstances,
    kMatSeam_CustomTargets,
    kMatSeam_Animation,
    // The sound server's calls into parts and modules not built yet (sound/sound_seams.h)
    kSoundSeam_LaterParts,
    kSoundSeam_AnimationClients,
    kSoundSeam_SecondaryWorldFrames,
    // The text system's calls into parts and modules not built yet (ui/text_seams.h)
    kTextSeam_Cinematics,
    kTextSeam_LuaApis,
    kTextSeam_Creatures,
    kTextSeam_GameObjects,
    kTextSeam_Renderer,
    kTextSeam_ScriptNodes,
    kTextSeam_Packages,
    kSoundSeam_Creatures,
    kSoundSeam_Curves,
    kSoundSeam_Camera,
    kSoundSeam_ModelSlots,
    // The game module's calls into parts and modules not built yet (cinematics/cine_neighbours.h)
    kCineSeam_Movie,
    kCineSeam_EffectTables,
    kCineSeam_Interpreter,
    kCineSeam_LevelEffects,
    kCineSeam_ObjectLookup,
    kCineSeam_ScriptClients,
    kCineSeam_Breakables,
    kCineSeam_SaveState,
    kCineSeam_PropPool,
    kCineSeam_Lights,
    kCineSeam_Pickups,
    kCineSeam_Player,
    kUiSeam_Behaviour,
    kUiSeam_LuaUi,
    kUiSeam_Markers,
    kUiSeam_MapMarkers,
    kUiSeam_Player,
    kUiSeam_Creatures,
    kUiSeam_Pickups,
    kUiSeam_RenderComponents,
    kUiSeam_Models,
    kUiSeam_Animation,
    kUiSeam_Objects,
    kUiSeam_Camera,
    kUiSeam_PlayerHold,
    kUiSeam_LevelScript,
    kUiSeam_LevelData,
    // The game flow's, the pause manager's and the script variables' neighbours
    kFlow_Player,
    kFlow_Camera,
    kFlow_UserInterface,
    kFlow_Sound,
    kFlow_Cinematics,
    kFlow_SaveGames,
    // The game state's and the profile's neighbours
    kProfile_PickupDatabase,
    kDifficulty_Tuning,
    kDifficulty_Creatures,
    kGameState_UiGlobal,
    kProfile_SavingEvent,
    kSaveGame_ProgressFacts,
    kWallet_ReportFields,
    kHero_Milestones,
    kFlow_LuaServer,
    kFlow_Renderer,
    kFlow_Quests,
    kFlow_Pickups,
    kFlow_SessionResets,
    kFlow_WorldResets,
    // The Lua host's neighbour hooks (lua/lua_neighbours.h) that nothing installs yet
    kLuaHook_GameObjectApi,
    kLuaHook_WorldApi,
    kLuaHook_Navigation,
    kLuaHook_Camera,
    kLuaHook_Cinematics,
    kLuaHook_Creatures,
    kLuaHook_CrashReport,
    kLuaHook_MonitorCamera,
    kLuaHook_MonitorCast,
    kLuaHook_EntityVariables,
    kLuaHook_AnimationTime,
    kLuaHook_PhotoMode,
    kLuaHook_EngineClasses,
    kCount
};

struct SeamRow {
    eSeam seam;
    eSeamOwner owner;
    const char* operations; // the calls it stands for, as the owner names them
};

/// Every open seam, in enum order.
const SeamRow* Seam_Table(size_t* count);
const char* SeamOwner_Name(eSeamOwner owner);
/// Stands in for the operations of the row: does nothing, counts the call, tells the trace.
void Seam(eSeam op);
uint64_t Seam_CallCount(eSeam op);
/// Writes the table, grouped by owner, with the call counts so far.
void Seam_PrintTable();

// Seams whose callers need an answer; each answers the neutral value stated.

/// The streaming budget's reserved and spare pages, in bytes: 0 (no counts kept yet).
uint64_t Seam_StreamingBudget_ReservedAndSpareBytes();

// Level streaming's neighbours.

/// The current player record of the global table: 0.
int32_t Seam_GameFlow_PlayerRecord();
/// A video is open and has played to its end: false (no video player).
bool Seam_VideoPlayer_FinishedOpen();
/// The game-object server's queue-processing depth: 0; setting it changes nothing.
/// The player exists / holds its creature tweak: false.
bool Seam_Player_Exists();
bool Seam_Player_FindCreatureTweak();
/// The animation bank loader has queued or running loads: false.
bool Seam_AnmBankLoader_Busy();

// What the frame's own rules are fed (frame_state.h); each answers as the missing owner would
// with nothing to report.
struct ImpactRecord;
/// The UI text items after their placement update: none (no UI text exists); null, 0.
/// The next free screenshot name: false (nothing is written on this host).
bool Seam_Screenshot_FindFreeName(char* destination, size_t size);
/// Whether chains are in use: false. The player's chain events of the frame: none (0).
bool Seam_Chains_InUse();
uint32_t Seam_Player_ChainFrameEvents();
/// The impacts collected during the physics step: none (0).
uint32_t Seam_Physics_TakeImpacts(const ImpactRecord** records);
/// Applies an impact to the soldier its handle names: false (no soldier).
bool Seam_SoldierImpact_Apply(const ImpactRecord& impact);
