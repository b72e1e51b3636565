// Level streaming's part in group streaming, over two packages: the groups a connecting package
// names are requested, the wait runs the streamer until they are linked, and a cancel or the
// package's release gives their memory back.
#include "anim/anm_context.h"
#include "anim/anm_group_streamer.h"
#include "anim/anm_server.h"
#include "app/services/creatures/animation_services.h"
#include "resources/tests/resources_test_support.h"
#include "tools/anim_set_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

class AnimGroupRequestsTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        server = new anmServer; // the server table deletes it
        server->Register();
        sets = MakeContext("WAD_R_Zez100_Common", 1u << 20);
        level = MakeContext("WAD_Zez100_Uzazi", 1u << 20);
        ASSERT_TRUE(sets != nullptr && level != nullptr);
        // The level's name key names one group; its request record names another for every set.
        record = tools::anim::BuildStreamedSetRecord({"Zez100_Uzazi", "Listed", "Unasked"});
        std::vector<uint8_t> file(64, 0);
        for (size_t i = 0; i < record.groups.size(); ++i) {
            record.SetFileOffset(i, uint32_t(file.size()));
            file.insert(file.end(), record.groups[i].begin(), record.groups[i].end());
        }
        WriteBytes("R_Zez100_Common", tools::ByteVector(file.begin(), file.end()));
        auto* copy =
            static_cast<uint8_t*>(Mem_HeapAlloc(sets->scope.heap, uint32_t(record.record.size()), 64));
        std::memcpy(copy, record.record.data(), record.record.size());
        set = reinterpret_cast<anmAnimSet*>(copy + 16);
        ASSERT_TRUE(anmGroupStreamer_RegisterSet(sets, set));
        std::memset(request, 0, sizeof request);
        request[2] = 1; // type 1
        std::memcpy(request + kAnmGroupRequestSetName, "allchars", 8);
        std::memcpy(request + kAnmGroupRequestGroupName, "Listed", 6);
        ASSERT_TRUE(level->AddAnimationParm(reinterpret_cast<svrClientParm*>(request)));
    }
    void TearDown() override {
        level->RemoveAnimationParm(reinterpret_cast<svrClientParm*>(request));
        PackageTest::TearDown();
    }

    void Wait() {
        for (int i = 0; i < 4000 && AnimationServices_StreamBusy(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    uint64_t LevelUsed() const { return Mem_GetHeapUsed(level->scope.heap, 0); }
    /// Every buffer taken since `before` went back; the first one's alignment gap may stay
    /// behind as its neighbour's slack, fewer bytes than any buffer.
    void ExpectLevelBuffersBack(uint64_t before) const {
        const uint64_t used = LevelUsed();
        EXPECT_GE(used, before);
        EXPECT_LT(used - before, kAnmStreamBufferAlignment);
    }

    anmServer* server = nullptr;
    wadContext* sets = nullptr;
    wadContext* level = nullptr;
    tools::anim::StreamedSetRecord record;
    anmAnimSet* set = nullptr;
    alignas(16) uint8_t request[kAnmGroupRequestBytes];
};

TEST_F(AnimGroupRequestsTest, ConnectingRequestsTheNamedGroupsAndTheWaitLinksThem) {
    const uint64_t before = LevelUsed();
    EXPECT_EQ(LevelStreaming_RequestAnimGroups(level, sets), 0) << "the level has no sets";
    EXPECT_EQ(LevelStreaming_RequestAnimGroups(sets, level), 2);
    EXPECT_TRUE(server->Streamer().Busy());
    Wait();
    EXPECT_FALSE(server->Streamer().Busy());
    EXPECT_TRUE(set->IsGroupAvailable(1));
    EXPECT_TRUE(set->IsGroupAvailable(2));
    EXPECT_FALSE(set->IsGroupAvailable(3)) << "named by nothing";
    EXPECT_EQ(set->Group(1)->owner, reinterpret_cast<uintptr_t>(level->scope.heap));
    EXPECT_EQ(LevelStreaming_RequestAnimGroups(sets, level), 2) << "loaded: answered, nothing read";
    EXPECT_FALSE(server->Streamer().Busy());

    // The level goes: its variants leave the set and its heap.
    server->ReleasePackageGroups(level);
    EXPECT_FALSE(set->IsGroupAvailable(1));
    EXPECT_EQ(level->objectCounts[1], 0);
    ExpectLevelBuffersBack(before);
}

TEST_F(AnimGroupRequestsTest, CancellingTheOwnerDropsItsRequestsAndBuffers) {
    const uint64_t before = LevelUsed();
    ASSERT_EQ(LevelStreaming_RequestAnimGroups(sets, level), 2);
    (void)AnimationServices_StreamBusy(); // one request started, one queued
    AnimationServices_CancelStreamOwner(level);
    EXPECT_FALSE(server->Streamer().Busy());
    ExpectLevelBuffersBack(before);
    EXPECT_TRUE(server->DropPackageClients(level->scope.heap, false)) << "nothing of the level runs";
    EXPECT_FALSE(set->IsGroupAvailable(1));

    // The set's package goes while the level holds a variant in it.
    ASSERT_EQ(LevelStreaming_RequestAnimGroups(sets, level), 2);
    Wait();
    ASSERT_EQ(level->objectCounts[1], 1);
    server->ReleasePackageGroups(sets);
    EXPECT_EQ(level->objectCounts[1], 0) << "the level forgets the set";
    EXPECT_EQ(sets->objectCounts[0], 0);
    ExpectLevelBuffersBack(before);
}

} // namespace
