// Writes seed inputs of quest_block_fuzz into the folder named by its argument: the blocks of
// the sample's quests with no quest started, with the main chain under way (its tracker
// holding the root and the step), and with the chain and the labor complete and the end of the
// story resolved.
#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/tests/quest_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

using questtest::Id;

namespace {

bool Write(const std::string& path, QuestManager& quests) {
    std::vector<uint8_t> block(quests.SaveStateSize());
    if (quests.SaveState(block.data(), uint32_t(block.size())) != block.size()) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quest_block_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    questtest::QuestFixture fixture;
    fixture.AddSampleQuests();
    QuestManager& quests = QuestManager::Instance();
    quests.Load(fixture.Table(), fixture.arena.View(), &fixture.registry, questtest::SharedHeap());
    bool ok = Write(folder + "/none", quests);
    quests.ProposeQuestState(Id("Quest_Main_Step01"), kQS_Activate, 0);
    quests.IncrementQuestProgress(Id("Quest_Main_Step01"), 1);
    quests.StartQuest(Id("Labor_Kill_Wolves"));
    ok = Write(folder + "/chain", quests) && ok;
    quests.IncrementQuestProgress(Id("Quest_Main_Step01"), 2);
    quests.IncrementQuestProgress(Id("Labor_Kill_Wolves"), 5);
    quests.CompletionResolved();
    ok = Write(folder + "/complete", quests) && ok;
    quests.Release();
    return ok ? 0 : 1;
}
