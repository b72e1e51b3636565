// A queued creature across the level's save (the shared run "level", app/tests/sample_run.h): a
// spawn record for "CRT_Sentinel" goes through the spawn ring; once built, its "SpawnedAI" element
// is one of the level's own, so the level stream's marker writer (the one an autosave runs for
// each element of the level's entity contexts) writes it as its live creature is, hurt to 40
// first. The queued body then goes, and the enemy item read back respawns it in the level: an
// "Enemy1" creature of the template at its place with the saved health, despawned at the end.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/system/save_bit_stream.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/wad_context.h"
#include "save/async_spawn.h"
#include "save/enemy_save_ai.h"
#include "save/level_stream.h"
#include "save/save_list.h"
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace queued_save_boot {
namespace {

constexpr int kTurn = 104;
constexpr uint32_t kFramesAllowed = 240;
// Where the teardown check's creature stood: that one is long back in its pool.
constexpr float kSpawnX = -16.0f, kSpawnZ = 12.0f;
constexpr float kSavedHealth = 40.0f;

struct QueuedSaveRun {
    bool pushed;
    bool built;
    int32_t framesToBuild;
    bool inLevelContext; // its element is in an entity context of the level
    bool written;
    uint32_t kind;
    bool read;
    uint64_t templateHash;
    int32_t health; // in the item
    bool respawned;
    char machine[32];
    bool creature;
    float respawnedHealth;
    float offBy;
    int32_t freeBefore, freeAfter; // the prop pool's free objects
    bool done;
};
QueuedSaveRun g_run{};
alignas(8) uint8_t g_bytes[32768];

int32_t FreeProps(wadContext* level) {
    const goSpawnPool* pool = goSpawnPool_FindByName("goProp", level);
    return pool != nullptr ? int32_t(pool->free) : -1;
}

// The object's element among the level's entity contexts, and its context.
UIMarkerElement* LevelElementOf(wadContext* level, const goGameObject* object, EntityContext** contextOut) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr) return nullptr;
    for (svrContextArray* contexts : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < contexts->count; ++i) {
            auto* context = static_cast<EntityContext*>(contexts->entries[i]);
            if (context->ownerPackage != level || context->markers == nullptr) continue;
            UIMarkerElement* element = context->markers;
            do {
                if (element->object == object) {
                    *contextOut = context;
                    return element;
                }
                element = element->next;
            } while (element != nullptr && element != context->markers);
        }
    return nullptr;
}

Enemy_SaveListItem* Save(wadContext* level, goAI* ai) {
    goGameObject* object = ai->creature->gameObject;
    EntityContext* context = nullptr;
    UIMarkerElement* element = LevelElementOf(level, object, &context);
    g_run.inLevelContext = element != nullptr;
    if (element == nullptr) return nullptr;
    const float health = ai->creature->GetHealth();
    ai->creature->SetHealth(kSavedHealth, false);
    SaveBitWriter out(g_bytes, sizeof g_bytes);
    g_run.written = SaveLists_WriteRespawnItem(element, context, out);
    out.Finish();
    ai->creature->SetHealth(health, false);
    if (!g_run.written) return nullptr;
    SaveBitReader in(g_bytes, uint32_t((out.TotalBits() + 7) / 8));
    uint32_t kind = 0, high = 0, low = 0;
    if (!in.Read(2, &kind) || !in.Read(32, &high) || !in.Read(32, &low)) return nullptr;
    g_run.kind = kind;
    if (kind != kSaveRespawnEnemy) return nullptr;
    auto* item = new Enemy_SaveListItem();
    if (item == nullptr) return nullptr;
    g_run.read = item->ReadBits(in);
    EnemySaveAIFields fields;
    (void)EnemySaveRecord_GetAI(item->record, kEnemySavePickupWords, &fields);
    g_run.templateHash = item->record.state.templateHash;
    g_run.health = fields.health;
    return item;
}

