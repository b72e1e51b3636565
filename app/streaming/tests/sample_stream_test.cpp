// The whole program on the sample data, the game flow asking for its start level once the boot,
// player and companion packages are in: the packages stream in, in the order the chooser takes them, into
// heaps sized by the size table, a restart streams the level in again, and the run shuts down with the
// heaps clean. Both read the shared run "restart" (app/tests/sample_run.h): nothing in it chooses a
// journey in the first frame, which would want the level before the companion's package.
#include "app/boot/engine_main.h"
#include "app/boot/exit_list.h"
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/flow/game_start.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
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
// The language package's first font as the level first connects: its glyph texture's header.
uint32_t g_fontTexture[5] = {};
// The level's creature record gave its template camera targets.
char g_linkedTargets[160] = {};
int g_levelConnects = 0;
int g_linesAtFirstConnect = 0;

// The restart: once the level is connected a new game is started from the menu's path and a
// restart requested (the game flow forced the companion's package at its first start, so it stays); when the
// restart task has emptied the catalogue the level is wanted again, and its second connection ends the run.
int g_restartPhase = 0;
const char* g_sampleLevel = "Zez100_Uzazi";

/// Keeps the streamer's lines (without allocating).
void KeepStreamingLines(const char* text) {
    std::fputs(text, stderr);
    if (std::strstr(text, "camera targets of") != nullptr && g_levelConnects == 0)
        std::snprintf(g_linkedTargets, sizeof g_linkedTargets, "%s", text);
    const bool streaming =
        std::strncmp(text, "Loaded '", 8) == 0 || std::strncmp(text, "Connecting '", 12) == 0;
    if (!streaming || g_lineCount == kMaxLines) return;
    std::snprintf(g_lines[g_lineCount++], sizeof g_lines[0], "%s", text);
    if (std::strncmp(text, "Connecting 'Zez100_Uzazi'", 25) == 0 && ++g_levelConnects == 1) {
        g_linesAtFirstConnect = g_lineCount;
        const TextFontSlot* font = TextFonts_Slot(0);
        if (font != nullptr && font->texture != nullptr) std::memcpy(g_fontTexture, font->texture, 20);
    }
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

/// What the run kept of the streamer's lines.
struct StreamRun {
    int lineCount, linesAtFirstConnect, levelConnects, restartPhase;
    char lines[kMaxLines][160];
    uint32_t fontTexture[5];
    char linkedTargets[160];
};

void Prepare() {
    g_lineCount = g_levelConnects = g_linesAtFirstConnect = g_restartPhase = 0;
    tb::SetDebugSink(&KeepStreamingLines);
}

void Finish(apptest::SampleRecord& record) {
    tb::SetDebugSink(nullptr);
    StreamRun run{};
    run.lineCount = g_lineCount;
    run.linesAtFirstConnect = g_linesAtFirstConnect;
    run.levelConnects = g_levelConnects;
    run.restartPhase = g_restartPhase;
    std::memcpy(run.lines, g_lines, sizeof run.lines);
    std::memcpy(run.fontTexture, g_fontTexture, sizeof run.fontTexture);
    std::memcpy(run.linkedTargets, g_linkedTargets, sizeof run.linkedTargets);
    record.Put("streaming.lines", run);
}

// The lines are the streaming part's; the restart is a part of its own.
const bool kJoined =
    apptest::JoinSampleRun({"restart", "sample streaming", 0, &Prepare, [](const char*, const char*) {},
                            [] { return g_levelConnects >= 1; }, &Finish});
const bool kRestartJoined =
    apptest::JoinSampleRun({"restart", "restart", 0, nullptr, &DriveRestart,
                            [] { return g_levelConnects >= 2; }, [](apptest::SampleRecord&) {}});

/// The lines as the run recorded them: up to the first connection, or all of them.
StreamRun ReadLines(const apptest::SampleRecord& record, bool toTheFirstConnection) {
    const StreamRun run = record.Get<StreamRun>("streaming.lines");
    g_lineCount = toTheFirstConnection ? run.linesAtFirstConnect : run.lineCount;
    std::memcpy(g_lines, run.lines, sizeof g_lines);
    std::memcpy(g_fontTexture, run.fontTexture, sizeof g_fontTexture);
    std::memcpy(g_linkedTargets, run.linkedTargets, sizeof g_linkedTargets);
    g_levelConnects = run.levelConnects;
    g_restartPhase = run.restartPhase;
    return run;
}

TEST(SampleStreaming, TheSampleLevelStreamsInAfterTheBootPackagesAndTheRunEndsClean) {
    WYRM_SAMPLE_RUN(record, "restart");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    ASSERT_GT(ReadLines(record, true).levelConnects, 0) << "the start level never connected";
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
    // "CRT_Prop" names the pooled template "goProp" and "CRT_Shrine" the shrine's "TPL_Shrine":
    // each takes its one camera target.
    EXPECT_STREQ(g_linkedTargets,
                 "WadStream: 2 camera targets of 'Zez100_Uzazi' linked to the templates they name\n");
    // The font "TBF_0" took its glyph texture "Sans_en", checked whole: 256 x 16 texels, one mip.
    EXPECT_EQ(std::memcmp(g_fontTexture, "WTEX", 4), 0);
    EXPECT_EQ(g_fontTexture[2], 256u);
    EXPECT_EQ(g_fontTexture[3], 16u);
    EXPECT_EQ(g_fontTexture[4], 1u);
}

TEST(SampleStreaming, TheSampleLevelRestartsThroughTheGameStartAndStreamsInAgain) {
    WYRM_SAMPLE_RUN(record, "restart");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    ReadLines(record, false);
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

} // namespace
