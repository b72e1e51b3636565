// The sample's hero (the shared run "level", app/tests/sample_run.h). The player package "R_Hero"
// holds the creature type "CRT_Hero" the hero row names and its template "goHero" (the body
// model skinned on the walker's skeleton), whose behaviour record runs the "Player" machine; the player
// package's load makes the object (the "Player" entity's stand-in), the machine binds the one live
// player to it and spawns the hero's creature on it from "CRT_Hero", hidden and disabled. The
// first part watches the spawn as it is made, before the level starts; the level's start warps
// the player to its spawn point, whose spawn event the machine answers with EVT_PLAYER_ENABLE,
// and OnRespawn shows the hero: the second part sees it enabled, shown and its model drawn. The
// third joins the shared run "save-load": its autosave writes the hero's 256-byte state block (M3)
// and his pickup block (W4), and its load gives him back the health and "Blood" he was saved with.
#include "app/flow/game_flow.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/memory/frame_allocator.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/go_anim_system.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/machines/hfsm_player.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_probe.h"
#include "gameobjects/player/player_save.h"
#include "gameobjects/player/player_spawn.h"
#include "platform/input/pad_input_state.h"
#include "render/streaming/ren_model.h"
#include "resources/wad_lookup.h"
#include "save/save_game.h"
#include "save/save_sections.h"
#include "ui/ui_neighbours.h"

#include <gtest/gtest.h>

#include <cstring>

namespace hero_spawn_boot {
namespace {

struct HeroSpawnRun {
    bool done;
    bool player;            // the one live player
    bool creature;          // its creature
    bool typeIsHeroRow;     // spawned from the hero row's "CRT_" type
    bool boundToPlayer;     // the creature's brain is the player
    bool machineOnObject;   // the creature's object runs the "Player" machine
    bool machineOwnsPlayer; // and the live player is that machine's controller
    bool disabledState;     // the machine waits in its disabled state
    bool hidden;            // the creature is hidden until the level enables it
    uint32_t movementFlags;
    bool fromHeroTemplate; // the object is made from "goHero"
    float position[3];
    bool levelStarted; // when the spawn was seen
    bool model;        // the object shows its body model
    bool modelEnabled;
};
HeroSpawnRun g_run{};

// The hero's machine client on its object and the state it is in.
HFSM_Player::hfsmPlayer* PlayerMachine(goGameObject* object, bhvrHFSMClient** client) {
    for (goClient* c = object->FirstClient(kBhvrClientListType); c != nullptr; c = c->objectLink) {
        auto* hfsm = dynamic_cast<bhvrHFSMClient*>(static_cast<bhvrClient*>(c));
        if (hfsm == nullptr || std::strcmp(hfsm->GetMachineName(), "Player") != 0) continue;
        *client = hfsm;
        return dynamic_cast<HFSM_Player::hfsmPlayer*>(hfsm->machine);
    }
    return nullptr;
}

renModel* HeroModel(goGameObject* object) {
    for (goClient* c = object->FirstClient(kGoClientTypeModel); c != nullptr; c = c->objectLink)
        if (auto* model = dynamic_cast<renModel*>(c)) return model;
    return nullptr;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "DispatchRawInput") != 0) return;
    const bool waiting = apptest::WaitingForTheLevel();
    goPlayer* player = g_player;
    goSoldier* creature = player != nullptr ? player->creature : nullptr;
    // The first frame the hero is there, or the level's when it never came.
    if (creature == nullptr && waiting) return;
    g_run.done = true;
    g_run.levelStarted = !waiting;
    g_run.player = player != nullptr;
    g_run.creature = creature != nullptr;
    if (creature == nullptr) return;
    wadContext* heroPackage = WadStream_PlayerContext();
    const dc::tCreature* heroType = HeroSetup_FindCreatureType(heroPackage);
    g_run.typeIsHeroRow = heroType != nullptr && creature->spawnRecord == heroType;
    g_run.boundToPlayer = creature->brain == player;
    g_run.hidden = (creature->stateWord & kCreatureStateHidden) != 0;
    g_run.movementFlags = creature->movementFlags;
    goGameObject* object = creature->gameObject;
    if (object == nullptr) return;
    if (heroPackage != nullptr) {
        goPackageScope scope(heroPackage);
        g_run.fromHeroTemplate = object->parameters == wadLookupByName("goHero");
    }
    Mat44 world = Mat44_Identity();
    object->transform.GetWorldMatrix(&world);
    g_run.position[0] = Vec4_GetX(world.r[3]);
    g_run.position[1] = Vec4_GetY(world.r[3]);
    g_run.position[2] = Vec4_GetZ(world.r[3]);
    bhvrHFSMClient* client = nullptr;
    HFSM_Player::hfsmPlayer* machine = PlayerMachine(object, &client);
    g_run.machineOnObject = client != nullptr;
    g_run.machineOwnsPlayer = machine != nullptr && &machine->controller == player;
    g_run.disabledState = machine != nullptr && client->currentState == &machine->root.disabled;
    g_run.model = HeroModel(object) != nullptr;
    g_run.modelEnabled = goGameObject_IsClientTypeEnabled(object, kGoClientTypeModel, true);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "hero-spawn", 0, [] { g_run = HeroSpawnRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("herospawn.run", g_run); }});

