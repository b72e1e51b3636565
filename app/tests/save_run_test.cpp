// The running sample game saves and loads: once its level is up the game is changed (a quest
// advanced by the level script, a map marker discovered, a compass marker shown, the difficulty raised) and
// an automatic save is made, the save-data step writes it into slot 0; the game is changed again and the slot
// is loaded back (read), parsed by level streaming's load phase and restored through a restart from the
// checkpoint, after which the level is up again with the saved changes. It is the shared run "save-load"
// (app/tests/sample_run.h): a check that needs a save and its load joins it. Before the save the shrine's
// script hides GO_Shrine and moves it (the run hands it the place); after the load the level's restore gives
// the shrine both back from its saved state.
#include "app/boot/engine_main.h"
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/flow/save_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_level_call.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_save_marks.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/compass/compass_system.h"
#include "gameplay/economy/economy_host.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/economy/runes.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/world_map.h"
#include "lua/api/world/axe_embed.h"
#include "lua/api/world/saved_state.h"
#include "lua/clients/lua_level_client.h"
#include "platform/save/save_data.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "save/game_state.h"
#include "save/save_game.h"
#include "save/save_sections.h"
#include "save/save_stream.h"
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

/// What the run changes and the load must bring back.
struct GameShape {
    uint8_t laborState = 0;
    int32_t laborProgress = 0;
    int32_t denState = -1;
    bool campShown = false;
    int32_t difficulty = -1;
    double visits = -1; // the level script's checkpoint value
    bool operator==(const GameShape&) const = default;
};

/// The camera's checkpoint record (main block 1) as the load read it, and the blender after it.
struct CameraBlock {
    uint32_t length = 0;
    uint32_t entries = 0;
    char firstName[56] = {};
    int32_t firstPhase = -1;
    float position[3] = {};
    uint32_t runStateAfter = 0;
    float positionAfter[3] = {};
};

/// Where the shrine's script takes GO_Shrine before the save (its package place is (-4, 0, 20)).
constexpr float kShrineMovedTo[3] = {-5.0f, 0.0f, 23.0f};

struct ShrineShape {
    bool found = false;
    float position[3] = {};
    bool modelActive = true;
    uint32_t visibilityMark = 0;
};

struct SaveRun {
    int32_t step = 0;
    CameraBlock camera{};
    int32_t written = 0;
    SaveSlotHeader header{};
    bool headerValid = false;
    int32_t parses = 0;
    int32_t applies = 0;
    bool parseFailed = false;
    int32_t connects = 0;
    bool restarted = false;
    GameShape saved{};
    GameShape changed{};
    GameShape loaded{};
    int32_t levelPickles = 0; // the level's Lua client asked for its pickle
    // The thrown axe's M18 block as the load read it, and the record written again after it.
    uint32_t axeBlockLength = 0;
    uint8_t axeBlock[8] = {};
    uint32_t axeAfterLength = 0;
    uint8_t axeAfter[8] = {};
    // The level-script clock block (M8): the clock as saved, the block's head as the load read
    // it, the clock once the load applied it and when the level was up again.
    float clockSaved = -1.0f;
    float clockBeforeLoad = -1.0f;
    uint32_t clockBlockLength = 0;
    uint8_t clockBlock[kEntityClockHeadBytes + 4] = {};
    float clockApplied = -1.0f;
    float clockUpAgain = -1.0f;
    // GO_Shrine: as the run saved it and as the level came up again.
    ShrineShape shrineSaved{};
    ShrineShape shrineLoaded{};
    uint32_t statesAppliedBefore = 0;
    uint32_t statesAppliedAfter = 0;
    bool laborAdvanced = true; // every change of the labor went through the level script
    // The shrine-visit sensor's response, scheduled just before the save and not yet due: the
    // level's save carries it, the load schedules it again, and it counts once.
    bool visitScheduled = false;
    uint64_t visitsLoaded = ~0ull;
    // The hero: moved off its spawn place before the save, moved again before the load, and
    // where it stood once the level was up again (x and z; the height settles on the ground).
    bool heroMoved = false;
    int32_t heroSettleFrames = 0;
    float heroSaved[2] = {};
    float heroMovedOn[2] = {};
    float heroLoaded[2] = {};
    float heroRead[2] = {}; // once the load read the player's block
};
SaveRun g_run;

/// The hero's place (x, z), false without a hero.
bool HeroPlace(float* xz) {
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    if (hero == nullptr) return false;
    Mat44 world;
    hero->GetWorldMatrix(&world);
    xz[0] = Vec4_GetX(world.r[3]);
    xz[1] = Vec4_GetZ(world.r[3]);
    return true;
}

