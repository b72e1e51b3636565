// A chain hanging from "GO_Bridge" in the running sample (the shared run "level",
// app/tests/sample_run.h). At its turn the part binds a chained-object slot to the bridge, 20
// links anchored at the bridge, drops it and lays its links out as a level line sideways from the
// anchor, at rest. It then watches the frames that follow: the free end falls from the line, the
// chain comes to rest and falls asleep within 5 s of game time and stays asleep. The part lets the
// bridge go again for the turns after it.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/go_chained_object.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTurn = 85;
constexpr uint32_t kFramesOfTheTurn = 900;
constexpr float kLength = 2.15f; // (L + 0.5) / 0.13: 20 links
constexpr int32_t kFramesAsleep = 30;

struct BridgeChainRun {
    bool found, attached, done, finite;
    int32_t links, anchors, anchorPoint;
    float anchorY, lineY;
    float lowestEnd;  // the free end's lowest height
    float sleptAfter; // seconds of game time until asleep; -1: never
    int32_t framesAsleep;
    bool wokeAgain;
    bool detached;
};
BridgeChainRun g_run{};
goGameObject* g_bridge = nullptr;
float g_time = 0.0f;

goChainedObject* ChainOf(goGameObject* object) {
    return object != nullptr && object->controller != nullptr &&
                   object->controller->kind == kGoControllerChainedObject
               ? static_cast<goChainedObject*>(object->controller)
               : nullptr;
}

void Finish() {
    g_run.done = true;
    if (g_bridge != nullptr && ChainOf(g_bridge) != nullptr)
        g_run.detached = ChainedObject_DetachObject(g_bridge);
    g_bridge = nullptr;
}

void Start() {
    g_bridge = apptest::SampleLevelObject("GO_Bridge");
    g_run.found = g_bridge != nullptr;
    g_run.sleptAfter = -1.0f;
    g_run.lowestEnd = INFINITY;
    g_run.finite = true;
    if (g_bridge == nullptr || !goChainedObject_TryAttach(g_bridge, 0, kLength, 200.0f, false))
        return Finish();
    goChainedObject* slot = ChainOf(g_bridge);
    g_run.attached = slot != nullptr;
    if (slot == nullptr) return Finish();
    slot->Drop(false);
    ChainSimulation& chain = slot->chain;
    g_run.links = chain.pointCount;
    g_run.anchors = chain.anchorCount;
    g_run.anchorPoint = chain.anchorCount > 0 ? chain.anchors[0].pointIndex : -1;
    g_run.anchorY = Vec4_GetY(slot->anchor);
    g_run.lineY = g_run.anchorY;
    // A level line out from the anchor along x, every link at rest.
    for (int32_t i = 0; i < chain.pointCount; ++i) {
        const float out = 0.13f * static_cast<float>(chain.pointCount - 1 - i);
        chain.SetPointPosition(i, Vec4_Add(slot->anchor, Vec4_Set(out, 0.0f, 0.0f, 0.0f)), true);
    }
    chain.Wake();
}

void Watch() {
    goChainedObject* slot = ChainOf(g_bridge);
    if (slot == nullptr) return Finish();
    const ChainSimulation& chain = slot->chain;
    g_time += FrameStep;
    for (int32_t i = 0; i < chain.pointCount; ++i)
        g_run.finite = g_run.finite && Vec4_IsFinite(chain.points[i].position);
    if (chain.pointCount > 0)
        g_run.lowestEnd = std::min(g_run.lowestEnd, Vec4_GetY(chain.points[0].position));
    if (chain.asleep != 0) {
        if (g_run.sleptAfter < 0.0f) g_run.sleptAfter = g_time;
        if (++g_run.framesAsleep >= kFramesAsleep) return Finish();
    } else if (g_run.sleptAfter >= 0.0f) {
        g_run.wokeAgain = true;
    }
    if (apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn) Finish();
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_bridge == nullptr)
        Start();
    else
        Watch();
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "bridge chain", kTurn,
                            [] {
                                g_run = BridgeChainRun{};
                                g_bridge = nullptr;
                                g_time = 0.0f;
                            },
                            &Observe, [] { return g_run.done; },
                            [](apptest::SampleRecord& record) { record.Put("bridge-chain.run", g_run); }});

TEST(BridgeChainBoot, TheChainFallsFromItsLineAndSleepsWithinFiveSeconds) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const BridgeChainRun run = record.Get<BridgeChainRun>("bridge-chain.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "\"GO_Bridge\"";
    ASSERT_TRUE(run.attached) << "a free slot bound to the bridge";
    EXPECT_EQ(run.links, 20);
    EXPECT_EQ(run.anchors, 1);
    EXPECT_EQ(run.anchorPoint, 19) << "the top link hangs from the bridge";
    EXPECT_TRUE(run.finite);
    EXPECT_LT(run.lowestEnd, run.lineY - 1.5f) << "the free end fell from the line";
    EXPECT_GE(run.sleptAfter, 0.5f) << "at rest for half a second first";
    EXPECT_LE(run.sleptAfter, 5.0f) << "asleep within 5 s";
    EXPECT_EQ(run.framesAsleep, kFramesAsleep);
    EXPECT_FALSE(run.wokeAgain);
    EXPECT_TRUE(run.detached);
}

} // namespace
