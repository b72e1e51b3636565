// Sound tags of this frame's animation events post on their owner's named emitter.
#include "sound/tests/emitter_fixture.h"

#include "anim/anm_client.h"
#include "anim/anm_events.h"
#include "anim/anm_server.h"
#include "core/memory/frame_allocator.h"
#include "sound/anim_sound_tags.h"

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
    // The client's events this frame, one per tag, listed as the tick jobs list them.
    void List() {
        events_.clear();
        for (const anmTag& t : tags_) events_.push_back({kAnmEventStarted, 1.0f, nullptr, 0, &t});
        client_.gameObject = kOwner;
        client_.events = events_.data();
        client_.eventCount = uint32_t(events_.size());
        client_.eventFrame = FrameRegion_FrameNumber();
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
    client_.eventFrame = FrameRegion_FrameNumber() - 1;
    EXPECT_EQ(PostAnimationSoundTags(server_.get()), 0u) << "events of last frame";
    client_.eventFrame = FrameRegion_FrameNumber();
    server_->RemoveEventClient(&client_);
    EXPECT_EQ(PostAnimationSoundTags(server_.get()), 0u) << "a client that went leaves a null entry";
    EXPECT_EQ(PostAnimationSoundTags(nullptr), 0u);
    EXPECT_TRUE(test::Object(g_ownerEmitter->objectId).posts.empty());
}

} // namespace
} // namespace sound::wwise::testing