/// The hero teleported by (dx, dz) from where it stands.
bool MoveHero(float dx, float dz) {
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    if (hero == nullptr) return false;
    Mat44 world;
    hero->GetWorldMatrix(&world);
    world.r[3] =
        Vec4_Set(Vec4_GetX(world.r[3]) + dx, Vec4_GetY(world.r[3]), Vec4_GetZ(world.r[3]) + dz, 1.0f);
    hero->Teleport(world, 0);
    return true;
}

uint64_t ShrineVisits() {
    uint64_t value = ~0ull;
    return LevelData_GetVariable("visitsToShrine", &value, 0) == kSliInt ? value : ~0ull;
}

bool ScheduleShrineVisit() {
    EntityClient* sensor = Entity_FindByPlainName("ShrineVisit", "Zez100_Uzazi");
    if (sensor == nullptr) return false;
    LevelData_SetVariable("visitsToShrine", 0);
    return EntityClient_Schedule(sensor, nullptr, false, false);
}

// The level's sentinel: hurt before the save, healed after it; the load makes it again from the
// save's enemy entry (its creator, which fired before the save, does not fire again).
constexpr float kSentinelSavedHealth = 60.0f;
struct SentinelShape {
    int32_t count = 0; // AI creatures about the spawn place
    float health = -1.0f;
    bool levelEntity = false;
    bool primaryElement = false; // its object's marker element, the one the load attached
    bool creatorNamed = false;   // that element names the spawn entity as its creator
    bool operator==(const SentinelShape&) const = default;
};
struct SentinelRestore {
    SentinelShape saved{};
    SentinelShape loaded{};
    int32_t waited = 0;
};
SentinelRestore g_sentinel;

SentinelShape SentinelNow() {
    SentinelShape shape;
    goAI* all[16];
    const int32_t n = goAI::CollectAll(all, 16);
    goSoldier* found = nullptr;
    for (int32_t i = 0; i < n; ++i) {
        goSoldier* creature = all[i]->creature;
        if (creature == nullptr || creature->gameObject == nullptr) continue;
        Vec4 at = Vec4_Zero();
        creature->GetWorldPosition(&at);
        const float dx = Vec4_GetX(at) + 11.0f, dz = Vec4_GetZ(at) - 6.0f;
        if (dx * dx + dz * dz > 9.0f) continue;
        ++shape.count;
        found = creature;
    }
    if (found == nullptr) return shape;
    shape.health = found->GetHealth();
    shape.levelEntity = Go_IsLevelEntity(found->gameObject);
    UIMarkerElement* element = Go_LevelEntityMarker(found->gameObject);
    shape.primaryElement = element != nullptr && element == Marker_FindForGameObject(found->gameObject);
    shape.creatorNamed = element != nullptr && element->creator != nullptr;
    return shape;
}

void HurtSentinel(float health) {
    if (goSoldier* sentinel = apptest::SentinelNearItsSpawn()) sentinel->SetHealth(health, false);
}

const uint64_t kLabor = StringHash64NoCase("Labor_Kill_Wolves");
const uint64_t kDen = StringHash64NoCase("Marker_Den");
const uint64_t kCamp = StringHash64NoCase("Marker_Camp");

lua_State* SampleLevelState() {
    wadServer* wads = wadServer_Get();
    wadContext* package = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    LuaLevelClient* level = LuaLevelClientOf(package);
    return level != nullptr ? level->state : nullptr;
}

goGameObject* FindShrine() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    if (level == nullptr || level->wadId < 0) return nullptr;
    for (uint32_t slot = 0; slot < 256; ++slot) {
        goGameObject* object = GameObjectPool_Lookup(static_cast<uint16_t>(level->wadId), slot, false);
        if (object != nullptr && std::strcmp(object->GetName(), "GO_Shrine") == 0) return object;
    }
    return nullptr;
}

ShrineShape ShrineNow() {
    ShrineShape shape;
    goGameObject* shrine = FindShrine();
    if (shrine == nullptr) return shape;
    shape.found = true;
    Mat44 world;
    shrine->transform.GetWorldMatrix(&world);
    shape.position[0] = Vec4_GetX(world.r[3]);
    shape.position[1] = Vec4_GetY(world.r[3]);
    shape.position[2] = Vec4_GetZ(world.r[3]);
    // Hidden: its model type switched off.
    shape.modelActive = (shrine->state & (1u << (kGoStateEnabledShift + kGoClientTypeModel))) != 0;
    shape.visibilityMark = (shrine->saveWordB & kGoSaveVisibilityBits) >> kGoSaveVisibilityShift;
    return shape;
}

