// The animation methods over a real client: the play flags as a table, the short and long forms'
// stop times and rates, the frame and length attributes, pause and freeze, the refusal of an
// effect object (and the pass of an animation tagged for it), the done callbacks' targets and the
// cinematics end report reaching the queue.
#include "lua/api/anim/lua_anim_commands.h"
#include "lua/api/anim/lua_anim_done_callbacks.h"
#include "lua/api/anim/lua_anim_methods.h"
#include "lua/api/tests/api_test_support.h"

#include "anim/anm_client.h"
#include "anim/anm_events.h"
#include "anim/tree/tests/tree_fixture.h"
#include "cinematics/anim_syncs.h"
#include "framework/server/svr_client.h"
#include "gameobjects/go_controller.h"
#include "lua/requests/frame_request_queues.h"

#include <cstring>
#include <memory>

namespace {

using tools::anim::SetDesc;
using tools::anim::SetEntry;
using tools::anim::SetGroup;

// A tag block of one tag of that type.
std::vector<uint8_t> TagBlock(uint32_t type) {
    // The block is a 24-byte head followed by one 24-byte record. The head holds the record count
    // at byte 20 and the place of the records at byte 8, which stays zero here until RelocateTags
    // fills it.
    std::vector<uint8_t> block(24 + 24, 0);
    const int32_t count = 1;
    std::memcpy(block.data() + 20, &count, 4);
    const anmTag tag{type, 0.0f, 0.0f, 0, nullptr};
    std::memcpy(block.data() + 24, &tag, sizeof tag);
    return block;
}

// "idle" (2 s) first, "walk" (1.01 s), "still" (no length); "bow" and "kneel" carry one tag
// each, only bow's the deferred-validation pass.
SetDesc ShrineSet() {
    // The order of the groups matters: RelocateTags reaches the tagged entries as group 2, entries
    // 0 and 1, so a group put in front of "Tagged" or an entry put before "bow" has to be matched
    // there.
    SetDesc d;
    d.animators.push_back({.kind = 1, .valueBytes = 4});
    d.groups.push_back(SetGroup{.name = "Idle", .entries = {SetEntry{.name = "idle", .duration = 2.0f}}});
    d.groups.push_back(SetGroup{.name = "Walks",
                                .entries = {SetEntry{.name = "walk", .duration = 1.01f},
                                            SetEntry{.name = "still", .duration = 0.0f}}});
    d.groups.push_back(SetGroup{
        .name = "Tagged",
        .entries = {
            SetEntry{.name = "bow",
                     .nodeData = {{"AnimTagBlindData", TagBlock(StringHash32("passdeferredvalidation"))}}},
            SetEntry{.name = "kneel", .nodeData = {{"AnimTagBlindData", TagBlock(kAnmTagNoTransition)}}}}});
    return d;
}

// The tag blocks' record offsets as addresses, as loading makes them.
void RelocateTags(tools::anim::BuiltSet& s) {
    // Has to run on the finished set, because the address written is that of the block inside it;
    // the bytes TagBlock returned were only the source. The const_cast is needed since the look-up
    // gives read-only data.
    for (size_t e = 0; e < 2; ++e) {
        auto* block = const_cast<uint8_t*>(static_cast<const uint8_t*>(
            anmAnimSet_FindNodeData(s.Set(), s.Entry(2, e)->DirectoryRef(), "AnimTagBlindData")->Block()));
        const uint64_t records = reinterpret_cast<uint64_t>(block + 24);
        std::memcpy(block + 8, &records, 8);
    }
}

// Every row without reset carries 0x8; the one with oscillate and reset expects 0x4 alone. A
// negative rate adds 0x1, a callback 0x800 and a repeating callback 0x1800. 0x2 comes with cycle,
// or when the stop time lies behind the direction of play: from 3 to 1 at rate 1, or from 3 to 4
// at rate -1.
TEST(LuaAnimPlayFlags, DirectionStopCycleOscillateResetAndCallbacks) {
    const struct {
        float stop, rate, current;
        bool cycle, oscillate, reset, callback, repeat;
        uint32_t flags;
    } cases[] = {
        {-1, -2, 0, false, false, false, false, false, 0x8 | 0x1}, // backwards
        {1, 1, 3, false, false, false, false, false, 0x8 | 0x2},   // stop behind the current time
        {4, 1, 3, false, false, false, false, false, 0x8},         // stop ahead
        {4, -1, 3, false, false, false, false, false, 0x8 | 0x2 | 0x1},
        {1, 0, 3, false, false, false, false, false, 0x8},         // rate 0 never stops behind
        {-1, 1, 0, true, false, false, false, false, 0x8 | 0x2},   // cycle
        {-1, 1, 0, false, true, true, false, false, 0x4},          // oscillate, reset
        {-1, 1, 0, false, false, false, true, false, 0x8 | 0x800}, // a registered callback
        {-1, 1, 0, true, false, false, true, true, 0x8 | 0x2 | 0x1800},
    };
    for (const auto& c : cases) {
        // A stop of -1 in the rows means no stop time, so the current time does not matter for
        // them.
        LuaAnimPlayOptions o;
        o.stopTime = c.stop;
        o.rate = c.rate;
        o.cycle = c.cycle;
        o.oscillate = c.oscillate;
        o.reset = c.reset;
        EXPECT_EQ(LuaAnimPlayFlags(o, c.current, c.callback, c.repeat), c.flags)
            << c.stop << " " << c.rate << " " << c.current;
    }
}

// Joins a real animation client, built from ShrineSet, to a spawned object named "shrine", which
// the scripts reach by that name. The tree owns the client; the objects only point at it.
class AnimMethodsTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        LuaAnimMethods_Register(); // before the class is filled
        ApiTest::SetUp();
        AnimDoneCallbacks_Create();
        tree = std::make_unique<anim_test::TreeFixture>(ShrineSet(), &RelocateTags);
        client = tree->client.get();
        // The freeze and rate commands ignore a client without this flag, so the tests could not
        // see their effect if it were missing.
        client->stateFlags |= kSvrStateActive; // as the animation server's running clients are
        shrine = Spawn("shrine");
        Attach(shrine);
    }
    void TearDown() override {
        // Requests still queued are run first, while the objects and the Lua state they may need
        // exist.
        LuaAnimCallbackQueue().Run();
        AnimDoneCallbacks_Reset();
        // The links are cut in both directions before the tree destroys the client, and before the
        // base fixture takes the objects down; otherwise either side would keep a pointer to
        // something gone.
        for (goGameObject* o : attached) o->clientLists[1] = nullptr;
        client->gameObject = nullptr;
        tree.reset();
        ApiTest::TearDown();
    }
    // Sets the link both ways and remembers the object for TearDown. There is one client, so
    // attaching a second object moves the client's back pointer to it while the first still points
    // at the client.
    void Attach(goGameObject* object) {
        object->clientLists[1] = client;
        client->gameObject = object;
        attached.push_back(object);
    }
    // Finds the playing instance of a named animation: the name gives a location, the location its
    // players, and the first one is returned. Null means that the set has no such name or that
    // nothing plays it.
    anmPlayer* Player(const char* name) {
        anmAnimLocation where{};
        if (!client->set->FindAnimLocationByName(&where, name)) return nullptr;
        anmPlayer* p[4];
        int32_t n = 0;
        client->FindAnimPlayers(int32_t(where.Packed()), -1, p, 4, &n);
        return n > 0 ? p[0] : nullptr;
    }

    std::unique_ptr<anim_test::TreeFixture> tree;
    anmClient* client = nullptr;
    goGameObject* shrine = nullptr;
    std::vector<goGameObject*> attached;
};

