// Level entities that act, in the running game (the shared run "level", app/tests/sample_run.h):
// the level's "ENT_PropCreator" (on the boat water, out of every view the pixel checks read)
// creates a prop from the level's "goProp" pool as the level starts, playing its "walk" clip,
// with its marker element holding the Object item the level's save writes. In a late turn, an
// interaction zone on "GO_Shrine", tuned by the permanent package's
// "DEFAULT_INTERACT_TARGETING_PARAMS", is scored for a player put in front of the shrine and
// behind it; then event 500 reaches the shrine's "ENT_ShrineEvent", whose target "ENT_ShrineHide" (a
// VisController, "ModelVisible" 2) switches the shrine's models off. The turn shows the models
// first if an earlier turn left them hidden, and at its end puts them and the zone hooks back as
// it found them. (What the frame shows of it is the "pixels" run's,
// entity_shrine_capture_boot_test.cpp.)
// In a later turn the creators' creature path runs in the game: Entity_CreateCreature of the
// level's "CRT_Sentinel" (its record has AI settings: an enemy) builds an Enemy item whose
// respawn takes the record's object ("goProp") from its pool as an entity-spawned object with an
// "Enemy1" machine holding the record, whose start makes the AI controller's creature; the part
// then takes it all back (the machine's client, its block, the object).
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "cinematics/visibility.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "save/object_respawn.h"
#include "save/save_list.h"
#include "script/entity/entity_creators.h"
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"
#include "script/entity/interact_zone.h"
#include "script/entity_server.h"

#include <gtest/gtest.h>

#include <cstring>

