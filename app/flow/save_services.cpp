#include "app/flow/save_services.h"

#include "app/boot/run_report.h"
#include "app/flow/game_flow.h"
#include "app/flow/pause_manager.h"
#include "app/seams.h"
#include "app/streaming/companion.h"
#include "app/streaming/level_section.h"
#include "app/streaming/wad_stream.h"
#include "cinematics/banter/banter_save.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/player/player_save.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/compass/compass_system.h"
#include "gameplay/economy/entitlements.h"
#include "gameplay/economy/resource_components.h"
#include "gameplay/economy/runes.h"
#include "gameplay/economy/wallet_save.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/player_counters.h"
#include "gameplay/pickups/player_pickups.h"
#include "gameplay/vehicles/boat_checkpoint.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/api/world/axe_embed.h"
#include "lua/hooks/lua_progress_hooks.h"
#include "render/fx/blend/fx_blend.h"
#include "save/game_state.h"
#include "save/profile.h"
#include "save/save_game.h"
#include "save/save_sections.h"
#include "script/entity/entity_system.h"
#include "sound/global_controls.h"
#include "ui/lams_text.h"
#include "ui/ui_notification.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using S = eSeam;

constexpr const char* kResultNames[] = {"none", "failed", "saved", "loaded the user profile",
                                        "loaded the default profile"};

ProfileServices ProfileSeamServices() {
    ProfileServices services{};
    services.profileVersion = [] {
        const dc::tGlobal* global = WadStream_GlobalTable();
        return global != nullptr ? global->ProfileVersion : 0;
    };
    services.pickupIndexByName = &PickupDb_FindIndexByName;
    services.pickupName = [](int32_t id) -> const char* {
        return PickupDb_IsValidId(id) ? PickupDb_GetName(id) : nullptr;
    };
    services.pickupSlot = [](int32_t id) { return PickupDb_IsValidId(id) ? PickupDb_GetSlot(id) : -1; };
    services.sendEvent343 = [](uint8_t) { Seam(S::kProfile_SavingEvent); };
    return services;
}

GameStateServices GameStateSeamServices() {
    GameStateServices services{};
    services.difficultyTuning = &PickupDb_GetDifficultyStage;
    services.reapplyDifficulty = [](const void* previous) {
        const auto* stage = static_cast<const dc::tGlobal_tDifficulty_tStage*>(previous);
        CreatureAttributes_RecomputeAll(stage != nullptr ? stage->DifficultyName : 0);
    };
    services.lookupText = &Lams_CopyText;
    services.callUiGlobal = &LuaUI_CallGlobal; // "EVT_NewGamePlusMessage"
    return services;
}

/// The player's table once W4's records are in: the entitled items granted again (player mode),
/// then the socketed runes active again where the table holds their pickups.
void SettleRestoredPlayerTable(Inventory* table) {
    Entitlements_GrantItems(1);
    Runes_SettleRestoredTable(table);
}

/// Each owner's reader keeps the size rule; a block it refuses restores nothing.
void Refused(const char* block, uint32_t length) {
    tb::DebugPrintf("SaveGame: block %s of %u bytes is refused; nothing restored\n", block, length);
}

} // namespace

void SaveServices_BindGameFlow() {
    GameFlowState& flow = GameFlow_State();
    GameStateBinding binding{};
    binding.extras = flow.extras;
    binding.trophiesActive = &flow.achievementsActive;
    binding.newGamePlus = &flow.newGamePlusActive;
    binding.textIds = flow.availableMessages;
    binding.textIdCount = &flow.availableMessageCount;
    binding.playTime = &PlayTime_Seconds;
    binding.setPlayTime = &PlayTime_Set;
    binding.resetFlowFlags = [] {
        GameFlowState& g = GameFlow_State();
        g.inPauseMenu = 0;
        g.inPowerUpMenu = 0;
        g.pauseMenuFrames = 0;
    };
    GameState_Bind(binding);
}

const SaveSectionCodec& SaveServices_SectionCodec() {
    return SaveGame_GameCodec();
}

