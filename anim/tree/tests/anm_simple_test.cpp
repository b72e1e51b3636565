// Value animators: key evaluation of scaler, flipbook, bit and step tracks, the frame-window
// test, masks and track lists, constant clips, and writes kept inside the bound value count.
#include "anim/tree/anm_simple.h"
#include "anim/tree/tests/tree_fixture.h"
#include "gameobjects/go_data_animator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using anim_test::SafeRefPoolScope;
using tools::anim::KeyBytes;
using tools::anim::SetDesc;
using tools::anim::SetSection;
using tools::anim::SetTrack;

// Keys lie 1/30 s apart, so key n of a track that starts at frame 0 belongs to time n / 30.
constexpr float kSimpleFrame = 1.0f / 30.0f;

// Builds a set around one value animator and hangs it under a client's root, so a test only has to
// supply sections and an output array. The sections go to channel 0; further channels get a
// descriptor without any.
template <class Animator> struct ValueFixture {
    ValueFixture(uint16_t kind, std::vector<SetSection> sections, uint16_t channels = 1) {
        SetDesc desc;
        desc.animators = {{.kind = kind, .valueBytes = 4, .channelCount = channels}};
        tools::anim::SetEntry entry{.name = "values", .duration = 2.0f};
        for (uint16_t c = 0; c < channels; ++c)
            entry.descriptors.push_back({.secondsPerFrame = kSimpleFrame});
        entry.descriptors[0].sections = std::move(sections);
        desc.groups = {{.name = "G", .entries = {entry, entry}}};
        built = tools::anim::BuildSet(desc);
        const char* why = nullptr;
        EXPECT_TRUE(anmAnimSet_Validate(built.Set(), built.size, &why)) << (why != nullptr ? why : "");
        client = std::make_unique<anmClient>(&context, built.Set());
        // The animator is constructed in memory taken from the context, so it is given back
        // through Release and never through delete.
        animator = new (context.TakeAnimator(kind))
            Animator(built.Set(), client.get(), 0, built.Set()->Animators()[0]);
        client->root.AddChildBack(animator);
    }
    ~ValueFixture() {
        animator->Release();
        // Counted after the release: a player or animator block still held would show here as a
        // leak.
        EXPECT_EQ(context.BlocksInUse(), 0);
    }
    using Player = typename Animator::Player;
    Player* Play(int index = 0) {
        return static_cast<Player*>(
            animator->Play(nullptr, built.Entry(0, index), false, false, 0.0f, kAnmCurveLinear));
    }
    // Both halves are needed before anything is written: the address for channel 0 and the number
    // of elements, which limits how far writes may go.
    template <class T> void Bind(T* values, uint32_t count) {
        animator->SetOutput(0, values);
        animator->SetValueCount(count);
    }

    // Members are destroyed from the last to the first. The client was given the addresses of the
    // context and the set, so it must stay declared after both.
    SafeRefPoolScope refs;
    anmContext context;
    tools::anim::BuiltSet built;
    std::unique_ptr<anmClient> client;
    Animator* animator;
};

SetSection Track(std::vector<uint8_t> keys, uint16_t keyCount, uint16_t firstFrame = 0) {
    SetSection s;
    s.tracks = {{.firstFrame = firstFrame, .keyCount = keyCount, .keys = std::move(keys)}};
    return s;
}

TEST(AnmSimple, ScalerTracksInterpolateAndHoldTheLastKey) {
    ValueFixture<anmFloat> f(1, {Track(KeyBytes<float>({0.0f, 10.0f}), 2)});
    float out[2] = {-1.0f, -1.0f};
    f.Bind(out, 2);
    auto* p = f.Play();
    struct Case {
        // Halfway through the first frame, at 1/60 s, the value is halfway between 0 and 10. At
        // 1.5 s the keys have long run out and the last one holds.
        float t, value;
    } cases[] = {{0.0f, 0.0f}, {1.0f / 60.0f, 5.0f}, {kSimpleFrame, 10.0f}, {1.5f, 10.0f}};
    for (const Case& c : cases) {
        p->Sample(c.t - 0.01f, c.t);
        EXPECT_NEAR(out[0], c.value, 1e-4f) << c.t;
    }
    EXPECT_EQ(out[1], -1.0f) << "only the masked element is written";
}

