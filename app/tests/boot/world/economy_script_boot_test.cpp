// The script economy modules in the running game (the shared run "level", app/tests/sample_run.h):
// the level script adds 5 "Hacksilver" to the hero's wallet with Wallets.AddResource, prints what
// Wallets.GetResourceValue and game.CHECK_FEATURE("music_intensity") answer, and the wallet itself
// holds that amount when the line comes. Later, the same modules in the level's script state read
// the wallet's amount as it stands, and a change made through them lands in the wallet.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_level_call.h"
#include "app/tests/sample_run.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace economy_script_boot {
namespace {

constexpr int kTurn = 83;
constexpr char kLine[] = "Zez100_Uzazi: game.CHECK_FEATURE music_intensity ";

struct EconomyScriptRun {
    bool lineSeen;
    char line[160];        // what the script printed after the prefix
    int32_t heroAtTheLine; // the hero's Hacksilver in the wallet then (-2: no wallet or resource)
    bool done;
    bool called;
    int32_t heroBefore; // the wallet at the turn, before the script call
    double scriptValue; // Wallets.GetResourceValue in the level's state then
    bool scriptAdded;   // Wallets.AddResource(..., 7, ...)
    double scriptAfter; // Wallets.GetResourceValue after it
    int32_t heroAfter;  // the wallet after it
    bool feature;       // game.CHECK_FEATURE("MUSIC_INTENSITY")
    char error[128];
};
EconomyScriptRun g_run{};
tb::DebugSink g_previous = nullptr;

int32_t HeroHacksilver() {
    const ResourceWallet* hero = ResourceWallet::FindByName(StringHash64NoCase("HERO"));
    int32_t index = -1;
    return hero != nullptr && Resources_FindIndex(StringHash64NoCase("Hacksilver"), &index)
               ? hero->GetAmount(index)
               : -2;
}

void Watch(const char* text) {
    if (const char* at = std::strstr(text, kLine); at != nullptr && !g_run.lineSeen) {
        g_run.lineSeen = true;
        std::strncpy(g_run.line, at + sizeof kLine - 1, sizeof g_run.line - 1);
        if (char* end = std::strchr(g_run.line, '\n')) *end = '\0';
        g_run.heroAtTheLine = HeroHacksilver();
    }
    if (g_previous != nullptr) g_previous(text);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    g_run.done = true;
    g_run.heroBefore = HeroHacksilver();
    std::string error;
    g_run.called = apptest::RunInSampleLevel(
        "local w = game.Wallets "
        "local before = w.GetResourceValue('hero', 'HACKSILVER') "
        "local added = w.AddResource('HERO', 'Hacksilver', 7, 'EconomyScriptBoot') "
        "return before, added, w.GetResourceValue('HERO', 'Hacksilver'), "
        "game.CHECK_FEATURE('MUSIC_INTENSITY')",
        4,
        [](lua_State* L) {
            g_run.scriptValue = lua_tonumber(L, -4);
            g_run.scriptAdded = lua_toboolean(L, -3) != 0;
            g_run.scriptAfter = lua_tonumber(L, -2);
            g_run.feature = lua_toboolean(L, -1) != 0;
        },
        &error);
    std::strncpy(g_run.error, error.c_str(), sizeof g_run.error - 1);
    g_run.heroAfter = HeroHacksilver();
}

const bool kJoined = apptest::JoinSampleRun({"level", "economy script", kTurn,
                                             [] {
                                                 g_run = EconomyScriptRun{};
                                                 g_previous = tb::SetDebugSink(&Watch);
                                             },
                                             &Observe, [] { return g_run.done; },
                                             [](apptest::SampleRecord& record) {
                                                 tb::SetDebugSink(g_previous);
                                                 record.Put("economy script.run", g_run);
                                             }});

TEST(EconomyScriptBoot, TheLevelScriptAddsToTheHerosWalletAndTheModulesReadItBack) {
    WYRM_SAMPLE_RUN(record, "level");
    const EconomyScriptRun run = record.Get<EconomyScriptRun>("economy script.run");
    ASSERT_TRUE(run.lineSeen) << "the level script printed its economy line";
    EXPECT_STREQ(run.line, "true Wallets.AddResource true Wallets.GetResourceValue 5");
    EXPECT_EQ(run.heroAtTheLine, 5) << "the hero's wallet itself holds what the script read";
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.called) << run.error;
    EXPECT_GE(run.heroBefore, 5);
    EXPECT_EQ(run.scriptValue, double(run.heroBefore)) << "names in any letter case, the wallet as it stands";
    EXPECT_TRUE(run.scriptAdded);
    EXPECT_EQ(run.heroAfter, run.heroBefore + 7);
    EXPECT_EQ(run.scriptAfter, double(run.heroAfter));
    EXPECT_TRUE(run.feature);
}

} // namespace
} // namespace economy_script_boot
