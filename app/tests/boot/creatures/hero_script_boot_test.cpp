// The hero through the script's creature class in the running sample (the shared run "level",
// app/tests/sample_run.h): once the hero is spawned and enabled, the level script is asked
// (through its "readHero" global, read at its next update) to find the hero's object in the hero's
// persistent level, take its creature with `Creature.FindCreature` and print its `HitPoints`, its
// `SpawnPosition` and the count of `FindFriendlies(10)`: the hero alone, its own friend.
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "lua/lua_api.h"
#include "lua/clients/lua_level_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace hero_script_boot {
namespace {

constexpr int kTurn = 34;
// Done ends the turn at this count even when no line has come, so a silent script shows up as
// failed assertions and the shared run can go on.
constexpr uint32_t kFramesAllowed = 120;

constexpr char kNil[] = "Zez100_Uzazi: Creature.FindCreature hero nil";
// This text and the two below end in a space, so the printed value starts right after the match.
constexpr char kHitPoints[] = "Zez100_Uzazi: Creature.FindCreature hero HitPoints ";
constexpr char kSpawn[] = "Zez100_Uzazi: Creature.FindCreature hero SpawnPosition ";
constexpr char kFriends[] = "Zez100_Uzazi: Creature.FindCreature hero FindFriendlies(10) ";

// Two readings of the same hero: health and spawn come straight from the creature as the question
// is put, hitPoints and spawnPrinted are parsed from the script's lines. The test compares them.
struct HeroScriptRun {
    bool asked;
    bool hero; // the creature was there as the part asked
    float health, spawn[3];
    bool nilSeen, hitPointsSeen, spawnSeen, friendsSeen;
    float hitPoints, spawnPrinted[3];
    int32_t friends;
};
HeroScriptRun g_run{};
tb::DebugSink g_previous = nullptr;

// Sits in front of the earlier debug sink and passes every text on, matched or not. Lines printed
// before the question are not parsed.
void Watch(const char* text) {
    if (g_run.asked) {
        if (std::strstr(text, kNil) != nullptr) g_run.nilSeen = true;
        // sizeof counts the terminating zero, so one less is the length of the text: for a line
        // ending in "HitPoints 80", sscanf starts at the "8". The line counts as seen only if the
        // number parses.
        if (const char* at = std::strstr(text, kHitPoints))
            g_run.hitPointsSeen = std::sscanf(at + sizeof kHitPoints - 1, "%f", &g_run.hitPoints) == 1;
        if (const char* at = std::strstr(text, kSpawn))
            g_run.spawnSeen = std::sscanf(at + sizeof kSpawn - 1, "%f %f %f", &g_run.spawnPrinted[0],
                                          &g_run.spawnPrinted[1], &g_run.spawnPrinted[2]) == 3;
        if (const char* at = std::strstr(text, kFriends))
            g_run.friendsSeen = std::sscanf(at + sizeof kFriends - 1, "%d", &g_run.friends) == 1;
    }
    if (g_previous != nullptr) g_previous(text);
}

void Observe(const char* list, const char* step) {
    if (g_run.asked || !apptest::AtTheLevelsFrame(list, step)) return;
    wadContext* package = apptest::SampleLevel();
    LuaLevelClient* level = package != nullptr ? LuaLevelClientOf(package) : nullptr;
    lua_State* L = level != nullptr ? level->state : nullptr;
    // Leaves asked false, so the next matching step tries again until the VM exists or the turn's
    // frames run out.
    if (L == nullptr) return;
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    g_run.hero = hero != nullptr;
    if (hero != nullptr) {
        g_run.health = hero->GetHealth();
        float at[4];
        // The store goes through four floats because spawn has room for just three; the copy then
        // drops w.
        Vec4_Store(hero->spawnTransform.r[3], at);
        std::memcpy(g_run.spawn, at, sizeof g_run.spawn);
    }
    lua_pushboolean(L, 1);
    // Pops the pushed value, leaving the VM's stack as it was.
    lua_setglobal(L, "readHero");
    // Set even without a hero, which the test then reports through its own assertion. It also
    // stops further questions and opens Watch's parsing.
    g_run.asked = true;
}

// The friends line counts as the end of the answer, so the hit points and spawn lines have to come
// before it; a nil line ends the wait at once.
bool Done() {
    return g_run.nilSeen || g_run.friendsSeen || apptest::FramesOfTurn(kTurn) >= kFramesAllowed;
}

const bool kJoined = apptest::JoinSampleRun({"level", "hero script", kTurn,
                                             [] {
                                                 g_run = HeroScriptRun{};
                                                 g_previous = tb::SetDebugSink(&Watch);
                                             },
                                             &Observe, &Done,
                                             [](apptest::SampleRecord& record) {
                                                 tb::SetDebugSink(g_previous);
                                                 record.Put("heroscript.run", g_run);
                                             }});

TEST(HeroScriptBoot, TheLevelScriptReadsTheHeroThroughTheCreatureClass) {
    WYRM_SAMPLE_RUN(record, "level");
    const HeroScriptRun run = record.Get<HeroScriptRun>("heroscript.run");
    ASSERT_TRUE(run.asked) << "the level's VM at the part's turn";
    ASSERT_TRUE(run.hero) << "the hero is spawned";
    ASSERT_FALSE(run.nilSeen) << "Creature.FindCreature found no creature on the hero's object";
    ASSERT_TRUE(run.hitPointsSeen) << "the level script printed the hero's hit points";
    // The script's value has been through printed text, hence a tolerance instead of equality.
    EXPECT_NEAR(run.hitPoints, run.health, 1e-3f) << "its health meter";
    ASSERT_TRUE(run.spawnSeen);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(run.spawnPrinted[i], run.spawn[i], 1e-3f) << i;
    ASSERT_TRUE(run.friendsSeen);
    EXPECT_EQ(run.friends, 1)
        << "the hero alone, its own friend (an AI creature not hostile to it within 10 m "
           "at the part's turn would count too)";
}

} // namespace
} // namespace hero_script_boot
