// The framework's small modules: typed interpolation, clock reads and vector helpers, script
// objects' handles, creature message delivery and the interact tag filter.
#include "core/memory/frame_stack.h"
#include "core/text/string_hash.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/typed_handle.h"
#include "script/interact_tags.h"
#include "script/msg_listener.h"
#include "script/script_object.h"
#include "script/script_support.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The step is the difference times t, cut toward zero, added to the start value. For 250 to 4 at
// 0.5 that is 250 - 123 = 127. Small types need a wider difference: from -100 to 100 it is 200,
// which int8_t can't hold, and three quarters of it give -100 + 150 = 50.
TEST(ScriptSupport, LerpTruncatesAndWrapsInTheTypesWidth) {
    EXPECT_EQ(Lerp<uint8_t>(250, 4, 0.5f), 127) << "the difference -246 halves to -123";
    EXPECT_EQ(Lerp<int8_t>(-100, 100, 0.75f), 50);
    EXPECT_EQ(Lerp<int16_t>(32000, -32000, 0.5f), 0);
    EXPECT_EQ(Lerp<uint16_t>(0, 65535, 0.999f), 65469) << "truncated toward zero";
    // The difference wraps to 1 in 32 bits, and INT32_MAX + 1 wraps to INT32_MIN, so t = 1 still
    // lands on the end value.
    EXPECT_EQ(Lerp<int32_t>(INT32_MAX, INT32_MIN, 1.0f), INT32_MIN);
    EXPECT_EQ(Lerp<int32_t>(10, 3, 0.5f), 7) << "-3.5 truncates to -3";
    // Interpolating downward in uint32_t does not give 7. The difference 4 - 10 wraps to
    // 0xFFFFFFFA, half of which is about 2^31, and the result is 10 above that.
    EXPECT_EQ(Lerp<uint32_t>(10, 4, 0.5f), 10u + uint32_t(float(0xFFFFFFFAu) * 0.5f))
        << "the difference taken as unsigned";
    EXPECT_EQ(Lerp<uint64_t>(0, 0x8000000000000000ull, 0.5f), 0x4000000000000000ull);
    EXPECT_EQ(Lerp<int64_t>(-4, 4, 0.25f), -2);
    EXPECT_EQ(Lerp<int32_t>(0, 100, std::numeric_limits<float>::quiet_NaN()), 0) << "NaN: no step";
    EXPECT_EQ(HalfToFloat(Lerp(Half{HalfFromFloat(1.0f)}, Half{HalfFromFloat(2.0f)}, 0.5f).bits), 1.5f);
    // Narrowed by truncation: 1/3 of 1.0 is below the nearest half.
    EXPECT_LE(HalfToFloat(Lerp(Half{0}, Half{HalfFromFloat(1.0f)}, 1.0f / 3.0f).bits), 1.0f / 3.0f);
}

