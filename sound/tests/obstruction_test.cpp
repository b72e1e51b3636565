#include "sound/tests/level_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sound::wwise::testing {
namespace {

class ObstructionTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        ResetRayBatches();
        Register("Hum", 1);
    }
    WwiseEmitter* Obstructable(int8_t casts) {
        static int8_t n;
        n = casts;
        WwiseEmitter* e = Make([](tSoundEmitter& r) {
            r.Obstructable = 1;
            r.ObstructionCasts = n;
            r.Radius = 4.0f;
            r.ObstructionRate = 2.0f;
            r.RaycastStartPositionOffset = 0.5f;
        });
        Place(e, {0, 0, 20});
        e->PostEventByHash(StringHash64NoCase("Hum"), 1, 0);
        return e;
    }
};

TEST_F(ObstructionTest, AFullCastIsTheDirectRayAndACircleAroundTheListener) {
    for (int8_t casts : {1, 4}) {
        ResetRayBatches();
        level_.rays.clear();
        WwiseEmitter* e = Obstructable(casts);
        Frame(); // the batches of the reset are recycled
        Frame(); // cast and executed
        EXPECT_EQ(e->castState.state, CastState::kFullCast);
        ASSERT_EQ(level_.rays.size(), static_cast<size_t>(casts)) << int(casts);
        // Each ray runs from near the emitter (moved back by the offset) to 1 unit off the listener.
        EXPECT_NEAR(level_.rays[0].first.z, 19.5f, 1e-5f);
        EXPECT_NEAR(level_.rays[0].second.z, 1.0f, 1e-5f);
        for (size_t k = 1; k < level_.rays.size(); ++k) {
            const Float3 from = level_.rays[k].second; // 1 unit from the circle point toward the emitter
            const float radius = std::hypot(from.x, from.y);
            EXPECT_NEAR(radius, 2.0f * (1.0f - 1.0f / std::sqrt(404.0f)), 1e-3f) << "Radius / 2";
        }
        if (casts == 4) {
            const Float3 a = level_.rays[1].second, b = level_.rays[2].second;
            const float cosine = (a.x * b.x + a.y * b.y) / (std::hypot(a.x, a.y) * std::hypot(b.x, b.y));
            EXPECT_NEAR(cosine, -0.5f, 1e-4f) << "120 degrees apart";
        }
        emitters_.clear();
    }
}

TEST_F(ObstructionTest, ABlockedDirectRayIsFollowedUpAndSetsTheTarget) {
    WwiseEmitter* e = Obstructable(1);
    EXPECT_EQ(e->obstruction, 1.0f) << "obstructed until the first results";
    level_.blocked = true;
    level_.blockPoint = {0, 0, 10};
    Frame();
    Frame(); // the full cast, executed
    Frame(); // collected
    EXPECT_EQ(e->castState.state, CastState::kFollowUpReady);
    EXPECT_NEAR(e->castState.casts[0].target.y, 0.1f, 1e-6f) << "hit point + 0.1 x normal";
    Frame(); // the follow-up ray toward the hit, executed
    EXPECT_EQ(e->castState.state, CastState::kFollowUpIssued);
    EXPECT_NEAR(level_.rays.back().second.z, 1.0f, 1e-3f);
    EXPECT_NEAR(level_.rays.back().first.z, 9.5f, 1e-3f);
    Frame();
    EXPECT_EQ(e->castState.state, CastState::kIdle);
    EXPECT_EQ(e->obstructionTarget, 1.0f) << "the one cast hit: (1 - 0) / 1";

    level_.blocked = false;
    Frame();
    Frame();
    EXPECT_EQ(e->obstructionTarget, 0.0f) << "a clear direct ray";
}

TEST_F(ObstructionTest, NearTheListenerNothingIsCastAndAChildCopiesItsParent) {
    WwiseEmitter* e = Obstructable(4);
    Place(e, {0, 0, 4.9f});
    Frame();
    Frame();
    EXPECT_TRUE(level_.rays.empty());
    EXPECT_EQ(e->obstruction, 0.0f);

    WwiseEmitter* parent = Obstructable(1);
    WwiseEmitter* child = Obstructable(1);
    child->obstructionParent = parent;
    parent->obstructionTarget = 0.3f;
    parent->obstruction = 0.7f;
    ScheduleObstructionRays(child);
    EXPECT_TRUE(parent->castState.needsObstruction);
    CollectObstructionRays(child);
    EXPECT_EQ(child->obstructionTarget, 0.3f);
    EXPECT_EQ(child->obstruction, 0.7f);
}

TEST_F(ObstructionTest, SmoothingTakesFiveFramesAtRateTwoAndNeverOccludeSendsZero) {
    WwiseEmitter* e = Obstructable(1);
    e->obstructionTarget = 0.0f;
    const float expected[] = {0.8f, 0.6f, 0.4f, 0.2f, 0.0f};
    for (float value : expected) {
        SendObstructionOcclusion(e);
        EXPECT_NEAR(test::Object(e->objectId).obstruction, value, 1e-5f);
    }

    level_.AddRoom("A", {-50, -50, -50}, {50, 50, 50});
    Graph();
    WwiseEmitter* quiet = Make([](tSoundEmitter& r) { r.NeverOcclude = 1; });
    Place(quiet, {0, 0, 20});
    quiet->occlusion = quiet->occlusionTarget = 1.0f;
    PlaceListener({0, 0, 0});
    Frame();
    EXPECT_EQ(test::Object(quiet->objectId).occlusion, 0.0f);
}

TEST_F(ObstructionTest, BatchesTakeRaysUntilCountPlusCastsReachesTwentyAndSkipDestroyedOwners) {
    RayBatch batch;
    batch.count = 16;
    EXPECT_TRUE(RayBatchHasRoom(batch, 3));
    EXPECT_FALSE(RayBatchHasRoom(batch, 4));
    float value = 0.0f;
    EXPECT_FALSE(RayResult(batch, 255, &value));

    std::vector<WwiseEmitter*> many;
    for (int i = 0; i < 6; ++i) many.push_back(Obstructable(4));
    Frame();
    Frame(false);
    EXPECT_EQ(RayBatchAt(1).state, RayBatch::kFull) << "16 rays + 4 casts";
    EXPECT_EQ(RayBatchAt(1).count, 16u);
    EXPECT_EQ(RayBatchAt(2).count, 8u);
    const uint64_t gone = many[0]->handle;
    emitters_.erase(emitters_.begin()); // its rays stay in batch 1
    RunNextRayBatch();
    EXPECT_EQ(level_.rays.size(), 12u) << "the destroyed owner's four rays were skipped";
    EXPECT_EQ(RayBatchAt(1).state, RayBatch::kExecuted);
    EXPECT_NE(WwiseEmitter::FromHandle(many[1]->handle), nullptr);
    EXPECT_EQ(WwiseEmitter::FromHandle(gone), nullptr);
    EXPECT_EQ(RayBatchCursor(), 2u);
}

} // namespace
} // namespace sound::wwise::testing