TEST(HeroSpawnBoot, TheHeroIsSpawnedByThePlayerMachineOnItsObjectDisabledAndHidden) {
    WYRM_SAMPLE_RUN(record, "level");
    const HeroSpawnRun run = record.Get<HeroSpawnRun>("herospawn.run");
    ASSERT_TRUE(run.done) << "the level came up";
    ASSERT_TRUE(run.player) << "the \"Player\" machine made the one live player";
    ASSERT_TRUE(run.creature) << "SpawnSoldier made the hero's creature";
    EXPECT_TRUE(run.typeIsHeroRow) << "from \"CRT_Hero\", the hero row's type";
    EXPECT_TRUE(run.boundToPlayer);
    EXPECT_TRUE(run.machineOnObject);
    EXPECT_TRUE(run.machineOwnsPlayer);
    EXPECT_TRUE(run.disabledState) << "until EVT_PLAYER_ENABLE";
    EXPECT_TRUE(run.hidden) << "shown by OnRespawn";
    EXPECT_EQ(run.movementFlags, kPlayerSpawnMovementFlags);
    EXPECT_TRUE(run.fromHeroTemplate) << "the creature type's GOName";
    EXPECT_FALSE(run.levelStarted) << "seen as the player package made it";
    EXPECT_TRUE(run.model) << "the template's body model";
    EXPECT_FALSE(run.modelEnabled) << "off while disabled";
    EXPECT_NEAR(run.position[0], 0.0f, 1e-4f) << "the template places it at the origin";
    EXPECT_NEAR(run.position[2], 0.0f, 1e-4f);
}

// Once the level is up (turn 25, where the checks that need a live hero start): the machine runs,
// the hero is shown with its model client back, drawing with the hero's material.
struct HeroEnableRun {
    bool done;
    bool creature;
    bool runningState;
    bool hidden;
    bool modelEnabled;
    bool drawsMaterial;
};
HeroEnableRun g_enable{};

void ObserveEnable(const char* list, const char* step) {
    if (g_enable.done || !apptest::AtTheLevelsFrame(list, step)) return;
    g_enable.done = true;
    goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    g_enable.creature = creature != nullptr;
    if (object == nullptr) return;
    bhvrHFSMClient* client = nullptr;
    HFSM_Player::hfsmPlayer* machine = PlayerMachine(object, &client);
    g_enable.runningState = machine != nullptr && client->currentState == &machine->root.enabled.running;
    g_enable.hidden = (creature->stateWord & kCreatureStateHidden) != 0;
    g_enable.modelEnabled = goGameObject_IsClientTypeEnabled(object, kGoClientTypeModel, true);
    const renModel* model = HeroModel(object);
    g_enable.drawsMaterial = model != nullptr && model->HasDrawnMaterial();
}

const bool kEnableJoined =
    apptest::JoinSampleRun({"level", "hero-enable", 25, [] { g_enable = HeroEnableRun{}; }, &ObserveEnable,
                            [] { return g_enable.done; },
                            [](apptest::SampleRecord& record) { record.Put("heroenable.run", g_enable); }});

TEST(HeroSpawnBoot, TheLevelsSpawnEnablesTheHeroAndOnRespawnShowsItsModel) {
    WYRM_SAMPLE_RUN(record, "level");
    const HeroEnableRun run = record.Get<HeroEnableRun>("heroenable.run");
    ASSERT_TRUE(run.done) << "the level came up";
    ASSERT_TRUE(run.creature);
    EXPECT_TRUE(run.runningState) << "EVT_PLAYER_ENABLE took the machine to its running state";
    EXPECT_FALSE(run.hidden) << "OnRespawn shows the hero";
    EXPECT_TRUE(run.modelEnabled);
    EXPECT_TRUE(run.drawsMaterial) << "the body model draws with the hero's material";
}