TEST(ScriptSupport, ClockReadsVectorsAndSmallHelpers) {
    ScriptClock clock{1.0f, 4.0f, 2.0f, false};
    EXPECT_FLOAT_EQ(ScriptClock_GetProgressAt(clock, 1.0f), 0.5f);
    // Progress is clamped to 0..1, so times before the start or past the end don't leave the
    // range.
    EXPECT_EQ(ScriptClock_GetProgressAt(clock, -5.0f), 0.0f);
    EXPECT_EQ(ScriptClock_GetProgressAt(clock, 9.0f), 1.0f);
    clock.relative = true;
    EXPECT_EQ(ScriptClock_GetLocalTime(clock), 3.0f);
    EXPECT_EQ(ScriptClock_GetRate(clock), 2.0f);
    // A clip without length counts as complete. This case has to be caught before the division by
    // the duration.
    clock.duration = 0.0f;
    EXPECT_EQ(ScriptClock_GetProgressAt(clock, 0.0f), 1.0f);

    const Vec4 zero = Vec3_Normalize(Vec4_Set(0, 0, 0, 0));
    EXPECT_EQ(Vec4_GetX(zero), 0.0f);
    // The squared length is 1e-32, under the limit, so the vector comes back as it is. Scaling it
    // up would turn rounding noise into a direction.
    const Vec4 tiny = Vec3_Normalize(Vec4_Set(1e-16f, 0, 0, 0));
    EXPECT_EQ(Vec4_GetX(tiny), 1e-16f) << "length squared at 1e-30 or less: unchanged";
    EXPECT_NEAR(Vec4_GetX(Vec3_Normalize(Vec4_Set(3, 0, 4, 0))), 0.6f, 1e-6f);
    // Just x, y and z count: 4 + 10 + 18 = 32, and the two 9s in w add nothing. Reading w shows
    // that the sum is copied into every lane.
    EXPECT_EQ(Vec4_GetW(Vec3_DotSplat(Vec4_Set(1, 2, 3, 9), Vec4_Set(4, 5, 6, 9))), 32.0f);
    EXPECT_EQ(SmoothStep01(0.5f), 0.5f);
    EXPECT_EQ(SmoothStep01(1.0f), 1.0f);

    Mat44 m{};
    m.r[0] = Vec4_Set(0, 1, 0, 0); // a quarter turn about z
    m.r[1] = Vec4_Set(-1, 0, 0, 0);
    m.r[2] = Vec4_Set(0, 0, 1, 0);
    float x, y, z;
    Mat44_ToEulerXYZ(m, &x, &y, &z);
    EXPECT_NEAR(z, 1.5707964f, 1e-6f);
    EXPECT_NEAR(x, 0.0f, 1e-6f);
    // With y at a quarter turn, x and z rotate about the same axis and can't be told apart. The
    // function settles this by fixing z at 0.
    m.r[0] = Vec4_Set(0, 0, -1, 0); // gimbal: c = 0
    m.r[1] = Vec4_Set(0, 1, 0, 0);
    m.r[2] = Vec4_Set(1, 0, 0, 0);
    Mat44_ToEulerXYZ(m, &x, &y, &z);
    EXPECT_EQ(z, 0.0f);
    EXPECT_NEAR(y, 1.5707964f, 1e-6f);

    // Offset 3 is first rounded up to 8, then two words of 8 bytes bring it to 24. Six more words
    // would end at 72, beyond the 64 available, so the call fails and leaves the offset untouched.
    FrameStackAllocator frame{0, 64, 3};
    EXPECT_TRUE(FrameAlloc_ReserveWords(&frame, 2));
    EXPECT_EQ(frame.offset, 24);
    EXPECT_FALSE(FrameAlloc_ReserveWords(&frame, 6)) << "past the capacity";
    EXPECT_EQ(frame.offset, 24);

    // Pins the defaults of a target that sets nothing itself; changing one of them would alter
    // each such target.
    const CameraTarget target;
    EXPECT_EQ(target.CapsuleRatio, 0.5f);
    EXPECT_EQ(target.Type, 2);
    EXPECT_EQ(target.TweenOut.LengthOut, 1.0f);
    EXPECT_EQ(target.AimCylinderFarRadius, -1.0f);
    EXPECT_EQ(target.MinDistance, 15.0f);
}

