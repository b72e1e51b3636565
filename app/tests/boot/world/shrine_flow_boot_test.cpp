// The entity and game-flow natives in the running sample (the shared run "level"): the hero
// start's EventTransmitter "ENT_ShrineCheckpoint" is fired once; its "Execute" reads the level
// variable through `EntityInt("visitsToShrine")`, hands it to the level script's
// "OnShrineVisited" through `LuaLevelHook` (the script keeps and prints it) and asks for a
// checkpoint through `CheckPoint`. The part watches the save-data step take the request and
// write a slot, then asks `GetSlotPlayTime` of that slot, which must answer the slot header's
// play time as "h:mm:ss".
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "cinematics/game_module.h"
#include "core/text/string_hash.h"
#include "lua/lua_api.h"
#include "lua/clients/lua_level_client.h"
#include "platform/save/detail/save_state.h"
#include "platform/save/save_data.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"
#include "script/natives/level_native_bodies.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace shrine_flow_boot {
namespace {

// Early: the hero's first collision reset (turn 32) leaves it in collision mode 4, which no later
// frame of the run leaves, and the save step writes a checkpoint only for a settled hero.
constexpr int kTurn = 7;
constexpr uint32_t kFramesOfTheTurn = 300;

struct ShrineFlowRun {
    bool done;
    bool entityFound;
    int32_t visitsBefore; // the level variable as the part reads it
    double heard;         // what "OnShrineVisited" kept (-1: nothing)
    bool requested;       // a checkpoint was pending right after the fire
    int32_t writtenSlot;  // the slot whose header changed, -1 for none
    uint32_t writtenFrame;
    char playTime[32];   // GetSlotPlayTime(writtenSlot)
    char headerTime[32]; // the header's play time, formatted here
    // At the end: the request still pending, and the two conditions the save step waits for.
    int32_t pendingAtEnd;
    bool playerSaveable;
    int32_t flowState;
};
ShrineFlowRun g_run{};
uint32_t g_frames = 0;
SaveSlotHeader g_before[kSaveSlotCount];

double Heard() {
    lua_State* L = apptest::SampleLevelLuaState();
    if (L == nullptr) return -2.0;
    lua_getglobal(L, "shrineVisitsHeard");
    const double value = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -2.0;
    lua_pop(L, 1);
    return value;
}

void AskPlayTime(int32_t slot) {
    sliInterpreter interp{};
    interp.stack[interp.top++] = {static_cast<uint32_t>(slot), kSliInt};
    interp.stack[interp.top++] = {1u, kSliInt};
    uint64_t result = 0;
    const int32_t type =
        GameModule_Instance().CallFunction(&interp, StringHash32NoCase("GetSlotPlayTime"), &result);
    const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(result));
    std::snprintf(g_run.playTime, sizeof g_run.playTime, "%s",
                  type == kSliString && text != nullptr ? text : "<null>");
    LevelNatives_FormatPlayTime(static_cast<uint32_t>(SaveData_SlotHeaderAt(slot).playTime),
                                g_run.headerTime);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    const uint32_t frame = ++g_frames;
    if (frame == 1) {
        EntityClient* entity = Entity_FindByPlainName("ShrineCheckpoint", "Zez100_Uzazi");
        g_run.entityFound = entity != nullptr;
        if (entity == nullptr) {
            g_run.done = true;
            return;
        }
        uint64_t visits = 0;
        g_run.visitsBefore = LevelData_GetVariable("visitsToShrine", &visits, 0) == kSliInt
                                 ? static_cast<int32_t>(visits)
                                 : -1;
        for (int32_t s = 0; s < kSaveSlotCount; ++s) g_before[s] = SaveData_SlotHeaderAt(s);
        EntityClient_Fire(entity, nullptr);
        g_run.heard = Heard();
        g_run.requested = SaveData_PendingPriority() == kSaveRequestCheckpoint;
        return;
    }
    if (g_run.writtenSlot < 0 && SaveData_PendingPriority() == kSaveRequestNone) {
        for (int32_t s = 0; s < kSaveSlotCount && g_run.writtenSlot < 0; ++s)
            if (std::memcmp(&g_before[s], &SaveData_SlotHeaderAt(s), sizeof(SaveSlotHeader)) != 0) {
                g_run.writtenSlot = s;
                g_run.writtenFrame = frame;
                AskPlayTime(s);
            }
    }
    if (g_run.writtenSlot >= 0 || frame >= kFramesOfTheTurn - 2) {
        const SaveDataServices& services = SaveData_State().services;
        g_run.pendingAtEnd = SaveData_PendingPriority();
        g_run.playerSaveable = services.playerSaveable != nullptr && services.playerSaveable();
        g_run.flowState = services.gameFlowState != nullptr ? services.gameFlowState() : -1;
        // An unserved request would hold back the later turns' saves: the run goes on as it came.
        if (g_run.pendingAtEnd == kSaveRequestCheckpoint) SaveData_ClearPendingRequest();
        g_run.done = true;
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "shrine flow", kTurn,
     [] {
         g_run = ShrineFlowRun{};
         g_run.writtenSlot = -1;
         g_frames = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) { record.Put("shrine flow.run", g_run); }});

TEST(ShrineFlowBoot, TheEntityReadsTheVisitsTellsTheLevelScriptAndItsCheckpointIsWritten) {
    WYRM_SAMPLE_RUN(record, "level");
    const ShrineFlowRun run = record.Get<ShrineFlowRun>("shrine flow.run");
    ASSERT_TRUE(run.entityFound) << "no entity \"ShrineCheckpoint\" in Zez100_Uzazi";
    ASSERT_TRUE(run.done);
    ASSERT_GE(run.visitsBefore, 0) << "the level variable visitsToShrine";
    EXPECT_EQ(run.heard, static_cast<double>(run.visitsBefore)) << "OnShrineVisited heard the visits";
    EXPECT_TRUE(run.requested) << "CheckPoint left no checkpoint request";
    ASSERT_EQ(run.writtenSlot, 0) << "the checkpoint goes to the first automatic slot; at the end the "
                                     "request pending was "
                                  << run.pendingAtEnd << ", the player saveable " << run.playerSaveable
                                  << ", the flow state " << run.flowState;
    EXPECT_STREQ(run.playTime, run.headerTime) << "GetSlotPlayTime(0) answers the header's play time";
    EXPECT_NE(std::strchr(run.playTime, ':'), nullptr) << run.playTime;
}

} // namespace
} // namespace shrine_flow_boot