/// Hands the shrine's script the place (once); whether it has hidden and moved the shrine.
bool ShrineMoved() {
    lua_State* L = SampleLevelState();
    if (L == nullptr) return false;
    lua_getglobal(L, "saveRunShrineTo");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, 3, 1);
        for (int32_t i = 0; i < 3; ++i) {
            lua_pushnumber(L, kShrineMovedTo[i]);
            lua_rawseti(L, -2, i + 1);
        }
        lua_setglobal(L, "saveRunShrineTo");
        return false;
    }
    lua_getfield(L, -1, "done");
    const bool done = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
    return done;
}

GameShape ShapeNow() {
    GameShape shape;
    if (lua_State* L = SampleLevelState()) {
        lua_getglobal(L, "visits");
        shape.visits = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1;
        lua_pop(L, 1);
    }
    const QuestManager& quests = QuestManager::Instance();
    shape.laborState = quests.GetState(kLabor);
    int32_t goal = 0;
    (void)quests.GetProgressAndGoal(kLabor, &shape.laborProgress, &goal);
    const Marker* den = WorldMapData::Instance().FindMarker(kDen, 0, 0);
    shape.denState = den != nullptr ? den->state : -1;
    shape.campShown = CompassSystem::Instance().IsMarkerShown(kCamp);
    shape.difficulty = Difficulty_Get();
    return shape;
}

/// A quest advanced by `steps`, the den's map state and the camp's compass marker set, the
/// difficulty and the level script's visits; the map's request is applied at once.
void ChangeGame(int32_t steps, int32_t denState, bool campShown, int32_t difficulty, int32_t visits) {
    if (lua_State* L = SampleLevelState()) {
        lua_pushinteger(L, visits);
        lua_setglobal(L, "visits");
    }
    g_run.laborAdvanced = apptest::AdvanceTheLaborThroughTheScript(steps) && g_run.laborAdvanced;
    WorldMapData::Instance().SetTokenState(kDen, denState, kTokenKindMarker);
    WorldMapData::Instance().Update();
    if (campShown)
        CompassSystem::Instance().ShowMarker(kCamp, StringHash64NoCase("IC_Script"));
    else
        CompassSystem::Instance().HideMarker(kCamp);
    Difficulty_Set(difficulty);
}

void KeepLines(const char* text) {
    if (std::strncmp(text, "Connecting 'Zez100_Uzazi'", 25) == 0) ++g_run.connects;
    if (std::strstr(text, "did not parse") != nullptr) g_run.parseFailed = true;
    if (std::strstr(text, "Pickled Lua state 'WAD_Zez100_Uzazi'") != nullptr) ++g_run.levelPickles;
}

// The hero's wallet: before the save it gets resources, a recipe and a rolled rune socketed
// into a pickup its slot table holds; after the save they change; the load brings them back.
struct HeroWalletShape {
    bool found = false;
    int32_t hacksilver = -1;
    int32_t gem = -1;
    int32_t dust = -1;
    bool recipeKnown = false;
    bool runeFound = false;
    uint64_t runeSocket = 0;
    int32_t runeSocketIndex = -1;
    bool runeActive = false;
    float runeStrength = 0.0f;
    float heroStrength = -1.0f; // the hero creature's attribute the rune improves
    bool bowHeld = false;
    bool bowActive = false;
    bool slotsFound = false;
};

struct WalletRun {
    uint32_t runeId = 0;
    bool runeMade = false;
    HeroWalletShape saved{};
    HeroWalletShape changed{};
    HeroWalletShape loaded{};
};
WalletRun g_wallets;

ResourceWallet* HeroWallet() {
    return ResourceWallet::FindByName(StringHash64NoCase("HERO"));
}

Inventory* HeroSlots() {
    const EconomyHost& host = EconomyHost_Get();
    goSoldier* hero = host.recipient != nullptr ? host.recipient(0) : nullptr;
    return hero != nullptr && host.slotTable != nullptr ? host.slotTable(hero) : nullptr;
}

int32_t ResourceIndex(const char* name) {
    int32_t index = -1;
    return Resources_FindIndex(StringHash64NoCase(name), &index) ? index : -1;
}