// The autosave of the run "save-load" (app/tests/save_run_test.cpp drives it): the player's two
// blocks are watched through the installed section services. As the save asks for the state
// block the hero has 37.5 health and 12 "Blood"; once it is written he moves on to 80 and 50.
struct HeroSaveRun {
    bool done;
    bool blood;         // the hero has a "Blood" meter
    uint32_t m3Written; // the state block's length as written
    uint32_t w4Written; // the pickup block's
    int32_t w4Pickups;  // the pickups it holds
    uint32_t m3Read;    // the lengths the load handed back
    uint32_t w4Read;
    int32_t applies;
    float healthApplied; // right after applyPlayer
    float bloodApplied;
    float health; // once the level is up again
    float bloodValue;
};
HeroSaveRun g_save{};
constexpr float kSavedHealth = 37.5f, kSavedBlood = 12.0f;
constexpr float kLaterHealth = 80.0f, kLaterBlood = 50.0f;
SaveSectionServices g_gameServices{}; // what the game installed

goSoldier* Hero() {
    return g_player != nullptr ? g_player->creature : nullptr;
}

void SetMeters(float health, float blood) {
    goSoldier* hero = Hero();
    if (hero == nullptr) return;
    hero->SetHealth(health, false);
    if (ms::CreatureMeter* meter = goSoldier_FindBloodMeter(hero)) meter->SetValue(blood, false);
}

void ReadMeters(float* health, float* blood) {
    goSoldier* hero = Hero();
    ms::CreatureMeter* meter = hero != nullptr ? goSoldier_FindBloodMeter(hero) : nullptr;
    *health = hero != nullptr ? hero->GetHealth() : -1.0f;
    *blood = meter != nullptr ? meter->value : -1.0f;
}

void WatchPlayerBlocks() {
    g_gameServices = SaveSections_Services();
    SaveSectionServices watched = g_gameServices;
    watched.main[3].write = [](uint8_t* out, uint32_t capacity) -> uint32_t {
        SetMeters(kSavedHealth, kSavedBlood);
        const uint32_t written = g_gameServices.main[3].write(out, capacity);
        if (written <= capacity) g_save.m3Written = written;
        SetMeters(kLaterHealth, kLaterBlood);
        return written;
    };
    watched.main[3].read = [](const uint8_t* bytes, uint32_t length) {
        g_save.m3Read = length;
        g_gameServices.main[3].read(bytes, length);
    };
    watched.world[3].write = [](uint8_t* out, uint32_t capacity) -> uint32_t {
        const uint32_t written = g_gameServices.world[3].write(out, capacity);
        if (written <= capacity && written >= 12) {
            g_save.w4Written = written;
            std::memcpy(&g_save.w4Pickups, out + 8, sizeof g_save.w4Pickups);
        }
        return written;
    };
    watched.world[3].read = [](const uint8_t* bytes, uint32_t length) {
        g_save.w4Read = length;
        g_gameServices.world[3].read(bytes, length);
    };
    watched.applyPlayer = [] {
        g_gameServices.applyPlayer();
        ++g_save.applies;
        ReadMeters(&g_save.healthApplied, &g_save.bloodApplied);
    };
    SaveSections_SetServices(&watched);
}

bool g_watching = false;

void ObserveSave(const char* list, const char* step) {
    if (g_save.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "DispatchRawInput") != 0) return;
    if (!g_watching) {
        const SaveSectionServices& installed = SaveSections_Services();
        if (installed.main[3].write == nullptr || installed.world[3].write == nullptr ||
            installed.applyPlayer == nullptr)
            return;
        WatchPlayerBlocks();
        g_watching = true;
    }
    goSoldier* hero = Hero();
    if (hero != nullptr) g_save.blood = goSoldier_FindBloodMeter(hero) != nullptr;
    const GameFlowState& flow = GameFlow_State();
    if (g_save.applies == 0 || flow.levelStarted == 0 || flow.restartInProgress != 0 ||
        flow.saveLoadInProgress != 0 || SaveGame_LoadPhase() != 0)
        return;
    ReadMeters(&g_save.health, &g_save.bloodValue);
    g_save.done = true;
}

const bool kSaveJoined = apptest::JoinSampleRun({"save-load", "hero blocks", 0,
                                                 [] {
                                                     g_save = HeroSaveRun{};
                                                     g_watching = false;
                                                 },
                                                 &ObserveSave, [] { return g_save.done; },
                                                 [](apptest::SampleRecord& record) {
                                                     if (g_watching)
                                                         SaveSections_SetServices(&g_gameServices);
                                                     record.Put("herosave.run", g_save);
                                                 }});

