// Whole saves killed at every write and every sync of the flush that writes them: a child makes
// an automatic save into a free slot and a save over a committed slot, and dies at one file
// call (before it, or halfway through a write). Afterwards the slot nobody wrote still holds its
// save, and every slot that reads as valid loads and parses: its sections are the ones its
// header names.
#include "save/save_game.h"
#include "save/tests/save_game_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using savegametest::g_world;
using savetest::g_plan;
using savetest::KillAt;
using savetest::KillPlan;

class SaveGameKillTest : public savegametest::SaveGameFixture {
protected:
    void Save(int32_t slot, uint32_t seed, uint32_t bytes) {
        g_world.seed = seed;
        g_world.mainBytes = bytes;
        ASSERT_GT(SaveGame_Write(true, slot, 0), 0);
    }
    // Slot 0 and slot 1 committed, slot 2 empty.
    void Prepare() {
        const SaveSlotHeader empty{};
        for (int32_t slot = 0; slot < 3; ++slot)
            ASSERT_TRUE(SaveData_WriteFileAt(&empty, sizeof empty, SaveSlot_Offset(slot)));
        Reload();
        Save(0, 11, 3000);
        Save(1, 12, 2000);
        Flush();
        ASSERT_EQ(SaveData_QueuedCount(), 0);
    }
    void Reload() {
        SaveData_ReopenContainer();
        SaveData_Step();
        Flush();
    }
    int RunChild(int target, bool half) {
        const pid_t child = fork();
        if (child == 0) {
            SaveData_Reset();
            SaveData_ResetStream();
            savegametest::InstallServices();
            if (!SaveData_InitLocation() || SaveData_Init() == nullptr) _exit(100);
            SaveData_Step();    // the slot table
            Save(-1, 21, 4000); // the first free automatic slot: 2
            Save(0, 22, 5000);  // over a committed save
            g_plan = KillPlan{target, half, 0};
            SaveData_SetIoObserver(&KillAt, nullptr);
            SaveData_Flush();
            _exit(SaveData_QueuedCount() == 0 ? (target < 0 ? g_plan.seen : 0) : 102);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }
    void ExpectIntact(const std::string& where) {
        Reload();
        EXPECT_TRUE(SaveData_IsSlotValid(1)) << where << ": the untouched slot was lost";
        for (int32_t slot = 0; slot < 3; ++slot) {
            if (!SaveData_IsSlotValid(slot)) continue;
            SaveGame_Load(slot, true);
            EXPECT_TRUE(SaveGame_ParseLoaded()) << where << ": slot " << slot << " does not hold its save";
        }
    }
};

TEST_F(SaveGameKillTest, AKillAnywhereInTwoSavesLeavesEveryValidSlotLoadable) {
    OpenContainer();
    Prepare();
    const int counted = RunChild(-1, false);
    ASSERT_TRUE(WIFEXITED(counted));
    const int calls = WEXITSTATUS(counted);
    ASSERT_GT(calls, 10);
    ASSERT_LT(calls, 100);
    ExpectIntact("not killed");
    EXPECT_EQ(SaveData_SlotHeaderAt(2).kind, kSlotKindValid);
    EXPECT_EQ(SaveData_SlotHeaderAt(0).section1Length, SaveData_SlotHeaderAt(2).section1Length + 1000);

    for (int target = 0; target < calls; ++target)
        for (bool half : {false, true}) {
            Prepare();
            const int status = RunChild(target, half);
            const std::string where =
                "killed at call " + std::to_string(target) + (half ? " halfway" : " before it");
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << where;
            ExpectIntact(where);
        }
}

} // namespace