HeroWalletShape HeroWalletNow() {
    HeroWalletShape shape;
    ResourceWallet* hero = HeroWallet();
    if (hero == nullptr) return shape;
    shape.found = true;
    shape.hacksilver = hero->GetAmount(ResourceIndex("Hacksilver"));
    shape.gem = hero->GetAmount(ResourceIndex("Gem"));
    shape.dust = hero->GetAmount(ResourceIndex("RuneDust"));
    shape.recipeKnown = hero->IsRecipeKnownByHash(StringHash64NoCase("R_Gem"));
    Rune* rune = nullptr;
    if (g_wallets.runeMade && hero->FindRune(g_wallets.runeId, &rune)) {
        shape.runeFound = true;
        shape.runeSocket = rune->socketPickup;
        shape.runeSocketIndex = rune->socketIndex;
        shape.runeActive = rune->active != 0;
        (void)rune->FindImprovement(StringHash64NoCase("Strength"), &shape.runeStrength);
    }
    const EconomyHost& host = EconomyHost_Get();
    if (goSoldier* creature = host.recipient != nullptr ? host.recipient(0) : nullptr) {
        const int32_t strength = PickupDb_FindAttributeIndex(StringHash64NoCase("Strength"));
        if (strength >= 0) shape.heroStrength = creature->GetAttribute(strength);
    }
    const Inventory* slots = HeroSlots();
    shape.slotsFound = slots != nullptr;
    const int32_t bow = PickupDb_FindIndexByName("Bow");
    shape.bowHeld = slots != nullptr && PickupSlots_HasPickup(slots, bow);
    shape.bowActive = shape.bowHeld && PickupSlots_IsPickupActive(slots, bow);
    return shape;
}

void WalletsBeforeSave() {
    ResourceWallet* hero = HeroWallet();
    if (hero == nullptr) return;
    const ResourceChangeContext why{kChangeAcquired, "SaveRun", "SaveRun", nullptr};
    (void)hero->ChangeAmount(ResourceIndex("Hacksilver"), 7, false, &why, true);
    (void)hero->ChangeAmount(ResourceIndex("Gem"), 0, false, &why, true);
    int32_t recipe = -1;
    if (Recipes_FindIndex(StringHash64NoCase("R_Gem"), &recipe)) (void)hero->AddRecipe(recipe);
    // The rune goes into the bow, which the hero's slot table holds activated from here on (a
    // pickup the save keeps: its record lives until the game takes it).
    if (Inventory* slots = HeroSlots()) {
        const int32_t bow = PickupDb_FindIndexByName("Bow");
        PickupSlots_AssignPickup(slots, bow, 0, nullptr, kPickupReasonGame);
        PickupSlots_ActivatePickup(slots, bow, 0);
    }
    Rune* rune = nullptr;
    if (Runes_HasFreeSlot() && RuneRolls_GenerateRune(StringHash64NoCase("RR_Stone"), &rune)) {
        if (hero->AddRune(rune, false)) {
            g_wallets.runeMade = true;
            g_wallets.runeId = rune->id;
            (void)rune->Socket(StringHash64NoCase("Bow"), StringHash64NoCase("Socket_Armor"), 1);
        } else {
            rune->Release();
        }
    }
    g_wallets.saved = HeroWalletNow();
}

void WalletsMoveOn() {
    ResourceWallet* hero = HeroWallet();
    if (hero == nullptr) return;
    const ResourceChangeContext why{kChangeSpent, "SaveRun", "SaveRun", nullptr};
    (void)hero->ChangeAmount(ResourceIndex("Hacksilver"), -3, false, &why, true);
    (void)hero->ChangeAmount(ResourceIndex("RuneDust"), 2, false, &why, true);
    int32_t recipe = -1;
    if (Recipes_FindIndex(StringHash64NoCase("R_Gem"), &recipe)) (void)hero->RemoveRecipe(recipe);
    Rune* rune = nullptr;
    if (g_wallets.runeMade && hero->FindRune(g_wallets.runeId, &rune)) {
        rune->Unsocket();
        rune->Release();
    }
    g_wallets.changed = HeroWalletNow();
}

