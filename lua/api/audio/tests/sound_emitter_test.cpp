// "SoundEmitter" boxes from scripts: the start-blocked bit against the ringing start, pending
// and looping events, stops and queries, obstruction, the fields, equality, and a box whose
// emitter is gone.
#include "lua/api/audio/tests/audio_test_support.h"

#include "core/text/string_hash.h"

namespace audiotest {
namespace {

using SoundEmitterTest = AudioTest;

// One blocked emitter is tried both ways, then unblocked, so the list length tells which call got
// through: 0 entries after the blocked Start, 1 after StartRingingSound, 2 after the second Start.
TEST_F(SoundEmitterTest, StartHonoursTheStartBlockedBitAndStartRingingSoundDoesNot) {
    WwiseEmitter* e = OwnedEmitter("door");
    e->startBlocked = true;
    EXPECT_EQ(Run("door:Start('Hit')"), "");
    EXPECT_TRUE(Posts(e).empty());
    EXPECT_EQ(Run("door:StartRingingSound('Hit')"), "");
    ASSERT_EQ(ListLength(e), 1u);
    EXPECT_EQ(e->sentinel.next->letFinish, 1) << "ring-out mark 1";
    e->startBlocked = false;
    EXPECT_EQ(Run("door:Start('Hit')"), "");
    ASSERT_EQ(ListLength(e), 2u);
    // New entries join at the tail, so sentinel.prev is the plain start and sentinel.next is still
    // the ringing one.
    EXPECT_EQ(e->sentinel.prev->letFinish, 0);

    // A name no bank registers becomes the pending event, not looping; an empty one is nothing.
    e->loopPending = true;
    // loopPending was set by hand above, so finding it false shows that Start overwrites the flag
    // and does not merely leave it alone.
    EXPECT_EQ(Run("door:Start('Creak')"), "");
    EXPECT_TRUE(e->pendingPost);
    EXPECT_EQ(e->pendingHash, StringHash64NoCase("Creak"));
    EXPECT_FALSE(e->loopPending);
    // Cleared by hand so that the empty names below would be caught if they set it again.
    e->pendingPost = false;
    EXPECT_EQ(Run("door:Start('') door:StartRingingSound('')"), "");
    EXPECT_FALSE(e->pendingPost);
    EXPECT_EQ(ListLength(e), 2u);
    EXPECT_EQ(Run("door:Start()"), "error: bad argument #1 to 'Start' (string expected, got no value)");
}

// The loop is followed through its whole life: it waits as the pending event, is posted by
// ProcessPendingEvents, and is then stopped by its counterpart event.
TEST_F(SoundEmitterTest, LoopsStopsAndQueries) {
    WwiseEmitter* e = OwnedEmitter("fire");
    EXPECT_EQ(Run("fire:StartLoop('Loop')"), "");
    EXPECT_TRUE(e->pendingPost);
    EXPECT_TRUE(e->loopPending);
    // The script wrote 'Loop' and the hash of "loop" matches, because event names are hashed
    // without regard to case.
    EXPECT_EQ(e->pendingHash, StringHash64NoCase("loop"));
    e->ProcessPendingEvents();
    EXPECT_EQ(Run("return fire:IsPlaying('Loop'), fire.PlayingAnything"), "true");
    EXPECT_EQ(Run("return fire:IsStopping('Loop')"), "false");
    EXPECT_EQ(Run("return fire:GetDuration('')"), "-1");
    EXPECT_EQ(Run("return fire:IsPlaying('') or fire:IsStopping('') or fire:IsPlaying('Nothing')"), "false");
    EXPECT_EQ(Run("fire:StopLoop('Loop')"), "");
    EXPECT_FALSE(e->loopPending);
    EXPECT_EQ(Posts(e).back(), Id("Stop_Loop")) << "the kind-2 counterpart went out";
    EXPECT_EQ(Run("return fire:IsStopping('Loop')"), "true") << "the kind-1 entry is marked handled";

    // Stop on an emitter that never looped still stops the event's instances.
    WwiseEmitter* other = OwnedEmitter("torch");
    (void)other->PostEventByName("Hit", 0);
    // The count is taken before the calls, since only its growth matters; the empty and the
    // unknown name must pass without an error.
    const size_t stops = soundkit::test::Object(other->objectId).stops.size();
    EXPECT_EQ(Run("torch:StopLoop('Hit') torch:Stop('') torch:Stop('Nothing')"), "");
    EXPECT_GT(soundkit::test::Object(other->objectId).stops.size(), stops);

    // The speed differs on purpose from the vector's length (the root of 14, about 3.74), so 3.5
    // proves that GetVelocity reads the speed field.
    other->speed = 3.5f;
    other->velocity = {1.0f, 2.0f, -3.0f};
    EXPECT_EQ(Run("return torch:GetVelocity()"), "3.5");
    // The weights fold three components into one number: 1 + 20 - 300 = -279, so swapped axes
    // would show.
    EXPECT_EQ(Run("local v = torch:GetVelocityVector() return v.x + v.y * 10 + v.z * 100"), "-279");
    // The target is stored even while obstruction is disabled.
    EXPECT_EQ(Run("torch:DisableObstruction() torch:SetObstruction(0.25)"), "");
    EXPECT_TRUE(other->obstructionDisabled);
    EXPECT_FLOAT_EQ(other->obstructionTarget, 0.25f);
    EXPECT_EQ(Run("torch:EnableObstruction()"), "");
    EXPECT_FALSE(other->obstructionDisabled);
}

// A second push of the same emitter must give back the same box, which rawequal shows; a box must
// also stay harmless to hold once its emitter is removed.
TEST_F(SoundEmitterTest, BoxesAreMemoizedCompareByEmitterAndOutliveTheirEmitter) {
    WwiseEmitter* e = OwnedEmitter("bell");
    OwnedEmitter("gong");
    LuaPushSoundEmitter(L, e);
    lua_setglobal(L, "again");
    EXPECT_EQ(Run("return rawequal(bell, again), bell == again, bell == gong"), "true");
    // Joined with "and" into one value, so that the inequality with the other emitter counts too.
    EXPECT_EQ(Run("return bell == again and bell ~= gong"), "true");
    EXPECT_EQ(Run("return tostring(bell)"), "SoundEmitter: Emitter");
    EXPECT_EQ(Run("return bell.Name"), "Emitter");
    EXPECT_EQ(Run("return bell.PlayingAnything"), "false");
    EXPECT_EQ(Run("return bell_owner:IsPlaying('Hit')").rfind("error: ", 0), 0u)
        << "a GameObject box is no emitter";
    EXPECT_EQ(Run("return SoundEmitter"), "nil");

    // From here the Lua global still holds the box but the emitter has left its owner: __isnil
    // answers true and a method call raises the unbox error.
    goGameObject_RemoveClient(e->owner, e);
    EXPECT_EQ(Run("return debug.getmetatable(bell).__isnil(bell)"), "true");
    EXPECT_EQ(Run("return tostring(bell):find('SoundEmitter: ') == nil"), "true")
        << "the host's default text";
    EXPECT_EQ(Run("bell:Start('Hit')").rfind("error: Failed to unbox argument 1 as a 'SoundEmitter'", 0), 0u);
}

} // namespace
} // namespace audiotest