TEST(ScriptSupport, KeyHashesBlockLookupAndSharedVectors) {
    const uint64_t key = 0x0123456789abcdefull;
    uint32_t running = HashBytes8(0x42);
    HashBytes8_InPlace(&running, key);
    EXPECT_EQ(running, HashBytes8(key, HashBytes8(0x42))) << "chained onto the running hash";
    EXPECT_NE(running, HashBytes8(key));
    // The hash of the key fills the upper 32 bits and the 16-bit value sits unhashed at the
    // bottom, so two values under one key can't collide.
    EXPECT_EQ(HashBytes8_Key16(key, 0xBEEF), (uint64_t{HashBytes8(key)} << 32) | 0xBEEF);
    EXPECT_NE(HashBytes8_Key16(key, 1), HashBytes8_Key16(key, 2));

    struct Block {
        uint32_t count;
    };
    const Block a{3}, empty{0}, b{2};
    // The blocks act as one row of 3 + 0 + 0 + 2 entries, the null block counting as empty. Entry
    // 3 is therefore the first of b and entry 5 is past the end.
    const Block* const blocks[] = {&a, &empty, nullptr, &b};
    struct Case {
        uint64_t n;
        const Block* block;
        uint32_t index;
    };
    for (const Case& c : {Case{0, &a, 0}, Case{2, &a, 2}, Case{3, &b, 0}, Case{4, &b, 1}, Case{5, nullptr, 0},
                          Case{~0ull, nullptr, 0}}) {
        // Starts at 99 so that the cases past the end show that the index is set to 0 on failure
        // too.
        uint32_t index = 99;
        EXPECT_EQ(BlockTable_Find(blocks, 4, c.n, &index), c.block) << c.n;
        EXPECT_EQ(index, c.index) << c.n;
    }

    // The w component is clamped to 0..1 when stored: 1.5 becomes 1 and -0.5 becomes 0, while x, y
    // and z are kept as given.
    ScriptNodes_StoreSharedVector(0, Vec4_Set(1, 2, 3, 1.5f));
    ScriptNodes_StoreSharedVector(1, Vec4_Set(4, 5, 6, -0.5f));
    EXPECT_EQ(Vec4_GetW(ScriptNodes_SharedVector(0)), 1.0f);
    EXPECT_EQ(Vec4_GetZ(ScriptNodes_SharedVector(0)), 3.0f);
    EXPECT_EQ(Vec4_GetW(ScriptNodes_SharedVector(1)), 0.0f);
    ScriptNodes_StoreSharedVector(1, Vec4_Set(0, 0, 0, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(Vec4_GetW(ScriptNodes_SharedVector(1)), 0.0f) << "NaN stored as 0";
    // An index without a record is ignored on storing and reads as zero. The last check makes sure
    // that the write did not spill into record 0.
    ScriptNodes_StoreSharedVector(2, Vec4_Set(9, 9, 9, 0.5f));
    EXPECT_EQ(Vec4_GetX(ScriptNodes_SharedVector(2)), 0.0f) << "no third record";
    EXPECT_EQ(Vec4_GetX(ScriptNodes_SharedVector(0)), 1.0f);
}

// Registers itself in its constructor, which gives it a handle tagged with its own class. Bomb
// differs in class alone, so the test can offer one class's handle to the other.
class Orb : public tScriptObject<Orb*> {
public:
    Orb() { RegisterScriptObject(this); }
};
class Bomb : public tScriptObject<Bomb*> {
public:
    Bomb() { RegisterScriptObject(this); }
};

TEST(ScriptObjects, HandlesResolveWhileTheObjectLivesAndOnlyToTheirClass) {
    TypedHandle_ResetTable();
    auto orb = std::make_unique<Orb>();
    auto bomb = std::make_unique<Bomb>();
    const TypedHandle h = orb->GetHandle();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(tScriptObject<Orb*>::Resolve(h), orb.get());
    EXPECT_EQ(tScriptObject<Bomb*>::Resolve(h), nullptr) << "another class's tag";
    EXPECT_EQ(tScriptObject<Orb*>::Resolve(0), nullptr);
    // 6 without bit 2 leaves 4. TestFlags returns the matching bits themselves, not a yes or no.
    orb->SetFlags(6);
    orb->ClearFlags(2);
    EXPECT_EQ(orb->TestFlags(7), 4u);
    orb->ReleaseHandle(); // early, as an effect monitor does
    EXPECT_EQ(tScriptObject<Orb*>::Resolve(h), nullptr);
    // If the new object gets the freed slot, the old handle must still resolve to nothing, and
    // destroying the first object must not release the slot from under its new owner.
    auto next = std::make_unique<Orb>(); // may take the slot over
    orb.reset();                         // finds nothing to release
    EXPECT_EQ(tScriptObject<Orb*>::Resolve(next->GetHandle()), next.get());
    EXPECT_EQ(tScriptObject<Orb*>::Resolve(h), nullptr);
    const TypedHandle b = bomb->GetHandle();
    bomb.reset();
    EXPECT_EQ(tScriptObject<Bomb*>::Resolve(b), nullptr);
}

struct Ping {
    int32_t type;
    int32_t value;
};
// Writes its name and the message's value to a shared log, so the log shows who was called and in
// which order. The answer is set from outside to test how answers are combined.
struct Recorder : msg::EmbeddedListener<Ping> {
    Recorder(int32_t type, std::vector<std::string>* log, const char* name, bool answer)
        : EmbeddedListener(type), log_(log), name_(name), answer_(answer) {}
    bool OnMessage(const Ping& ping) override {
        log_->push_back(name_ + std::to_string(ping.value));
        return answer_;
    }
    std::vector<std::string>* log_;
    std::string name_;
    bool answer_;
};

TEST(MessageListeners, DeliveryInListOrderWithTheOrOfTheAnswers) {
    std::vector<std::string> log;
    msg::ListenerList list;
    Recorder a(msg::kFrozenPose, &log, "a", false), b(msg::kFrozenPose, &log, "b", true),
        other(msg::kBurningCustomFlag, &log, "o", true);
    a.Subscribe(&list);
    auto c = std::make_unique<Recorder>(msg::kFrozenPose, &log, "c", false);
    c->Subscribe(&list);
    b.Subscribe(&list);
    // A second Subscribe while already linked changes nothing. Linking twice would deliver b1
    // twice in the log below.
    b.Subscribe(&list); // once
    other.Subscribe(&list);
    const Ping frozen{msg::kFrozenPose, 1};
    // The first two listeners answer false and the last one true, so a true result needs all three
    // calls and an OR over them. The burning listener gets nothing, as its type differs.
    EXPECT_TRUE(msg::Send(&list, &frozen));
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "c1", "b1"}));
    c.reset(); // destroyed while linked: the others stay reachable
    log.clear();
    const Ping none{msg::kTargetingParams, 2};
    EXPECT_FALSE(msg::Send(&list, &none)) << "no listener of the type";
    a.answer_ = false;
    b.Unsubscribe();
    b.Unsubscribe();
    EXPECT_FALSE(msg::Send(&list, &frozen));
    EXPECT_EQ(log, (std::vector<std::string>{"a1"}));
    a.Unsubscribe();
    other.Unsubscribe();
    EXPECT_TRUE(list.Empty());
    // lastNext points at the link where the next listener is to be attached. In an empty list that
    // is the head itself; if it still pointed into a removed listener, the next Subscribe would
    // write there.
    EXPECT_EQ(list.lastNext, &list.next);
}