void DriveSave(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    GameFlowState& flow = GameFlow_State();
    switch (g_run.step) {
    case 0: // the level is up, the container open and the game camera running
        if (flow.levelStarted == 0 || !SaveData_SlotTableLoaded()) return;
        if (camera::Blender_Get() == nullptr || !camera::Blender_Get()->IsRunning()) return;
        if (!ShrineMoved()) return;
        if (apptest::SentinelNearItsSpawn() == nullptr) return;
        // Off its spawn place and settled before the save, so the load's placement tells the saved
        // place from the spawn warp's.
        if (!g_run.heroMoved) {
            g_run.heroMoved = MoveHero(-1.5f, 1.0f);
            return;
        }
        if (++g_run.heroSettleFrames < 10) return;
        (void)HeroPlace(g_run.heroSaved);
        g_run.shrineSaved = ShrineNow();
        HurtSentinel(kSentinelSavedHealth);
        g_sentinel.saved = SentinelNow();
        ChangeGame(2, kDiscovered, true, 3, 7);
        g_run.saved = ShapeNow();
        if (const EntityServer* entities = EntityServer_Get()) g_run.clockSaved = entities->clock32;
        WalletsBeforeSave();
        g_run.visitScheduled = ScheduleShrineVisit();
        g_run.written = SaveGame_Write(true, -1, 1);
        g_run.step = 1;
        return;
    case 1: // the save is on disc; the game moves on before the load
        if (SaveData_QueuedCount() != 0) return;
        g_run.headerValid = SaveData_ReadFileAt(&g_run.header, sizeof g_run.header, SaveSlot_Offset(0)) &&
                            SaveSlot_Describe(g_run.header, nullptr);
        (void)MoveHero(-3.0f, 2.0f);
        (void)HeroPlace(g_run.heroMovedOn);
        ChangeGame(1, kDiscoveredButLocked, false, 1, 9);
        g_run.changed = ShapeNow();
        HurtSentinel(90.0f);
        WalletsMoveOn();
        if (const EntityServer* entities = EntityServer_Get()) g_run.clockBeforeLoad = entities->clock32;
        g_run.statesAppliedBefore = SavedState_AppliedCount();
        SaveGame_Load(0, true);
        g_run.step = 2;
        return;
    case 2: // parse, then apply, then the level up again
        if (flow.restartInProgress != 0) g_run.restarted = true;
        // The first frame after the level's restore gave out saved object states; the shrine's
        // script, started again, may move it on later.
        if (!g_run.shrineLoaded.found && SavedState_AppliedCount() > g_run.statesAppliedBefore) {
            g_run.shrineLoaded = ShrineNow();
            g_run.statesAppliedAfter = SavedState_AppliedCount();
        }
        if (g_run.restarted && flow.restartInProgress == 0 && flow.saveLoadInProgress == 0 &&
            SaveGame_LoadPhase() == 0 && g_run.connects >= 2) {
            // The Enemy machine makes the creature at its start, a few frames after the respawn; a
            // second second shows whether its creator made another.
            if (++g_sentinel.waited < 60 || (SentinelNow().count == 0 && g_sentinel.waited < 180)) return;
            g_sentinel.loaded = SentinelNow();
            g_run.loaded = ShapeNow();
            g_wallets.loaded = HeroWalletNow();
            if (const EntityServer* entities = EntityServer_Get()) g_run.clockUpAgain = entities->clock32;
            g_run.visitsLoaded = ShrineVisits();
            (void)HeroPlace(g_run.heroLoaded);
            uint8_t again[512];
            g_run.axeAfterLength = AxeEmbedRecord_Write(again, sizeof again);
            std::memcpy(g_run.axeAfter, again,
                        std::min<uint32_t>(g_run.axeAfterLength, sizeof g_run.axeAfter));
            g_run.step = 3;
        }
        return;
    default:
        return;
    }
}

// The game's sections, with the load's steps counted.
const SaveSectionCodec& CountingCodec() {
    static SaveSectionCodec codec = [] {
        SaveSectionCodec c = SaveServices_SectionCodec();
        c.readMainBlocks = [] {
            ++g_run.parses;
            SaveServices_SectionCodec().readMainBlocks();
            (void)HeroPlace(g_run.heroRead);
            if (const uint8_t* cam = MainSection_Block(1, &g_run.camera.length);
                cam != nullptr && g_run.camera.length >= 64) {
                std::memcpy(&g_run.camera.entries, cam + 4, 4);
                std::memcpy(g_run.camera.position, cam + 32, 12);
                if (g_run.camera.entries > 0 && g_run.camera.length >= 64 + 288) {
                    std::memcpy(g_run.camera.firstName, cam + 64, 55);
                    std::memcpy(&g_run.camera.firstPhase, cam + 64 + 128, 4);
                }
            }
            if (const uint8_t* clock = MainSection_Block(8, &g_run.clockBlockLength))
                std::memcpy(g_run.clockBlock, clock,
                            std::min<uint32_t>(g_run.clockBlockLength, sizeof g_run.clockBlock));
            const uint8_t* axe = MainSection_Block(18, &g_run.axeBlockLength);
            if (axe != nullptr)
                std::memcpy(g_run.axeBlock, axe,
                            std::min<uint32_t>(g_run.axeBlockLength, sizeof g_run.axeBlock));
        };
        c.applyMain = [] {
            ++g_run.applies;
            SaveServices_SectionCodec().applyMain();
            if (const EntityServer* entities = EntityServer_Get()) g_run.clockApplied = entities->clock32;
            // Before the camera runs again: the loaded run state and the saved view.
            if (const camera::Blender* blender = camera::Blender_Get()) {
                g_run.camera.runStateAfter = blender->RunState();
                const Mat44 m = blender->GetOutputMatrix();
                g_run.camera.positionAfter[0] = Vec4_GetX(m.r[3]);
                g_run.camera.positionAfter[1] = Vec4_GetY(m.r[3]);
                g_run.camera.positionAfter[2] = Vec4_GetZ(m.r[3]);
            }
        };
        return c;
    }();
    return codec;
}