void Respawn(wadContext* level, const Enemy_SaveListItem& item) {
    uint64_t ownerKey = 0;
    goGameObject* back = item.Respawn(level, &ownerKey);
    g_run.respawned = back != nullptr;
    if (back == nullptr) return;
    if (goClient* client = back->FirstClient(kBhvrServerId))
        std::snprintf(g_run.machine, sizeof g_run.machine, "%s",
                      static_cast<bhvrClient*>(client)->GetMachineName());
    goAI* ai = goGameObject_GetAIController(back);
    g_run.creature = ai != nullptr && ai->creature != nullptr;
    if (g_run.creature) g_run.respawnedHealth = ai->creature->GetHealth();
    Mat44 world;
    back->transform.GetWorldMatrix(&world);
    g_run.offBy = std::hypot(Vec4_GetX(world.r[3]) - kSpawnX, Vec4_GetZ(world.r[3]) - kSpawnZ);
    (void)Go_DespawnLevelEntity(back, true);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    wadContext* level = apptest::SampleLevel();
    if (level == nullptr) return;
    if (!g_run.pushed) {
        g_run.freeBefore = FreeProps(level);
        AsyncSpawnRecord record = AsyncSpawnRecord_Default();
        record.levelContext = level;
        record.templateHash = StringHash64NoCase("CRT_Sentinel");
        record.transform[3][0] = kSpawnX;
        record.transform[3][2] = kSpawnZ;
        g_run.pushed = AsyncSpawn_Push(record);
        g_run.done = !g_run.pushed;
        return;
    }
    if (!g_run.built) {
        goAI* ai = apptest::SampleAIAt(kSpawnX, kSpawnZ);
        // Built: its spawn flag is cleared at the spawn's completion.
        if (ai == nullptr || AsyncSpawn_IsSpawningObject(ai->creature->gameObject) ||
            !ai->creature->gameObject->IsActive())
            return;
        g_run.built = true;
        g_run.framesToBuild = int32_t(apptest::FramesOfTurn(kTurn));
        g_run.done = true;
        Enemy_SaveListItem* item = Save(level, ai);
        Go_DestroySpawned(ai->creature->gameObject);
        if (item != nullptr) {
            if (g_run.read) Respawn(level, *item);
            SaveItems_Release(item);
        }
        g_run.freeAfter = FreeProps(level);
    }
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "queued save", kTurn, [] { g_run = QueuedSaveRun{}; }, &Observe,
                            [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesAllowed; },
                            [](apptest::SampleRecord& record) { record.Put("queuedSave.run", g_run); }});

TEST(QueuedSaveBoot, AQueuedCreatureIsSavedWithItsLevelAndRespawnsFromItsEnemyItem) {
    WYRM_SAMPLE_RUN(record, "level");
    const QueuedSaveRun run = record.Get<QueuedSaveRun>("queuedSave.run");
    ASSERT_TRUE(run.pushed);
    ASSERT_TRUE(run.built) << "the fiber built the creature within " << kFramesAllowed << " frames";
    std::printf("queued save: built in %d frames\n", run.framesToBuild);
    ASSERT_TRUE(run.inLevelContext) << "its \"SpawnedAI\" element is the level's";
    ASSERT_TRUE(run.written);
    ASSERT_EQ(run.kind, uint32_t(kSaveRespawnEnemy));
    ASSERT_TRUE(run.read);
    EXPECT_EQ(run.templateHash, StringHash64NoCase("CRT_Sentinel"));
    EXPECT_EQ(run.health, int32_t(kSavedHealth)) << "the creature as the save was written";
    ASSERT_TRUE(run.respawned) << "its enemy item respawned it in the level";
    EXPECT_STREQ(run.machine, "Enemy1");
    EXPECT_TRUE(run.creature);
    EXPECT_FLOAT_EQ(run.respawnedHealth, kSavedHealth);
    EXPECT_LT(run.offBy, 0.5f) << "at its saved place";
    EXPECT_EQ(run.freeAfter, run.freeBefore) << "both bodies back in the pool";
}

} // namespace
} // namespace queued_save_boot
