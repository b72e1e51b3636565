// A package's entity context going inactive and active again in the running game (the shared run
// "level", app/tests/sample_run.h): a second entity context over the sample level holds a prop
// spawned from "TPL_Stand" as a level entity, its primary element keeping the prop's Object item.
// The context's deactivation puts the prop into the item and hands it back to its pool; its
// activation spawns it again from the item in the level, at its place, with the element's marker
// id and hook. The level's own context (its sentinel among its objects) is not touched.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_client.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"
#include "save/object_respawn.h"
#include "save/save_list.h"
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"

#include <gtest/gtest.h>

#include <cmath>

namespace entity_save_items_boot {
namespace {

constexpr int kTurn = 22;
constexpr uint64_t kMarkerId = 0x5A7E;
const float kPlace[3] = {-6.0f, 0.5f, 9.0f};

struct SaveItemsRun {
    bool done;
    bool spawned;  // the prop, a level entity, with its element and item
    bool detached; // after the deactivation: the element without an object, holding the item
    bool hookGone; // the old object lost the entity hook
    bool respawned;
    bool sameTemplate;
    bool linked; // the new object's hook leads to the element
    bool zoneDetection;
    uint64_t markerId;
    float offBy; // the new object from the prop's place
    bool cleanedUp;
};
SaveItemsRun g_run{};

wadContext* SampleLevel() {
    wadServer* wads = wadServer_Get();
    return wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
}

goGameObject* SpawnStand(wadContext* level, const svrClientParm** stand) {
    wadServer_Get()->PushContext(level);
    *stand = static_cast<const svrClientParm*>(wadLookupByName("TPL_Stand"));
    goGameObject* object = nullptr;
    if (*stand != nullptr && goSpawnPool_Reserve(goSpawnPoolSet_Of(level, true), *stand, 2) > 0) {
        Mat44 world = Mat44_Identity();
        world.r[3] = Vec4_Set(kPlace[0], kPlace[1], kPlace[2], 1.0f);
        object = Entity_SpawnGameObject(nullptr, world, StringHash64NoCase("TPL_Stand"), 0, 0, 0, nullptr,
                                        nullptr);
    }
    wadServer_Get()->PopContext();
    return object;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    g_run.done = true;
    EntityServer* server = EntityServer_Get();
    wadContext* level = SampleLevel();
    if (server == nullptr || level == nullptr) return;
    svrImmediateScope immediate;
    static svrMultiClientParm parm{};
    parm.typeWord = uint32_t(EntityServer::kServerId) | kSvrContextBit;
    auto* context = static_cast<EntityContext*>(server->Create(&parm, nullptr));
    if (context == nullptr) return;
    context->ownerPackage = level;
    (void)server->Activate(context);

    const svrClientParm* stand = nullptr;
    goGameObject* prop = SpawnStand(level, &stand);
    UIMarkerElement* element =
        prop != nullptr ? Marker_Create(prop, 0, kMarkerId, nullptr, context) : nullptr;
    if (element != nullptr) {
        element->flags |= kMarker_Primary;
        prop->eventContext = element;
        element->saveItem = Object_SaveListItem_Capture(prop, -1, kMarkerId);
    }
    g_run.spawned = element != nullptr && element->saveItem != nullptr && Go_IsLevelEntity(prop);

    if (g_run.spawned) {
        (void)server->Deactivate(context);
        g_run.detached = element->object == nullptr && element->saveItem != nullptr;
        g_run.hookGone = !Go_IsLevelEntity(prop);
        element->markerId = 0; // the item gives it back
        (void)server->Activate(context);
        goGameObject* back = element->object;
        g_run.respawned = back != nullptr;
        if (back != nullptr) {
            g_run.sameTemplate = goRecord_TemplateOf(back->parameters) == goRecord_TemplateOf(stand);
            g_run.linked = Go_LevelEntityMarker(back) == element;
            g_run.zoneDetection = (element->flags & kMarker_ZoneDetection) != 0;
            g_run.markerId = element->markerId;
            Mat44 world;
            back->transform.GetWorldMatrix(&world);
            const float dx = Vec4_GetX(world.r[3]) - kPlace[0], dy = Vec4_GetY(world.r[3]) - kPlace[1],
                        dz = Vec4_GetZ(world.r[3]) - kPlace[2];
            g_run.offBy = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Gone now, its element with it: the context is left empty.
            (void)Go_DespawnLevelEntity(back, true);
        }
    }
    g_run.cleanedUp = context->markers == nullptr;
    (void)server->Deactivate(context);
    (void)server->Destroy(context);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "entity save items", kTurn, [] { g_run = SaveItemsRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("entitySaveItems.run", g_run); }});

TEST(EntitySaveItemsBoot, AnInactiveContextsPropComesBackFromItsItemWhenTheContextIsActiveAgain) {
    WYRM_SAMPLE_RUN(record, "level");
    const SaveItemsRun run = record.Get<SaveItemsRun>("entitySaveItems.run");
    ASSERT_TRUE(run.done);
    ASSERT_TRUE(run.spawned) << "\"TPL_Stand\" spawned as a level entity with its Object item";
    EXPECT_TRUE(run.detached) << "deactivated: the element holds the item and no object";
    EXPECT_TRUE(run.hookGone);
    ASSERT_TRUE(run.respawned) << "activated: the prop made again from the item";
    EXPECT_TRUE(run.sameTemplate);
    EXPECT_TRUE(run.linked) << "the new object's hook leads to its element";
    EXPECT_TRUE(run.zoneDetection);
    EXPECT_EQ(run.markerId, kMarkerId) << "the item's owner key";
    EXPECT_LT(run.offBy, 0.05f) << "at the prop's place";
    EXPECT_TRUE(run.cleanedUp);
}

} // namespace
} // namespace entity_save_items_boot
