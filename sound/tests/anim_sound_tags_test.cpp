// Sound tags of this frame's animation events post on their owner's named emitter.
#include "sound/tests/emitter_fixture.h"

#include "anim/anm_client.h"
#include "anim/anm_events.h"
#include "anim/anm_server.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/engine_frame.h"
#include "sound/anim_sound_tags.h"
#include "sound/tests/server_memory.h"

namespace sound::wwise::testing {
namespace {

// The owner is never dereferenced: the test's emitter look-up answers for it.
alignas(16) unsigned char g_ownerBytes[16];
goGameObject* const kOwner = reinterpret_cast<goGameObject*>(g_ownerBytes);
WwiseEmitter* g_ownerEmitter = nullptr;

class AnimSoundTagsTest : public EmitterTest {
protected:
    void SetUp() override {
        EmitterTest::SetUp();
        EmitterNeighbours n = TestEmitterNeighbours();
        n.ownerEmitter = [](goGameObject* owner, uint64_t hash) -> WwiseEmitter* {
            return owner == kOwner && hash == StringHash64NoCase("Emitter") ? g_ownerEmitter : nullptr;
        };
        SetEmitterNeighbours(n);
        server_ = std::make_unique<anmServer>();
        g_ownerEmitter = Make();
    }
    void TearDown() override {
        client_.gameObject = nullptr;
        g_ownerEmitter = nullptr;
        server_.reset();
        EmitterTest::TearDown();
    }
    void Tag(uint32_t type, const anmSoundTagData* data) { tags_.push_back({type, 0.0f, 0.0f, 0, data}); }
    // The client's events this frame, one per tag, listed as the tick jobs list them; `stamp`
    // false keeps the stamp the client's own tick made.
    void List(bool stamp = true) {
        events_.clear();
        for (const anmTag& t : tags_) events_.push_back({kAnmEventStarted, 1.0f, nullptr, 0, &t});
        client_.gameObject = kOwner;
        client_.events = events_.data();
        client_.eventCount = uint32_t(events_.size());
        if (stamp) client_.eventFrame = Engine_FrameNumber();
        server_->AddEventClient(&client_);
    }

    std::unique_ptr<anmServer> server_;
    anmClient client_{nullptr, nullptr};
    std::vector<anmTag> tags_;
    std::vector<anmEvent> events_;
};

TEST_F(AnimSoundTagsTest, ASoundTagPostsItsEventOnceOnTheOwnersEmitter) {
    const anmSoundTagData hit{StringHash64NoCase("Emitter"), StringHash64NoCase("Hit")};
    const anmSoundTagData otherEmitter{StringHash64NoCase("Feet"), StringHash64NoCase("Hit")};
    const anmSoundTagData unknownEvent{StringHash64NoCase("Emitter"), StringHash64NoCase("Nothing")};
    tags_.reserve(5);
    Tag(kAnmTagSound, &hit);
    Tag(StringHash32("fxtag"), &hit); // another kind with the same bytes
    Tag(kAnmTagSound, &otherEmitter);
    Tag(kAnmTagSound, &unknownEvent);
    Tag(kAnmTagSound, nullptr); // no data block linked
    List();

    EXPECT_EQ(GetAnimationClientCount(server_.get()), 1u);
    EXPECT_EQ(GetAnimationClient(server_.get(), 0), &client_);
    EXPECT_EQ(GetAnimationClient(server_.get(), 1), nullptr);
    EXPECT_EQ(PostAnimationSoundTags(server_.get()), 1u);
    const test::ObjectLog log = test::Object(g_ownerEmitter->objectId);
    ASSERT_EQ(log.posts.size(), 1u);
    EXPECT_EQ(log.posts[0].event, hit_->kitEvent);
    EXPECT_EQ(log.posts[0].flags, 0x1u | 0x4u | 0x100000u);
    EXPECT_EQ(ListLength(g_ownerEmitter), 1u);
}

TEST_F(AnimSoundTagsTest, EventsOfAnotherFrameOrAGoneClientPostNothing) {
    const anmSoundTagData hit{StringHash64NoCase("Emitter"), StringHash64NoCase("Hit")};
    Tag(kAnmTagSound, &hit);
    List();
    client_.eventFrame = Engine_FrameNumber() - 1;
    EXPECT_EQ(PostAnimationSoundTags(server_.get()), 0u) << "events of last frame";
    client_.eventFrame = Engine_FrameNumber();
    server_->RemoveEventClient(&client_);
    EXPECT_EQ(PostAnimationSoundTags(server_.get()), 0u) << "a client that went leaves a null entry";
    EXPECT_EQ(PostAnimationSoundTags(nullptr), 0u);
    EXPECT_TRUE(test::Object(g_ownerEmitter->objectId).posts.empty());
}

// The main loop's order: the frame-memory swap, the sound job, the engine frame's advance, then
// the animation update, whose tick stamps and lists the events the next frame's sound job reads.
TEST_F(AnimSoundTagsTest, ATagTheAnimationUpdateListedPostsInTheNextFramesSoundJob) {
    // The frame memory's own heap: its number moves at each swap, as in the running game.
    StartServerMemory();
    static uint64_t block[(2u << 20) / 8];
    static HeapZone* const heap = Mem_CreateHeap(block, sizeof block, "frame memory", nullptr);
    {
        ScopedHeap on(heap);
        ASSERT_TRUE(FrameRegion_Init(1u << 20));
    }
    const anmSoundTagData hit{StringHash64NoCase("Emitter"), StringHash64NoCase("Hit")};
    Tag(kAnmTagSound, &hit);
    uint32_t posted[3] = {};
    for (uint32_t frame = 0; frame < 3; ++frame) {
        FrameRegion_Swap();
        posted[frame] = PostAnimationSoundTags(server_.get());
        Engine_AdvanceFrameNumber();
        client_.PrepareTick(); // the stamp, and off the server's event list
        if (frame == 0) List(false);
    }
    FrameRegion_Release();
    EXPECT_EQ(posted[0], 0u);
    EXPECT_EQ(posted[1], 1u) << "the tag crossed in frame 0 posts in frame 1's sound job";
    EXPECT_EQ(posted[2], 0u) << "a tick without the tag lists nothing";
    EXPECT_EQ(test::Object(g_ownerEmitter->objectId).posts.size(), 1u);
}

} // namespace
} // namespace sound::wwise::testing
