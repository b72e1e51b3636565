// The quest manager over a fixture's quests with the recording host installed. Tests only.
#pragma once

#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/tests/quest_fixture.h"
#include "gameplay/quests/tests/quest_host_recorder.h"
#include "gameplay/quests/world_map.h"

#include <gtest/gtest.h>

namespace questtest {

class QuestTest : public ::testing::Test {
protected:
    void SetUp() override { InstallRecorder(&host); }
    void TearDown() override {
        quests.Release();
        WorldMapData::Instance().Release();
        InstallRecorder(nullptr);
    }

    void Load() {
        quests.Load(fixture.Table(), fixture.arena.View(), &fixture.registry, SharedHeap());
        ASSERT_TRUE(quests.IsLoaded());
    }
    Quest& Q(const char* name) {
        Quest* quest = quests.Find(Id(name));
        EXPECT_NE(quest, nullptr) << name;
        return *quest;
    }
    /// Sets a quest's run-time fields directly (a restored game, a test's starting point).
    void Set(const char* name, uint8_t state, int32_t outcome, int32_t progress = 0) {
        Quest& quest = Q(name);
        quest.state = state;
        quest.outcome = outcome;
        quest.progress = progress;
    }

    QuestFixture fixture;
    HostRecorder host;
    QuestManager& quests = QuestManager::Instance();
};

} // namespace questtest
