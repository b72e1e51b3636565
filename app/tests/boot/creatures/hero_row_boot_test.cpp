// The hero set-up row in the running sample (the shared run "level", app/tests/sample_run.h): once
// the level is up, the row the player reads is the global table's current player record, and its
// creature type is "CRT_" + the record's creature name in the player package. It only reads,
// so it watches from the first turn.
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/player/player_spawn.h"

#include <gtest/gtest.h>

#include <cstring>

namespace hero_row_boot {
namespace {

struct HeroRowRun {
    bool done;
    bool rowFound;
    char creatureType[32];
    bool typeFound; // "CRT_" + it in the player package
};
HeroRowRun g_run{};

void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "DispatchRawInput") != 0 ||
        apptest::WaitingForTheLevel())
        return;
    PlayerHeroSetup row;
    g_run.rowFound = HeroSetup_GetCurrent(&row);
    if (g_run.rowFound && row.creatureType != nullptr)
        std::strncpy(g_run.creatureType, row.creatureType, sizeof g_run.creatureType - 1);
    g_run.typeFound = HeroSetup_FindCreatureType(WadStream_PlayerContext()) != nullptr;
    g_run.done = true;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "hero-row", 0, [] { g_run = HeroRowRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("herorow.run", g_run); }});

TEST(HeroRowBoot, TheHeroRowIsTheGlobalTablesPlayerRecord) {
    WYRM_SAMPLE_RUN(record, "level");
    const HeroRowRun run = record.Get<HeroRowRun>("herorow.run");
    ASSERT_TRUE(run.done) << "the level came up";
    ASSERT_TRUE(run.rowFound) << "the global table's player record";
    EXPECT_STREQ(run.creatureType, "Hero");
    EXPECT_TRUE(run.typeFound) << "\"CRT_Hero\" in the player package";
}

} // namespace
} // namespace hero_row_boot