// A creature that goes while nodes still listen: its list lets them go, and their own leave and
// destruction later touch nothing of it (the list is freed memory under AddressSanitizer).
TEST(MessageListeners, AListThatGoesFirstLetsItsListenersGoUnlinked) {
    std::vector<std::string> log;
    Recorder a(msg::kFrozenPose, &log, "a", true), b(msg::kFrozenPose, &log, "b", true);
    auto list = std::make_unique<msg::ListenerList>();
    a.Subscribe(list.get());
    b.Subscribe(list.get());
    // The list's destructor clears each listener's back pointer. Without that, the Unsubscribe
    // below would write into freed memory.
    list.reset();
    EXPECT_EQ(a.list, nullptr);
    EXPECT_EQ(b.list, nullptr);
    a.Unsubscribe();
    msg::ListenerList next;
    b.Subscribe(&next); // free to join another
    const Ping frozen{msg::kFrozenPose, 3};
    EXPECT_TRUE(msg::Send(&next, &frozen));
    EXPECT_EQ(log, (std::vector<std::string>{"b3"}));
    b.Unsubscribe();
}

// The tag sets are global, so the test resets them at both ends. A tag is blocked if all are
// disabled, if it is in the disabled set, or if the exclusive set has entries and the tag is not
// among them.
TEST(InteractTags, BlockingOrderCaseRemovalAndFullSets) {
    InteractTags_Reset();
    const uint64_t lever = StringHash64NoCase("Lever"), door = StringHash64NoCase("Door");
    EXPECT_FALSE(InteractTags_IsBlocked(door));
    ASSERT_TRUE(InteractTags_AddExclusive("lever"));
    EXPECT_TRUE(InteractTags_IsBlocked(door)) << "not one of the exclusive tags";
    EXPECT_FALSE(InteractTags_IsBlocked(lever)) << "tags differing in case are one";
    // Lever is now in both sets and is blocked, so being disabled outweighs being exclusive.
    ASSERT_TRUE(InteractTags_Disable("LEVER"));
    EXPECT_TRUE(InteractTags_IsBlocked(lever));
    EXPECT_FALSE(InteractTags_IsEnabled("Lever"));
    EXPECT_TRUE(InteractTags_IsEnabled("Door")) << "only the disabled set is read";
    InteractTags_Enable("Lever");
    InteractTags_SetAllDisabled();
    EXPECT_TRUE(InteractTags_IsBlocked(lever)) << "all disabled blocks exclusive tags too";
    InteractTags_ClearAllDisabled();
    InteractTags_ClearExclusive();
    EXPECT_EQ(InteractTags_FreeExclusive(), kInteractExclusiveCapacity);

    // Keys sharing a home slot, one removed from the middle of the chain.
    const uint64_t slots = interact_tags_detail::TagSet<kInteractDisabledCapacity>::kSlots;
    const uint64_t first = StringHash64NoCase("Door");
    std::vector<std::string> chain;
    // Tries generated names until three share Door's home slot. The bound on i ends the loop
    // should the hash never supply them, and the ASSERT after it reports that.
    for (int i = 0; chain.size() < 3 && i < 100000; ++i) {
        std::string name = "T" + std::to_string(i);
        if (StringHash64NoCase(name.c_str()) % slots == first % slots) chain.push_back(name);
    }
    ASSERT_EQ(chain.size(), 3u);
    for (const std::string& name : chain) ASSERT_TRUE(InteractTags_Disable(name.c_str()));
    // The third key was pushed past the second one when it was added. Emptying the middle slot
    // without moving later keys back would end the search at the gap, and chain[2] would seem not
    // to be disabled.
    InteractTags_Enable(chain[1].c_str());
    EXPECT_TRUE(InteractTags_IsBlocked(StringHash64NoCase(chain[2].c_str())))
        << "still found after the shift";
    EXPECT_FALSE(InteractTags_IsBlocked(StringHash64NoCase(chain[1].c_str())));

    // The empty tag is the zero key, kept apart but counted.
    InteractTags_ClearDisabled();
    ASSERT_TRUE(InteractTags_Disable(""));
    EXPECT_FALSE(InteractTags_IsEnabled(""));
    EXPECT_EQ(InteractTags_FreeDisabled(), kInteractDisabledCapacity - 1);
    InteractTags_Enable("");
    EXPECT_TRUE(InteractTags_IsEnabled(""));
    for (int i = 0; i < kInteractDisabledCapacity; ++i)
        ASSERT_TRUE(InteractTags_Disable(("Tag" + std::to_string(i)).c_str())) << i;
    EXPECT_EQ(InteractTags_FreeDisabled(), 0);
    // Capturing starts just before the call that overflows, so the message about the full set must
    // come from that call.
    testsupport::LogCapture log;
    EXPECT_FALSE(InteractTags_Disable("OneTooMany")) << "the 93rd tag";
    EXPECT_TRUE(log.Contains("full"));
    EXPECT_FALSE(InteractTags_IsBlocked(StringHash64NoCase("OneTooMany"))) << "a full table's probe ends";
    // Looking for an existing tag comes before the check for room, so disabling a held tag
    // succeeds even when the set is full.
    EXPECT_TRUE(InteractTags_Disable("Tag5")) << "a tag already held is no addition";
    InteractTags_Reset();
    EXPECT_EQ(InteractTags_FreeDisabled(), kInteractDisabledCapacity);
}

} // namespace
