// A reactive creature saved while its move plays gets the move again when its record comes back;
// one saved at rest does not.
#include "gameobjects/creatures/ai/go_passive_ai.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_compact_transform.h"

#include <string>
#include <vector>

namespace {

using namespace gotest;

class ReactiveMoveReplayTest : public CreatureWorld {
protected:
    void SetUp() override {
        s_extraRecords = [](tools::WadWriter& w) {
            w.DataPackage(
                "PKG_Moves",
                {{"BR_Wake", ms::kAssetKindBranch, tools::ByteVector(sizeof(dc::tBranch), 0), {}, {}}});
        };
        CreatureWorld::SetUp();
        s_extraRecords = nullptr;
        Pools({"goSoldier"}, 2);
    }
};

TEST_F(ReactiveMoveReplayTest, AMoveSavedWhilePlayingIsPlayedAgainOnRestore) {
    const uint64_t wake = StringHash64NoCase("BR_Wake");
    goPassiveAI passive;
    passive.Possess(MakeSoldier("Critter"));
    // The creature's object in the level package, where the move is looked up.
    auto* server = dynamic_cast<svrMultiContext*>(svrGetServer(kGoServerId));
    ASSERT_NE(server, nullptr);
    for (svrContextArray* array : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i)
            if (array->entries[i]->ownerPackage == wad)
                passive.creature->gameObject->ownerIndex = array->entries[i]->slotIndex;
    ASSERT_EQ(goGameObject_GetPackageContext(passive.creature->gameObject), wad);

    struct Row {
        bool playing;
        uint64_t hash;
        uint64_t saved;
        std::vector<std::string> played;
        const char* why;
    } rows[] = {
        {true, wake, wake, {"play 6 0"}, "saved mid-move: played again as a start request"},
        {false, wake, 0, {}, "saved at rest: no current move"},
        {true, StringHash64NoCase("BR_Missing"), StringHash64NoCase("BR_Missing"), {}, "a move not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        passive.reactiveFlags = row.playing ? kPassiveFlagStartBranchPlaying : 0u;
        CreatureSaveState record{};
        record.controllerData = row.hash;
        passive.FillSaveRecord(&record);
        EXPECT_EQ(record.controllerData, row.saved);
        doubles().calls.clear();
        (void)passive.RestoreFromSave(record);
        EXPECT_EQ(doubles().Taken("play"), row.played);
    }
    passive.creature = nullptr;
}

} // namespace
