// The banter half of "Audio": the trigger a conversation takes with its flags and callbacks,
// the argument errors, the fact encodings and lifetimes, the increment queue's limit, story
// time, the interrupt requests and a trigger overwritten before it was resolved.
#include "lua/api/audio/tests/audio_test_support.h"

#include "cinematics/banter/banter_conversation.h"
#include "cinematics/banter/banter_facts.h"
#include "cinematics/banter/banter_neighbours.h"
#include "core/text/string_hash.h"
#include "lua/api/audio/lua_banter.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "save/fact_store.h"

#include <cfloat>

namespace audiotest {
namespace {

// Script text run through Run calls the banter functions of "Audio", and the tests then read what
// those calls left on the C++ side: the trigger ring, the pending facts, the story time count and
// the calls made to the conversation hooks. That state is global and outlives a test, so the
// fixture resets triggers, facts and story time both before and after each one. Hooks are not part
// of that reset: the two tests that replace them keep a copy of the previous set and install it
// again at their end. Increments and interrupts are deferred, so their results are read after a
// merge or after the request scope closes.
class BanterTest : public AudioTest {
protected:
    void SetUp() override {
        AudioTest::SetUp();
        BanterTriggers_Reset();
        FactStore_Reset();
        StoryTime_Reset();
    }
    // Runs in the reverse order of SetUp. The banter state goes first, while the VM is still open,
    // because triggers hold ids of functions kept in that VM's registry and the base TearDown
    // closes it.
    void TearDown() override {
        BanterTriggers_Reset();
        FactStore_Reset();
        StoryTime_Reset();
        AudioTest::TearDown();
    }
    /// The trigger the last call took.
    static const BanterTrigger& Last() {
        // Slots fill from 0 after a reset, so a count of 1 gives index 0 and a count of 2 gives
        // index 1. Adding the ring size before subtracting 1 keeps the unsigned sum from wrapping
        // at a count of 0, which gives the last slot.
        return *Banter_TriggerAt(
            int32_t((Banter_PendingTriggerCount() + kBanterTriggerRing - 1) % kBanterTriggerRing));
    }
    // Looks into the VM's own registry. The table does not exist until a first callback is stored,
    // hence the nil test before indexing. Run returns text, so a script error also counts as not
    // stored.
    bool CallbackStored(int32_t id) {
        return Run("local t = debug.getregistry()._ConversationCallbacks return t ~= nil and t[" +
                   std::to_string(id) + "] ~= nil") == "true";
    }
};

// The arguments after the concept are finish callback, deferred, error if not played, and play
// callback. The fourth is stored inverted: false gives noErrorIfNotPlayed true, as in the third
// row. Left out, it follows the function: PlayBanter reports the error and PlayBanterNonCritical
// does not.
TEST_F(BanterTest, PlayBanterFillsATriggerWithItsFlagsAndCallbacks) {
    const struct {
        const char* script;
        bool critical, deferred, noError, finish, play;
    } cases[] = {
        {"Audio.PlayBanter('Shrine Found')", true, false, false, false, false},
        {"Audio.PlayBanterNonCritical('Shrine Found')", false, false, true, false, false},
        {"Audio.PlayBanter('Shrine Found', nil, true, false)", true, true, true, false, false},
        {"Audio.PlayBanterNonCritical('Shrine Found', function() end, false, true)", false, false, false,
         true, false},
        {"Audio.PlayBanter('Shrine Found', nil, nil, nil, function() end)", true, false, false, false, true},
        {"Audio.PlayBanter('Shrine Found', function() end, nil, nil, function() end)", true, false, false,
         true, true},
    };
    // -1 is also the id that marks a missing callback, so the first stored id passes the growth
    // check from 0 up. The value carries over between cases, which share one VM.
    int32_t lastId = -1;
    for (const auto& c : cases) {
        ASSERT_EQ(Run(c.script), "") << c.script;
        const BanterTrigger& t = Last();
        EXPECT_EQ(t.conceptHash, StringHash64NoCase("shrine found")) << c.script;
        EXPECT_EQ(t.critical, c.critical) << c.script;
        EXPECT_EQ(t.deferredCallback, c.deferred) << c.script;
        EXPECT_EQ(t.noErrorIfNotPlayed, c.noError) << c.script;
        EXPECT_EQ(t.scriptStarted, 1) << c.script;
        EXPECT_EQ(t.finish.id != -1, c.finish) << c.script;
        EXPECT_EQ(t.play.id != -1, c.play) << c.script;
        EXPECT_EQ(t.finish.owner, 0u) << "a bare VM has no client";
        // Finish is visited before play, so the last case, which passes both functions, also
        // requires the finish callback to get the smaller id.
        for (const ConversationCallbackRef* ref : {&t.finish, &t.play}) {
            if (ref->id == -1) continue;
            EXPECT_GT(ref->id, lastId) << "ids only grow";
            lastId = ref->id;
            EXPECT_TRUE(CallbackStored(ref->id)) << c.script;
        }
    }
}

// The rows that pass a valid function and then a bad later argument matter most: a callback stored
// before the remaining arguments are checked would stay in the registry with no trigger to own it.
// The three checks after the loop cover the whole table, since nothing is reset between cases.
TEST_F(BanterTest, ArgumentErrorsLeaveNothingBehind) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"Audio.PlayBanter('A', 5)",
         "bad argument #2 to 'PlayBanter' (Expected on finish callback  function.)"},
        {"Audio.PlayBanter('A', nil, 1)",
         "bad argument #3 to 'PlayBanter' (Expected boolean(deferred conversation callback).)"},
        {"Audio.PlayBanterNonCritical('A', function() end, nil, 'x')",
         "bad argument #4 to 'PlayBanterNonCritical' (Expected boolean(error if fail to play).)"},
        {"Audio.PlayBanter('A', function() end, nil, nil, {})",
         "bad argument #5 to 'PlayBanter' (Expected on play callback function.)"},
        {"Audio.PlayBanter()", "bad argument #1 to 'PlayBanter' (string expected, got no value)"},
        {"Audio.SetBanterFact('A', {})", "bad argument #2 to 'SetBanterFact' (number expected, got table)"},
        {"Audio.IncrementBanterFact('A', 'x')",
         "bad argument #2 to 'IncrementBanterFact' (number expected, got string)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), std::string("error: ") + c.error) << c.script;
    EXPECT_EQ(Banter_PendingTriggerCount(), 0u);
    EXPECT_EQ(Run("return debug.getregistry()._ConversationCallbacks"), "nil") << "no callback stored";
    EXPECT_EQ(FactStore_PendingCount(), 0u);
}

// Numbers are scaled by 2048, so 1.5 becomes 3072 and -2.25 becomes -4608, while text and booleans
// become twice their hash plus one, which is odd. NaN is stored as 0. A lifetime name counts as
// the encounter one when it begins with "Encounter"; "Encount" is too short and gets DBL_MAX like
// the other names here.
TEST_F(BanterTest, FactValuesAndLifetimesAreEncoded) {
    const double encounter = FactLifetime_UntilClear();
    // This is the double just below DBL_MAX, so an exact comparison still tells an encounter's
    // lifetime from an unlimited one.
    EXPECT_EQ(encounter, 1.7976931348623155e308);
    const struct {
        const char* args;
        int64_t value;
        double lifetime;
    } cases[] = {
        {"1.5", 3072, DBL_MAX},
        {"-2.25", -4608, DBL_MAX},
        {"0/0", 0, DBL_MAX},
        {"true", int64_t(StringHash64NoCase("True") * 2 + 1), DBL_MAX},
        {"false", int64_t(StringHash64NoCase("False") * 2 + 1), DBL_MAX},
        {"'Wolf'", int64_t(StringHash64NoCase("wolf") * 2 + 1), DBL_MAX},
        {"1, nil", 2048, DBL_MAX},
        {"1, 30", 2048, 30.0},
        {"1, 'Infinite'", 2048, DBL_MAX},
        {"1, 'ForeverX'", 2048, DBL_MAX},
        {"1, 'Encounter'", 2048, encounter},
        {"1, 'EncounterEnd'", 2048, encounter},
        {"1, 'Encount'", 2048, DBL_MAX},
    };
    for (const auto& c : cases) {
        FactStore_Reset();
        ASSERT_EQ(Run(std::string("Audio.SetBanterFact('Saw Shrine', ") + c.args + ")"), "") << c.args;
        ASSERT_EQ(FactStore_PendingCount(), 1u) << c.args;
        const criteria_resolution::Fact& fact = FactStore_PendingList().items[0];
        EXPECT_EQ(fact.name, StringHash64NoCase("saw shrine"));
        EXPECT_EQ(fact.value, c.value) << c.args;
        EXPECT_EQ(fact.lifetime, c.lifetime) << c.args;
    }
    // Huge numbers saturate rather than overflow.
    FactStore_Reset();
    // Both products lie far outside int64_t, where a plain conversion is undefined and could flip
    // the sign. The check is on the signs alone, not on the exact limits.
    ASSERT_EQ(Run("Audio.SetBanterFact('Big', 1e300) Audio.SetBanterFact('Small', -1e300)"), "");
    EXPECT_GT(FactStore_PendingList().items[0].value, 0);
    EXPECT_LT(FactStore_PendingList().items[1].value, 0);
}

// Names run from "Kill 0" to "Kill 10" and the queue takes ten. Finding "Kill 9" at index 9 shows
// that the newcomer is refused and no earlier entry is replaced. The script sees no error for the
// refused call.
TEST_F(BanterTest, TheEleventhIncrementOfAFrameIsDropped) {
    std::string script;
    for (int i = 0; i < 11; ++i)
        script += "Audio.IncrementBanterFact('Kill " + std::to_string(i) + "', 1, 60) ";
    ASSERT_EQ(Run(script), "");
    // Increments wait in a queue of their own, so the pending list is read after this merge.
    FactStore_MergeIncrements();
    ASSERT_EQ(FactStore_PendingCount(), 10u);
    EXPECT_EQ(FactStore_PendingList().items[9].name, StringHash64NoCase("Kill 9"));
    EXPECT_EQ(FactStore_PendingList().items[0].lifetime, 60.0) << "lifetime given";
    FactStore_Reset();
    ASSERT_EQ(Run("Audio.IncrementBanterFact('Kill', 2, nil)"), "");
    FactStore_MergeIncrements();
    ASSERT_EQ(FactStore_PendingCount(), 1u);
    EXPECT_EQ(FactStore_PendingList().items[0].lifetime, DBL_MAX) << "nil: no lifetime given";
    EXPECT_EQ(FactStore_PendingList().items[0].value, 4096);
}

TEST_F(BanterTest, StoryTimeCountsAndTheQueriesAnswerWithoutAServer) {
    EXPECT_EQ(Run("Audio.EnableStoryTime(false) Audio.EnableStoryTime() Audio.EnableStoryTime(true)"), "");
    EXPECT_EQ(StoryTime_Count(), 1);
    EXPECT_EQ(Run("Audio.XXX_ResetStoryTimeEnabled()"), "");
    EXPECT_EQ(StoryTime_Count(), 0);
    EXPECT_EQ(Run("return Audio.CanBanterConversationPlay('Shrine Found')"), "false");
    EXPECT_EQ(Run("return Audio.IsPlayingConversationWithBanter()"), "false");
    EXPECT_EQ(Run("return Audio.GetTimeSinceBanterPlayed()"), "0");
    EXPECT_EQ(Run("Audio.EnableNonCriticalBanter(1)"), "");
}

// What the conversation half is asked to interrupt.
std::vector<std::string> g_interrupts;

// Run order is posting order: the speaker request comes first although the second one interrupts
// everybody. The speaker's kind and value are left unchecked, since 'Nobody' names no character
// the test set up.
TEST_F(BanterTest, InterruptsArePostedAndRunWhenTheScopeEnds) {
    g_interrupts.clear();
    BanterConversationHooks hooks = BanterConversations();
    hooks.interruptAll = [] { g_interrupts.push_back("all"); };
    hooks.interruptSpeaker = [](const SpeakerRef& who) {
        g_interrupts.push_back("speaker " + std::to_string(who.kind) + " " + std::to_string(who.value));
    };
    // A copy taken before the install; it has to be by value to survive the replacement below.
    const BanterConversationHooks saved = BanterConversations();
    BanterConversations_Install(&hooks);
    EXPECT_EQ(Run("Audio.InterruptAllBanter()"), "error: No active request queue available");
    {
        // The inner braces set the moment of execution: the scope's destructor runs the two
        // requests, so the list is empty before the closing brace and filled after it. Outside
        // such a scope the same call is an error, as checked just above.
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        EXPECT_EQ(Run("Audio.InterruptBanterOnCharacter('Nobody') Audio.InterruptAllBanter()"), "");
        EXPECT_TRUE(g_interrupts.empty()) << "requests wait for the scope's end";
    }
    ASSERT_EQ(g_interrupts.size(), 2u);
    EXPECT_EQ(g_interrupts[0].rfind("speaker ", 0), 0u);
    EXPECT_EQ(g_interrupts[1], "all");
    BanterConversations_Install(&saved);
}

// Callback entries the conversation half was told to remove.
std::vector<int32_t> g_released;

TEST_F(BanterTest, ATriggerOverwrittenBeforeItsResolutionGivesBackItsCallbacks) {
    g_released.clear();
    BanterConversationHooks hooks = BanterConversations();
    hooks.invokeCallback = [](const ConversationCallbackRef& ref) { g_released.push_back(ref.id); };
    const BanterConversationHooks saved = BanterConversations();
    BanterConversations_Install(&hooks);
    ASSERT_EQ(Run("Audio.PlayBanter('First', function() end)"), "");
    // The id is copied out now because slot 0 is reused later in the test.
    const int32_t first = Banter_TriggerAt(0)->finish.id;
    ASSERT_NE(first, -1);
    // The first trigger plus these fillers occupy the ring exactly, so nothing is overwritten yet.
    // The next trigger wraps round to slot 0 and has to hand back the callback still held there.
    for (int i = 0; i < kBanterTriggerRing - 1; ++i) Banter_NewTrigger(StringHash64NoCase("Filler"));
    EXPECT_TRUE(g_released.empty());
    Banter_NewTrigger(StringHash64NoCase("Forty-first"));
    ASSERT_EQ(g_released.size(), 1u);
    EXPECT_EQ(g_released[0], first);
    BanterConversations_Install(&saved);
}

} // namespace
} // namespace audiotest
