// Animation events: half-open spans, the weights and unique types of the collection, the
// subtrees that give none, the frame stamp and the log line.
#include "anim/anm_client.h"
#include "anim/anm_events.h"
#include "anim/tree/tests/matrix_array_fixture.h"
#include "anim/tree/tests/tree_fixture.h"
#include "core/memory/frame_allocator.h"
#include "core/system/engine_frame.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using anim_test::TreeFixture;
using tools::anim::SetDesc;
using tools::anim::SetEntry;

// Each case passes two times and an expected flag word. The lower of the two times counts as
// inside the span and the higher does not: a tag at 0.5 is missed by 0.4 and 0.5 but started by
// 0.5 and 0.6. The first time being the smaller one adds the reverse bit, though only where the
// span hits something, as the first case expects zero.
TEST(AnimEvents, SpansAreHalfOpen) {
    // The tag runs from 0.5 to 0.75, start plus duration, which is why the span between 0.7 and
    // 0.8 finishes it.
    const anmTag tag{StringHash32("soundtag"), 0.5f, 0.25f, 0, nullptr};
    const anmTag instant{StringHash32("soundtag"), 0.5f, 0.0f, 0, nullptr};
    const anmTag active{kAnmTagNoTransition, 0.5f, 0.25f, 0, nullptr};
    struct Case {
        const anmTag* tag;
        float a, b;
        uint32_t flags;
    } cases[] = {
        {&tag, 0.4f, 0.5f, 0},                                    // starting at the current time: next frame
        {&tag, 0.6f, 0.5f, kAnmEventStarted},                     // b < a: no reverse bit
        {&tag, 0.5f, 0.6f, kAnmEventStarted | kAnmEventReverse},  // a < b
        {&tag, 0.7f, 0.8f, kAnmEventFinished | kAnmEventReverse}, // the end inside
        {&tag, 0.55f, 0.6f, 0},                                   // a plain type is never active
        {&instant, 0.6f, 0.4f, kAnmEventStarted | kAnmEventFinished}, // zero duration: both at once
        {&active, 0.6f, 0.55f, kAnmEventActive},                      // the span's end inside the tag
    };
    for (const Case& c : cases) {
        // Filled with ones so that a miss has to write zero; a function that left the word alone
        // on a miss would fail the first case.
        uint32_t flags = 0xFF;
        EXPECT_EQ(anmEvent_TestTagSpan(c.tag, c.a, c.b, &flags), c.flags != 0) << c.a << " " << c.b;
        EXPECT_EQ(flags, c.flags) << c.a << " " << c.b;
    }
    EXPECT_STREQ(anmEvent_GetTypeName(&tag), "Sound");
    // The no-transition type takes part in the span test but has no display name, so the fallback
    // text comes back.
    EXPECT_STREQ(anmEvent_GetTypeName(&active), "unknown");
    anmEvent_LogEvent(&tag, kAnmEventStarted | kAnmEventFinished);
    EXPECT_NE(std::strstr(anmEvent_LogLine(0), "'Sound' 0.50:0.25 : started & finished"), nullptr)
        << anmEvent_LogLine(0);
}

// Entries with a tag block of their own: one "notransitiontag" at 0.5 s and a sound at 0.6 s.
std::vector<uint8_t> Tags() {
    // A 24-byte header followed by two 24-byte records, 72 bytes in all. The copy below relies on
    // anmTag being 24 bytes long.
    std::vector<uint8_t> block(24 + 2 * 24, 0);
    const int32_t count = 2;
    // The record count sits at byte 20. Bytes 8 to 15, the address of the records, stay zero here
    // because it is known only once the set has been built; EventFixture fills it in.
    std::memcpy(block.data() + 20, &count, 4);
    const anmTag tags[2] = {{kAnmTagNoTransition, 0.5f, 0.1f, 0, nullptr},
                            {StringHash32("soundtag"), 0.6f, 0.0f, 0, nullptr}};
    std::memcpy(block.data() + 24, tags, sizeof tags);
    return block;
}

