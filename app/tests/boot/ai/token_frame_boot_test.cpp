// The token system's frame callback in the running sample (the shared run "level",
// app/tests/sample_run.h): two tokens owned by "GO_Shrine", one held by the shrine itself and one
// by an id that names no live object. The event server's frame callbacks drop the lost holder
// within a frame or two and leave the live one; the part then deletes both tokens.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/ai_tokens.h"

#include <gtest/gtest.h>

namespace token_frame_boot {
namespace {

constexpr int kTurn = 31;
constexpr int kMostFrames = 5;
constexpr uint64_t kLostHolder = 0xFFFF000000000001ull; // bit 0 set: a valid-looking id of nothing

struct TokenFrameRun {
    bool shrineFound;
    bool lostResolves;
    uint32_t lostId, keptId;
    int32_t framesToDrop; // -1: never dropped
    uint64_t keptHolder, shrineId;
    bool done;
};
TokenFrameRun g_run{};
int g_frame = 0;

void End() {
    if (g_run.lostId != 0) (void)TokenTable::Remove(g_run.lostId);
    if (g_run.keptId != 0) (void)TokenTable::Remove(g_run.keptId);
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_frame++ == 0) {
        goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
        g_run.shrineFound = shrine != nullptr;
        if (shrine == nullptr) return End();
        g_run.shrineId = GameObjectId_Of(shrine);
        g_run.lostResolves = GameObjectId_ResolveWhole(kLostHolder) != nullptr;
        TokenRecord lost;
        lost.id = g_run.lostId = TokenTable::NewId();
        lost.owner = g_run.shrineId;
        lost.holder = kLostHolder;
        TokenRecord kept = lost;
        kept.id = g_run.keptId = TokenTable::NewId();
        kept.holder = g_run.shrineId;
        if (!TokenTable::TryStore(lost)) g_run.lostId = 0;
        if (!TokenTable::TryStore(kept)) g_run.keptId = 0;
        if (g_run.lostId == 0 || g_run.keptId == 0) End();
        return;
    }
    const TokenRecord* lost = TokenTable::Find(g_run.lostId);
    if ((lost != nullptr && lost->holder == 0) || g_frame > kMostFrames) {
        g_run.framesToDrop = lost != nullptr && lost->holder == 0 ? g_frame - 1 : -1;
        const TokenRecord* kept = TokenTable::Find(g_run.keptId);
        g_run.keptHolder = kept != nullptr ? kept->holder : 0;
        End();
    }
}

const bool kJoined = apptest::JoinSampleRun({"level", "token frame", kTurn,
                                             [] {
                                                 g_run = TokenFrameRun{};
                                                 g_frame = 0;
                                             },
                                             &Observe,
                                             [] {
                                                 if (!g_run.done && g_frame > kMostFrames + 2) End();
                                                 return g_run.done;
                                             },
                                             [](apptest::SampleRecord& record) {
                                                 if (!g_run.done) End();
                                                 record.Put("token-frame.run", g_run);
                                             }});

TEST(TokenFrameBoot, TheFrameCallbackDropsAHolderThatNamesNoObject) {
    WYRM_SAMPLE_RUN(record, "level");
    const TokenFrameRun run = record.Get<TokenFrameRun>("token-frame.run");
    ASSERT_TRUE(run.done);
    ASSERT_TRUE(run.shrineFound);
    ASSERT_FALSE(run.lostResolves) << "the stand-in holder must name nothing";
    ASSERT_NE(run.lostId, 0u);
    ASSERT_GE(run.framesToDrop, 0) << "Token_EventCallback never ran";
    EXPECT_LE(run.framesToDrop, 2);
    EXPECT_EQ(run.keptHolder, run.shrineId) << "a live holder stays";
}

} // namespace
} // namespace token_frame_boot
