// Level entities that act, in the running game (the shared run "level", app/tests/sample_run.h):
// the level's "ENT_PropCreator" (on the boat water, out of every view the pixel checks read)
// creates a prop from the level's "goProp" pool as the level starts, playing its "walk" clip,
// with its marker element holding the Object item the level's save writes. In a late turn, an
// interaction zone on "GO_Shrine" is scored for a player put in front of the shrine and behind
// it; then event 500 reaches the shrine's "ENT_ShrineEvent", whose target "ENT_ShrineHide" (a
// VisController, "ModelVisible" 2) switches the shrine's models off. The turn shows the models
// first if an earlier turn left them hidden, and at its end puts them and the zone hooks back as
// it found them.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "save/object_respawn.h"
#include "save/save_list.h"
#include "script/entity/entity_system.h"
#include "script/entity/interact_zone.h"
#include "script/entity_server.h"
#include "cinematics/visibility.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// After the entity zone's exit, the last of the turns that read the shrine.
constexpr int kTurn = 23;
constexpr uint32_t kCreatorFrames = 600;
constexpr uint32_t kFramesOfTheTurn = 120;
constexpr int32_t kModelType = 12;
constexpr uint16_t kHideEvent = 500;

struct PropRun {
    bool done;
    bool creatorFound;    // "ENT_PropCreator" in the level
    bool propFound;       // a marker element of its context names it as creator
    char propName[32];    // the created object's name
    bool propFromPool;    // the object is a pooled spawn of the level's package
    uint32_t itemKind;    // the element's save item: its respawn kind
    uint64_t itemTemplate; // and its template hash
    int16_t animIndex;    // the prop's animation client
    float animTime;
    float laterAnimTime;  // some frames on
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
    bool modelsOnBefore;    // the shrine's models-enabled state bit
    bool modelsOnAfter;
    bool modelsOnRestored;
    bool modelsOnAtTurn;    // as the turn found them (an earlier turn may have hidden the shrine)
    bool sensorFired;       // "ENT_ShrineEvent"
    float frontScore;       // the zone's score for a player before the shrine
    float behindScore;      // and behind it
    bool registered;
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
    for (goClient* c = object != nullptr ? object->FirstClient(kModelType) : nullptr; c != nullptr; c = c->objectLink)
        ++count;
    return count;
}

bool ModelsOn(const goGameObject* object) {
    return object != nullptr && (object->state & (1u << (kGoStateEnabledShift + kModelType))) != 0;
}

int ActiveModels(goGameObject* object) {
    int active = 0;
    for (goClient* c = object != nullptr ? object->FirstClient(kModelType) : nullptr; c != nullptr; c = c->objectLink)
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
                g_prop.itemTemplate = static_cast<const Object_SaveListItem*>(element->saveItem)->templateHash;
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
        // The zone on the shrine, scored with distance and front terms only: its front is the
        // shrine's -z, so a player at smaller z stands before it.
        const InteractWorldHooks saved = InteractWorldHooks_Installed();
        InteractWorldHooks hooks = saved;
        hooks.player = &TurnPlayer;
        InteractWorldHooks_Install(&hooks);
        g_zone = new InteractZone(GameObjectId_Of(shrine), nullptr, 0);
        float tuning[kTuneCount] = {};
        tuning[kTune_XZMin] = 0.0f;
        tuning[kTune_XZMax] = 3.0f;
        tuning[kTune_XZWeight] = 1.0f;
        tuning[kTune_InteractFrontMin] = 0.0f;
        tuning[kTune_InteractFrontMax] = 1.5707964f;
        tuning[kTune_InteractFrontWeight] = 1.0f;
        g_zone->ApplyTuning(tuning);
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

const bool kJoinedProp = apptest::JoinSampleRun(
    {"level", "entity prop creator", 0, [] { g_prop = PropRun{}; }, &ObserveProp,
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
    EXPECT_GT(run.frontScore, 0.0f);
    EXPECT_EQ(run.behindScore, 0.0f);
    EXPECT_TRUE(run.modelsOnBefore) << run.models << " model clients, " << run.modelsActiveBefore << " active";
    EXPECT_TRUE(run.sensorFired) << "\"ENT_ShrineEvent\" heard event 500";
    EXPECT_FALSE(run.modelsOnAfter) << "\"ENT_ShrineHide\" switched the shrine's models off";
    EXPECT_EQ(run.modelsActiveAfter, 0);
    EXPECT_TRUE(run.modelsOnRestored);
    EXPECT_EQ(run.modelsActiveRestored, run.modelsActiveBefore);
}

} // namespace
