// libFuzzer target of the quest block reader: each input is a quest state block, restored with
// its length over the sample's quests. What it restored must save and restore again: the same
// layout at once, the same bytes from the second round on (a tracker's root objective gives its
// flag to the objectives listed before it, so the first round may still change those flags).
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

    auto roundTrip = [&quests](const std::vector<uint8_t>& in) {
        quests.ResetProgress();
        if (!quests.RestoreState(in.data(), uint32_t(in.size()))) __builtin_trap();
        std::vector<uint8_t> out(quests.SaveStateSize());
        if (quests.SaveState(out.data(), uint32_t(out.size())) != out.size()) __builtin_trap();
        return out;
    };
    std::vector<uint8_t> first(quests.SaveStateSize());
    if (quests.SaveState(first.data(), uint32_t(first.size())) != first.size()) __builtin_trap();
    const std::vector<uint8_t> second = roundTrip(first);
    if (second.size() != first.size()) __builtin_trap();
    if (roundTrip(second) != second) __builtin_trap();
    quests.Release();
    return 0;
}