const bool kJoined = apptest::JoinSampleRun({"save-load", "save and load", 0,
                                             [] {
                                                 g_run = SaveRun{};
                                                 g_wallets = WalletRun{};
                                                 g_sentinel = SentinelRestore{};
                                                 SaveGame_SetSectionCodec(&CountingCodec());
                                                 tb::SetDebugSink(&KeepLines);
                                             },
                                             &DriveSave, [] { return g_run.step == 3; },
                                             [](apptest::SampleRecord& record) {
                                                 tb::SetDebugSink(nullptr);
                                                 SaveGame_SetSectionCodec(nullptr);
                                                 record.Put("save and load.run", g_run);
                                                 record.Put("save and load.wallets", g_wallets);
                                                 record.Put("save and load.sentinel", g_sentinel);
                                             }});

TEST(SaveRun, AnAutosaveOfTheSampleGameLandsInSlotZeroAndLoadsBack) {
    WYRM_SAMPLE_RUN(record, "save-load");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    // The checks below read what the run recorded.
    g_run = record.Get<SaveRun>("save and load.run");
    EXPECT_EQ(g_run.step, 3) << "the run ended after the load";
    EXPECT_GT(g_run.written, 0);
    EXPECT_TRUE(g_run.headerValid) << "slot 0 holds a committed save";
    EXPECT_EQ(g_run.header.section1Length, g_run.written);
    EXPECT_EQ(g_run.header.sequence, 1);
    EXPECT_EQ(g_run.header.layoutFlag, 1);
    EXPECT_STREQ(g_run.header.title, "Save Game");
    EXPECT_TRUE(g_run.restarted) << "the load restarts from the checkpoint";
    EXPECT_EQ(g_run.parses, 1) << "level streaming parsed the save once";
    EXPECT_EQ(g_run.applies, 1) << "and applied it once its level was in";
    EXPECT_FALSE(g_run.parseFailed);
    EXPECT_GE(g_run.connects, 2) << "the level streamed in again";

    // What the save held comes back, not what the game had moved on to.
    EXPECT_TRUE(g_run.laborAdvanced) << "the level script's AdvanceTheLabor answered true both times";
    EXPECT_EQ(g_run.saved.laborState, kQS_Active);
    EXPECT_EQ(g_run.saved.laborProgress, 2);
    EXPECT_EQ(g_run.saved.denState, kDiscovered);
    EXPECT_TRUE(g_run.saved.campShown);
    EXPECT_EQ(g_run.saved.difficulty, 3);
    EXPECT_EQ(g_run.changed.laborProgress, 3);
    EXPECT_EQ(g_run.changed.denState, kDiscoveredButLocked);
    EXPECT_FALSE(g_run.changed.campShown);
    EXPECT_EQ(g_run.loaded.laborState, g_run.saved.laborState) << "the quest";
    EXPECT_EQ(g_run.loaded.laborProgress, g_run.saved.laborProgress) << "the quest's progress";
    EXPECT_EQ(g_run.loaded.denState, g_run.saved.denState) << "the map marker";
    EXPECT_EQ(g_run.loaded.campShown, g_run.saved.campShown) << "the compass marker";
    EXPECT_EQ(g_run.loaded.difficulty, g_run.saved.difficulty) << "the difficulty";
    EXPECT_EQ(g_run.saved.visits, 7);
    EXPECT_EQ(g_run.changed.visits, 9);
    EXPECT_EQ(g_run.loaded.visits, g_run.saved.visits) << "the level's Lua state, pickled into its record";
    EXPECT_GE(g_run.levelPickles, 1) << "the save's capture pickled the level's Lua client";
    // No axe in the sample: M18 is the has-axe byte 0 and a reference length of 0, and the load
    // leaves the record as it was.
    ASSERT_EQ(g_run.axeBlockLength, 5u) << "the M18 block AxeEmbedRecord_Write made";
    const uint8_t noAxe[5] = {0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(g_run.axeBlock, noAxe, 5), 0);
    ASSERT_EQ(g_run.axeAfterLength, 5u);
    EXPECT_EQ(std::memcmp(g_run.axeAfter, noAxe, 5), 0);

    // M1: the camera's record holds the overview camera held; the load starts the blender in
    // run state 2 at the saved view.
    ASSERT_GE(g_run.camera.length, 64u + 288u) << "the camera's checkpoint record";
    EXPECT_GE(g_run.camera.entries, 1u);
    EXPECT_STRNE(g_run.camera.firstName, "");
    EXPECT_EQ(g_run.camera.firstPhase, 4) << g_run.camera.firstName << " held";
    EXPECT_EQ(g_run.camera.runStateAfter, 2u);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(g_run.camera.positionAfter[i], g_run.camera.position[i], 1e-4f);
}

