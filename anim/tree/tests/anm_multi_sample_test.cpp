// Multi-sample animators: each element type written through the attached array, the output
// block's layout, plays that never blend, the matrix-array test of Update, a consumer told of
// restarts, and the data-component binding by kind.
#include "anim/anm_object_hooks.h"
#include "anim/tree/anm_multi_sample.h"
#include "anim/tree/tests/tree_fixture.h"
#include "gameobjects/go_game_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using anim_test::SafeRefPoolScope;
using tools::anim::KeyBytes;
using tools::anim::SetDesc;
using tools::anim::SetSection;

// Seconds between two keys. With the two keys used throughout, the second lies 1/30 s into a 2 s
// entry.
constexpr float kFrame = 1.0f / 30.0f;

/// A client whose set has one animator per kind given (each one channel of `valueBytes`) and
/// entries whose first channel keys `keys`; the factory's animators are made by hand.
struct MultiFixture {
    // `kinds` must not be empty, because the one keyed section goes to descriptor 0; the other
    // descriptors get a frame time and no keys. `keys` has to hold two values of the first kind's
    // type. The same entry is stored twice, so a test has a second animation to switch to.
    MultiFixture(std::vector<uint16_t> kinds, std::vector<uint8_t> keys, uint16_t valueBytes = 16) {
        SetDesc desc;
        for (uint16_t kind : kinds) desc.animators.push_back({.kind = kind, .valueBytes = valueBytes});
        tools::anim::SetEntry entry{.name = "values", .duration = 2.0f};
        for (size_t i = 0; i < kinds.size(); ++i) entry.descriptors.push_back({.secondsPerFrame = kFrame});
        SetSection s;
        s.tracks = {{.keyCount = 2, .keys = std::move(keys)}};
        entry.descriptors[0].sections = {s};
        desc.groups = {{.name = "G", .entries = {entry, entry}}};
        built = tools::anim::BuildSet(desc);
        const char* why = nullptr;
        EXPECT_TRUE(anmAnimSet_Validate(built.Set(), built.size, &why)) << (why != nullptr ? why : "");
        client = std::make_unique<anmClient>(&context, built.Set());
        for (uint16_t i = 0; i < kinds.size(); ++i) {
            const anmAnimatorDescriptor& d = built.Set()->Animators()[i];
            void* block = context.TakeAnimator(d.kind);
            // Kinds 1 and 10 get null here and are then constructed in the same block. A new kind
            // that the factory turns down needs a branch of its own below.
            anmDataAnimator* a = anmMultiSample_Create(block, built.Set(), client.get(), i, d);
            if (a == nullptr && d.kind == 10)
                a = new (block) anmAIGraphConnectorAnimator(built.Set(), client.get(), i, d);
            else if (a == nullptr && d.kind == 1)
                a = new (block) anmFloat(built.Set(), client.get(), i, d);
            animators.push_back(a);
            client->root.AddChildBack(a);
        }
    }
    // The animators sit in blocks of the context, so they go back through Release and not delete.
    // This body runs before the members are destroyed, while client and context still exist.
    ~MultiFixture() {
        for (anmDataAnimator* a : animators) a->Release();
        EXPECT_EQ(context.BlocksInUse(), 0);
    }
    // The cast is unchecked: the index must belong to a kind the factory builds, not to the
    // hand-made kinds 1 and 10.
    anmMultiSample* Multi(size_t i = 0) { return static_cast<anmMultiSample*>(animators[i]); }
    anmNode* Play(size_t i, int entry, float blend) {
        return animators[i]->Play(nullptr, built.Entry(0, entry), false, false, blend, kAnmCurveLinear);
    }

    // Member order matters because destruction runs backwards: the client goes before the set and
    // the context it was given, and the reference pool goes last.
    SafeRefPoolScope refs;
    anmContext context;
    tools::anim::BuiltSet built;
    std::unique_ptr<anmClient> client;
    std::vector<anmDataAnimator*> animators;
};

// T(-1) marks an untouched element, so neither key may be -1. The element count follows from the
// byte size: two ints are 8 bytes, and 8 / 4 = 2. Sampling up to 0 yields the first key; sampling
// up to 5, past the entry's 2 s, yields the last.
template <class T> void ExpectKindWrites(uint16_t kind, T first, T second) {
    SCOPED_TRACE(kind);
    MultiFixture f({kind}, KeyBytes<T>({first, second}));
    T values[2] = {T(-1), T(-1)};
    f.Multi()->Attach(values, nullptr, nullptr, sizeof values, nullptr);
    EXPECT_EQ(f.Multi()->ElementCount(), 2u);
    EXPECT_EQ(f.Multi()->animatorKind, kind);
    auto* player = static_cast<anmPlayer*>(f.Play(0, 0, 0.0f));
    ASSERT_NE(player, nullptr);
    player->Sample(-0.01f, 0.0f);
    EXPECT_EQ(values[0], first);
    player->Sample(0.0f, 5.0f);
    EXPECT_EQ(values[0], second);
    EXPECT_EQ(values[1], T(-1)) << "only the keyed element";
}