TEST(SaveRun, TheAutosaveWritesTheHerosBlocksAndItsLoadRestoresHisHealthAndBlood) {
    WYRM_SAMPLE_RUN(record, "save-load");
    const HeroSaveRun run = record.Get<HeroSaveRun>("herosave.run");
    ASSERT_TRUE(run.done) << "the save was loaded back and the level is up again";
    EXPECT_TRUE(run.blood) << "CRT_Hero's \"Blood\" meter";
    EXPECT_EQ(run.m3Written, kPlayerSavedStateSize) << "the 256-byte state block";
    EXPECT_EQ(run.w4Written, 12u + 9u * static_cast<uint32_t>(run.w4Pickups)) << "the pickup block";
    EXPECT_GE(run.w4Pickups, 0);
    EXPECT_EQ(run.m3Read, run.m3Written) << "the load handed both back";
    EXPECT_EQ(run.w4Read, run.w4Written);
    EXPECT_EQ(run.applies, 1);
    EXPECT_FLOAT_EQ(run.healthApplied, kSavedHealth) << "applyPlayer restores the health";
    EXPECT_FLOAT_EQ(run.bloodApplied, kSavedBlood) << "and the \"Blood\" meter";
    EXPECT_FLOAT_EQ(run.health, kSavedHealth) << "what the hero has once the level is up again";
    EXPECT_FLOAT_EQ(run.bloodValue, kSavedBlood);
}

// Turn 33 of the run "level": the shown hero's model is drawn frame after frame, its prepared
// stamp following the frames (the frame data once carried no frame, so the stamp stood at 0),
// and the player's forward step runs every frame: without the grab-idle move it hands the move
// direction to the hero's animation system and casts no ray, and the frame leaves no probe job
// pending.
constexpr int kHeroFramesWatched = 4;
struct HeroFrameRun {
    bool done;
    bool model;
    int frames;
    uint32_t prepared[kHeroFramesWatched]; // the model's stamp as each frame starts
    uint32_t frameNumbers[kHeroFramesWatched];
    bool probePending; // at some frame start
    bool probeHit;
    bool animSystem;
    uint8_t moveDirectionKind;
    int32_t uiPadIndex; // the interface's player pad
    int32_t controlPadIndex;
};
HeroFrameRun g_frames{};

void ObserveFrames(const char* list, const char* step) {
    // Each frame's first step: the frame before has finished its draws and its probe.
    if (g_frames.done || !apptest::AtTheLevelsFrame(list, step)) return;
    goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    const renModel* model = object != nullptr ? HeroModel(object) : nullptr;
    g_frames.model = model != nullptr;
    if (model == nullptr) {
        g_frames.done = true;
        return;
    }
    // The frame before drew the model: its stamp is that frame's number, still the region's.
    g_frames.prepared[g_frames.frames] = model->preparedFrame;
    g_frames.frameNumbers[g_frames.frames] = FrameRegion_FrameNumber();
    g_frames.probePending = g_frames.probePending || PlayerJobs_ForwardProbePending();
    g_frames.probeHit = g_frames.probeHit || g_player->forwardProbe.hit != 0;
    g_frames.animSystem = creature->animSystem != nullptr;
    if (creature->animSystem != nullptr) g_frames.moveDirectionKind = creature->animSystem->moveDirectionKind;
    g_frames.uiPadIndex = UiNeighbours().padIndex != nullptr ? UiNeighbours().padIndex() : -2;
    g_frames.controlPadIndex = g_player->controlSystem != nullptr && g_player->controlSystem->Pad() != nullptr
                                   ? g_player->controlSystem->Pad()->padIndex
                                   : -3;
    g_frames.done = ++g_frames.frames == kHeroFramesWatched;
}

const bool kFramesJoined =
    apptest::JoinSampleRun({"level", "hero-frames", 33, [] { g_frames = HeroFrameRun{}; }, &ObserveFrames,
                            [] { return g_frames.done; },
                            [](apptest::SampleRecord& record) { record.Put("heroframes.run", g_frames); }});

TEST(HeroSpawnBoot, TheShownHerosModelIsPreparedEveryFrameAndItsForwardStepCastsNoRayWithoutTheGrab) {
    WYRM_SAMPLE_RUN(record, "level");
    const HeroFrameRun run = record.Get<HeroFrameRun>("heroframes.run");
    ASSERT_TRUE(run.done);
    ASSERT_TRUE(run.model) << "the hero's body model";
    ASSERT_EQ(run.frames, kHeroFramesWatched);
    for (int i = 0; i < kHeroFramesWatched; ++i) {
        EXPECT_NE(run.prepared[i], 0u) << "frame " << i << ": the model was drawn";
        EXPECT_EQ(run.prepared[i], run.frameNumbers[i]) << "frame " << i << ": drawn in the frame before";
    }
    EXPECT_FALSE(run.probePending) << "the frame finishes the probe's job";
    EXPECT_FALSE(run.probeHit) << "no grab-idle move, no ray";
    if (run.animSystem) EXPECT_EQ(run.moveDirectionKind, 1) << "the move direction from the move input";
    EXPECT_GE(run.controlPadIndex, 0) << "the hero's control system reads a pad";
    EXPECT_EQ(run.uiPadIndex, run.controlPadIndex) << "the interface's player pad is the hero's";
}

} // namespace
} // namespace hero_spawn_boot