// A falling pair of keys means the index starts over. Between 7 and 0 the value at 1/60 s is
// already 0, not 3.5, while the rising pair 0 and 4 still blends to 2 at one and a half frames.
TEST(AnmSimple, FlipbookIndicesJumpBackInsteadOfRunningThrough) {
    ValueFixture<anmFlipbookAnimator> f(11, {Track(KeyBytes<float>({7.0f, 0.0f, 4.0f}), 3)});
    float out[1] = {-1.0f};
    f.Bind(out, 1);
    auto* p = f.Play();
    struct Case {
        float t, value;
    } cases[] = {{0.0f, 7.0f}, {1.0f / 60.0f, 0.0f}, {kSimpleFrame, 0.0f}, {kSimpleFrame * 1.5f, 2.0f}};
    for (const Case& c : cases) {
        p->Sample(c.t - 0.01f, c.t);
        EXPECT_NEAR(out[0], c.value, 1e-4f) << c.t;
    }
}

TEST(AnmSimple, BitAndStepTracksChangeAtTheKeysFrame) {
    ValueFixture<anmVisible> bits(8, {Track({2, 0}, 2)});
    // The upper bits are preset so that a write of the whole byte would show: only bit 0 may
    // change when the track is sampled.
    unsigned char visibility[1] = {0xF0};
    bits.Bind(visibility, 1);
    auto* b = bits.Play();
    b->Sample(-0.01f, 0.0f);
    EXPECT_EQ(visibility[0], 0xF1) << "key byte 2 sets bit 0, the rest stays";
    b->Sample(0.0f, kSimpleFrame);
    EXPECT_EQ(visibility[0], 0xF0);

    ValueFixture<anmAIGraphConnectorAnimator> ints(10, {Track(KeyBytes<int>({5, 9}), 2)});
    int state[1] = {0};
    ints.Bind(state, 1);
    auto* p = ints.Play();
    struct Case {
        float t;
        // The step comes slightly before the key's exact time: 1/8192 s early already reads 9, but
        // 1 ms early still reads 5. This keeps a time rounded just below a frame from showing the
        // old value. The sample at 5 s is past the clip and holds the last key.
        int value;
    } cases[] = {
        {kSimpleFrame - 0.001f, 5}, {kSimpleFrame - 1.0f / 8192.0f, 9}, {kSimpleFrame, 9}, {5.0f, 9}};
    for (const Case& c : cases) {
        p->Sample(c.t - 0.01f, c.t);
        EXPECT_EQ(state[0], c.value) << c.t;
    }
}

TEST(AnmSimple, TheWindowTestSkipsUntouchedSections) {
    // Ten keys starting at frame 10 cover frames 10 to 19, which is about 0.333 s to 0.633 s.
    ValueFixture<anmFloat> f(1, {Track(KeyBytes<float>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 10, 10)});
    float out[1] = {-1.0f};
    f.Bind(out, 1);
    auto* p = f.Play();
    // A new player is marked as changed, and that mark makes each section be sampled. Without
    // clearing it the first check would read 1.0 instead of the untouched -1.0.
    p->ClearFlags(kAnmPlayerEntryChanged);
    p->Sample(0.1f, 0.2f);
    EXPECT_EQ(out[0], -1.0f) << "frames 10-19 lie after 0.2 s";
    // 0.4 s is frame 12, two frames after the section's first, so the result is key index 2 with
    // the value 3.0.
    p->Sample(0.3f, 0.4f);
    EXPECT_NEAR(out[0], 3.0f, 1e-4f) << "frame 12: the third key";
    out[0] = -1.0f;
    // Running backwards, the span covers frames 24 down to 21, wholly after frame 19, so the order
    // of the two times must not fool the test.
    p->Sample(0.8f, 0.7f);
    EXPECT_EQ(out[0], -1.0f) << "backwards past the window's end";
    p->AddFlags(kAnmPlayerEntryChanged);
    // The mark overrides the window. 0.2 s is frame 6, before the first key, so the first key's
    // value is written.
    p->Sample(0.1f, 0.2f);
    EXPECT_EQ(out[0], 1.0f) << "a changed entry samples every section";
}

