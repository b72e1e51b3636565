// The running sample game saves and loads: once its level is up an automatic save is made, the
// save-data step writes it into slot 0, and the slot is loaded back (read), parsed by level
// streaming's load phase and restored through a restart from the checkpoint, after which the
// level is up again.
#include "app/engine_main.h"
#include "app/game_flow.h"
#include "app/program_entry.h"
#include "app/save_services.h"
#include "app/step_list.h"
#include "app/tests/app_test_support.h"
#include "core/system/debug_output.h"
#include "platform/save/save_data.h"
#include "save/save_game.h"
#include "save/save_stream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct SaveRun {
    int32_t step = 0;
    int32_t written = 0;
    SaveSlotHeader header{};
    bool headerValid = false;
    int32_t parses = 0;
    int32_t applies = 0;
    bool parseFailed = false;
    int32_t connects = 0;
    bool restarted = false;
};
SaveRun g_run;

void KeepLines(const char* text) {
    if (std::strncmp(text, "Connecting 'Zez100_Uzazi'", 25) == 0) ++g_run.connects;
    if (std::strstr(text, "did not parse") != nullptr) g_run.parseFailed = true;
}

void DriveSave(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    GameFlowState& flow = GameFlow_State();
    switch (g_run.step) {
    case 0: // the level is up and the container open
        if (flow.levelStarted == 0 || !SaveData_SlotTableLoaded()) return;
        g_run.written = SaveGame_Write(true, -1, 1);
        g_run.step = 1;
        return;
    case 1: // the save is on disc
        if (SaveData_QueuedCount() != 0) return;
        g_run.headerValid = SaveData_ReadFileAt(&g_run.header, sizeof g_run.header, SaveSlot_Offset(0)) &&
                            SaveSlot_Describe(g_run.header, nullptr);
        SaveGame_Load(0, true);
        g_run.step = 2;
        return;
    case 2: // parse, then apply, then the level up again
        if (flow.restartInProgress != 0) g_run.restarted = true;
        if (g_run.restarted && flow.restartInProgress == 0 && flow.saveLoadInProgress == 0 &&
            SaveGame_LoadPhase() == 0 && g_run.connects >= 2) {
            g_run.step = 3;
            Engine_RequestQuit(0);
        }
        return;
    default:
        return;
    }
}

// The game's sections, with the load's steps counted.
const SaveSectionCodec& CountingCodec() {
    static SaveSectionCodec codec = [] {
        SaveSectionCodec c = SaveServices_SectionCodec();
        c.readMainBlocks = [] {
            ++g_run.parses;
            SaveServices_SectionCodec().readMainBlocks();
        };
        c.applyMain = [] {
            ++g_run.applies;
            SaveServices_SectionCodec().applyMain();
        };
        return c;
    }();
    return codec;
}

void SaveAndLoadTheSampleGame() {
    SaveGame_SetSectionCodec(&CountingCodec());
    ASSERT_TRUE(apptest::PrepareQuietRun(20000, WYRM_SAMPLE_ROOT));
    tb::SetDebugSink(&KeepLines);
    StepTrace_SetHook(&DriveSave);
    apptest::BootAndExit();
    StepTrace_SetHook(nullptr);
    tb::SetDebugSink(nullptr);
    SaveGame_SetSectionCodec(nullptr);
    ASSERT_EQ(Program_Finish(), 0) << "the heaps hold nothing the engine made";
    EXPECT_EQ(g_run.step, 3) << "the run ended after the load";
    EXPECT_GT(g_run.written, 0);
    EXPECT_TRUE(g_run.headerValid) << "slot 0 holds a committed save";
    EXPECT_EQ(g_run.header.section1Length, g_run.written);
    EXPECT_EQ(g_run.header.sequence, 1);
    EXPECT_EQ(g_run.header.layoutFlag, 1);
    EXPECT_STREQ(g_run.header.title, "Save Game");
    EXPECT_TRUE(g_run.restarted) << "the load restarts from the checkpoint";
    EXPECT_EQ(g_run.parses, 1) << "level streaming parsed the save once";
    EXPECT_EQ(g_run.applies, 1) << "and applied it once its level was in";
    EXPECT_FALSE(g_run.parseFailed);
    EXPECT_GE(g_run.connects, 2) << "the level streamed in again";
}

TEST(SaveRun, AnAutosaveOfTheSampleGameLandsInSlotZeroAndLoadsBack) {
    apptest::RunInChild(&SaveAndLoadTheSampleGame);
}

} // namespace
