// A child process queues saves and is killed at every write and every sync of the flush that
// writes them: once just before the call, and for writes once more halfway through. After each
// kill the container must still hold the committed save of the slot nobody wrote, and every slot
// that reads as valid must hold exactly the save its header names.
#include "platform/save/save_data.h"
#include "platform/save/tests/save_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using savetest::g_plan;
using savetest::KillAt;
using savetest::KillPlan;
using savetest::MakeHeader;
using savetest::Pattern;
using savetest::SaveFixture;

struct Save {
    int32_t sequence;
    int32_t slot;
    uint32_t length[3];
};

// Committed before each child runs: save 1 in slot 10 (nobody writes it) and save 2 in slot 11.
constexpr Save kPrior[] = {{1, 10, {4000, 100, 50}}, {2, 11, {3000, 200, 60}}};
constexpr Save kLater[] = {
    {3, 11, {5000, 300, 70}},  // over a committed slot
    {4, 12, {2000, 50, 40}},   // into a free slot
    {5, 11, {5000, 300, 200}}, // two saves of one slot in one flush: some pieces of the second
    {6, 11, {6000, 300, 250}}, // have the first's offsets and lengths, some do not
};

const Save* Find(int32_t sequence) {
    for (const Save& save : kPrior)
        if (save.sequence == sequence) return &save;
    for (const Save& save : kLater)
        if (save.sequence == sequence) return &save;
    return nullptr;
}

void WriteDirect(const Save& save) {
    const SaveSlotHeader header = MakeHeader(save.sequence, save.length[0], save.length[1], save.length[2]);
    const int64_t base = SaveSlot_Offset(save.slot);
    const uint32_t offsets[3] = {kSection1OffsetLayout1, kSection2Offset, kSection3Offset};
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> bytes = Pattern(save.sequence, i + 1, save.length[i]);
        ASSERT_TRUE(SaveData_WriteFileAt(bytes.data(), bytes.size(), base + offsets[i]));
    }
    ASSERT_TRUE(SaveData_WriteFileAt(&header, sizeof header, base));
}

// As the save writers queue a save: header, sections, mark.
void QueueSave(const Save& save) {
    const SaveSlotHeader header = MakeHeader(save.sequence, save.length[0], save.length[1], save.length[2]);
    const int64_t base = SaveSlot_Offset(save.slot);
    const uint32_t offsets[3] = {kSection1OffsetLayout1, kSection2Offset, kSection3Offset};
    SaveData_WriteSlotHeader(header, save.slot);
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> bytes = Pattern(save.sequence, i + 1, save.length[i]);
        SaveData_QueueWrite(bytes.data(), bytes.size(), base + offsets[i], true);
    }
    SaveData_CommitSlot(save.slot);
}

/// Runs the scenario's saves in a child; answers its wait status.
int RunChild(const std::vector<Save>& saves, int target, bool half) {
    const pid_t child = fork();
    if (child == 0) {
        SaveData_Reset();
        SaveData_SetServices(savetest::RecordingServices());
        if (!SaveData_InitLocation() || !SaveData_CreateWriteQueue()) _exit(100);
        SaveData_Step(); // the slot table
        for (const Save& save : saves) QueueSave(save);
        if (SaveData_QueuedCount() != 5 * static_cast<int32_t>(saves.size())) _exit(101);
        g_plan = KillPlan{target, half, 0};
        SaveData_SetIoObserver(&KillAt, nullptr);
        SaveData_Flush();
        _exit(SaveData_QueuedCount() == 0 ? (target < 0 ? g_plan.seen : 0) : 102);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

class SaveKillTest : public SaveFixture {
protected:
    void Prepare() {
        SaveData_WriteContainerHeader();
        SaveData_Flush();
        for (const Save& save : kPrior) WriteDirect(save);
        const SaveSlotHeader empty{};
        ASSERT_TRUE(SaveData_WriteFileAt(&empty, sizeof empty, SaveSlot_Offset(12)));
    }

    void ExpectIntact(const std::string& where) {
        for (int32_t slot = 10; slot <= 12; ++slot) {
            SaveSlotHeader header{};
            ASSERT_TRUE(SaveData_ReadFileAt(&header, sizeof header, SaveSlot_Offset(slot)));
            SaveSlotLayout layout;
            if (!SaveSlot_Describe(header, &layout)) {
                EXPECT_NE(slot, 10) << where << ": the untouched committed slot was lost";
                continue;
            }
            const Save* save = Find(header.sequence);
            ASSERT_NE(save, nullptr) << where << ": slot " << slot;
            EXPECT_EQ(save->slot, slot) << where;
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(layout.length[i], save->length[i])
                    << where << ": slot " << slot << " section " << i + 1;
                std::vector<uint8_t> bytes(layout.length[i]);
                ASSERT_TRUE(SaveData_ReadFileAt(bytes.data(), bytes.size(),
                                                SaveSlot_Offset(slot) + layout.offset[i]));
                EXPECT_TRUE(bytes == Pattern(save->sequence, i + 1, save->length[i]))
                    << where << ": slot " << slot << " holds save " << save->sequence
                    << " in its header but other bytes in section " << i + 1;
            }
        }
    }
};

TEST_F(SaveKillTest, AKillAnywhereInASaveLeavesEveryCommittedSlotReadable) {
    Open();
    const struct {
        const char* name;
        std::vector<Save> saves;
        int32_t finalIn11;
    } scenarios[] = {
        {"over a committed slot, then a free one", {kLater[0], kLater[1]}, 3},
        {"two saves of one slot in one flush", {kLater[2], kLater[3]}, 6},
    };
    for (const auto& scenario : scenarios) {
        Prepare();
        const int counted = RunChild(scenario.saves, -1, false);
        ASSERT_TRUE(WIFEXITED(counted)) << scenario.name;
        const int events = WEXITSTATUS(counted);
        ASSERT_GT(events, 10) << scenario.name; // writes and syncs
        ASSERT_LT(events, 100) << scenario.name;
        ExpectIntact(std::string(scenario.name) + ", not killed");
        SaveSlotHeader header{};
        ASSERT_TRUE(SaveData_ReadFileAt(&header, sizeof header, SaveSlot_Offset(11)));
        EXPECT_EQ(header.sequence, scenario.finalIn11);
        EXPECT_EQ(header.kind, kSlotKindValid);

        for (int target = 0; target < events; ++target) {
            for (bool half : {false, true}) {
                Prepare();
                const int status = RunChild(scenario.saves, target, half);
                const std::string where = std::string(scenario.name) + ", killed at call " +
                                          std::to_string(target) + (half ? " halfway" : " before it");
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << where;
                ExpectIntact(where);
            }
        }
    }
}

} // namespace