TEST(AnmSimple, MasksAndTrackListsPlaceValuesByBit) {
    SetSection masked;
    masked.outputBase = 1;
    masked.stride = 3;
    // Each mask covers 16 elements. From base 1, bits 0 and 2 of the first mask reach elements 1
    // and 3, and bit 0 of the second reaches 1 + 16 = 17. Three bits are set in total, which
    // matches the stride of 3 packed values per key.
    masked.masks = {0b101, 0b1};
    masked.tracks = {{.keyCount = 1, .keys = KeyBytes<float>({1.0f, 2.0f, 3.0f})}};
    SetSection list;
    list.outputBase = 4;
    list.list = true;
    // Both tracks of the list write element 4 at frame 0: first 8.0, then 20.0 over it. The order
    // of the tracks therefore decides the result.
    list.tracks = {{.firstFrame = 0, .keyCount = 1, .keys = KeyBytes<float>({8.0f})},
                   {.firstFrame = 0, .keyCount = 2, .keys = KeyBytes<float>({20.0f, 30.0f})}};
    list.extraFrames = 2;
    // Two sections: the second would make the first constant otherwise.
    ValueFixture<anmFloat> f(1, {masked, list});
    std::vector<float> out(24, -1.0f);
    f.Bind(out.data(), uint32_t(out.size()));
    auto* p = f.Play();
    p->Sample(-0.01f, 0.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[2], -1.0f);
    EXPECT_EQ(out[3], 2.0f);
    EXPECT_EQ(out[17], 3.0f) << "group 1, bit 0";
    EXPECT_EQ(out[4], 20.0f) << "track list: the later track writes the same element";
}

TEST(AnmSimple, WritesStayInsideTheBoundCount) {
    SetSection far = Track(KeyBytes<float>({4.0f, 4.0f}), 2);
    far.outputBase = 3;
    ValueFixture<anmFloat> f(1, {far});
    // The array is longer than the counts bound below, so a write past the limit shows up as a
    // changed element.
    float out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    auto* p = f.Play();
    p->Sample(-0.01f, 0.0f);
    EXPECT_EQ(out[3], -1.0f) << "unbound outputs write nothing";
    f.Bind(out, 3);
    p->Sample(-0.01f, 0.0f);
    EXPECT_EQ(out[3], -1.0f) << "element 3 lies past a count of 3";
    // The count is a number of elements, not a last index: 3 admits elements 0 to 2, and 4 is the
    // first count that admits element 3.
    f.animator->SetValueCount(4);
    p->Sample(-0.01f, 0.0f);
    EXPECT_EQ(out[3], 4.0f);
}

