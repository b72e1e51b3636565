// The sample's hero (the shared run "level", app/tests/sample_run.h). The player package "R_Hero"
// holds the creature type "CRT_Hero" the hero row names and its template "goHero", whose
// behaviour record runs the "Player" machine; the player package's load makes the object (the
// "Player" entity's stand-in), the machine binds the one live player to it and spawns the hero's
// creature on it from "CRT_Hero", hidden and disabled until the level enables it. It only reads,
// so it watches from the first turn.
#include "app/tests/app_test_support.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/sample_run.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/machines/hfsm_player.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_spawn.h"
#include "resources/wad_lookup.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct HeroSpawnRun {
    bool done;
    bool player;           // the one live player
    bool creature;         // its creature
    bool typeIsHeroRow;    // spawned from the hero row's "CRT_" type
    bool boundToPlayer;    // the creature's brain is the player
    bool machineOnObject;  // the creature's object runs the "Player" machine
    bool machineOwnsPlayer; // and the live player is that machine's controller
    bool disabledState;     // the machine waits in its disabled state
    bool hidden;            // the creature is hidden until the level enables it
    uint32_t movementFlags;
    bool fromHeroTemplate;  // the object is made from "goHero"
    float position[3];
};
HeroSpawnRun g_run{};

void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "DispatchRawInput") != 0 ||
        apptest::WaitingForTheLevel())
        return;
    g_run.done = true;
    goPlayer* player = g_player;
    g_run.player = player != nullptr;
    goSoldier* creature = player != nullptr ? player->creature : nullptr;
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
    for (goClient* c = object->FirstClient(kBhvrClientListType); c != nullptr; c = c->objectLink) {
        auto* hfsm = dynamic_cast<bhvrHFSMClient*>(static_cast<bhvrClient*>(c));
        if (hfsm == nullptr || std::strcmp(hfsm->GetMachineName(), "Player") != 0) continue;
        g_run.machineOnObject = true;
        auto* machine = dynamic_cast<HFSM_Player::hfsmPlayer*>(hfsm->machine);
        g_run.machineOwnsPlayer = machine != nullptr && &machine->controller == player;
        g_run.disabledState = machine != nullptr && hfsm->currentState == &machine->root.disabled;
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "hero-spawn", 0, [] { g_run = HeroSpawnRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("herospawn.run", g_run); }});

TEST(HeroSpawnBoot, TheHeroIsSpawnedByThePlayerMachineOnItsObjectAndWaitsDisabled) {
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
    EXPECT_NEAR(run.position[0], 0.0f, 1e-4f) << "the template places it at the origin";
    EXPECT_NEAR(run.position[2], 0.0f, 1e-4f);
}

} // namespace