// The integer values from `short` upwards do not fit the next narrower type, so a write of the
// wrong width shows: -300 is outside a signed byte, 90000 outside 16 bits, and 2^40 outside 32
// bits.
TEST(AnmMultiSample, EachKindWritesItsElementTypeThroughTheAttachedArray) {
    ExpectKindWrites<signed char>(2, -3, 7);
    ExpectKindWrites<short>(3, -300, 700);
    ExpectKindWrites<int>(4, -70000, 90000);
    ExpectKindWrites<int64_t>(5, -(int64_t(1) << 40), int64_t(1) << 41);
    ExpectKindWrites<float>(7, 0.25f, 8.0f);
}

TEST(AnmMultiSample, ABlockIsReservedAndBoundOnlyForAValueByteCount) {
    MultiFixture none({4}, KeyBytes<int>({1, 2}), 0);
    EXPECT_EQ(none.Multi()->ReserveOutput(40), 40u);
    alignas(16) uint8_t buffer[128] = {};
    none.Multi()->BindOutput(buffer);
    EXPECT_EQ(none.Multi()->values, nullptr) << "never bound";

    MultiFixture some({4}, KeyBytes<int>({1, 2}), 12);
    EXPECT_EQ(some.Multi()->ReserveOutput(41), 60u) << "aligned to 8, then 12 bytes";
    some.Multi()->BindOutput(buffer);
    // Reserving rounded 41 up to 48 and kept that start; binding adds it to the base of the whole
    // block. ReserveOutput therefore has to run before BindOutput.
    EXPECT_EQ(some.Multi()->values, buffer + 48);
}

TEST(AnmMultiSample, PlaysNeverBlendAndUpdateNeedsAMatrixArray) {
    MultiFixture f({7, 1}, KeyBytes<float>({1.0f, 2.0f}));
    (void)f.Play(0, 0, 0.0f);
    // The first entry is still playing and a blend of 0.5 is requested, so an animator that
    // blended would start this node below full weight.
    anmNode* second = f.Play(0, 1, 0.5f);
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(second->GetEffectiveWeight(), 1.0f) << "the new node starts at full weight";
    EXPECT_TRUE(f.Multi()->HasFlags(kAnmNodeValuesRestarted));
    EXPECT_FALSE(f.Multi()->Update()) << "no matrix array in the client";
    f.animators[1]->animatorKind = 0; // stands in for a matrix array
    // Nothing but the other animator's kind changed between the two calls, so the answer depends
    // on what else the client holds.
    EXPECT_TRUE(f.Multi()->Update());
    // The kind is put back so that the fixture releases the animator under the kind its block was
    // taken for.
    f.animators[1]->animatorKind = 1;
}

struct RecordingConsumer final : anmMultiSampleConsumer {
    void BindValues(void* v) override { bound.push_back(v); }
    void ResetValues(void* v) override { resets.push_back(v); }
    std::vector<void*> bound, resets;
};

TEST(AnmMultiSample, AConsumerHearsOfItsArrayAndOfEveryRestart) {
    MultiFixture f({7}, KeyBytes<float>({1.0f, 2.0f}));
    float values[2] = {};
    RecordingConsumer consumer;
    f.Multi()->Attach(values, &consumer, nullptr, sizeof values, nullptr);
    EXPECT_EQ(consumer.bound, std::vector<void*>{values});
    (void)f.Play(0, 0, 0.0f);
    (void)f.Multi()->Advance(kFrame, 0);
    EXPECT_EQ(consumer.resets, std::vector<void*>{values}) << "the play restarted the values";
    EXPECT_FALSE(f.Multi()->HasFlags(kAnmNodeValuesRestarted));
    // The keys are one frame apart, so a single step of kFrame lands on the second key.
    EXPECT_EQ(values[0], 2.0f);
    (void)f.Multi()->Advance(kFrame, 0);
    // A step with no new play before it adds no reset.
    EXPECT_EQ(consumer.resets.size(), 1u);
}

TEST(AnmMultiSample, DataComponentsBindTheAnimatorsOfTheirChannelRangeByKind) {
    MultiFixture f({4, 10, 1, 7}, KeyBytes<int>({5, 9}));
    goGameObject object(nullptr, nullptr, nullptr);
    object.clientLists[1] = f.client.get();
    int values[4] = {};
    // Index 2 is the kind 1 animator, so a range of one starting there has nothing to bind.
    EXPECT_FALSE(anmBindDataAnimators(&object, 2, 1, values, sizeof values))
        << "a float animator is not bound";
    EXPECT_TRUE(anmBindDataAnimators(&object, 0, 2, values, sizeof values));
    EXPECT_EQ(f.Multi(0)->values, values);
    EXPECT_EQ(f.Multi(0)->ElementCount(), 4u);
    auto* connector = static_cast<anmAIGraphConnectorAnimator*>(f.animators[1]);
    EXPECT_EQ(connector->Outputs()[0], values);
    EXPECT_EQ(*connector->ValueCountWord(), 4u);
    EXPECT_NE(connector->GetCurrentPlayer(), nullptr) << "the set's first animation started";
    EXPECT_EQ(f.Multi(3)->values, nullptr) << "outside the channel range";
    // The object borrows the client that the fixture owns, and it is destroyed first; the slot is
    // emptied so its destructor finds no client there.
    object.clientLists[1] = nullptr;
}

} // namespace
