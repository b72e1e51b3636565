// The level script's calls into the world API in the running sample (the shared run "level",
// app/tests/sample_run.h): the lines "Zez100_Uzazi" prints through the debug output from the start
// until its objects have started and the post-load progress hook it registered has run. The
// Level class finds the four "GO_Phys*" objects, Level.GetVariable gives no value (no entity
// client has loaded the level's variables), LargeInteger.HashString prints the case-insensitive
// name hash, Level.GetHeroPersistentLevel gives the player's package, and "OnWorldApiLoaded" runs
// once, after "OnLevelObjectsStarted". Its VFSInt, VFSFloat and VFSBool read back "3 0.25 true",
// and game.GetIsLowRam and game.GetAimToggle give what the run's memory and options say;
// game.CHECK_FEATURE knows "music_intensity" and the hero's wallet takes 5 "Hacksilver"; the
// options menu's game.SetVideoPreset(2) gives game.GetTextureQuality() 3.
#include "app/tests/sample_run.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "lua/api/game/lua_game_options.h"
#include "platform/input/pad_input_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr char kPrefix[] = "Zez100_Uzazi: ";
constexpr size_t kLinesKept = 4096;

struct WorldApiLines {
    char text[kLinesKept];
    uint32_t used;
    bool hookRun;
};
WorldApiLines g_lines;
tb::DebugSink g_previous = nullptr;

// Keeps the level script's lines (one text, '\n' between them) and passes everything on.
void KeepLevelLines(const char* text) {
    // A script's print prefix may come before the script's own text.
    if (const char* at = std::strstr(text, kPrefix)) {
        text = at;
        const size_t length = std::strlen(text);
        if (g_lines.used + length < sizeof g_lines.text) {
            std::memcpy(g_lines.text + g_lines.used, text, length);
            g_lines.used += static_cast<uint32_t>(length);
            g_lines.text[g_lines.used] = '\0';
        }
        if (std::strstr(text, "OnWorldApiLoaded") != nullptr) g_lines.hookRun = true;
    }
    if (g_previous != nullptr) g_previous(text);
}

constexpr uint32_t kFramesAllowed = 600;

const bool kLevelScriptWorldApiJoined = apptest::JoinSampleRun(
    {"level", "level script world api", 0,
     [] {
         g_lines = WorldApiLines{};
         g_previous = tb::SetDebugSink(&KeepLevelLines);
     },
     [](const char*, const char*) {},
     [] { return g_lines.hookRun || apptest::FramesOfTurn(0) >= kFramesAllowed; },
     [](apptest::SampleRecord& record) {
         tb::SetDebugSink(g_previous);
         record.PutText("level script world api.lines", std::string(g_lines.text, g_lines.used));
         // What the game library answers in the run: the shim's memory against the stored preset,
         // and the stored aim option.
         record.Put("level script world api.low ram", GameOptions_IsLowRam());
         record.Put("level script world api.aim toggle", AimToggle);
     }});

size_t LineAt(const std::string& lines, const std::string& line) {
    return lines.find(std::string(kPrefix) + line + "\n");
}

TEST(LevelScriptWorldApi, TheLevelScriptFindsItsObjectsHashesANameAndHearsItsPostLoadHookOnce) {
    WYRM_SAMPLE_RUN(record, "level");
    const std::string lines = record.Text("level script world api.lines");
    const size_t started = LineAt(lines, "OnLevelObjectsStarted");
    ASSERT_NE(started, std::string::npos) << lines;
    EXPECT_NE(LineAt(lines, "FindGameObjects GO_Phys* 4"), std::string::npos) << lines;
    EXPECT_NE(LineAt(lines, "Level.GetVariable doorOpen 0 values"), std::string::npos) << lines;
    const std::string hash = std::to_string(static_cast<int64_t>(StringHash64NoCase("GO_Shrine")));
    EXPECT_NE(LineAt(lines, "LargeInteger.HashString GO_Shrine " + hash), std::string::npos) << lines;
    EXPECT_NE(lines.find(std::string(kPrefix) + "Level.GetHeroPersistentLevel Level '"), std::string::npos)
        << "the player's package: " << lines;
    const size_t hook = LineAt(lines, "OnWorldApiLoaded 1");
    ASSERT_NE(hook, std::string::npos) << lines;
    EXPECT_GT(hook, started) << "the post-load hook runs after the start hooks";
    EXPECT_EQ(lines.find("OnWorldApiLoaded 2"), std::string::npos) << "once";
}

TEST(LevelScriptWorldApi, TheLevelScriptFillsValueCellsAndAsksTheGameLibrary) {
    WYRM_SAMPLE_RUN(record, "level");
    const std::string lines = record.Text("level script world api.lines");
    EXPECT_NE(LineAt(lines, "VFS 3 0.25 true"), std::string::npos) << lines;
    const auto text = [](bool value) { return value ? std::string("true") : std::string("false"); };
    const std::string answers =
        "game.GetIsLowRam " + text(record.Get<bool>("level script world api.low ram")) +
        " game.GetAimToggle " + text(record.Get<bool>("level script world api.aim toggle"));
    EXPECT_NE(LineAt(lines, answers), std::string::npos) << lines;
    // CHECK_FEATURE answers from the feature set; the hero's wallet gets its first 5 "Hacksilver".
    EXPECT_NE(LineAt(lines, "game.CHECK_FEATURE music_intensity true Wallets.AddResource true "
                            "Wallets.GetResourceValue 5"),
              std::string::npos)
        << lines;
}

TEST(LevelScriptWorldApi, TheLevelScriptSetsTheVideoPresetThroughTheGameLibrary) {
    WYRM_SAMPLE_RUN(record, "level");
    const std::string lines = record.Text("level script world api.lines");
    // Preset 2 derives texture quality 3; the script puts its preset back afterwards.
    EXPECT_NE(LineAt(lines, "game.GetVideoPreset 2 game.GetTextureQuality 3"), std::string::npos) << lines;
}

} // namespace