namespace entity_actors_boot {
namespace {

// After the entity zone's exit, the last of the turns that read the shrine.
constexpr int kTurn = 23;
constexpr uint32_t kCreatorFrames = 600;
constexpr uint32_t kFramesOfTheTurn = 120;
constexpr int32_t kModelType = 12;
constexpr uint16_t kHideEvent = 500;

struct PropRun {
    bool done;
    bool creatorFound;     // "ENT_PropCreator" in the level
    bool propFound;        // a marker element of its context names it as creator
    char propName[32];     // the created object's name
    bool propFromPool;     // the object is a pooled spawn of the level's package
    uint32_t itemKind;     // the element's save item: its respawn kind
    uint64_t itemTemplate; // and its template hash
    int16_t animIndex;     // the prop's animation client
    float animTime;
    float laterAnimTime; // some frames on
    uint32_t frames;
    int shrineModelsActiveAtStart; // the shrine as the level comes up
    bool shrineModelsOnAtStart;
};
struct ShrineRun {
    bool done;
    bool shrineFound;
    int models;             // the shrine's model clients
    int modelsActiveBefore; // the active ones
    int modelsActiveAfter;  // after event 500
    int modelsActiveRestored;
    bool modelsOnBefore; // the shrine's models-enabled state bit
    bool modelsOnAfter;
    bool modelsOnRestored;
    bool modelsOnAtTurn; // as the turn found them (an earlier turn may have hidden the shrine)
    bool sensorFired;    // "ENT_ShrineEvent"
    float frontScore;    // the zone's score for a player before the shrine
    float behindScore;   // and behind it
    bool registered;
    float defaultXZMax; // the zone's tuning from the default record (radians for angles)
    float defaultFrontMax;
    float defaultLineOfSightWeight;
    uint32_t frames;
};
PropRun g_prop{};
ShrineRun g_shrine{};
uint32_t g_turnFrames = 0;
InteractZone* g_zone = nullptr;
float g_playerAt[3] = {};

UIMarkerElement* CreatedBy(const EntityClient* creator) {
    EntityContext* context = creator != nullptr ? Entity_GetContext(creator) : nullptr;
    if (context == nullptr || context->markers == nullptr) return nullptr;
    UIMarkerElement* element = context->markers;
    do {
        if (element->creator == creator && element->object != nullptr) return element;
        element = element->next;
    } while (element != nullptr && element != context->markers);
    return nullptr;
}

int Models(goGameObject* object) {
    int count = 0;
    for (goClient* c = object != nullptr ? object->FirstClient(kModelType) : nullptr; c != nullptr;
         c = c->objectLink)
        ++count;
    return count;
}

bool ModelsOn(const goGameObject* object) {
    return object != nullptr && (object->state & (1u << (kGoStateEnabledShift + kModelType))) != 0;
}

int ActiveModels(goGameObject* object) {
    int active = 0;
    for (goClient* c = object != nullptr ? object->FirstClient(kModelType) : nullptr; c != nullptr;
         c = c->objectLink)
        active += c->IsActive() ? 1 : 0;
    return active;
}

void ObserveProp(const char* list, const char* step) {
    if (g_prop.done || !apptest::AtTheLevelsFrame(list, step)) return;
    ++g_prop.frames;
    EntityClient* creator = Entity_FindByPlainName("PropCreator", "Zez100_Uzazi");
    g_prop.creatorFound = creator != nullptr;
    UIMarkerElement* element = CreatedBy(creator);
    if (element == nullptr) return;
    if (!g_prop.propFound) {
        goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
        g_prop.shrineModelsActiveAtStart = ActiveModels(shrine);
        g_prop.shrineModelsOnAtStart = ModelsOn(shrine);
        g_prop.propFound = true;
        std::strncpy(g_prop.propName, element->object->GetName(), sizeof g_prop.propName - 1);
        g_prop.propFromPool = GameObjectId_Of(element->object) != 0 && element->object->poolId != 0;
        if (element->saveItem != nullptr) {
            g_prop.itemKind = element->saveItem->GetKind();
            if (element->saveItem->GetKind() == kSaveRespawnObject)
                g_prop.itemTemplate =
                    static_cast<const Object_SaveListItem*>(element->saveItem)->templateHash;
        }
        const ObjectAnimationState anim = ObjectRespawn_CaptureAnimation(element->object);
        g_prop.animIndex = anim.index;
        g_prop.animTime = anim.time;
        g_prop.frames = 0;
        return;
    }
    if (g_prop.frames < 30) return;
    g_prop.laterAnimTime = ObjectRespawn_CaptureAnimation(element->object).time;
    g_prop.done = true;
}

// The player the zone sees: put where the turn says, facing the shrine's front (+z toward it from
// before it, so a player behind faces away from its front).
bool TurnPlayer(InteractPlayerView* out) {
    std::memcpy(out->position, g_playerAt, sizeof g_playerAt);
    out->forward[0] = 0.0f;
    out->forward[1] = 0.0f;
    out->forward[2] = 1.0f;
    return true;
}

void ObserveShrine(const char* list, const char* step) {
    if (g_shrine.done || !apptest::AtTheLevelsFrame(list, step)) return;
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    const uint32_t frame = ++g_turnFrames;
    if (frame == 1) {
        g_shrine.shrineFound = shrine != nullptr;
        if (shrine == nullptr) {
            g_shrine.done = true;
            return;
        }
        // Shown for the check whatever an earlier turn left; put back as found at the end.
        g_shrine.modelsOnAtTurn = ModelsOn(shrine);
        if (!g_shrine.modelsOnAtTurn)
            (void)Go_SetClientsActive(shrine, kGoClientsEnable, kModelType, true, kGoClientsEveryKind);
        g_shrine.models = Models(shrine);
        g_shrine.modelsActiveBefore = ActiveModels(shrine);
        g_shrine.modelsOnBefore = ModelsOn(shrine);
        // The zone on the shrine with the default record's tuning: its front is the shrine's -z,
        // so a player at smaller z stands before it.
        const InteractWorldHooks saved = InteractWorldHooks_Installed();
        InteractWorldHooks hooks = saved;
        hooks.player = &TurnPlayer;
        InteractWorldHooks_Install(&hooks);
        g_zone = new InteractZone(GameObjectId_Of(shrine), nullptr, 0);
        g_shrine.defaultXZMax = g_zone->tuning[kTune_XZMax];
        g_shrine.defaultFrontMax = g_zone->tuning[kTune_InteractFrontMax];
        g_shrine.defaultLineOfSightWeight = g_zone->tuning[kTune_LineOfSightWeight];
        g_shrine.registered = g_zone->Register();
        Mat44 world;
        shrine->transform.GetWorldMatrix(&world);
        const float x = Mat44_Get(world, 3, 0), y = Mat44_Get(world, 3, 1), z = Mat44_Get(world, 3, 2);
        g_playerAt[0] = x, g_playerAt[1] = y, g_playerAt[2] = z - 1.5f;
        g_zone->ResetCaches();
        g_shrine.frontScore = g_zone->ComputeScore();
        g_playerAt[2] = z + 1.5f;
        g_zone->ResetCaches();
        g_shrine.behindScore = g_zone->ComputeScore();
        delete g_zone; // unregistered with it
        g_zone = nullptr;
        InteractWorldHooks_Install(&saved);
        Event_Post(kHideEvent, 0, 0, 0, nullptr, -1, nullptr);
        return;
    }
    const EntityClient* sensor = Entity_FindByPlainName("ShrineEvent", "Zez100_Uzazi");
    g_shrine.sensorFired = sensor != nullptr && Entity_GetFireState(sensor).lastFireTime > kEntityNeverFired;
    g_shrine.modelsActiveAfter = ActiveModels(shrine);
    g_shrine.modelsOnAfter = ModelsOn(shrine);
    if ((!g_shrine.modelsOnAfter && g_shrine.sensorFired && frame > 5) || frame >= kFramesOfTheTurn - 2) {
        (void)Go_SetClientsActive(shrine, kGoClientsEnable, kModelType, true, kGoClientsEveryKind);
        g_shrine.modelsActiveRestored = ActiveModels(shrine);
        g_shrine.modelsOnRestored = ModelsOn(shrine);
        if (!g_shrine.modelsOnAtTurn)
            (void)Go_SetClientsActive(shrine, kGoClientsDisable, kModelType, true, kGoClientsEveryKind);
        g_shrine.frames = frame;
        g_shrine.done = true;
    }
}

// The creature path: after the parts that use the level's soldier and Enemy machine.
constexpr int kCreatureTurn = 29;
constexpr uint32_t kCreatureFrames = 30;
constexpr uint32_t kFramesOfTheCreatureTurn = 120;

struct CreatureRun {
    bool done;
    bool levelFound;
    bool made; // Entity_CreateCreature gave an object
    char name[32];
    bool fromPropPool;  // a "goProp" of the level's pool
    bool levelEntity;   // spawned as a level entity, with its element
    int32_t machines;   // behaviour clients the spawn added (with an override block)
    bool aiFound;       // the object's AI controller
    bool creatureMade;  // its creature, on the object
    uint64_t spawnHash; // the data the controller's spawn named
    uint32_t framesToCreature;
    bool released; // taken back: the client gone, the object not a level entity
    bool poolBack; // the object is free in its pool again
};
CreatureRun g_creature{};
goGameObject* g_creatureObject = nullptr;
uint32_t g_creatureFrames = 0;

bool FreeInPropPool(const goGameObject* object, wadContext* level) {
    const goSpawnPool* pool = goSpawnPool_FindByName("goProp", level);
    if (pool == nullptr || pool->objects == nullptr) return false;
    for (const PooledListNode* n = PooledList::First(pool->objects); n != pool->objects; n = n->next)
        if (n->value == object) return true;
    return false;
}

// The spawn's own behaviour clients and their blocks go as the sentinel's client does (its
// controller and creature with it), then the object.
void ReleaseCreature(wadContext* level) {
    goGameObject* object = g_creatureObject;
    g_creatureObject = nullptr;
    if (object == nullptr) return;
    svrImmediateScope immediate;
    bhvrServer* behaviours = bhvrServer_Get();
    for (goClient* client = object->FirstClient(kBhvrServerId); client != nullptr;) {
        goClient* next = client->objectLink;
        ComponentOverrideBlock* block = Entity_OverrideBlockOf(client);
        if (block != nullptr && block->owned != 0 && behaviours != nullptr) {
            (void)behaviours->Deactivate(client);
            (void)behaviours->Destroy(client);
            Entity_FreeOverrideBlock(block);
        }
        client = next;
    }
    (void)Go_DespawnLevelEntity(object, true);
    g_creature.released = !Go_IsLevelEntity(object) && goGameObject_GetAIController(object) == nullptr;
    g_creature.poolBack = FreeInPropPool(object, level);
}

void ObserveCreature(const char* list, const char* step) {
    if (g_creature.done || !apptest::AtTheLevelsFrame(list, step)) return;
    wadContext* level = apptest::SampleLevel();
    const uint32_t frame = ++g_creatureFrames;
    if (frame == 1) {
        g_creature.levelFound = level != nullptr;
        if (level == nullptr) {
            g_creature.done = true;
            return;
        }
        // Beside the prop on the water's bed, out of every view the pixel checks read.
        Mat44 world = Mat44_Identity();
        world.r[3] = Vec4_Set(6.0f, -20.0f, -80.0f, 1.0f);
        {
            goPackageScope scope(level);
            svrImmediateScope immediate;
            g_creatureObject =
                Entity_CreateCreature(nullptr, world, StringHash64NoCase("CRT_Sentinel"), 0, 0, 0, 0, 0);
        }
        g_creature.made = g_creatureObject != nullptr;
        if (g_creatureObject == nullptr) {
            g_creature.done = true;
            return;
        }
        std::strncpy(g_creature.name, g_creatureObject->GetName(), sizeof g_creature.name - 1);
        const goTemplateRecord* made = goRecord_TemplateOf(g_creatureObject->parameters);
        g_creature.fromPropPool =
            made != nullptr && std::strcmp(made->name, "goProp") == 0 && g_creatureObject->poolId != 0;
        g_creature.levelEntity =
            Go_IsLevelEntity(g_creatureObject) && Go_LevelEntityMarker(g_creatureObject) != nullptr;
        for (goClient* c = g_creatureObject->FirstClient(kBhvrServerId); c != nullptr; c = c->objectLink) {
            const ComponentOverrideBlock* block = Entity_OverrideBlockOf(c);
            g_creature.machines += block != nullptr && block->owned != 0 ? 1 : 0;
        }
    }
    if (g_creatureObject != nullptr && !g_creature.creatureMade) {
        goAI* ai = goGameObject_GetAIController(g_creatureObject);
        g_creature.aiFound = ai != nullptr;
        if (ai != nullptr && ai->creature != nullptr && ai->creature->gameObject == g_creatureObject) {
            g_creature.creatureMade = true;
            g_creature.spawnHash = ai->spawnHash;
            g_creature.framesToCreature = frame;
        }
    }
    if (g_creature.creatureMade || frame >= kCreatureFrames) {
        ReleaseCreature(level);
        g_creature.done = true;
    }
}

const bool kJoinedProp =
    apptest::JoinSampleRun({"level", "entity prop creator", 0, [] { g_prop = PropRun{}; }, &ObserveProp,
                            [] { return g_prop.done || apptest::FramesOfTurn(0) >= kCreatorFrames; },
                            [](apptest::SampleRecord& record) { record.Put("entityActors.prop", g_prop); }});

const bool kJoinedShrine = apptest::JoinSampleRun(
    {"level", "entity shrine hide", kTurn,
     [] {
         g_shrine = ShrineRun{};
         g_turnFrames = 0;
     },
     &ObserveShrine, [] { return g_shrine.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) { record.Put("entityActors.shrine", g_shrine); }});

const bool kJoinedCreature = apptest::JoinSampleRun(
    {"level", "entity creature creator", kCreatureTurn,
     [] {
         g_creature = CreatureRun{};
         g_creatureObject = nullptr;
         g_creatureFrames = 0;
     },
     &ObserveCreature,
     [] { return g_creature.done || apptest::FramesOfTurn(kCreatureTurn) >= kFramesOfTheCreatureTurn; },
     [](apptest::SampleRecord& record) { record.Put("entityActors.creature", g_creature); }});

TEST(EntityActorsBoot, TheObjectCreatorMakesThePropFromItsPoolWithItsSaveItemAndWalkPlaying) {
    WYRM_SAMPLE_RUN(record, "level");
    const PropRun run = record.Get<PropRun>("entityActors.prop");
    ASSERT_TRUE(run.creatorFound) << "\"ENT_PropCreator\"";
    ASSERT_TRUE(run.propFound) << "no marker element names the creator";
    ASSERT_TRUE(run.done);
    EXPECT_TRUE(run.propFromPool) << run.propName;
    EXPECT_EQ(run.itemKind, uint32_t(kSaveRespawnObject)) << "the element's item is an Object item";
    EXPECT_EQ(run.itemTemplate, StringHash64NoCase("goProp"));
    EXPECT_GE(run.animIndex, 0) << "the walk clip";
    EXPECT_GT(run.laterAnimTime, run.animTime) << "the clip plays";
    EXPECT_TRUE(run.shrineModelsOnAtStart) << run.shrineModelsActiveAtStart;
}

TEST(EntityActorsBoot, AZoneOnTheShrineScoresBeforeItNotBehindAndEvent500HidesTheShrine) {
    WYRM_SAMPLE_RUN(record, "level");
    const ShrineRun run = record.Get<ShrineRun>("entityActors.shrine");
    ASSERT_TRUE(run.shrineFound);
    ASSERT_TRUE(run.done);
    EXPECT_TRUE(run.registered);
    // R_Perm's record in zone order, its angles in radians.
    EXPECT_FLOAT_EQ(run.defaultXZMax, 3.0f) << "the zone's tuning is \"DEFAULT_INTERACT_TARGETING_PARAMS\"";
    EXPECT_NEAR(run.defaultFrontMax, 3.1415927f, 1e-5f);
    EXPECT_FLOAT_EQ(run.defaultLineOfSightWeight, 1.0f);
    EXPECT_GT(run.frontScore, 0.0f);
    EXPECT_EQ(run.behindScore, 0.0f);
    EXPECT_TRUE(run.modelsOnBefore) << run.models << " model clients, " << run.modelsActiveBefore
                                    << " active";
    EXPECT_TRUE(run.sensorFired) << "\"ENT_ShrineEvent\" heard event 500";
    EXPECT_FALSE(run.modelsOnAfter) << "\"ENT_ShrineHide\" switched the shrine's models off";
    EXPECT_EQ(run.modelsActiveAfter, 0);
    EXPECT_TRUE(run.modelsOnRestored);
    EXPECT_EQ(run.modelsActiveRestored, run.modelsActiveBefore);
}

TEST(EntityActorsBoot, ACreatedEnemyComesFromItsRecordsObjectPoolWithItsMachineAndCreature) {
    WYRM_SAMPLE_RUN(record, "level");
    const CreatureRun run = record.Get<CreatureRun>("entityActors.creature");
    ASSERT_TRUE(run.levelFound);
    ASSERT_TRUE(run.made) << "Entity_CreateCreature of \"CRT_Sentinel\" made nothing";
    ASSERT_TRUE(run.done);
    EXPECT_TRUE(run.fromPropPool) << run.name << ": the record's \"GOName\" is \"goProp\"";
    EXPECT_TRUE(run.levelEntity) << "an entity-spawned object with its element";
    EXPECT_EQ(run.machines, 1) << "the \"Enemy1\" machine the respawn adds";
    EXPECT_TRUE(run.aiFound);
    EXPECT_TRUE(run.creatureMade) << "the machine's start makes the AI controller's creature";
    EXPECT_EQ(run.spawnHash, StringHash64NoCase("CRT_Sentinel")) << "from the record the item holds";
    EXPECT_TRUE(run.released);
    EXPECT_TRUE(run.poolBack) << "the object is free in the prop pool again";
}

} // namespace
} // namespace entity_actors_boot
