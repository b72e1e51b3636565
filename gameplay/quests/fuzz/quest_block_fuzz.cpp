// libFuzzer target of the quest block reader: each input is a quest state block, restored with
// its length over the sample's quests after a reset. What it restored must save, reset and
// restore again into the same bytes.
#include "core/system/debug_output.h"
#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/tests/quest_fixture.h"

#include <cstdlib>
#include <vector>

namespace {
void Quiet(const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet), true);
    (void)ready;
    static questtest::QuestFixture* fixture = [] {
        auto* made = new questtest::QuestFixture;
        made->AddSampleQuests();
        made->Table();
        return made;
    }();
    if (size > 0xFFFF) return 0; // the save frames the block with 16 bits

    QuestManager& quests = QuestManager::Instance();
    quests.Load(fixture->table, fixture->arena.View(), &fixture->registry, questtest::SharedHeap());
    std::vector<uint8_t> block(data, data + size); // exactly its length, so overreads show
    quests.RestoreState(block.data(), uint32_t(block.size()));
    if ((quests.Flags() & kQuestRestoring) != 0) __builtin_trap();
    quests.RepairMainQuestChains();
    quests.CompleteReachedLabors();

    std::vector<uint8_t> first(quests.SaveStateSize());
    if (quests.SaveState(first.data(), uint32_t(first.size())) != first.size()) __builtin_trap();
    quests.ResetProgress();
    if (!quests.RestoreState(first.data(), uint32_t(first.size()))) __builtin_trap();
    std::vector<uint8_t> second(quests.SaveStateSize());
    if (quests.SaveState(second.data(), uint32_t(second.size())) != second.size()) __builtin_trap();
    if (first != second) __builtin_trap();
    quests.Release();
    return 0;
}
