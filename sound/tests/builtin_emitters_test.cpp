/*
 * Checks the shared emitters: the default one with its post and stop helpers, the music emitter
 * with its ambience beds, and the built-in records, plus a small index stack. Requests go in
 * through the helpers, and the test kit's log for each sound object shows what was posted, sent or
 * stopped. The emitters are global state, so both fixtures take down what their tests set up
 * before the base fixture finishes.
 */
#include "sound/builtin_emitters.h"

#include "sound/tests/emitter_fixture.h"

#include <cstring>

namespace sound::wwise::testing {
namespace {

class DefaultEmitterTest : public EmitterTest {
protected:
    void TearDown() override {
        // The helper test starts by expecting no default emitter, so none may be left set for a
        // later test.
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
    // Both events play on the same emitter, so the stop has to pick instances by event: the one
    // posted by name is marked handled and the loop is left alone.
    EXPECT_EQ(byName->handled, 1);
    EXPECT_EQ(byHash->handled, 0);
    EXPECT_EQ(test::Object(e->objectId).stops.size(), 1u);
    StopOnDefaultEmitterByName("Unknown");
    EXPECT_EQ(test::Object(e->objectId).stops.size(), 1u);
}

class GlobalEmittersTest : public EmitterTest {
protected:
    void SetUp() override {
        EmitterTest::SetUp();
        // Music is made before the beds, and the walk over the global emitters is expected to give
        // that order: music first, then the beds by index.
        CreateMusicEmitter();
        CreateAmbienceBedEmitters();
    }
    void TearDown() override {
        DestroyGlobalEmitters();
        EmitterTest::TearDown();
    }
    // Counts sends, not distinct values: two volume requests for the same bed give 2, whatever the
    // volumes were.
    static uint32_t BedVolumeSends(const WwiseEmitter* e) {
        uint32_t n = 0;
        for (const test::Parameter& p : test::Object(e->objectId).parameters)
            n += p.id == soundkit::GetIDFromString("SND_Global_Amb_Bed_Volume_RTPC") ? 1u : 0u;
        return n;
    }
};

TEST_F(GlobalEmittersTest, TheMusicEmitterAndSixteenBedsAreNeverCulledAndCastNoRays) {
    WwiseEmitter* music = MusicEmitter();
    ASSERT_NE(music, nullptr);
    CreateMusicEmitter();
    EXPECT_EQ(MusicEmitter(), music) << "made once";
    EXPECT_TRUE(music->IsMusicEmitter());
    std::vector<WwiseEmitter*> walked;
    ForEachGlobalEmitter(
        [](WwiseEmitter* e, void* out) { static_cast<std::vector<WwiseEmitter*>*>(out)->push_back(e); },
        &walked);
    ASSERT_EQ(walked.size(), 1 + kAmbienceBedEmitters);
    EXPECT_EQ(walked[0], music);
    for (uint32_t i = 0; i < kAmbienceBedEmitters; ++i) {
        WwiseEmitter* bed = AmbienceBedEmitter(i);
        ASSERT_NE(bed, nullptr);
        EXPECT_EQ(walked[1 + i], bed) << "list order";
        EXPECT_TRUE(bed->neverCull && bed->noObstruction);
        EXPECT_FALSE(bed->IsMusicEmitter());
        EXPECT_TRUE(test::Object(bed->objectId).registered);
    }
    EXPECT_TRUE(music->neverCull && music->noObstruction);
    EXPECT_EQ(AmbienceBedEmitter(kAmbienceBedEmitters), nullptr);
    EXPECT_FALSE(Make()->IsMusicEmitter());
}

TEST_F(GlobalEmittersTest, BedsKeepARequestedAmbienceAndStopOneNotRequestedAgain) {
    WwiseEmitter* first = AmbienceBedEmitter(0);
    WwiseEmitter* second = AmbienceBedEmitter(1);
    SetAmbienceBedVolume(hit_, 0.5f);
    SetAmbienceBedVolume(hit_, 0.25f); // the same ambience: kept, not posted again
    SetAmbienceBedVolume(voice_, 1.0f);
    // A null ambience changes neither bed: the counts below are those the three requests before it
    // left.
    SetAmbienceBedVolume(nullptr, 1.0f);
    EXPECT_EQ(test::Object(first->objectId).posts.size(), 1u);
    EXPECT_EQ(BedVolumeSends(first), 2u);
    EXPECT_EQ(test::Object(second->objectId).posts.size(), 1u) << "another ambience takes the next idle bed";
    EXPECT_EQ(BedVolumeSends(second), 1u);
    EXPECT_TRUE(first->autoStop && first->keptAlive);

    // One update clears kept-alive; the next stops what was not requested again.
    first->Update();
    second->Update();
    // This marks the first bed as kept alive again between the two updates, so its second update
    // only clears the flag, while the second bed arrives with the flag already clear and is
    // stopped.
    SetAmbienceBedVolume(hit_, 0.5f);
    first->Update();
    second->Update();
    EXPECT_TRUE(test::Object(first->objectId).stops.empty()) << "requested again";
    EXPECT_EQ(test::Object(second->objectId).stops.size(), 1u);
}

TEST_F(GlobalEmittersTest, WithEveryBedBusyANewAmbiencePlaysNowhere) {
    // Posting voice_ directly makes each bed busy with another ambience, so the request for hit_
    // finds neither a bed to keep nor an idle one. It must not send its volume either, or it would
    // change the level of a sound it has nothing to do with.
    for (uint32_t i = 0; i < kAmbienceBedEmitters; ++i)
        ASSERT_NE(AmbienceBedEmitter(i)->PostEvent(voice_, false, 1, 0), nullptr);
    SetAmbienceBedVolume(hit_, 1.0f);
    StopAmbienceBeds();
    for (uint32_t i = 0; i < kAmbienceBedEmitters; ++i) {
        const test::ObjectLog log = test::Object(AmbienceBedEmitter(i)->objectId);
        EXPECT_EQ(log.posts.size(), 1u) << i;
        EXPECT_EQ(BedVolumeSends(AmbienceBedEmitter(i)), 0u) << i;
        EXPECT_EQ(log.stops.size(), 1u) << "StopAmbienceBeds reaches bed " << i;
    }
    // The music emitter is global too but is no bed, so the stop must pass it by.
    EXPECT_TRUE(test::Object(MusicEmitter()->objectId).stops.empty());
}

// Records without package data: the shared defaults, NeverCull on the built-in ones, zero elsewhere.
TEST_F(DefaultEmitterTest, BuiltinRecordsReadTheDefaultEmitterData) {
    dc::tSoundEmitter expected{};
    expected.Radius = 3.0f;
    expected.ObstructionCasts = 3;
    expected.ObstructionRate = 4.0f;
    expected.ObstructionPriority = 8;
    expected.SeperatedChannelsEmittersRadius = 3.0f;
    expected.SeperatedChannelCollapseDistanceStart = 10.0f;
    expected.SeperatedChannelCollapseDistanceEnd = 15.0f;
    expected.CullRadius = 50.0f;
    // The comparison covers the whole record, so a field not set above has to be zero in the
    // defaults too.
    EXPECT_EQ(std::memcmp(&kDefaultSoundEmitter, &expected, sizeof expected), 0);
    // Set only after the shared defaults are compared: those leave it at zero, while the three
    // built-in records have it on.
    expected.NeverCull = 1;
    struct Row {
        eBuiltinEmitter which;
        const char* name;
    };
    for (const Row& row : {Row{eBuiltinEmitter::kDefault, "default"}, Row{eBuiltinEmitter::kMusic, "music"},
                           Row{eBuiltinEmitter::kStatic, "static"}}) {
        SCOPED_TRACE(row.name);
        const dc::ClientBase::ClientParmBase* parm = BuiltinEmitterParm(row.which);
        ASSERT_NE(parm, nullptr);
        EXPECT_STREQ(parm->name, row.name);
        EXPECT_EQ(parm->typeWord, 0x1002000Bu);
        EXPECT_EQ(parm->typeIndex, 31u);
        EXPECT_EQ(parm->dataSize, 544u);
        EXPECT_EQ(parm->defaultLength, parm->dataSize);
        ASSERT_NE(parm->defaultData, nullptr);
        EXPECT_EQ(std::memcmp(parm->defaultData, &expected, sizeof expected), 0);
    }
    // An emitter made from the default record reads them.
    WwiseEmitter e(BuiltinEmitterParm(eBuiltinEmitter::kDefault), nullptr, &pool_);
    const auto* data = static_cast<const dc::tSoundEmitter*>(e.GetData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Radius, 3.0f);
    EXPECT_EQ(data->ObstructionPriority, 8);
    EXPECT_EQ(data->CullRadius, 50.0f);
    EXPECT_EQ(data->Play, 0);
}

TEST(IndexStackTest, PushPopTopRemoveAtAndReset) {
    // With room for four, 7, 8, 9 and 10 go in. Removing position 1 turns 7, 8, 9, 10 into 7, 10,
    // 9, so the order is not kept and the pops give 9, then 10. Reset drops the remaining 7.
    IndexStack<4> s;
    EXPECT_TRUE(s.Empty());
    // An empty stack answers -1, which no pushed index can be, as those are unsigned 16-bit
    // values.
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