struct EventFixture {
    EventFixture()
        : tree(SetDesc{.groups = {{.name = "G",
                                   .entries = {SetEntry{.name = "a",
                                                        .duration = 2.0f,
                                                        .nodeData = {{"AnimTagBlindData", Tags()}}},
                                               SetEntry{.name = "b",
                                                        .duration = 2.0f,
                                                        .nodeData = {{"AnimTagBlindData", Tags()}}}}}}},
               [](tools::anim::BuiltSet& s) {
                   // Each entry carries its own copy of the block, so each needs its own record
                   // address, 24 bytes past its block's start. This has to be done before events
                   // are collected, which reads the tags through that address.
                   for (size_t e = 0; e < 2; ++e) {
                       auto* block = const_cast<uint8_t*>(static_cast<const uint8_t*>(
                           anmAnimSet_FindNodeData(s.Set(), s.Entry(0, e)->DirectoryRef(), "AnimTagBlindData")
                               ->Block()));
                       const uint64_t records = reinterpret_cast<uint64_t>(block + 24);
                       std::memcpy(block + 8, &records, 8);
                   }
               }) {
        EXPECT_TRUE(FrameRegion_Init(1u << 20));
        a = tree.animator->AddChildNode(tree.Entry(0, 0));
        b = tree.animator->AddChildNode(tree.Entry(0, 1));
    }
    ~EventFixture() { FrameRegion_Release(); }
    // Resets the event list and stamps the frame by hand, then collects from the animator down.
    // The client's flags are left as they were.
    void Collect() {
        anmClient* c = tree.client.get();
        c->events = nullptr;
        c->eventCount = 0;
        // The getters compare this stamp with the current frame number, so without it they would
        // return nothing.
        c->eventFrame = Engine_FrameNumber();
        anmClient_CollectStepEvents(c, tree.animator);
    }
    // Declared before the tree so that the heap is in place while the tree is built and goes only
    // after the tree is destroyed.
    ScopedHeap heap{anim_test::MatrixArrayTestHeap()};
    TreeFixture tree;
    anmPlayer* a;
    anmPlayer* b;
};

TEST(AnimEvents, UniqueTypesKeepTheStrongerPlayerAndTheLaterOnEqualWeights) {
    EventFixture f;
    // The step from 0.4 to 0.7 covers both tags whole: the no-transition tag from 0.5 to 0.6 and
    // the instant sound at 0.6.
    for (anmPlayer* p : {f.a, f.b}) p->previousTime = 0.4f, p->time = 0.7f;
    f.a->weight = 0.75f;
    f.b->weight = 0.25f;
    f.Collect();
    anmClient* c = f.tree.client.get();
    // Two players with two tags each make four candidates; the no-transition type is kept once,
    // which leaves three.
    ASSERT_EQ(c->eventCount, 3u) << "one no-transition event, two sounds";
    const anmEvent* unique = nullptr;
    for (uint32_t i = 0; i < c->eventCount; ++i)
        if (c->events[i].tag->type == kAnmTagNoTransition) unique = &c->events[i];
    ASSERT_NE(unique, nullptr);
    // Both blocks hold equal tags, so only the block's address tells which player the event came
    // from.
    EXPECT_EQ(unique->tagBlock, f.a->tagData) << "the stronger player";
    EXPECT_FLOAT_EQ(unique->weight, 0.75f);
    EXPECT_EQ(unique->flags, kAnmEventStarted | kAnmEventFinished | kAnmEventUnique);
    EXPECT_NE(c->flags & kAnmClientNoTransition, 0u);
    f.b->weight = 0.75f;
    f.Collect();
    for (uint32_t i = 0; i < c->eventCount; ++i)
        if (c->events[i].tag->type == kAnmTagNoTransition)
            EXPECT_EQ(c->events[i].tagBlock, f.b->tagData) << "the later";
    EXPECT_EQ(c->GetFrameEvents(), c->events);
    EXPECT_EQ(c->GetFrameEventCount(), 3u);
    FrameRegion_Swap();
    EXPECT_EQ(c->GetFrameEvents(), c->events)
        << "the next frame's memory swap comes before its sound update reads them";
    // The frame number ends the events' life, not the memory swap: the stamp no longer matches, so
    // the getters answer null and zero although the client still holds its list.
    Engine_AdvanceFrameNumber();
    EXPECT_EQ(c->GetFrameEvents(), nullptr) << "last frame's events are not returned";
    EXPECT_EQ(c->GetFrameEventCount(), 0u);
}

TEST(AnimEvents, ZeroWeightBranchesAndLoopWrapsGiveNone) {
    EventFixture f;
    for (anmPlayer* p : {f.a, f.b}) p->previousTime = 0.4f, p->time = 0.7f;
    // Two separate ways to have no influence: player a has no weight of its own, while player b
    // keeps its weight and has only its faded weight at zero.
    f.a->weight = 0.0f;
    f.b->fadedWeight = 0.0f; // fading out to nothing
    f.Collect();
    EXPECT_EQ(f.tree.client->eventCount, 0u);
    EXPECT_EQ(f.tree.client->flags & kAnmClientNoTransition, 0u);
    // A loop's wrap moves the previous time back with the time: the span skips, it is not a
    // reverse span over the clip (no sound twice).
    f.a->weight = 1.0f;
    // The span is -0.1 to 0.05 and meets neither tag. Had the previous time stayed at 1.9, the
    // span down to 0.05 would have crossed both the tag at 0.5 and the one at 0.6.
    f.a->previousTime = 1.9f - 2.0f, f.a->time = 0.05f;
    f.Collect();
    EXPECT_EQ(f.tree.client->eventCount, 0u);
}

} // namespace