void SaveServices_FillProgressHooks(SaveSectionServices* servicesOut) {
    SaveSectionServices& services = *servicesOut;
    // M19's name lists (list 0 the pre-load hooks, 1 the post-load ones).
    services.progressNameCount = [](int32_t list) {
        return static_cast<uint32_t>(LuaProgressHooks_Count(list == 1));
    };
    services.progressName = [](int32_t list, uint32_t index, uint32_t* length) -> const char* {
        const char* name = LuaProgressHooks_Name(list == 1, static_cast<int32_t>(index));
        *length = name != nullptr ? static_cast<uint32_t>(std::strlen(name)) : 0;
        return name;
    };
    services.progressValues = &LuaProgressHooks_Values;
    services.progressClear = &LuaProgressHooks_Clear;
    services.progressAddName = [](int32_t list, const char* name, uint32_t length) {
        char text[kLuaProgressHookNameSize];
        const uint32_t kept = length < sizeof text ? length : sizeof text - 1;
        std::memcpy(text, name, kept);
        text[kept] = '\0';
        LuaProgressHooks_Add(list == 1, text);
    };
}

void SaveServices_FillSoundAndDialogueBlocks(SaveSectionServices* servicesOut) {
    SaveSectionServices& services = *servicesOut;
    // M5: the music event the level asked to keep.
    services.main[5] = {[](uint8_t* out, uint32_t capacity) -> uint32_t {
                            if (capacity < sound::wwise::kRememberedMusicBytes) return capacity + 1;
                            uint8_t bytes[sound::wwise::kRememberedMusicBytes];
                            sound::wwise::SaveRememberedMusic(bytes);
                            std::memcpy(out, bytes, sizeof bytes);
                            return static_cast<uint32_t>(sizeof bytes);
                        },
                        [](const uint8_t* bytes, uint32_t length) {
                            if (!sound::wwise::RestoreRememberedMusic(bytes, length)) Refused("M5", length);
                        }};
    // M12 and M22: the game statistics and the story time.
    services.main[12] = {[](uint8_t* out, uint32_t capacity) -> uint32_t {
                             return capacity < kGameStatsBytes ? capacity + 1 : GameStats_Save(out, capacity);
                         },
                         [](const uint8_t* bytes, uint32_t length) {
                             if (!GameStats_Load(bytes, length)) Refused("M12", length);
                         }};
    services.main[22] = {[](uint8_t* out, uint32_t capacity) -> uint32_t {
                             return capacity < 4 ? capacity + 1 : StoryTime_Save(out, capacity);
                         },
                         [](const uint8_t* bytes, uint32_t length) {
                             if (!StoryTime_Load(bytes, length)) Refused("M22", length);
                         }};
}

void SaveServices_FillPlayerBlocks(SaveSectionServices* servicesOut) {
    SaveSectionServices& services = *servicesOut;
    // M3: the player's 256-byte state block (empty without a player).
    services.main[3] = {[](uint8_t* out, uint32_t capacity) -> uint32_t {
                            if (g_player == nullptr) return 0;
                            return capacity < kPlayerSavedStateSize ? capacity + 1
                                                                    : goPlayer_SaveState(out, capacity);
                        },
                        [](const uint8_t* bytes, uint32_t length) {
                            if (length != 0 && !goPlayer_LoadState(bytes, length)) Refused("M3", length);
                        }};
    // W4: the player's pickup block (12 + 9 bytes a pickup; empty without a player).
    services.world[3] = {[](uint8_t* out, uint32_t capacity) -> uint32_t {
                             if (g_player == nullptr) return 0;
                             const uint32_t written = PlayerPickups_Save(out, capacity);
                             return written != 0 ? written : capacity + 1;
                         },
                         [](const uint8_t* bytes, uint32_t length) {
                             if (length != 0 && g_player != nullptr &&
                                 !PlayerPickups_Load(bytes, length, &SettleRestoredPlayerTable))
                                 Refused("W4", length);
                         }};
    // M16: the boat the player rode, kept pending by the read and spawned at apply step 8.
    services.main[16] = {&BoatCheckpoint_Write, &BoatCheckpoint_Read};
    services.spawnPendingVehicle = &BoatCheckpoint_Respawn;
    services.applyPlayer = &SaveServices_ApplyPlayer;
}

