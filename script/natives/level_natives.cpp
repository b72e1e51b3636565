/*
 * Turns a constant list of names, signatures and families into the table of callable natives
 * handed to the game module. An entry starts with a placeholder body chosen by its family, then
 * real bodies replace placeholders by exact name, a later binding winning over an earlier one. The
 * table is shared state, built on first use by a lookup or a bind, while the install step rebuilds
 * it, adds the fade and counter natives and has it sorted. Placeholders left in place answer with
 * the type their signature promises. The last two functions tell which kind of host a call comes
 * from.
 */
#include "script/natives/level_natives.h"

#include "cinematics/game_module.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/pickups/player_counters.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"
#include "script/natives/level_native_args.h"
#include "script/natives/level_native_bodies.h"

#include <cstring>
#include <iterator>

namespace {

// Only the first letter of a signature is read here, as the result type; the whole text goes into
// the table entry unchanged. Where a signature has alternatives split by '|', they share the same
// result letter, so the first one is enough: "f_i|f_s" is a float either way. The family picks the
// starting placeholder and what the hook is told. It does not limit who may supply the body,
// because binding goes by name alone.
constexpr LevelNativeRow kRows[] = {
    {"ActivateGrapplePoint", "i_s", eLevelNativeFamily::kBuiltHere},
    {"ActivatePlayerPickup", "i_i...|i_s...", eLevelNativeFamily::kAvatar},
    {"AddMoneyToPickup", "i_ii|i_is", eLevelNativeFamily::kAvatar},
    {"AlertNearbyEnemies", "i", eLevelNativeFamily::kBuiltHere},
    {"AllowUpgrades", "i_b", eLevelNativeFamily::kAvatar},
    {"AlphaFade", "i_sff...", eLevelNativeFamily::kObjects},
    {"Anim", "i_si...", eLevelNativeFamily::kObjects},
    {"AnimNoShow", "i_si...", eLevelNativeFamily::kObjects},
    {"AnimSync", "i_s...", eLevelNativeFamily::kObjects},
    {"AnimTime", "f_s...", eLevelNativeFamily::kObjects},
    {"ApplyForce", "i_iibbffffbfffb", eLevelNativeFamily::kObjects},
    {"ArePadEventsEnabled", "b", eLevelNativeFamily::kSound},
    {"AreUpgradesAllowed", "b", eLevelNativeFamily::kAvatar},
    {"AttemptFirstTimeNewGamePlusInit", "b", eLevelNativeFamily::kGameFlow},
    {"Breakpoint", "i_...", eLevelNativeFamily::kBuiltHere},
    {"BufferMpeg", "i_s...", eLevelNativeFamily::kSound},
    {"CSMovesOff", "i", eLevelNativeFamily::kEntityEvents},
    {"CSMovesOn", "i", eLevelNativeFamily::kEntityEvents},
    {"CameraZones", "i_b", eLevelNativeFamily::kTextUi},
    {"CanRender4K", "b", eLevelNativeFamily::kBuiltHere},
    {"CancelDelay", "i_s", eLevelNativeFamily::kEntityEvents},
    {"ChangePlayerCharacterClass", "i_i...|i_s...", eLevelNativeFamily::kAvatar},
    {"CheckPoint", "i_...", eLevelNativeFamily::kGameFlow},
    {"ChooseAvailable", "i_b...", eLevelNativeFamily::kTimers},
    {"Clamp", "f_fff", eLevelNativeFamily::kTimers},
    {"CommitAvatarPickup", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"ControlMpeg", "i_i...", eLevelNativeFamily::kSound},
    {"CopyArrays", "i_ii...", eLevelNativeFamily::kTimers},
    {"CountNewLines", "i_s", eLevelNativeFamily::kTextUi},
    {"CurrCamera", "s", eLevelNativeFamily::kTextUi},
    {"CurrStateName", "s", eLevelNativeFamily::kEntityEvents},
    {"DeactivateGrapplePoint", "i_s", eLevelNativeFamily::kBuiltHere},
    {"DeactivatePlayerPickup", "i_i...|i_s...", eLevelNativeFamily::kAvatar},
    {"DeathTips", "i_...", eLevelNativeFamily::kGameFlow},
    {"DebugLevel", "i_i", eLevelNativeFamily::kBuiltHere},
    {"DebugPrint", "i_s...", eLevelNativeFamily::kBuiltHere},
    {"DelayedHide", "i_fs...", eLevelNativeFamily::kObjects},
    {"DelayedShow", "i_fs...", eLevelNativeFamily::kObjects},
    {"DisableGenerator", "i_s", eLevelNativeFamily::kEntityEvents},
    {"DisableGrapplePoint", "i_s", eLevelNativeFamily::kBuiltHere},
    {"DisplayDebug", "i_iiis...", eLevelNativeFamily::kBuiltHere},
    {"DisplayEula", "i", eLevelNativeFamily::kBuiltHere},
    {"DisplayTimer", "i_i|i_s", eLevelNativeFamily::kTimers},
    {"DropBuffer", "i_s", eLevelNativeFamily::kBuiltHere},
    {"EnableAutoSave", "i_b", eLevelNativeFamily::kGameFlow},
    {"EnableGenerator", "i_s", eLevelNativeFamily::kEntityEvents},
    {"EnableGrapplePoint", "i_s", eLevelNativeFamily::kBuiltHere},
    {"EntityBool", "b_s", eLevelNativeFamily::kEntityEvents},
    {"EntityFloat", "f_s", eLevelNativeFamily::kEntityEvents},
    {"EntityInt", "i_s", eLevelNativeFamily::kEntityEvents},
    {"EntityString", "s_s", eLevelNativeFamily::kEntityEvents},
    {"EventField", "i_i", eLevelNativeFamily::kEntityEvents},
    {"EventFieldBool", "b_i", eLevelNativeFamily::kEntityEvents},
    {"EventFieldFloat", "f_i", eLevelNativeFamily::kEntityEvents},
    {"EventFieldString", "s_i", eLevelNativeFamily::kEntityEvents},
    {"EventID", "i", eLevelNativeFamily::kEntityEvents},
    {"ExecuteBanter", "b_s", eLevelNativeFamily::kBanter},
    {"ExecuteDialog", "b_s", eLevelNativeFamily::kBanter},
    {"ExitGame", "i", eLevelNativeFamily::kGameFlow},
    {"FadeIn", "i_f", eLevelNativeFamily::kTextUi},
    {"FadeOut", "i_ffff", eLevelNativeFamily::kTextUi},
    {"Failure", "i", eLevelNativeFamily::kGameFlow},
    {"FieldStrength", "f_...", eLevelNativeFamily::kEntityEvents},
    {"FindAvailMsgs", "i_ii", eLevelNativeFamily::kTextUi},
    {"ForceHighMips", "i_sb", eLevelNativeFamily::kObjects},
    {"GameOver", "i", eLevelNativeFamily::kBuiltHere},
    {"GamePause", "i", eLevelNativeFamily::kGameFlow},
    {"GameQuit", "i", eLevelNativeFamily::kGameFlow},
    {"GameRestart", "i", eLevelNativeFamily::kGameFlow},
    {"GameUnpause", "i", eLevelNativeFamily::kGameFlow},
    {"GetAvatarCommittedAttribute", "i_i", eLevelNativeFamily::kAvatar},
    {"GetAvatarCommittedPickup", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetAvatarDowngradeMoney", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetAvatarDowngradeXp", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetAvatarEquippedAttribute", "i_i", eLevelNativeFamily::kAvatar},
    {"GetAvatarLoadoutPickup", "i_ii|i_is", eLevelNativeFamily::kAvatar},
    {"GetAvatarMoney", "i", eLevelNativeFamily::kAvatar},
    {"GetAvatarPickup", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetAvatarPickupDowngradeXpFromXp", "i_ii|i_si", eLevelNativeFamily::kAvatar},
    {"GetAvatarPickupStage", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetAvatarPickupStageFromXp", "i_ii|i_si", eLevelNativeFamily::kAvatar},
    {"GetAvatarPickupUpgradeXpFromXp", "i_ii|i_si", eLevelNativeFamily::kAvatar},
    {"GetAvatarPotentialAttribute", "i_ii", eLevelNativeFamily::kAvatar},
    {"GetAvatarPreviewAttribute", "i_i", eLevelNativeFamily::kAvatar},
    {"GetAvatarPreviewPickup", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetAvatarProgressMoney", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetAvatarProgressStage", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetAvatarProgressXp", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetAvatarUpgradeMoney", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetAvatarUpgradeStage", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetAvatarUpgradeXp", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetCareerCounterScore", "i_i", eLevelNativeFamily::kAvatar},
    {"GetCareerPickupScore", "i_i", eLevelNativeFamily::kAvatar},
    {"GetCineNumber", "i", eLevelNativeFamily::kGameFlow},
    {"GetCounter", "i_s|i_i", eLevelNativeFamily::kCounters},
    {"GetCounterChild", "i_si|i_ii", eLevelNativeFamily::kCounters},
    {"GetCounterChildrenCount", "i_s|i_i", eLevelNativeFamily::kCounters},
    {"GetCounterCurrency", "i_s|i_i", eLevelNativeFamily::kCounters},
    {"GetCounterCurrencyAdj", "i_s|i_i", eLevelNativeFamily::kCounters},
    {"GetCounterMax", "i_s|i_i", eLevelNativeFamily::kCounters},
    {"GetCounterMin", "i_s|i_i", eLevelNativeFamily::kCounters},
    {"GetCounterName", "s_s|s_i", eLevelNativeFamily::kCounters},
    {"GetCounterThreshold", "i_si|i_ii", eLevelNativeFamily::kCounters},
    {"GetCounterThresholdCount", "i_s|i_i", eLevelNativeFamily::kCounters},
    {"GetCounterThresholdName", "s_si|s_ii", eLevelNativeFamily::kCounters},
    {"GetCreatureMeter", "f_is", eLevelNativeFamily::kEntityEvents},
    {"GetCreatureMeterMax", "f_is", eLevelNativeFamily::kEntityEvents},
    {"GetCurrentSlot", "i", eLevelNativeFamily::kGameFlow},
    {"GetDeathCreature", "s", eLevelNativeFamily::kGameFlow},
    {"GetDeathEncounter", "s", eLevelNativeFamily::kGameFlow},
    {"GetDeathMoveHash", "i", eLevelNativeFamily::kGameFlow},
    {"GetGameOption", "s_s", eLevelNativeFamily::kBuiltHere},
    {"GetLatestSlot", "i", eLevelNativeFamily::kGameFlow},
    {"GetLevelId", "i_s", eLevelNativeFamily::kGameFlow},
    {"GetModelAlpha", "f_s", eLevelNativeFamily::kObjects},
    {"GetNewGamePlus", "b", eLevelNativeFamily::kGameFlow},
    {"GetNewGamePlusAvailable", "b", eLevelNativeFamily::kGameFlow},
    {"GetPickupAttribute", "i_ii|i_si", eLevelNativeFamily::kAvatar},
    {"GetPickupButton", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetPickupCharacterClass", "i_i", eLevelNativeFamily::kAvatar},
    {"GetPickupDisplayDescriptionId", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetPickupDisplayNameId", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetPickupIconId", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetPickupId", "i_s", eLevelNativeFamily::kAvatar},
    {"GetPickupName", "s_i", eLevelNativeFamily::kAvatar},
    {"GetPickupNextStageAttribute", "i_ii|i_si", eLevelNativeFamily::kAvatar},
    {"GetPickupSlot", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"GetPickupSlotName", "s_i|s_s", eLevelNativeFamily::kAvatar},
    {"GetPlayerCharacterClass", "i_...", eLevelNativeFamily::kAvatar},
    {"GetPlayerPickup", "i_i...|i_s...", eLevelNativeFamily::kAvatar},
    {"GetPlayerPickupStage", "i_i...|i_s...", eLevelNativeFamily::kAvatar},
    {"GetRealm", "s", eLevelNativeFamily::kGameFlow},
    {"GetRefBool", "b_s", eLevelNativeFamily::kBuiltHere},
    {"GetRefFloat", "f_s", eLevelNativeFamily::kBuiltHere},
    {"GetRefInt", "i_s", eLevelNativeFamily::kBuiltHere},
    {"GetRefString", "s_s", eLevelNativeFamily::kBuiltHere},
    {"GetRegionHash", "i", eLevelNativeFamily::kGameFlow},
    {"GetSlotCount", "i", eLevelNativeFamily::kBuiltHere},
    {"GetSlotDifficulty", "s_i", eLevelNativeFamily::kGameFlow},
    {"GetSlotPlayTime", "s_i", eLevelNativeFamily::kGameFlow},
    {"GetSlotSaveTime", "s_i", eLevelNativeFamily::kGameFlow},
    {"GetSlotTitle", "s_i", eLevelNativeFamily::kGameFlow},
    {"GetTeam", "i", eLevelNativeFamily::kEntityEvents},
    {"Goto", "i_s...", eLevelNativeFamily::kEntityEvents},
    {"HDRRendering", "b", eLevelNativeFamily::kGameFlow},
    {"HasConfirmedDataCollection", "b", eLevelNativeFamily::kGameFlow},
    {"HasGameOption", "b_s", eLevelNativeFamily::kBuiltHere},
    {"Hash", "i_s", eLevelNativeFamily::kTimers},
    {"Hide", "i_s...", eLevelNativeFamily::kObjects},
    {"HideMeterBar", "i_b", eLevelNativeFamily::kTextUi},
    {"Idle", "i_b...", eLevelNativeFamily::kEntityEvents},
    {"IncCounter", "i_si|i_ii", eLevelNativeFamily::kCounters},
    {"IsAvatarInventoryLoaded", "i", eLevelNativeFamily::kAvatar},
    {"IsAvatarPickupAtMaxStage", "b_i|b_s", eLevelNativeFamily::kAvatar},
    {"IsAvatarPickupLocked", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"IsAvatarPickupStarred", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"IsAvatarTagStarred", "i_i", eLevelNativeFamily::kAvatar},
    {"IsInVehicle", "i_i", eLevelNativeFamily::kEntityEvents},
    {"IsPlayerInventoryLoading", "i_...", eLevelNativeFamily::kAvatar},
    {"IsPlayerPickupAcquired", "i_i...|i_s...", eLevelNativeFamily::kAvatar},
    {"IsPlayerPickupActive", "i_i...|i_s...", eLevelNativeFamily::kAvatar},
    {"IsPlayerSlotActive", "i_i...|i_s...", eLevelNativeFamily::kAvatar},
    {"IsRendering4K", "b", eLevelNativeFamily::kBuiltHere},
    {"IsSignedInToVNL", "b", eLevelNativeFamily::kBuiltHere},
    {"IsSlotValid", "b_i", eLevelNativeFamily::kGameFlow},
    {"JumpToWad", "i_s", eLevelNativeFamily::kGameFlow},
    {"KillPlayerVelocity", "i", eLevelNativeFamily::kEntityEvents},
    {"LangBootSelectScreen", "b", eLevelNativeFamily::kGameFlow},
    {"LastCamera", "s", eLevelNativeFamily::kTextUi},
    {"LaunchDemoExec", "i", eLevelNativeFamily::kGameFlow},
    {"LevelWads", "i_s...", eLevelNativeFamily::kGameFlow},
    {"LoadCheck", "i_s...", eLevelNativeFamily::kGameFlow},
    {"LoadSaveGame", "i", eLevelNativeFamily::kGameFlow},
    {"LuaLevelHook", "i_s...", eLevelNativeFamily::kEntityEvents},
    {"LuaPlayerLevelHook", "i_s...", eLevelNativeFamily::kEntityEvents},
    {"MarkDeathTipsSeen", "i_...", eLevelNativeFamily::kGameFlow},
    {"MarkerID", "i", eLevelNativeFamily::kEntityEvents},
    {"MasterFadeIn", "i_f", eLevelNativeFamily::kTextUi},
    {"MasterFadeOut", "i_ffff", eLevelNativeFamily::kTextUi},
    {"Max", "f_ff", eLevelNativeFamily::kTimers},
    {"Menu", "i_i", eLevelNativeFamily::kTextUi},
    {"Min", "f_ff", eLevelNativeFamily::kTimers},
    {"Mpeg", "i_s...", eLevelNativeFamily::kSound},
    {"Msg", "i_if", eLevelNativeFamily::kTextUi},
    {"Vanto4KRendering", "b", eLevelNativeFamily::kBuiltHere},
    {"NextInSlot", "i_siii", eLevelNativeFamily::kAvatar},
    {"OverrideDefaultCharacterClass", "i_i", eLevelNativeFamily::kAvatar},
    {"PadClear", "i", eLevelNativeFamily::kSound},
    {"PadEvents", "i_b", eLevelNativeFamily::kSound},
    {"PadEventsOffTimed", "i_f", eLevelNativeFamily::kSound},
    {"PadRepeat", "i_f", eLevelNativeFamily::kSound},
    {"PadState", "i_i", eLevelNativeFamily::kSound},
    {"Parent", "i_ss...", eLevelNativeFamily::kObjects},
    {"ParentNoOffset", "i_ss...", eLevelNativeFamily::kObjects},
    {"PauseTimer", "i_i|i_s", eLevelNativeFamily::kTimers},
    {"PhotoModeActivate", "i", eLevelNativeFamily::kTextUi},
    {"PhotoModeDeactivate", "i", eLevelNativeFamily::kTextUi},
    {"PickupHasTag", "i_ii|i_si", eLevelNativeFamily::kAvatar},
    {"PlayerIs", "b_i", eLevelNativeFamily::kEntityEvents},
    {"PopUICamera", "s_...", eLevelNativeFamily::kTextUi},
    {"PreBuffer", "i_s", eLevelNativeFamily::kBuiltHere},
    {"PreStreamTextures", "b_sb", eLevelNativeFamily::kObjects},
    {"PrepareToRestart", "i", eLevelNativeFamily::kGameFlow},
    {"PrevInSlot", "i_siii", eLevelNativeFamily::kAvatar},
    {"PurchaseAvatarPickup", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"PushUICamera", "i_s...", eLevelNativeFamily::kTextUi},
    {"QueryTimer", "f_i|f_s", eLevelNativeFamily::kTimers},
    {"QuitGame", "i", eLevelNativeFamily::kGameFlow},
    {"Random", "f_ff", eLevelNativeFamily::kTimers},
    {"ReleaseFXHold", "i_b", eLevelNativeFamily::kBuiltHere},
    {"RenderWorld", "i_b", eLevelNativeFamily::kBuiltHere},
    {"ResolveGameObject", "i_s", eLevelNativeFamily::kObjects},
    {"RestoreAvatarLoadOut", "i_i", eLevelNativeFamily::kAvatar},
    {"RevertAllAvatarPickups", "i", eLevelNativeFamily::kAvatar},
    {"RevertAvatarPickup", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"SaveAvatarLoadOut", "i_i", eLevelNativeFamily::kAvatar},
    {"SaveGame", "i", eLevelNativeFamily::kGameFlow},
    {"SavePrefs", "i", eLevelNativeFamily::kGameFlow},
    {"ScissorRect", "i_ffff", eLevelNativeFamily::kTextUi},
    {"SendEvent", "i_si...", eLevelNativeFamily::kEntityEvents},
    {"SendLuaEvent", "i_s...", eLevelNativeFamily::kEntityEvents},
    {"SetAvatarPickup", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"SetCameraTargetWeight", "i_f", eLevelNativeFamily::kTextUi},
    {"SetCameraWeight", "i_sf", eLevelNativeFamily::kTextUi},
    {"SetCounter", "i_si|i_ii", eLevelNativeFamily::kCounters},
    {"SetCurrentSlot", "i_i", eLevelNativeFamily::kGameFlow},
    {"SetIsClickable", "i_sb", eLevelNativeFamily::kTextUi},
    {"SetMix", "i_sf", eLevelNativeFamily::kBuiltHere},
    {"SetModelAlpha", "i_sf", eLevelNativeFamily::kObjects},
    {"SetMoodActive", "i_sb", eLevelNativeFamily::kEntityEvents},
    {"SetMultiVal", "i_i...", eLevelNativeFamily::kEntityEvents},
    {"SetNewGamePlus", "i_b", eLevelNativeFamily::kGameFlow},
    {"SetPhysicsObjectFrozen", "i_sb", eLevelNativeFamily::kObjects},
    {"SetRefBool", "i_sb", eLevelNativeFamily::kBuiltHere},
    {"SetRefFloat", "i_sf", eLevelNativeFamily::kBuiltHere},
    {"SetRefInt", "i_si", eLevelNativeFamily::kBuiltHere},
    {"SetRefString", "i_ss", eLevelNativeFamily::kBuiltHere},
    {"SetRender4K", "i_b", eLevelNativeFamily::kGameFlow},
    {"SetShaderCacheEnable", "i_b", eLevelNativeFamily::kGameFlow},
    {"SetSoundRegister", "i_ii", eLevelNativeFamily::kBuiltHere},
    {"SetText", "i_ss...", eLevelNativeFamily::kTextUi},
    {"SetTextIsClickable", "i_s", eLevelNativeFamily::kTextUi},
    {"SetTextScroll", "i_si...", eLevelNativeFamily::kTextUi},
    {"SetTextStyle", "i_ss...", eLevelNativeFamily::kTextUi},
    {"SetUIMix", "i_i", eLevelNativeFamily::kBuiltHere},
    {"SetWwiseRTPCValue", "i_isf", eLevelNativeFamily::kSound},
    {"SetWwiseState", "i_ss", eLevelNativeFamily::kSound},
    {"SetWwiseSwitch", "i_iss", eLevelNativeFamily::kSound},
    {"SetupShuffle", "i_iii", eLevelNativeFamily::kTimers},
    {"ShellSetup", "i_i", eLevelNativeFamily::kGameFlow},
    {"Show", "i_s...", eLevelNativeFamily::kObjects},
    {"ShowAbilityHUD", "i_b", eLevelNativeFamily::kTextUi},
    {"ShowScoreboard", "i_b", eLevelNativeFamily::kTextUi},
    {"Shuffle", "i_i", eLevelNativeFamily::kTimers},
    {"Slowdown", "i_ff", eLevelNativeFamily::kTimers},
    {"SonGoto", "i_s...", eLevelNativeFamily::kEntityEvents},
    {"SortDown", "i_i...", eLevelNativeFamily::kTimers},
    {"SortUp", "i_i...", eLevelNativeFamily::kTimers},
    {"Sound", "i_s", eLevelNativeFamily::kSound},
    {"SpecialMenu", "i_ii", eLevelNativeFamily::kTextUi},
    {"SpecialMsg", "i_ifi", eLevelNativeFamily::kTextUi},
    {"Sqrt", "f_f", eLevelNativeFamily::kTimers},
    {"StartCamera", "i_s", eLevelNativeFamily::kTextUi},
    {"StartCameraTarget", "i_ff", eLevelNativeFamily::kTextUi},
    {"StartEffect", "i_sfff", eLevelNativeFamily::kBuiltHere},
    {"StartGame", "i_i", eLevelNativeFamily::kGameFlow},
    {"StartMusic", "i_sf", eLevelNativeFamily::kSound},
    {"StartMusicFadeIn", "i_sf", eLevelNativeFamily::kSound},
    {"StartMusicSting", "i_sf", eLevelNativeFamily::kSound},
    {"StartNewGame", "i", eLevelNativeFamily::kGameFlow},
    {"StartTimer", "i_f...", eLevelNativeFamily::kTimers},
    {"StopCamera", "i_s", eLevelNativeFamily::kTextUi},
    {"StopCameraTarget", "i_f", eLevelNativeFamily::kTextUi},
    {"StopEffect", "i_sfff", eLevelNativeFamily::kBuiltHere},
    {"StopForce", "i_ii", eLevelNativeFamily::kObjects},
    {"StopMusic", "i_f", eLevelNativeFamily::kSound},
    {"StopSound", "i_s", eLevelNativeFamily::kSound},
    {"StopTimer", "i_i|i_s", eLevelNativeFamily::kTimers},
    {"TableCount", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"TableInt", "i_iii|i_sis", eLevelNativeFamily::kAvatar},
    {"TableIntArray", "i_sisi", eLevelNativeFamily::kAvatar},
    {"TableSetInt", "i_iiii|i_sisi", eLevelNativeFamily::kAvatar},
    {"TableString", "s_iii|s_sis", eLevelNativeFamily::kAvatar},
    {"TableStringArray", "s_sisi", eLevelNativeFamily::kAvatar},
    {"TimeZone", "i_if", eLevelNativeFamily::kTimers},
    {"TogglePhysicsObjectFrozen", "i_s", eLevelNativeFamily::kObjects},
    {"TrackOnScreen", "i_i...", eLevelNativeFamily::kTextUi},
    {"TriggerEffect", "i_s", eLevelNativeFamily::kBuiltHere},
    {"TriggerWwiseEvent", "i_s", eLevelNativeFamily::kSound},
    {"UICamera", "s_...", eLevelNativeFamily::kTextUi},
    {"UIControl", "i_i", eLevelNativeFamily::kTextUi},
    {"UIWads", "i_...", eLevelNativeFamily::kTextUi},
    {"UnPauseTimer", "i_i|i_s", eLevelNativeFamily::kTimers},
    {"Unlock", "i_i", eLevelNativeFamily::kGameFlow},
    {"Unparent", "i_s...", eLevelNativeFamily::kObjects},
    {"UnstarAvatarPickup", "i_i|i_s", eLevelNativeFamily::kAvatar},
    {"UpdateText", "i_s...", eLevelNativeFamily::kTextUi},
    {"UserPrefsFound", "b", eLevelNativeFamily::kGameFlow},
    {"VFSExec", "i_s", eLevelNativeFamily::kBuiltHere},
    {"VFSGetEnumIndex", "i_ss", eLevelNativeFamily::kBuiltHere},
    {"VFSGetEnumName", "s_si", eLevelNativeFamily::kBuiltHere},
    {"VFSGetFloat", "f_s", eLevelNativeFamily::kBuiltHere},
    {"VFSGetInt", "i_s", eLevelNativeFamily::kBuiltHere},
    {"VFSSetFloat", "i_sf", eLevelNativeFamily::kBuiltHere},
    {"VFSSetInt", "i_si", eLevelNativeFamily::kBuiltHere},
    {"WaveControl", "i_si", eLevelNativeFamily::kEntityEvents},
    {"WorldUIRender", "i_...", eLevelNativeFamily::kTextUi},
    {"ZeroTime", "i_b", eLevelNativeFamily::kTimers},
    {"ZoneReport", "i_i", eLevelNativeFamily::kTextUi},
};
// Build indexes the rows up to kLevelNativeCount, so with too few rows it would read past the end
// and with too many it would drop the last ones. Adding or removing a row therefore means changing
// that constant too.
static_assert(std::size(kRows) == kLevelNativeCount);

// Static storage: the game module sorts it in place, and the engine heaps stay empty at exit.
sliNativeEntry g_table[kLevelNativeCount];
// One hook for the whole table, null until someone sets it. Both the placeholder bodies and
// LevelNatives_ReportUnbuilt go through it, and both test for null first.
void (*g_unbuiltHook)(eLevelNativeFamily) = nullptr;

// Writes nothing to the result slot and returns only the type tag, so the slot keeps the value it
// held before the call. The tag comes from the entry passed in, which lets one function serve
// natives of every result type: for "b_s" it answers kSliBool, for "i_sf" kSliInt. It does not
// call the hook.
int32_t Neutral(sliInterpreter*, uint64_t*, const sliNativeEntry* entry) {
    return LevelNatives_NeutralType(entry->signature);
}
// A native is a plain function pointer and its entry holds no family, so the family is baked in as
// a template argument and each one gets its own function. Apart from telling the hook, it behaves
// like Neutral and leaves the result slot alone.
template <eLevelNativeFamily F> int32_t Unbuilt(sliInterpreter*, uint64_t*, const sliNativeEntry* entry) {
    if (g_unbuiltHook != nullptr) g_unbuiltHook(F);
    return LevelNatives_NeutralType(entry->signature);
}
// Needs neither the interpreter nor the entry, as the native takes no arguments. The value goes
// into the slot and the returned tag says how to read it; the tag has to agree with the "i"
// signature of the GetSlotCount row.
int32_t SlotCount(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    *result = 20; // the save slots there are
    return kSliInt;
}

// The switch turns a run-time family into the matching template instance, which has to be named at
// compile time. A new family needs its own case here, otherwise its natives fall through to
// Neutral and are never reported to the hook.
sliNativeFunction FamilyBody(eLevelNativeFamily family) {
    using F = eLevelNativeFamily;
    switch (family) {
    // Natives of this family get the silent placeholder, so a call to one that nobody binds leaves
    // no trace at the hook. GetSlotCount is in this family and gets its real body in Build.
    case F::kBuiltHere:
        return &Neutral;
    case F::kCounters:
        return &Unbuilt<F::kCounters>;
    case F::kBanter:
        return &Unbuilt<F::kBanter>;
    case F::kAvatar:
        return &Unbuilt<F::kAvatar>;
    case F::kTimers:
        return &Unbuilt<F::kTimers>;
    case F::kGameFlow:
        return &Unbuilt<F::kGameFlow>;
    case F::kObjects:
        return &Unbuilt<F::kObjects>;
    case F::kTextUi:
        return &Unbuilt<F::kTextUi>;
    case F::kEntityEvents:
        return &Unbuilt<F::kEntityEvents>;
    case F::kSound:
        return &Unbuilt<F::kSound>;
    // kCount is no family a row uses; it is listed so that the switch names it, and it leaves by
    // the return below.
    case F::kCount:
        break;
    }
    // Also reached by a value outside the enumeration, so an entry never ends up with a null
    // function.
    return &Neutral;
}

// Refills the whole table in row order and then lays the real bodies over the placeholders.
// Running it again discards whatever was bound since the last time, as well as any sorted order.
// Fade and counter natives are not included; LevelNatives_Install adds those.
void Build() {
    // This loop must finish before the first bind below. LevelNatives_Bind calls Build when the
    // first entry has no name, so binding into a table still empty would recurse without end. The
    // hash ignores case, while binding compares the exact spelling.
    for (size_t i = 0; i < kLevelNativeCount; ++i)
        g_table[i] = {kRows[i].name, FamilyBody(kRows[i].family), kRows[i].signature,
                      StringHash32NoCase(kRows[i].name)};
    // Replaces the Neutral placeholder that the kBuiltHere family gave this row. It comes before
    // the family lists, so a list that names GetSlotCount as well would win.
    LevelNatives_Bind("GetSlotCount", &SlotCount);
    // Lists are applied in this order and a name found in two of them keeps the body from the
    // later list. Take Clamp, a kTimers row: it starts as Unbuilt<kTimers> and changes only if one
    // of these lists names it. Rows that no list names keep their placeholder.
    for (const sliNativeEntry* (*family)(size_t*) :
         {&LevelNatives_TimerBodies, &LevelNatives_ObjectBodies, &LevelNatives_SoundBodies,
          &LevelNatives_UiBodies, &LevelNatives_TextBodies, &LevelNatives_EntityBodies, &LevelNatives_FlowBodies,
          &LevelNatives_AvatarBodies}) {
        // Reset for each family, so a list that reports no entries is skipped without its pointer
        // being read.
        size_t count = 0;
        const sliNativeEntry* bodies = family(&count);
        // The result is ignored: a name with no row is printed by LevelNatives_Bind and dropped,
        // and the rest of the list is still bound. Only the name and function are taken from a
        // body's entry; signature and hash stay those of the row.
        for (size_t i = 0; i < count; ++i) LevelNatives_Bind(bodies[i].name, bodies[i].function);
    }
}

} // namespace

// The rows in their written order, which sorting the table does not touch, so a row index is not a
// table index after an install. The length is kLevelNativeCount and the storage is constant and
// lives as long as the program.
const LevelNativeRow* LevelNatives_Rows() {
    return kRows;
}

// Gives out the live, writable table rather than a copy, so later binds show through the returned
// pointer. Before an install it is in row order and lacks the fade and counter bodies; afterwards
// it is in the game module's order. The count pointer must not be null.
sliNativeEntry* LevelNatives_Table(size_t* count) {
    // An empty first name marks a table not built yet, since static storage starts zeroed and
    // Build fills entry 0 first. Sorting only moves named entries about, so the test still holds
    // afterwards.
    if (g_table[0].name == nullptr) Build();
    *count = kLevelNativeCount;
    return g_table;
}

// Swaps the function of the entry with exactly this name and reports whether there was one. The
// search is linear and does not rely on order, so it works before and after sorting. Case matters:
// "getslotcount" finds nothing although its hash equals that of "GetSlotCount".
bool LevelNatives_Bind(const char* name, sliNativeFunction function) {
    // Without this, a bind made before anything else would compare against null names. During
    // Build itself the test is already false, because the entries are filled by then.
    if (g_table[0].name == nullptr) Build();
    for (sliNativeEntry& entry : g_table) {
        // The null test comes first so that strcmp never sees a null name; such a call passes over
        // all entries and ends in the message below.
        if (name == nullptr || std::strcmp(entry.name, name) != 0) continue;
        // Passing null takes a body away, but the entry gets Neutral and not its family's Unbuilt
        // function. Calls to it then no longer reach the hook, until a rebuild restores the
        // family's placeholder.
        entry.function = function != nullptr ? function : &Neutral;
        return true;
    }
    // The name is replaced for printing because a null string must not go to a %s conversion.
    tb::DebugPrintf("LevelNatives: no native '%s' to bind\n", name != nullptr ? name : "(null)");
    return false;
}

// Makes the complete table and hands it to the game module. All binding here is done before the
// hand-over and the sort comes last, after the table has been passed on.
void LevelNatives_Install() {
    // Builds unconditionally, unlike the lazy test elsewhere, so bodies bound earlier by hand are
    // lost. A caller that wants its own body in place has to bind it after the install.
    Build();
    size_t count = 0;
    // These go on top of the family lists, so a fade body replaces one that a family list gave
    // under the same name.
    const sliNativeEntry* fades = GameModule_FadeNatives(&count);
    for (size_t i = 0; i < count; ++i) LevelNatives_Bind(fades[i].name, fades[i].function);
    const sliNativeEntry* counters = PlayerCounters_Natives(&count);
    // The count variable is reused and may still hold the number of fades if the call leaves it
    // alone. Testing the pointer keeps the loop from reading a null list in that case.
    for (size_t i = 0; counters != nullptr && i < count; ++i)
        LevelNatives_Bind(counters[i].name, counters[i].function);
    // Passes the array itself, not a copy made here, which is why it has static storage.
    GameModule_InstallNatives(g_table, kLevelNativeCount);
    GameModule_SortTables();
}

// Replaces the previous hook; there is no list of them, and null turns reporting off. It takes
// effect for calls already bound, because the placeholders read the pointer on each call.
void LevelNatives_SetUnbuiltHook(void (*hook)(eLevelNativeFamily family)) {
    g_unbuiltHook = hook;
}

// Maps the first letter of a signature to a type tag. "f_fff" gives kSliFloat, "s_si" gives
// kSliString, and "i_..." ends in the default as kSliInt.
int32_t LevelNatives_NeutralType(const char* signature) {
    // A null signature is treated as 'i', so the table's placeholders always have a tag to return.
    switch (signature != nullptr ? signature[0] : 'i') {
    case 'f':
        return kSliFloat;
    case 'b':
        return kSliBool;
    case 's':
        return kSliString;
    default:
        return kSliInt;
    }
}

// For a real body that reaches a part it cannot carry out: it reports under its family just as a
// placeholder would. The body still has to set its own result and return its own tag.
void LevelNatives_ReportUnbuilt(eLevelNativeFamily family) {
    if (g_unbuiltHook != nullptr) g_unbuiltHook(family);
}

// When the interpreter is a full context, its own entity and package decide and the server is not
// asked. A run with an entity whose package differs from the run's package is thus no level host,
// even while the entity server has a current entity.
bool Native_IsLevelHost(const sliInterpreter* interp) {
    if (const bhvrExprContext* context = NativeContext(interp)) {
        const auto* entity = static_cast<const EntityClient*>(context->entity);
        // The null test guards the package lookup, and both conditions must hold. A behaviour run
        // can carry an entity too, so the entity alone would not tell the two hosts apart.
        return entity != nullptr && Entity_GetWadContext(entity) == context->package;
    }
    // A bare stack (no run): the entity server's current entity decides.
    const EntityServer* server = EntityServer_Get();
    // With no server there is no level host, so the answer is false rather than a failure.
    return server != nullptr && server->currentEntity != nullptr;
}

// Needs a full context, because the client is read from it. On a bare stack the answer is null
// even when Native_IsLevelHost says false, so callers cannot take "not a level host" to mean that
// a client exists.
bhvrClient* Native_BehaviourClient(const sliInterpreter* interp) {
    const bhvrExprContext* context = NativeContext(interp);
    // The context is tested first, which makes reading its machine valid. That machine may itself
    // be null, and it is then returned as it is.
    return context != nullptr && !Native_IsLevelHost(interp) ? context->machine : nullptr;
}