TEST(SaveRun, TheHeroStandsWhereItWasSavedAfterTheLoadNotAtItsSpawnPlace) {
    WYRM_SAMPLE_RUN(record, "save-load");
    const SaveRun run = record.Get<SaveRun>("save and load.run");
    ASSERT_EQ(run.step, 3);
    ASSERT_TRUE(run.heroMoved) << "the hero moved off its spawn place before the save";
    // The load's restart warps the hero to the spawn entity only to post the warp's events: the
    // player's block, read while the game flow restores, places it where it was saved.
    for (int32_t i = 0; i < 2; ++i) {
        const char* axis = i == 0 ? "x" : "z";
        EXPECT_GT(std::abs(run.heroMovedOn[i] - run.heroSaved[i]), 1.0f) << "moved on before the load";
        EXPECT_NEAR(run.heroRead[i], run.heroSaved[i], 0.05f) << axis << ": placed by the read";
        EXPECT_NEAR(run.heroLoaded[i], run.heroSaved[i], 0.05f) << axis << ": and left there";
    }
}

TEST(SaveRun, TheSentinelComesBackOnceFromTheSavesEnemyEntryWithItsSavedHealth) {
    WYRM_SAMPLE_RUN(record, "save-load");
    ASSERT_EQ(record.Get<SaveRun>("save and load.run").step, 3);
    const SentinelRestore run = record.Get<SentinelRestore>("save and load.sentinel");
    ASSERT_EQ(run.saved.count, 1);
    EXPECT_FLOAT_EQ(run.saved.health, kSentinelSavedHealth);
    ASSERT_EQ(run.loaded.count, 1) << "the save's sentinel alone: its creator does not make another ("
                                   << run.waited << " frames waited)";
    EXPECT_FLOAT_EQ(run.loaded.health, kSentinelSavedHealth) << "the health it was saved with, not 90";
    EXPECT_TRUE(run.loaded.levelEntity);
    EXPECT_TRUE(run.loaded.primaryElement) << "the element the load attached holds it";
    EXPECT_TRUE(run.loaded.creatorNamed) << "with its spawn entity";
}

TEST(SaveRun, TheShrineHiddenAndMovedBeforeTheSaveComesBackHiddenAndMovedFromItsSavedState) {
    WYRM_SAMPLE_RUN(record, "save-load");
    const SaveRun run = record.Get<SaveRun>("save and load.run");
    ASSERT_EQ(run.step, 3);
    ASSERT_TRUE(run.shrineSaved.found);
    EXPECT_FALSE(run.shrineSaved.modelActive) << "the script hid the shrine before the save";
    EXPECT_EQ(run.shrineSaved.visibilityMark, uint32_t(kGoSaveHidden));
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(run.shrineSaved.position[i], kShrineMovedTo[i], 1e-4f);
    ASSERT_TRUE(run.shrineLoaded.found) << "the level made its shrine again";
    EXPECT_GT(run.statesAppliedAfter, run.statesAppliedBefore) << "the restore applied saved object states";
    EXPECT_FALSE(run.shrineLoaded.modelActive) << "hidden again";
    EXPECT_EQ(run.shrineLoaded.visibilityMark, uint32_t(kGoSaveHidden)) << "and marked so for the next save";
    // The packed rotation and scale move nothing: the translation comes back as saved.
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(run.shrineLoaded.position[i], kShrineMovedTo[i], 1e-3f) << "axis " << i;
}

