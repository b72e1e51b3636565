#include "sound/impact_emitters.h"

#include "sound/sound_seams.h"
#include "sound/tests/emitter_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace sound::wwise::testing {
namespace {

class ImpactEmittersTest : public EmitterTest {
protected:
    void SetUp() override {
        EmitterTest::SetUp();
        ImpactEmitterHooks hooks;
        hooks.context = this;
        hooks.create = [](void* self, uint32_t) { return static_cast<ImpactEmittersTest*>(self)->Make(); };
        hooks.activate = [](void* self, WwiseEmitter* e) {
            static_cast<ImpactEmittersTest*>(self)->calls.push_back({true, e});
        };
        hooks.deactivate = [](void* self, WwiseEmitter* e) {
            static_cast<ImpactEmittersTest*>(self)->calls.push_back({false, e});
        };
        pool.Init(hooks);
    }
    uint32_t Deactivations(WwiseEmitter* e) const {
        uint32_t n = 0;
        for (const auto& c : calls) n += !c.first && c.second == e;
        return n;
    }

    ImpactEmitters pool;
    std::vector<std::pair<bool, WwiseEmitter*>> calls;
};

TEST_F(ImpactEmittersTest, PlayTakesEachEmitterOnceWithHitIntensitySet) {
    std::set<int32_t> taken;
    const RtpcId hitIntensity = GetIDFromString("Hit_Intensity");
    for (int32_t n = 0; n < 32; ++n) {
        const int32_t i = pool.Play();
        ASSERT_GE(i, 0);
        EXPECT_TRUE(taken.insert(i).second) << i;
        WwiseEmitter* e = pool.Get(i);
        const auto parameters = test::Object(e->objectId).parameters;
        ASSERT_EQ(parameters.size(), 1u);
        EXPECT_EQ(parameters[0].id, hitIntensity);
        EXPECT_EQ(parameters[0].value, 1.0f);
        ASSERT_EQ(calls.size(), size_t(n + 1));
        EXPECT_EQ(calls.back(), std::make_pair(true, e));
    }
    EXPECT_EQ(pool.Play(), -1); // none recycled
    EXPECT_EQ(calls.size(), 32u);
    EXPECT_EQ(pool.Get(32), nullptr);
}

TEST_F(ImpactEmittersTest, RecycleFreesOnlySilentEmittersAndExaminesTheMovedIndex) {
    const int32_t silentA = pool.Play(), busy = pool.Play(), silentB = pool.Play();
    ASSERT_NE(pool.Get(busy)->PostEvent(hit_, false, 1, 0), nullptr);
    pool.MarkActive(silentA);
    pool.MarkActive(busy);
    pool.MarkActive(silentB); // moves into silentA's place when that is freed
    pool.Recycle();
    EXPECT_EQ(pool.ActiveCount(), 1u);
    EXPECT_EQ(pool.FreeCount(), 31u);
    EXPECT_EQ(Deactivations(pool.Get(silentA)), 1u);
    EXPECT_EQ(Deactivations(pool.Get(silentB)), 1u);
    EXPECT_EQ(Deactivations(pool.Get(busy)), 0u);
}

TEST_F(ImpactEmittersTest, StopFreesOnceEvenWhenWatched) {
    const int32_t i = pool.Play();
    ASSERT_NE(pool.Get(i)->PostEvent(hit_, false, 1, 0), nullptr);
    pool.MarkActive(i);
    pool.Stop(i);
    EXPECT_EQ(pool.ActiveCount(), 0u);
    EXPECT_EQ(pool.FreeCount(), 32u);
    pool.Get(i)->DetachAllEvents();
    pool.Recycle(); // the stopped index is no longer watched
    pool.Stop(i);   // already free
    EXPECT_EQ(pool.FreeCount(), 32u);
    EXPECT_EQ(Deactivations(pool.Get(i)), 1u);
    // Each index comes out of the pool once.
    std::set<int32_t> taken;
    for (int32_t n = 0; n < 32; ++n) EXPECT_TRUE(taken.insert(pool.Play()).second);
    EXPECT_EQ(pool.Play(), -1);
}

TEST_F(ImpactEmittersTest, WithoutHooksThePoolIsEmptyAndCountsItsSeam) {
    const uint64_t before = SoundSeam_CallCount(eSoundSeam::kEmitters_Create);
    ImpactEmitters bare;
    bare.Init({});
    EXPECT_EQ(SoundSeam_CallCount(eSoundSeam::kEmitters_Create), before + 32);
    EXPECT_EQ(bare.Play(), -1);
    bare.MarkActive(0);
    bare.Stop(0);
    bare.Recycle();
    EXPECT_EQ(bare.ActiveCount(), 0u);
}

} // namespace
} // namespace sound::wwise::testing
