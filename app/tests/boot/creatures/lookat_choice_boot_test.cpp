// The look-at choice in the running sample (the shared run "level", app/tests/sample_run.h): the
// level script gave the settings ("Interest" level 0, "Combat" level 1, CombatTargetName
// "Combat") as it loaded, and registered "GO_Shrine" as a global target of "Interest" through
// game.AddGlobalLookAtTarget once the level's objects started; this part enables the level
// sentinel's look-at and watches the frame's update choose the shrine for it. It reads the
// head-tracking record the animation reads (the shrine's id, its offset, the sentinel's tSoldier
// head limits), then takes the mark back; the script keeps its target.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/lookat/lookat_system.h"
#include "resources/wad_context.h"

#include <gtest/gtest.h>

#include <cstring>

namespace lookat_choice_boot {
namespace {

constexpr int kTurn = 48;
// Counted in g_frame, which counts the setup frame too, so the choice has 39 frames after that
// one.
constexpr int kMostFrames = 40;
constexpr uint32_t kPoolSlotsSearched = 256;

// The values are copied out while the level is there, and the test reads only this copy. It holds
// plain numbers, an ai::LookAtInfo and a fixed text buffer, with no pointers to game objects.
struct LookAtChoiceRun {
    bool configured;
    uint32_t categoryCount;
    int32_t combatCategory;
    int32_t interestLevel, combatLevel;
    bool shrineFound, sentinelFound;
    int32_t scriptTargets; // global "Interest" targets naming the shrine
    uint64_t shrineId;
    int32_t framesToChoose; // -1: never chosen
    ai::LookAtInfo info;
    float horizontalAngle;
    uint64_t entriesSeen;
    char report[256];
    bool done;
};
LookAtChoiceRun g_run{};
int g_frame = 0;
// Zero until the look-at has been enabled for the sentinel; End() then has nothing to disable.
uint64_t g_sentinelId = 0;

// Walks the first kPoolSlotsSearched slots of the level's pool and returns the first object whose
// name matches exactly, case included. Null when there is no level, its wadId is negative, or no
// slot searched holds the name. The sign test must come before the cast, which would turn -1 into
// pool 65535.
goGameObject* FindObject(const char* name) {
    wadContext* level = apptest::SampleLevel();
    if (level == nullptr || level->wadId < 0) return nullptr;
    for (uint32_t slot = 0; slot < kPoolSlotsSearched; ++slot) {
        goGameObject* object = GameObjectPool_Lookup(static_cast<uint16_t>(level->wadId), slot, false);
        if (object != nullptr && std::strcmp(object->GetName(), name) == 0) return object;
    }
    return nullptr;
}

// Ends the part on each path: shrine chosen, frames used up, an object not found, or the run
// closing first. Setting done makes Observe return at once from then on.
void End() {
    ai::LookAtSystem* s = ai::LookAt_GetSystem();
    if (g_sentinelId != 0) ai::LookAt_Disable(s, g_sentinelId);
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    ai::LookAtSystem* s = ai::LookAt_GetSystem();
    // The first frame that passes the filter only sets up: it records the settings, finds both
    // objects and enables the look-at. Later frames poll for the choice.
    if (g_frame++ == 0) {
        g_run.configured = s->configured;
        g_run.categoryCount = s->categoryCount;
        g_run.combatCategory = s->combatCategory;
        const int32_t interest = ai::LookAt_FindCategory(s, StringHash64NoCase("Interest"));
        const int32_t combat = ai::LookAt_FindCategory(s, StringHash64NoCase("Combat"));
        // A missing category is recorded as -1, which can't pass for level 0, the value expected
        // of "Interest".
        g_run.interestLevel = interest >= 0 ? s->categoryLevels[interest] : -1;
        g_run.combatLevel = combat >= 0 ? s->categoryLevels[combat] : -1;
        goGameObject* shrine = FindObject("GO_Shrine");
        goSoldier* sentinel = apptest::SentinelNearItsSpawn();
        g_run.shrineFound = shrine != nullptr;
        g_run.sentinelFound = sentinel != nullptr;
        // Leaves before g_sentinelId is set, so End() disables nothing.
        if (shrine == nullptr || sentinel == nullptr) return End();
        g_run.shrineId = GameObjectId_Of(shrine);
        g_sentinelId = GameObjectId_Of(sentinel->gameObject);
        // The test of interest sits in the loop condition so that a missing category, a negative
        // index, never reaches targetCounts. Only slots with owner 0 count as global.
        for (int32_t i = 0; interest >= 0 && i < s->targetCounts[interest]; ++i) {
            const ai::LookAtTargetSlot& t = s->targets[interest][i];
            if (t.targetId == g_run.shrineId && t.ownerId == 0) ++g_run.scriptTargets;
        }
        ai::LookAt_Enable(s, g_sentinelId);
        // The choice is left to the game's own update, so the result is first read on the next
        // observed frame.
        return;
    }
    ai::LookAtInfo info;
    ai::LookAt_GetInfo(s, g_sentinelId, &info);
    if (info.targetId == g_run.shrineId || g_frame >= kMostFrames) {
        // g_frame was already raised above, so a choice seen on the first frame after setup has
        // g_frame 2 and records 1. If the frames run out without the shrine, -1 is recorded.
        g_run.framesToChoose = info.targetId == g_run.shrineId ? g_frame - 1 : -1;
        g_run.info = info;
        g_run.horizontalAngle = ai::LookAt_GetHorizontalAngle(s, g_sentinelId);
        g_run.entriesSeen = s->entries.Count();
        // The info, angle, entry count and report are all taken before End(), which disables the
        // look-at they describe.
        ai::LookAt_Describe(s, g_run.report, sizeof g_run.report);
        End();
    }
}

const bool kJoined = apptest::JoinSampleRun({"level", "look-at choice", kTurn,
                                             [] {
                                                 // The part's state is global, so it is reset here
                                                 // before its turn begins.
                                                 g_run = LookAtChoiceRun{};
                                                 g_frame = 0;
                                                 g_sentinelId = 0;
                                             },
                                             &Observe,
                                             [] {
                                                 if (!g_run.done && g_frame >= kMostFrames + 2) End();
                                                 return g_run.done;
                                             },
                                             [](apptest::SampleRecord& record) {
                                                 // If the run closes before the part has finished,
                                                 // the sentinel's look-at is still taken back before
                                                 // the result is stored.
                                                 if (!g_run.done) End();
                                                 record.Put("lookat-choice.run", g_run);
                                             }});

TEST(LookAtChoiceBoot, TheSentinelTurnsToTheShrineRegisteredInTheLevelsCategories) {
    WYRM_SAMPLE_RUN(record, "level");
    const LookAtChoiceRun run = record.Get<LookAtChoiceRun>("lookat-choice.run");
    ASSERT_TRUE(run.done);
    EXPECT_TRUE(run.configured) << "the level script's SetLookAtStaticInfo";
    EXPECT_EQ(run.categoryCount, 2u);
    EXPECT_EQ(run.interestLevel, 0);
    EXPECT_EQ(run.combatLevel, 1);
    EXPECT_GE(run.combatCategory, 0);
    ASSERT_TRUE(run.shrineFound);
    ASSERT_TRUE(run.sentinelFound);
    EXPECT_EQ(run.scriptTargets, 1) << "the level script's game.AddGlobalLookAtTarget";
    // A choice that never came is -1 and stops the test here with the system's report, before the
    // checks on info, which would then describe another target or none.
    ASSERT_GE(run.framesToChoose, 0) << run.report;
    EXPECT_LE(run.framesToChoose, 4) << "one soldier of its group chooses a frame";
    EXPECT_EQ(run.info.targetId, run.shrineId);
    EXPECT_FLOAT_EQ(run.info.targetOffset[1], 0.25f);
    EXPECT_FLOAT_EQ(run.info.MaxHeadLeftTurnAngle, 160.0f) << "CRT_Sentinel's tSoldier";
    EXPECT_FLOAT_EQ(run.info.MaxHeadTiltFwdAngle, 30.0f);
    EXPECT_FLOAT_EQ(run.info.EaseInSpeed, 2.0f);
    EXPECT_EQ(run.info.updated, 1);
    EXPECT_GT(run.horizontalAngle, -181.0f);
    EXPECT_GE(run.entriesSeen, 2u) << "the update made an entry for every soldier";
    std::printf("%s\n", run.report);
}

} // namespace
} // namespace lookat_choice_boot