TEST_F(AnimMethodsTest, PlaysSetRatesStopTimesAndTheFrameAttributes) {
    EXPECT_EQ(
        RunScoped(
            "shrine:PlayAnimationCycle({Animation = 'walk', Rate = 2}) return shrine:GetAnimationName()"),
        "walk");
    anmPlayer* walk = Player("walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_FLOAT_EQ(walk->rate, 2.0f);
    // At 30 frames a second, 0.49 s is 14.7 frames and the length of 1.01 s is 30.3. The expected
    // 15 and 30 therefore need rounding to the nearest frame: cutting off would give 14, rounding
    // up 31.
    walk->time = 0.49f;
    EXPECT_EQ(Run("return shrine.AnimFrame"), "15");
    EXPECT_EQ(Run("return shrine.AnimLengthFrames"), "30");
    EXPECT_EQ(Run("return shrine:GetPrimaryAnimationName()"), "walk");
    // A numeric "Animation" is no name: the current animation plays, backwards at |rate|.
    EXPECT_EQ(RunScoped("shrine:PlayAnimationCycle({Animation = '12', Rate = -3})"), "");
    EXPECT_FLOAT_EQ(Player("walk")->rate, -3.0f);
    // Without a name the rate goes to the current animation, and its sign is set as well: -3
    // becomes 0.5, forwards again.
    EXPECT_EQ(RunScoped("shrine:SetAnimRate(0.5)"), "");
    EXPECT_FLOAT_EQ(Player("walk")->rate, 0.5f);
    // A zero-length clip's percent is 0.
    EXPECT_EQ(RunScoped("shrine:PlayAnimationToEnd({Animation = 'still'}) return shrine.AnimPercent"), "0");
    // Unknown names raise before anything is touched.
    EXPECT_EQ(
        RunScoped("shrine:PlayAnimationToEnd({Animation = 'fly'})"),
        "error: Tried to play named animation 'fly' on GameObject 'shrine', but it doesn't exist. Is the "
        "TriggeredByLua flag set on this animation in the Creature Editor?");
    EXPECT_EQ(RunScoped("shrine:PauseAnimationAllowTween('fly')"),
              "error: Tried to freeze animation fly on GameObject 'shrine', but the animation doesn't exist. "
              "Is the "
              "TriggeredByLua flag set on this animation in the Creature Editor?");
}

TEST_F(AnimMethodsTest, FreezeKeepsTheRateForItsUnfreezeAndARunningAnimationKeepsGoing) {
    ASSERT_EQ(RunScoped("shrine:PlayAnimationCycle({Animation = 'walk', Rate = 2})"), "");
    anmPlayer* walk = Player("walk");
    ASSERT_NE(walk, nullptr);
    // The value 7 is a marker: if unfreezing a running animation restored the saved rate, the
    // player would jump from 2 to 7. After the freeze below the same field has to give back 2, so
    // freezing must overwrite the stale value.
    walk->savedRate = 7.0f; // a stale saved rate from long ago
    EXPECT_EQ(RunScoped("shrine:UnpauseAnimationAllowTween('walk')"), "");
    EXPECT_FLOAT_EQ(walk->rate, 2.0f) << "never frozen: it keeps its rate";
    EXPECT_EQ(RunScoped("shrine:PauseAnimationAllowTween('walk')"), "");
    EXPECT_FLOAT_EQ(walk->rate, 0.0f);
    EXPECT_EQ(RunScoped("shrine:UnpauseAnimationAllowTween('walk')"), "");
    EXPECT_FLOAT_EQ(walk->rate, 2.0f);
    // Frame 15 is only the place to stop at; the check is that the player holds there with rate 0
    // instead of running on.
    EXPECT_EQ(RunScoped("shrine:SetAnimationAtFrame('walk', 15)"), "");
    EXPECT_FLOAT_EQ(Player("walk")->rate, 0.0f) << "paused at the frame";
    // An inactive client takes no freeze and no rate, not even a look-up of the name.
    client->stateFlags &= ~kSvrStateActive;
    // Written straight into the player, so each command would leave a trace: a freeze would make
    // it 0 and SetAnimationRate 5. The unknown name 'fly' raises on an active client and must stay
    // silent here.
    Player("walk")->rate = 3.0f;
    for (const char* script :
         {"shrine:PauseAnimationAllowTween('walk')", "shrine:SetAnimationRate(5, 'walk')",
          "shrine:PauseAnimationAllowTween('fly')"})
        EXPECT_EQ(RunScoped(script), "") << script;
    EXPECT_FLOAT_EQ(Player("walk")->rate, 3.0f);
}

TEST_F(AnimMethodsTest, AnEffectObjectIsRefusedAndTargetsMustBeObjectsOrLevels) {
    // A bare controller bound to the shrine under the effect kind is enough to have animation
    // commands refused. It is a local, so the binding is made for the rest of this test body only.
    struct Effect : goGameObjectController {
        explicit Effect(goGameObject* o) { Bind(o, kGoControllerEffect); }
    } effect(shrine);
    EXPECT_EQ(RunScoped("shrine:PauseAnim()"),
              "error: Can't run animation commands on GameObject 'shrine', as it's a 'Effect'");
    EXPECT_EQ(RunScoped("shrine:PlayAnimCycle()"),
              "error: Can't run animation commands on GameObject 'shrine', as it's a 'Effect'");
    EXPECT_EQ(RunScoped("shrine:SetAnimRate(1)"),
              "error: Can't set anim rate on game object shrine - it is controlled by another system");
    // A command on one named animation passes for an animation with the deferred-validation tag.
    const struct {
        // The rows differ in the animation's tag, not only in the command. 'kneel' also carries a
        // tag, but of another type, which shows that the type decides and not the mere presence of
        // a tag; 'walk' has none.
        const char* script;
        bool passes;
    } named[] = {
        {"shrine:PauseAnimationAllowTween('bow')", true},
        {"shrine:UnpauseAnimationAllowTween('bow')", true},
        {"shrine:SetAnimationRate(2, 'bow')", true},
        {"shrine:OnAnimationDone(shrine, 'Bowed', {Animation = 'bow'})", true},
        {"shrine:PauseAnimationAllowTween('kneel')", false},
        {"shrine:SetAnimationRate(2, 'walk')", false},
        {"shrine:OnAnimationDone(shrine, 'Walked', {Animation = 'walk'})", false},
    };
    for (const auto& c : named)
        EXPECT_EQ(RunScoped(c.script),
                  c.passes ? ""
                           : "error: Can't run animation commands on GameObject 'shrine', as it's a 'Effect'")
            << c.script;
    // A second object is used because the shrine would be refused as an effect before its callback
    // target is looked at. Only the two type names are searched for, so the rest of the message
    // may change.
    goGameObject* other = Spawn("other");
    (void)other;
    const std::string wrongTarget = RunScoped("other:OnAnimationDone(5, 'Hook')");
    EXPECT_NE(wrongTarget.find("GameObject"), std::string::npos) << wrongTarget;
    EXPECT_NE(wrongTarget.find("Level"), std::string::npos) << wrongTarget;
}

TEST_F(AnimMethodsTest, ADoneCallbackOnTheCurrentAnimationFiresOnceThroughTheQueue) {
    goGameObject* keeper = Spawn("keeper");
    ASSERT_EQ(
        RunScoped("shrine:PlayAnimationToEnd({Animation = 'walk'}) shrine:OnAnimDone(keeper, 'OnWalkDone')"),
        "");
    // The key is built from the client and the packed location, the same way for every later
    // look-up, so the checks below follow a single entry through adding, replacing, firing and
    // clearing.
    anmAnimLocation where{};
    ASSERT_TRUE(client->set->FindAnimLocationByName(&where, "walk"));
    const AnimCallbackKey key = AnimDoneCallbacks_KeyOf(client, int32_t(where.Packed()));
    const AnimDoneCallback* stored = AnimDoneCallbacks_Find(key);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->target.id, GameObjectId_Of(keeper));
    EXPECT_STREQ(stored->target.hook, "OnWalkDone");
    // Repeating the identical target and hook is accepted without Force. Only a different hook
    // raises, and the entry stays as it was until the call with Force and Repeat replaces it.
    EXPECT_EQ(RunScoped("shrine:OnAnimDone(keeper, 'OnWalkDone')"), "") << "the same callback again";
    EXPECT_EQ(
        RunScoped("shrine:OnAnimDone(keeper, 'Other')"),
        "error: Tried to add a callback to animation walk on GO shrine that already has a callback. If you "
        "mean to replace the other callback, use Force = true in the lua call");
    EXPECT_EQ(
        RunScoped(
            "shrine:OnAnimationDone(keeper, 'Other', {Animation = 'walk', Force = true, Repeat = true})"),
        "");
    EXPECT_TRUE(AnimDoneCallbacks_Find(key)->repeat);
    // Cinematics' end report (group << 16 | entry) queues it and, repeating, keeps it.
    AnimDoneCallbacks_OnObjectAnimEnd(shrine, int32_t(uint32_t(where.group) << 16 | where.index), true);
    EXPECT_FALSE(LuaAnimCallbackQueue().Empty());
    EXPECT_NE(AnimDoneCallbacks_Find(key), nullptr);
    // Clearing must take the repeating entry too, which firing alone never removes.
    EXPECT_EQ(RunScoped("shrine:ClearAllAnimationCallbacks()"), "");
    EXPECT_EQ(AnimDoneCallbacks_Find(key), nullptr);
}

