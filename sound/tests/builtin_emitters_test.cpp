#include "sound/builtin_emitters.h"

#include "sound/tests/emitter_fixture.h"

namespace sound::wwise::testing {
namespace {

class DefaultEmitterTest : public EmitterTest {
protected:
    void TearDown() override {
        SetDefaultEmitter(nullptr);
        EmitterTest::TearDown();
    }
};

TEST_F(DefaultEmitterTest, HelpersPostKindOneEventsOnTheDefaultEmitterOnly) {
    EXPECT_EQ(PostOnDefaultEmitterByName("Hit"), nullptr) << "no default emitter yet";
    StopOnDefaultEmitterByName("Hit");

    WwiseEmitter* e = Make();
    SetDefaultEmitter(e);
    EventInstance* byName = PostOnDefaultEmitterByName("hit"); // names hash without case
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->stoppable, 1);
    EXPECT_EQ(byName->letFinish, 0);
    EventInstance* byHash = PostOnDefaultEmitterByHash(loop_->nameHash);
    ASSERT_NE(byHash, nullptr);
    ASSERT_NE(PostOnDefaultEmitter(voice_), nullptr);
    const test::ObjectLog log = test::Object(e->objectId);
    ASSERT_EQ(log.posts.size(), 3u);
    EXPECT_EQ(log.posts[0].flags, 0x1u | 0x4u | 0x100000u) << "no duration asked";

    // Refusals post nothing and, unlike PostEventByName, leave nothing pending.
    EXPECT_EQ(PostOnDefaultEmitter(loopStop_), nullptr) << "a stop counterpart is not an instance";
    EXPECT_EQ(PostOnDefaultEmitterByName("Unknown"), nullptr);
    EXPECT_EQ(PostOnDefaultEmitterByName(""), nullptr);
    EXPECT_EQ(PostOnDefaultEmitterByHash(0), nullptr);
    EXPECT_EQ(test::Object(e->objectId).posts.size(), 3u);
    EXPECT_FALSE(e->pendingPost);

    // The stop reaches only the named event's instances.
    StopOnDefaultEmitterByName("Hit");
    EXPECT_EQ(byName->handled, 1);
    EXPECT_EQ(byHash->handled, 0);
    EXPECT_EQ(test::Object(e->objectId).stops.size(), 1u);
    StopOnDefaultEmitterByName("Unknown");
    EXPECT_EQ(test::Object(e->objectId).stops.size(), 1u);
}

TEST(IndexStackTest, PushPopTopRemoveAtAndReset) {
    IndexStack<4> s;
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ(s.Pop(), -1);
    EXPECT_EQ(s.Top(), -1);
    for (uint16_t i : {7, 8, 9, 10, 11}) s.Push(i); // the fifth is dropped
    EXPECT_EQ(s.Count(), 4u);
    EXPECT_EQ(s.Top(), 10);
    s.RemoveAt(1); // the top moves into position 1
    EXPECT_EQ(s.Count(), 3u);
    EXPECT_EQ(s.At(1), 10);
    s.RemoveAt(3); // past the top: nothing
    EXPECT_EQ(s.Count(), 3u);
    EXPECT_EQ(s.Pop(), 9);
    EXPECT_EQ(s.Pop(), 10);
    s.Reset();
    EXPECT_TRUE(s.Empty());
}

} // namespace
} // namespace sound::wwise::testing