TEST(AnmSimple, ConstantClipsCopyOnEveryChangeOnceBound) {
    SetSection constant;
    constant.outputBase = 1;
    constant.stride = 3;
    constant.masks = {0b111};
    constant.tracks = {{.keyCount = 1, .keys = KeyBytes<float>({5.0f, 6.0f, 7.0f})}};
    ValueFixture<anmFloat> f(1, {constant});
    auto* p = f.Play();
    // A clip with a single section of a single key is held as a constant: the player keeps the
    // values with their base and count, and Advance copies them.
    ASSERT_NE(p->constantValues, nullptr);
    EXPECT_EQ(p->constantBase, 1);
    EXPECT_EQ(p->constantCount, 3);
    float out[4] = {-1, -1, -1, -1};
    // Advance reports a change although no output is bound yet, and nothing is written.
    EXPECT_TRUE(p->Advance(0.1f, 0));
    f.Bind(out, 3);
    p->Advance(0.1f, 0);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 5.0f);
    EXPECT_EQ(out[2], 6.0f);
    EXPECT_EQ(out[3], -1.0f) << "the third value lies past the count";
    p->rate = 0.0f;
    // The new rate is itself a state change, so this call still copies. Only the next one meets an
    // unchanged player, and the 0.0 planted in between shows that it leaves the output alone.
    p->Advance(0.1f, 0);
    out[1] = 0.0f;
    p->Advance(0.1f, 0);
    EXPECT_EQ(out[1], 0.0f) << "no state change, no copy";

    ValueFixture<anmVisible> bits(8, {[] {
                                      SetSection s;
                                      s.stride = 1;
                                      s.masks = {0b1};
                                      s.tracks = {{.keyCount = 1, .keys = {0x42}}};
                                      return s;
                                  }()});
    // Most of these bits are clear in 0x42, so a merge that kept old bits would give a different
    // byte. Sampled bit tracks, by contrast, change one bit only.
    unsigned char visibility[1] = {0xF1};
    bits.Bind(visibility, 1);
    bits.Play()->Advance(0.0f, 0);
    EXPECT_EQ(visibility[0], 0x42) << "a constant copy replaces whole bytes";
}

TEST(AnmSimple, ANewPlayerSamplesTimeZeroAndPlaysReplaceEachOther) {
    ValueFixture<anmFloat> f(1, {Track(KeyBytes<float>({3.0f, 9.0f}), 2)});
    float out[1] = {-1.0f};
    f.Bind(out, 1);
    auto* first = f.Play();
    // Starting one frame before 0 makes the first span run from -1/30 to 0, so it contains frame 0
    // even when the step is zero.
    EXPECT_FLOAT_EQ(first->previousTime, -kSimpleFrame);
    // Clearing the mark leaves the window test alone to decide, so the write below proves that the
    // span really reaches frame 0.
    first->ClearFlags(kAnmPlayerEntryChanged);
    EXPECT_TRUE(first->Advance(0.0f, 0));
    EXPECT_EQ(out[0], 3.0f) << "a zero step still covers frame 0";
    auto* second = f.Play();
    EXPECT_NE(second, first) << "values never cross-fade: a new player";
    EXPECT_EQ(f.animator->GetChildCount(), 1);
}

TEST(AnmSimple, DataComponentsBindTheConnectorThroughTheTree) {
    ValueFixture<anmAIGraphConnectorAnimator> f(10, {Track(KeyBytes<int>({7, 8}), 2)});
    anmDataAnimator_InstallBindingAccess();
    int values[4] = {};
    // The range is a first channel and a count, so 1 and 2 stand for channels 1 and 2. The call
    // succeeds although this animator's channel 0 is not among them.
    EXPECT_TRUE(
        goGameObject_BindDataAnimatorRange(&f.client->root, 1, 2, values, nullptr, nullptr, sizeof values));
    EXPECT_EQ(f.animator->GetChildCount(), 0) << "channel 0 lies outside [1, 3)";
    goGameObject_BindDataAnimatorRange(&f.client->root, 0, 1, values, nullptr, nullptr, sizeof values);
    // The size is passed in bytes: 16 bytes of 4-byte values give a count of 4.
    EXPECT_EQ(*f.animator->ValueCountWord(), 4u);
    ASSERT_EQ(f.animator->GetChildCount(), 1) << "the first animation starts";
    f.animator->Advance(0.0f, 0);
    EXPECT_EQ(values[0], 7);
    // The access is installed for the whole process, so it is removed again before other tests
    // run.
    goAnimatorAccess_Install(nullptr);
}

} // namespace
