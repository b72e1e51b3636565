// The whole program on the sample data, the game flow asking for its start level once the boot,
// player and companion packages are in: the packages stream in, in the order the chooser takes them, into
// heaps sized by the size table, and the run shuts down with the heaps clean. In a child process (start-up
// runs once per process).
#include "app/boot/engine_main.h"
#include "app/boot/exit_list.h"
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/flow/game_start.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "core/system/debug_output.h"
#include "generated/startup.h"
#include "testsupport/removed_at_exit.h"
#include "ui/text_font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxLines = 256;
char g_lines[kMaxLines][160];
int g_lineCount = 0;
// The language package's first font as the level connects: its glyph texture's header.
uint32_t g_fontTexture[5] = {};
// The level's creature record gave its template camera targets.
char g_linkedTargets[160] = {};

/// Keeps the streamer's lines (without allocating) and ends the run once the level is connected.
void KeepStreamingLines(const char* text) {
    std::fputs(text, stderr);
    if (std::strstr(text, "camera targets of") != nullptr)
        std::snprintf(g_linkedTargets, sizeof g_linkedTargets, "%s", text);
    const bool streaming =
        std::strncmp(text, "Loaded '", 8) == 0 || std::strncmp(text, "Connecting '", 12) == 0;
    if (!streaming || g_lineCount == kMaxLines) return;
    std::snprintf(g_lines[g_lineCount++], sizeof g_lines[0], "%s", text);
    if (std::strncmp(text, "Connecting 'Zez100_Uzazi'", 25) == 0) {
        const TextFontSlot* font = TextFonts_Slot(0);
        if (font != nullptr && font->texture != nullptr) std::memcpy(g_fontTexture, font->texture, 20);
        Engine_RequestQuit(0);
    }
}

std::string Name(const char* line) {
    const char* start = std::strchr(line, '\'') + 1;
    return std::string(start, std::strchr(start, '\'') - start);
}

/// The heap range's size of a line "... '<name>' [0x<low> - 0x<high>]".
unsigned long long RangeBytes(const char* line) {
    unsigned long long low = 0;
    unsigned long long high = 0;
    const char* range = std::strchr(line, '[');
    if (range == nullptr || std::sscanf(range, "[0x%llX - 0x%llX]", &low, &high) != 2) return 0;
    return high - low;
}

void StreamTheSampleLevel() {
    testsupport::ShrinkMemoryConfigForProgram();
    apptest::UseTestFrame();
    setenv("PUB_PATH", WYRM_SAMPLE_ROOT, 1);
    static char saveDir[] = "/tmp/wyrm-save-XXXXXX";
    ASSERT_NE(mkdtemp(saveDir), nullptr);
    testsupport::RemoveFolderAtExit(saveDir);
    tb::SetDebugSink(&KeepStreamingLines);
    CommandLine line;
    line.frames = 20000; // the level connects long before: its line ends the run
    line.fixedStep = true;
    line.fpsLimit = 0;
    line.saveDir = saveDir;
    line.quiet = true; // no --level: the game flow's own start level
    CommandLine_Apply(line);
    Startup_Run();
    Program_Entry();
    ExitList_Run();
    ASSERT_EQ(Program_Finish(), 0) << "the heaps hold nothing the engine made";

    std::vector<std::string> loaded;
    for (int i = 0; i < g_lineCount; ++i)
        loaded.push_back(std::string(g_lines[i], 8) == "Loaded '" ? "+" + Name(g_lines[i])
                                                                  : Name(g_lines[i]));
    EXPECT_EQ(loaded, (std::vector<std::string>{"R_Perm", "R_Lang_en", "+R_Lang_en", "R_UI", "+R_UI",
                                                "R_Hero", "+R_Hero", "R_Son00", "+R_Son00", "R_Zez100_Common",
                                                "+R_Zez100_Common", "+Zez100_Uzazi", "Zez100_Uzazi"}));
    // Heaps as the size table gives them, rounded up to 2 MiB.
    const struct {
        const char* package;
        unsigned long long bytes;
    } heaps[] = {{"R_Perm", 4u << 20},
                 {"R_Lang_en", 2u << 20},
                 {"R_UI", 2u << 20},
                 {"R_Hero", 4u << 20},
                 {"Zez100_Uzazi", 6u << 20}};
    for (const auto& heap : heaps)
        for (int i = 0; i < g_lineCount; ++i)
            if (Name(g_lines[i]) == heap.package) EXPECT_EQ(RangeBytes(g_lines[i]), heap.bytes) << g_lines[i];
    // "CRT_Prop" names the pooled template "goProp", which takes its one camera target.
    EXPECT_STREQ(g_linkedTargets,
                 "WadStream: 1 camera targets of 'Zez100_Uzazi' linked to the templates they name\n");
    // The font "TBF_0" took its glyph texture "Sans_en", checked whole: 256 x 16 texels, one mip.
    EXPECT_EQ(std::memcmp(g_fontTexture, "WTEX", 4), 0);
    EXPECT_EQ(g_fontTexture[2], 256u);
    EXPECT_EQ(g_fontTexture[3], 16u);
    EXPECT_EQ(g_fontTexture[4], 1u);
}