void SaveServices_FillWalletBlocks(SaveSectionServices* servicesOut) {
    SaveSectionServices& services = *servicesOut;
    services.main[4] = {[](uint8_t* out, uint32_t capacity) {
                            return Wallets_WriteSaveBlocks(out, capacity, kWalletSaveCheckpoint);
                        },
                        [](const uint8_t* bytes, uint32_t length) {
                            if (!Wallets_Restore(bytes, length)) Refused("M4", length);
                        }};
    services.world[1] = {[](uint8_t* out, uint32_t capacity) {
                             return Wallets_WriteSaveBlocks(out, capacity, kWalletSaveAll);
                         },
                         [](const uint8_t* bytes, uint32_t length) {
                             if (!Wallets_Restore(bytes, length)) Refused("W2", length);
                         }};
    // Rolled runes read back with ids of the reserved range take new ones.
    services.rekeyNotifications = &Runes_RenumberReservedIds;
    // W3: a pickup's stage is saved when its record lives until the game takes it.
    services.pickupCount = &PickupDb_GetPickupCount;
    services.pickupSaved = [](int32_t index) {
        const dc::tPickup* record = PickupDb_GetRecord(index);
        return record != nullptr && record->Lifetime == kPLManual;
    };
    services.autoUpgradePickups = [] { (void)Inventory_AutoUpgradePickups(); };
}

void SaveServices_ApplyPlayer() {
    if (g_player == nullptr) return;
    // Steps 14 and 15: the home level, then a riding or carried creature re-placed from its saved
    // state with its markers shown again.
    goPlayer_RestoreHomeContext(g_player);
    // Step 18, the material refresh, belongs to the renderer's material server, which keeps none.
    Seam(S::kSave_PlayerApply);
    ResourceComponents_RefreshAll();  // step 16: every item of every wallet
    goPlayer_RestoreMeters(g_player); // step 17: "Blood" and the health
}