TEST_F(AnimMethodsTest, StartsPlayByNameOrRaiseAndSyncsFollowAnotherObject) {
    // The rows run in order on one client, so a raising row must leave the client usable for the
    // next. StartAnim takes the number 4 as the name '4', while StartAnimation treats the numeric
    // text '7' as no name at all.
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"shrine:StartAnim('walk') return shrine:GetAnimationName()", "walk"},
        {"shrine:StartAnimation({Animation = 'idle', Rate = 2, Reset = true}) return "
         "shrine:GetAnimationName()",
         "idle"},
        {"shrine:StartAnimation()", "error: Failed to play animation GO shrine - StartAnimation requires an "
                                    "animation name in the Animation "
                                    "Table"},
        {"shrine:StartAnimation({Animation = '7'})",
         "error: Failed to play animation GO shrine - StartAnimation requires an animation name in the "
         "Animation "
         "Table"},
        // '$' and '%' names go past the named play: one the set lacks is reported as missing.
        {"shrine:StartAnim('$fly')", "error: Starting a missing animation from Lua, make sure you set the "
                                     "TriggeredByLua flag in the creature "
                                     "editor for this animation: $fly shrine"},
        {"shrine:StartAnim(4)",
         "error: Tried to play named animation '4' on GameObject 'shrine', but it doesn't "
         "exist. Is the TriggeredByLua flag set on this animation in the Creature Editor?"},
    };
    for (const auto& c : cases) EXPECT_EQ(RunScoped(c.script), c.expected) << c.script;
    // Neither of the raising rows disturbed the player started with Rate = 2 by the second row.
    EXPECT_FLOAT_EQ(Player("idle")->rate, 2.0f);

    goGameObject* gate = Spawn("gate");
    // The fixture does not clear the syncs itself, so they are emptied here to make the counts
    // below start from 0.
    AnimSync_ClearAll();
    EXPECT_EQ(RunScoped("gate.AnimSync = shrine"), "");
    ASSERT_EQ(AnimSync_Count(), 1);
    // The lowest bit is masked on both sides, so the comparison covers the rest of the object's id
    // and leaves that bit of the key open. The source is compared whole.
    EXPECT_EQ(AnimSync_First()->key & ~uint64_t{1}, GameObjectId_Of(gate) & ~uint64_t{1});
    EXPECT_EQ(AnimSync_First()->source, GameObjectId_Of(shrine));
    EXPECT_EQ(RunScoped("gate.AnimSync = nil"), "");
    EXPECT_EQ(AnimSync_Count(), 0) << "no object to follow ends the sync";
    EXPECT_EQ(Run("return bare == nil and gate:GetAnimDriver('Aim') == nil"), "true")
        << "no client: no value";

    // Bound only now, because the starts and the sync above need a shrine without a controller;
    // from here on the same commands are expected to fail.
    struct Effect : goGameObjectController {
        explicit Effect(goGameObject* o) { Bind(o, kGoControllerEffect); }
    } effect(shrine);
    // Each entry point words its refusal differently. The missing 'fly' gets the message of a
    // failed play here, not the one about a missing name that PlayAnimationToEnd gives.
    const struct {
        const char* script;
        const char* expected;
    } refused[] = {
        {"shrine:StartAnim('walk')",
         "error: Animation walk can't play on game object shrine - it is controlled by another system"},
        {"shrine:StartAnimation({Animation = 'fly'})",
         "error: Failed to play animation fly on GO shrine. Animation may have been missing or have failed "
         "deferred "
         "validation.\t\t\t\tMake sure you set the TriggeredByLua flag in the creature editor, and make sure "
         "the "
         "animation is a material animation"},
        {"shrine.AnimSync = gate",
         "error: Can't anim sync on game object shrine - it is controlled by another system"},
    };
    for (const auto& c : refused) EXPECT_EQ(RunScoped(c.script), c.expected) << c.script;
    // The refused assignment must raise before a sync is made, so the count is still the 0 left by
    // assigning nil.
    EXPECT_EQ(AnimSync_Count(), 0);
}

TEST_F(AnimMethodsTest, WithoutAClientTheAttributesGiveNoValue) {
    // Spawned but not attached, so its client list stays empty; the scripts find it by name and
    // the C++ pointer is not needed.
    goGameObject* bare = Spawn("bare");
    (void)bare;
    EXPECT_EQ(Run("return bare.AnimTime == nil and bare.AnimFrame == nil"), "true");
    // Without a client the commands neither raise nor act. An error would come back as text
    // starting with "error: ", so the empty result covers all three calls at once.
    EXPECT_EQ(RunScoped("bare:PlayAnimToEnd(1) bare:PauseAnim() return bare:GetAnimationName()"), "");
}

} // namespace