TEST(SampleStreaming, TheSampleLevelStreamsInAfterTheBootPackagesAndTheRunEndsClean) {
    apptest::RunInChild(&StreamTheSampleLevel);
}

// The restart run: once the level is connected a new game is started from the menu's path and a
// restart requested (the game flow forced the companion's package at its first start, so it stays); when the
// restart task has emptied the catalogue the level is wanted again, and its second connection ends the run.
int g_levelConnects = 0;
int g_restartPhase = 0;
const char* g_sampleLevel = "Zez100_Uzazi";

void KeepRestartLines(const char* text) {
    std::fputs(text, stderr);
    const bool streaming =
        std::strncmp(text, "Loaded '", 8) == 0 || std::strncmp(text, "Connecting '", 12) == 0;
    if (!streaming || g_lineCount == kMaxLines) return;
    std::snprintf(g_lines[g_lineCount++], sizeof g_lines[0], "%s", text);
    if (std::strncmp(text, "Connecting 'Zez100_Uzazi'", 25) == 0 && ++g_levelConnects == 2)
        Engine_RequestQuit(0);
}

void DriveRestart(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (g_restartPhase == 0 && g_levelConnects == 1) {
        GameFlow_StartGame(-1);
        WadStream_RequestRestart();
        g_restartPhase = 1;
    } else if (g_restartPhase == 1 && !WadStream_RestartRequested()) {
        WadStream_StoreWanted(1, &g_sampleLevel);
        g_restartPhase = 2;
    }
}

void RestartTheSampleLevel() {
    testsupport::ShrinkMemoryConfigForProgram();
    apptest::UseTestFrame();
    setenv("PUB_PATH", WYRM_SAMPLE_ROOT, 1);
    static char saveDir[] = "/tmp/wyrm-save-XXXXXX";
    ASSERT_NE(mkdtemp(saveDir), nullptr);
    testsupport::RemoveFolderAtExit(saveDir);
    tb::SetDebugSink(&KeepRestartLines);
    StepTrace_SetHook(&DriveRestart);
    CommandLine line;
    line.frames = 20000;
    line.fixedStep = true;
    line.fpsLimit = 0;
    line.saveDir = saveDir;
    line.quiet = true;
    line.level = g_sampleLevel;
    CommandLine_Apply(line);
    Startup_Run();
    Program_Entry();
    ExitList_Run();
    StepTrace_SetHook(nullptr);
    ASSERT_EQ(Program_Finish(), 0) << "the heaps hold nothing the engine made";
    EXPECT_EQ(g_levelConnects, 2);
    EXPECT_EQ(g_restartPhase, 2);

    std::vector<std::string> loaded;
    for (int i = 0; i < g_lineCount; ++i)
        loaded.push_back(std::string(g_lines[i], 8) == "Loaded '" ? "+" + Name(g_lines[i])
                                                                  : Name(g_lines[i]));
    EXPECT_EQ(loaded, (std::vector<std::string>{"R_Perm", "R_Lang_en", "+R_Lang_en", "R_UI", "+R_UI",
                                                "R_Hero", "+R_Hero", "R_Son00", "+R_Son00", "R_Zez100_Common",
                                                "+R_Zez100_Common", "+Zez100_Uzazi", "Zez100_Uzazi",
                                                // after the restart the forced companion package stays
                                                "R_Zez100_Common", "+R_Zez100_Common", "+Zez100_Uzazi",
                                                "Zez100_Uzazi"}));
}

TEST(SampleStreaming, TheSampleLevelRestartsThroughTheGameStartAndStreamsInAgain) {
    apptest::RunInChild(&RestartTheSampleLevel);
}

} // namespace