void SaveServices_InstallSections() {
    SaveSectionServices services{};
    services.writeLevelSection = &LevelSection_Write;
    services.readLevelSection = &LevelSection_Read;
    services.writeCompactLevels = &LevelSection_WriteCompact;
    services.readCompactLevels = &LevelSection_ReadCompact;
    services.progression[2].write = [](uint8_t* out, uint32_t capacity) -> uint32_t {
        if (capacity < kCompassBlockMaxBytes) return capacity + 1;
        return static_cast<uint32_t>(CompassSystem::Instance().WriteSaveBlock(out));
    };
    services.progression[2].read = [](const uint8_t* bytes, uint32_t length) {
        CompassSystem::Instance().ReadSaveBlock(bytes, length);
    };
    // P4: the encounters' repopulation records (the queued reports applied first).
    services.flushScriptEvents = &EncounterMessageQueue::DrainForSave;
    services.progression[3] = {[](uint8_t* out, uint32_t capacity) -> uint32_t {
                                   if (capacity < kRepopulationBlockBytes) return capacity + 1;
                                   uint8_t block[kRepopulationBlockBytes];
                                   SaveRepopulation(block);
                                   std::memcpy(out, block, sizeof block);
                                   return kRepopulationBlockBytes;
                               },
                               [](const uint8_t* bytes, uint32_t length) {
                                   if (!RestoreRepopulation(bytes, length)) Refused("P4", length);
                               }};
    SaveServices_FillSoundAndDialogueBlocks(&services);
    SaveServices_FillPlayerBlocks(&services);
    SaveServices_FillWalletBlocks(&services);
    // M1: the camera's checkpoint record (a record that does not fit is left out, logged).
    services.main[1] = {[](uint8_t* out, uint32_t capacity) -> uint32_t {
                            const camera::Blender* blender = camera::Blender_Get();
                            return blender != nullptr ? blender->SaveState(out, capacity) : 0;
                        },
                        [](const uint8_t* bytes, uint32_t length) {
                            camera::Blender* blender = camera::Blender_Get();
                            if (length == 0 || blender == nullptr) return;
                            if (!blender->LoadState(bytes, length)) Refused("M1", length);
                        }};
    // M8: the level-script clock and the global variables (M0 tells the layout when read).
    services.main[8] = {[](uint8_t* out, uint32_t capacity) -> uint32_t {
                            EntityServer* server = EntityServer_Get();
                            if (server == nullptr) return 0;
                            const uint32_t written = EntityServer_SaveClock(server, out, capacity);
                            return written != 0 ? written : capacity + 1;
                        },
                        [](const uint8_t* bytes, uint32_t length) {
                            if (length == 0) return; // written empty: nothing to restore
                            if (!EntityServer_RestoreClock(EntityServer_Get(), bytes, length,
                                                           MainSection_ArrayCountFlag() == 1))
                                Refused("M8", length);
                        }};
    // M15 and W5: the companion's saved creature and its slot table (empty without one).
    services.main[15] = {[](uint8_t* out, uint32_t capacity) { return Companion_Save(out, capacity); },
                         [](const uint8_t* bytes, uint32_t length) { Companion_Restore(bytes, length); }};
    services.world[4] = {
        [](uint8_t* out, uint32_t capacity) { return Companion_SavePickups(out, capacity); },
        [](const uint8_t* bytes, uint32_t length) { Companion_RestorePickups(bytes, length); }};
    // W6: the UI notifications; a list that does not fit fails the save rather than being cut.
    services.world[5] = {
        [](uint8_t* out, uint32_t capacity) -> uint32_t {
            const uint32_t needed = static_cast<uint32_t>(UINotification_Count()) * kNotificationSaveBytes;
            if (needed > capacity) return needed;
            return static_cast<uint32_t>(UINotification_Save(out, capacity) * kNotificationSaveBytes);
        },
        [](const uint8_t* bytes, uint32_t length) { (void)UINotification_Load(bytes, length); }};
    // The blender table's 46 entries: each blender is cleared (its reset).
    services.resetBlenderSources = &fxBlender_ClearAll;
    SaveServices_FillProgressHooks(&services);
    // M17: the player counters, 16 bytes each; read back without clamps or events.
    services.main[17] = {&PlayerCounters_Save, &PlayerCounters_Load};
    // M18: the thrown axe's embed record; main's reader hands its reference back.
    services.main[18].write = &AxeEmbedRecord_Write;
    services.setThrownWeaponTarget = &AxeEmbedRecord_ApplyReference;
    services.clearThrownWeaponEmbed = &AxeEmbedRecord_ClearPending;
    SaveSections_SetServices(&services);
}

void SaveServices_Install() {
    SaveServices_InstallSections();
    // A codec a test installed stays.
    if (&SaveGame_SectionCodec() == &SaveGame_FramingOnlyCodec())
        SaveGame_SetSectionCodec(&SaveServices_SectionCodec());
    GameState_SetServices(GameStateSeamServices());
    Profile_SetServices(ProfileSeamServices());
    // The user profile's folder: the setting, else the save container's.
    const char* folder = std::getenv("WYRM_PROFILE_DIR");
    if (folder != nullptr && folder[0] != '\0' && !Profile_SetFolder(folder))
        std::fprintf(stderr,
                     "wyrmfall: WYRM_PROFILE_DIR is too long; the user profile stays beside the saves\n");
}

void SaveServices_LoadProfile() {
    Profile_ReloadNow();
    const int32_t result = Profile_GetResult();
    const char* name = result >= 0 && result <= kProfileResultLoadedDefault ? kResultNames[result] : "?";
    char path[PATH_MAX];
    if (result >= kProfileResultLoadedUser &&
        Profile_BuildPath(path, sizeof path, result == kProfileResultLoadedUser))
        RunReport_Line("profile: result %d, %s \"%s\" (version %d)", result, name, path,
                       Profile_Get().version);
    else
        RunReport_Line("profile: result %d, %s: the profile holds its defaults", result, name);
}