TEST(SaveRun, TheAutosaveWritesTheLevelScriptClockBlockThatTheLoadPutsBack) {
    WYRM_SAMPLE_RUN(record, "save-load");
    const SaveRun run = record.Get<SaveRun>("save and load.run");
    ASSERT_EQ(run.step, 3);
    ASSERT_GT(run.clockSaved, 0.0f) << "the level-script clock ran before the save";
    // Frame counter, f32 clock, f64 clock, then the globals' count.
    ASSERT_GE(run.clockBlockLength, kEntityClockHeadBytes + 4u) << "M8";
    float clock32 = 0.0f;
    double clock64 = 0.0;
    int32_t globals = -1;
    std::memcpy(&clock32, run.clockBlock + 4, 4);
    std::memcpy(&clock64, run.clockBlock + 8, 8);
    std::memcpy(&globals, run.clockBlock + kEntityClockHeadBytes, 4);
    EXPECT_EQ(clock32, run.clockSaved);
    EXPECT_NEAR(clock64, run.clockSaved, 1e-3);
    EXPECT_EQ(run.clockBlockLength, kEntityClockHeadBytes + 4u + 8u * static_cast<uint32_t>(globals));
    EXPECT_GE(run.clockBeforeLoad, run.clockSaved);
    EXPECT_EQ(run.clockApplied, run.clockSaved)
        << "the load's clock is the saved one, not " << run.clockBeforeLoad;
    EXPECT_GE(run.clockUpAgain, run.clockApplied);
}

TEST(SaveRun, AResponseStillPendingAtTheSaveFiresOnceAfterTheLoad) {
    WYRM_SAMPLE_RUN(record, "save-load");
    const SaveRun run = record.Get<SaveRun>("save and load.run");
    ASSERT_EQ(run.step, 3);
    ASSERT_TRUE(run.visitScheduled) << "\"ENT_ShrineVisit\" through its gate";
    ASSERT_GE(run.clockUpAgain, run.clockApplied + 0.5f) << "its \"ResponseDelay\" passed after the load";
    EXPECT_EQ(run.visitsLoaded, 1u) << "the saved response, scheduled again at its due time";
}

TEST(SaveRun, TheHeroWalletsResourcesRecipeAndSocketedRuneComeBackFromTheCheckpoint) {
    WYRM_SAMPLE_RUN(record, "save-load");
    const SaveRun run = record.Get<SaveRun>("save and load.run");
    const WalletRun wallets = record.Get<WalletRun>("save and load.wallets");
    ASSERT_EQ(run.step, 3);
    const HeroWalletShape& saved = wallets.saved;
    ASSERT_TRUE(saved.found) << "the sample's \"HERO\" wallet";
    ASSERT_TRUE(wallets.runeMade) << "a rune of \"RR_Stone\" rolled into the hero's wallet";
    ASSERT_TRUE(saved.slotsFound) << "the hero's slot table (the player package's \"Inventory\" pool)";
    EXPECT_TRUE(saved.bowHeld);
    EXPECT_TRUE(saved.bowActive);
    EXPECT_GE(saved.hacksilver, 7);
    EXPECT_EQ(saved.gem, 0) << "owned at 0";
    EXPECT_TRUE(saved.recipeKnown);
    EXPECT_EQ(saved.runeSocket, StringHash64NoCase("Bow"));
    EXPECT_TRUE(saved.runeActive) << "socketed into a held pickup";
    EXPECT_GT(saved.runeStrength, 0.0f);
    // Moved on after the save.
    EXPECT_EQ(wallets.changed.hacksilver, saved.hacksilver - 3);
    EXPECT_FALSE(wallets.changed.recipeKnown);
    EXPECT_FALSE(wallets.changed.runeFound);
    EXPECT_GE(wallets.changed.dust, 2);

    const HeroWalletShape& loaded = wallets.loaded;
    ASSERT_TRUE(loaded.found);
    EXPECT_EQ(loaded.hacksilver, saved.hacksilver);
    EXPECT_EQ(loaded.gem, 0) << "an amount of 0 restores owned";
    EXPECT_EQ(loaded.dust, saved.dust) << "what the save did not hold is not owned again";
    EXPECT_TRUE(loaded.recipeKnown);
    ASSERT_TRUE(loaded.runeFound) << "the rune with its saved id";
    EXPECT_EQ(loaded.runeSocket, saved.runeSocket);
    EXPECT_EQ(loaded.runeSocketIndex, 1);
    EXPECT_EQ(loaded.runeStrength, saved.runeStrength) << "its improvement, once";
    // The restart empties the hero's table before the wallets come back; the table's own block
    // brings the bow back activated, and its rune active again with its improvement once.
    EXPECT_TRUE(loaded.bowHeld) << "the bow back in the hero's table";
    EXPECT_TRUE(loaded.bowActive);
    EXPECT_TRUE(loaded.runeActive) << "its rune active again";
    EXPECT_LT(wallets.changed.heroStrength, saved.heroStrength) << "the rune's improvement left with it";
    EXPECT_FLOAT_EQ(loaded.heroStrength, saved.heroStrength) << "and is back once";
}

} // namespace
