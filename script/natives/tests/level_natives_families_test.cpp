// The family natives through the game module's call: level timers in both hosts, the decks'
// generator, choices, arithmetic, sorts and copies over arrays whose addresses carry their
// length, game time, the UI requests and the movie request.
#include "cinematics/game_module.h"
#include "cinematics/screen_fade.h"
#include "cinematics/script_timers.h"
#include "cinematics/video/movie.h"
#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "platform/time/frame_clock.h"
#include "script/entity/tests/entity_world.h"
#include "script/entity_server.h"
#include "script/natives/level_native_bodies.h"
#include "script/natives/level_natives.h"
#include "script/natives/tests/native_stack.h"
#include "ui/ui_event.h"
#include "ui/ui_helpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace level_natives_families {
namespace {

using nativetest::Stack;

// Holds the type tag and the raw 64-bit cell a native answers with. Int and Float read the low 32
// bits only, so pointers and 64-bit hashes have to be taken from value itself.
struct Result {
    int32_t type;
    uint64_t value;
    int32_t Int() const { return static_cast<int32_t>(value); }
    float Float() const { return std::bit_cast<float>(static_cast<uint32_t>(value)); }
};

// The stack comes in by value, so the caller's copy keeps its arguments. The count is read before
// it is pushed and so leaves itself out: two arguments push a 2 as the third cell. A top of 0
// afterwards shows that the call consumed the arguments and the count.
Result Call(const char* name, Stack s = Stack()) {
    const int32_t n = s.top;
    s.Push(static_cast<uint32_t>(n), kSliInt);
    uint64_t value = 0;
    const int32_t type = GameModule_Instance().CallFunction(&s, StringHash32NoCase(name), &value);
    EXPECT_EQ(s.top, 0) << name;
    return {type, value};
}

// Packs a string pointer into a cell, the form string arrays have on the script side. The text is
// not copied, so it must outlive the cell; the tests pass literals.
uint64_t Text(const char* text) {
    return reinterpret_cast<uintptr_t>(text);
}

// --- timers in both hosts -----------------------------------------------------------------------

class LevelNativeTimers : public entity_test::EntityWorld {
protected:
    // The base class builds the world first, because Make and server need it. Timers are cleared
    // here as well as in TearDown, so slot numbers start from 1 whatever ran before.
    void SetUp() override {
        EntityWorld::SetUp();
        GameModule_ClearLevelTimers();
        entity_ = Make(MakeContext(), entity_test::EntitySpec{});
        server->currentEntity = entity_; // a level host
        LevelNatives_SetUnbuiltHook([](eLevelNativeFamily family) { ++Unbuilt()[static_cast<int>(family)]; });
        // Zeroed after the hook is set, so a test counts only its own calls.
        for (int& n : Unbuilt()) n = 0;
    }
    // Undoes SetUp from the outside in: the hook and the current entity go before the world that
    // owns the entity.
    void TearDown() override {
        LevelNatives_SetUnbuiltHook(nullptr);
        server->currentEntity = nullptr;
        GameModule_ClearLevelTimers();
        EntityWorld::TearDown();
    }
    // Calls by family (no allocation: the test's heap is gone after it).
    static int (&Unbuilt())[static_cast<int>(eLevelNativeFamily::kCount)] {
        // Static, because the hook's lambda captures nothing and can reach the counters only
        // through this function. Returning a reference to the array keeps its size, which the
        // range loops need.
        static int counts[static_cast<int>(eLevelNativeFamily::kCount)];
        return counts;
    }
    EntityClient* entity_ = nullptr;
};

TEST_F(LevelNativeTimers, NamesFindTheirSlotNumbersAreSlotPlusOneAndAFullTableGivesTheLast) {
    EXPECT_EQ(Call("StartTimer", Stack().F(10.0f).S("Gate")).Int(), 1);
    // Lowered by hand so that a restart shows: remaining has to jump from 3 back to 10, while a
    // call that merely found the slot would leave 3.
    LevelTimers()[0].remaining = 3.0f;
    EXPECT_EQ(Call("StartTimer", Stack().F(10.0f).S("gate")).Int(), 1)
        << "the same name, any case: restarted";
    EXPECT_EQ(LevelTimers()[0].remaining, 10.0f);
    EXPECT_EQ(Call("StartTimer", Stack().I(4)).Int(), 2) << "an int's seconds; unnamed: the first free slot";
    EXPECT_EQ(LevelTimers()[1].total, 4.0f);
    // A timer is found by name or by number, and the number is slot plus one, so 2 reads slot 1.
    // Nothing advances the timers in this test, so the full time is still left.
    EXPECT_FLOAT_EQ(Call("QueryTimer", Stack().S("GATE")).Float(), 10.0f);
    EXPECT_FLOAT_EQ(Call("QueryTimer", Stack().I(2)).Float(), 4.0f);

    // Pausing adds a bit beside the running one instead of replacing it, and unpausing takes just
    // that bit away.
    Call("PauseTimer", Stack().I(1));
    EXPECT_EQ(LevelTimers()[0].flags, kLevelTimerRunning | kLevelTimerPaused);
    Call("UnPauseTimer", Stack().S("Gate"));
    EXPECT_EQ(LevelTimers()[0].flags, kLevelTimerRunning);

    Call("DisplayTimer", Stack().I(1));
    EXPECT_EQ(LevelTimers()[0].flags & kLevelTimerShown, kLevelTimerShown);
    Call("DisplayTimer", Stack().I(2));
    EXPECT_EQ(LevelTimers()[0].flags & kLevelTimerShown, 0) << "one displayed timer";
    EXPECT_EQ(LevelTimers()[1].flags & kLevelTimerShown, kLevelTimerShown);
    Call("DisplayTimer", Stack().I(17));
    EXPECT_EQ(LevelTimers()[1].flags & kLevelTimerShown, kLevelTimerShown)
        << "a number outside 1..16: nothing";
    // Zero is not treated like 17: it takes the shown bit off the timer that had it and names no
    // new one.
    Call("DisplayTimer", Stack().I(0));
    for (int32_t i = 0; i < kLevelTimerCount; ++i) EXPECT_EQ(LevelTimers()[i].flags & kLevelTimerShown, 0);

    // Stopping also wipes the name hash, so slot 0 is free again and no longer answers to "Gate".
    Call("StopTimer", Stack().S("Gate"));
    EXPECT_EQ(LevelTimers()[0].flags, 0);
    EXPECT_EQ(LevelTimers()[0].nameHash, 0u);
    // None of these numbers names a slot. Zero matters most, since slot plus one turns it into
    // index -1.
    for (int32_t n : {0, 17, -1}) {
        Call("StopTimer", Stack().I(n));
        EXPECT_EQ(LevelTimers()[1].flags, kLevelTimerRunning) << n;
    }

    // Slot 1 is still running, so 15 slots are free for these 16 calls. The first 15 fill the
    // table and the last one already lands on slot 15.
    for (int32_t i = 0; i < kLevelTimerCount; ++i) Call("StartTimer", Stack().F(1.0f));
    EXPECT_EQ(Call("StartTimer", Stack().F(7.0f).S("Late")).Int(), 16) << "all 16 used: the last slot";
    EXPECT_EQ(LevelTimers()[15].nameHash, StringHash64NoCase("Late"));
    EXPECT_EQ(LevelTimers()[15].total, 7.0f);
    for (int n : Unbuilt()) EXPECT_EQ(n, 0);
}

TEST_F(LevelNativeTimers, ABehaviourHostTouchesNoLevelTimerAndQueriesZero) {
    // Without a current entity the same call runs for a behaviour host, which the level table must
    // not notice. The answer is still an int, with the whole cell 0.
    server->currentEntity = nullptr;
    const Result start = Call("StartTimer", Stack().F(5.0f).S("Gate"));
    EXPECT_EQ(start.type, kSliInt);
    EXPECT_EQ(start.value, 0u);
    EXPECT_EQ(Call("QueryTimer", Stack().I(1)).Float(), 0.0f);
    for (int32_t i = 0; i < kLevelTimerCount; ++i) EXPECT_EQ(LevelTimers()[i].flags, 0);
    EXPECT_EQ(EntityTimer_Count(), 0) << "a bare stack has no client to time";
    for (int n : Unbuilt()) EXPECT_EQ(n, 0);
}

// --- level cameras ---------------------------------------------------------------------------

std::vector<std::string>& CameraCalls() {
    // A function static, because the hooks are lambdas without captures and need somewhere to
    // write.
    static std::vector<std::string> calls;
    return calls;
}
// What the currentName hook answers. It does not own the text, so a test has to keep the string
// alive while this points to it.
const char* g_cameraName = nullptr;

class LevelNativeCameras : public LevelNativeTimers {
protected:
    void SetUp() override {
        LevelNativeTimers::SetUp();
        CameraCalls().reserve(16); // before the test's heap is the current one: none allocated in it
        LevelNativeCameraHooks hooks;
        hooks.start = [](const char* name, goGameObject*, wadContext*) {
            CameraCalls().push_back(std::string("start ") + name);
        };
        hooks.stop = [](const char* name, goGameObject*, wadContext*) {
            CameraCalls().push_back(std::string("stop ") + name);
        };
        hooks.currentName = [] { return g_cameraName; };
        LevelNatives_SetCameraHooks(hooks);
    }
    void TearDown() override {
        // A default set of hooks replaces the lambdas before the log they write to is emptied.
        LevelNatives_SetCameraHooks(LevelNativeCameraHooks{});
        // clear keeps the buffer, so shrink_to_fit follows to ask for the memory back before the
        // base class takes the world down.
        CameraCalls().clear();
        CameraCalls().shrink_to_fit();
        LevelNativeTimers::TearDown();
    }
};

TEST_F(LevelNativeCameras, LevelCamerasNeedTheCallingEntityAndNamesAreBounded) {
    // Four calls from a level host, but an empty name and a null one never reach the hooks, so
    // just the first and the last are logged.
    Call("StartCamera", Stack().S("CAM_Gate"));
    Call("StartCamera", Stack().S(""));
    Call("StopCamera", Stack().S(nullptr));
    Call("StopCamera", Stack().S("CAM_Gate"));
    server->currentEntity = nullptr;
    Call("StartCamera", Stack().S("CAM_Other")); // a behaviour host: no calling entity
    EXPECT_EQ(CameraCalls(), (std::vector<std::string>{"start CAM_Gate", "stop CAM_Gate"}));

    // 70 characters against a bound of 55: the name comes back cut, not refused.
    const std::string longName(70, 'c');
    g_cameraName = longName.c_str();
    const Result current = Call("CurrCamera");
    // Fatal on a mismatch, because the next line reads the cell as a pointer to text.
    ASSERT_EQ(current.type, kSliString);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(current.value)), longName.substr(0, 55));
    // Lets go of longName's buffer, and gives the next call the case where the hook has no name to
    // offer.
    g_cameraName = nullptr;
    EXPECT_EQ(Call("CurrCamera").value, 0u);
    EXPECT_EQ(Call("LastCamera").value, 0u) << "no owner: null";
}

// --- decks, choices and arithmetic ---------------------------------------------------------------

TEST(LevelNativeDecks, TheGeneratorFromThirteenDrawsEachValueOnceThenReshuffles) {
    LevelNatives_Install();
    // The draws below depend on the generator's state, so it has to start from its reset value
    // whatever other tests have drawn.
    LevelNatives_ResetDecks();
    // Deck 0 gets the values 1 to 5, both ends included.
    Call("SetupShuffle", Stack().I(0).I(1).I(5));
    std::vector<int32_t> draws;
    for (int i = 0; i < 10; ++i) draws.push_back(Call("Shuffle", Stack().I(0)).Int());
    // The first five draws, 2 5 4 1 3, hold each value once; the next five, 1 3 4 2 5, are a fresh
    // order. The sequence is pinned, so a change in how shuffling uses the generator shows here
    // even if every value still comes up once.
    EXPECT_EQ(draws, (std::vector<int32_t>{2, 5, 4, 1, 3, 1, 3, 4, 2, 5}));
    // The end state also fixes how many steps the generator took, which the draws alone would not
    // prove.
    EXPECT_EQ(LevelNatives_DeckState(), 1533158341u);
    // Ranges of more than 16 values, reversed ranges and other decks change nothing.
    const ShuffleDeck before = LevelNatives_Decks()[0];
    // 1 to 17 is one value too many and 5 to 4 runs backwards. The third range has a width that
    // does not fit 32 bits: computed there, the number of values wraps to 0 and would pass a check
    // for more than 16. Deck 32 is past the last one.
    Call("SetupShuffle", Stack().I(0).I(1).I(17));
    Call("SetupShuffle", Stack().I(0).I(5).I(4));
    Call("SetupShuffle", Stack().I(0).I(INT32_MIN).I(INT32_MAX));
    Call("SetupShuffle", Stack().I(32).I(1).I(2));
    EXPECT_EQ(std::memcmp(&before, &LevelNatives_Decks()[0], sizeof before), 0);
    EXPECT_EQ(Call("Shuffle", Stack().I(32)).value, 0u);
    // Decks and generator are shared by the whole program, so the next user gets them in their
    // reset state.
    LevelNatives_ResetDecks();
}

TEST(LevelNativeChoices, ChooseAvailableTakesTheFirstEightTrueArguments) {
    LevelNatives_Install();
    // The answer is the argument's position, counted from 0, and not its rank among the true ones.
    // With none true, or no arguments, it is -1.
    EXPECT_EQ(Call("ChooseAvailable", Stack().B(false).B(true).B(false)).Int(), 1);
    EXPECT_EQ(Call("ChooseAvailable", Stack().B(false).B(false)).Int(), -1);
    EXPECT_EQ(Call("ChooseAvailable").Int(), -1);
    // A fixed seed makes the 400 choices below repeat from run to run.
    Ranmar_SeedFromInt(Ranmar_Global(), 1234);
    std::vector<int32_t> seen(12, 0);
    for (int i = 0; i < 400; ++i) {
        Stack s;
        // With 3 false, the first eight true arguments are 0, 1, 2, 4, 5, 6, 7 and 8. An even
        // choice gives each about 50 of the 400 rounds, so a count of 0 means a position cannot be
        // reached.
        for (int k = 0; k < 12; ++k) s.B(k != 3); // true everywhere but 3
        const int32_t chosen = Call("ChooseAvailable", s).Int();
        // Fatal, because chosen indexes seen on the next line.
        ASSERT_TRUE(chosen >= 0 && chosen < 12) << chosen;
        ++seen[chosen];
    }
    EXPECT_EQ(seen[3], 0);
    for (int k : {0, 1, 2, 4, 5, 6, 7, 8}) EXPECT_GT(seen[k], 0) << k << ": among the first eight true ones";
    for (int k : {9, 10, 11}) EXPECT_EQ(seen[k], 0) << k << ": past the eighth true argument";
    // The same seed is set twice: once to read the next uniform number directly, once to let
    // Random draw it. For the bounds 2 and 4 the answer must be 2 + 2u, so Random takes its value
    // from the first draw.
    Ranmar_SeedFromInt(Ranmar_Global(), 1234);
    const float u = Ranmar_Uniform();
    Ranmar_SeedFromInt(Ranmar_Global(), 1234);
    EXPECT_FLOAT_EQ(Call("Random", Stack().F(2.0f).F(4.0f)).Float(), 2.0f + 2.0f * u);
}

TEST(LevelNativeArithmetic, ClampMaxMinSqrtAndHash) {
    LevelNatives_Install();
    // The last Clamp has its bounds reversed: 2 is raised to 3 and then cut to 0, so the upper
    // bound has the final word. Exact comparison works because the inputs and results are exact in
    // binary, 6.25 and 2.5 included.
    struct Case {
        const char* name;
        std::vector<float> args;
        float expected;
    } cases[] = {
        {"Clamp", {5, 0, 3}, 3}, {"Clamp", {-1, 0, 3}, 0}, {"Clamp", {2, 0, 3}, 2}, {"Clamp", {2, 3, 0}, 0},
        {"Max", {1, 2}, 2},      {"Min", {1, 2}, 1},       {"Sqrt", {6.25f}, 2.5f},
    };
    for (const Case& c : cases) {
        Stack s;
        for (float f : c.args) s.F(f);
        const Result r = Call(c.name, s);
        EXPECT_EQ(r.type, kSliFloat);
        EXPECT_EQ(r.Float(), c.expected) << c.name;
    }
    EXPECT_EQ(Call("Clamp", Stack().I(9).I(0).I(3)).Float(), 3.0f) << "ints read as numbers";
    EXPECT_EQ(Call("Hash", Stack().S("Gate")).value, StringHash64NoCase("GATE")) << "all 64 bits";
    // Empty and null text give the same 0, so a script cannot tell them apart by hash.
    EXPECT_EQ(Call("Hash", Stack().S("")).value, 0u);
    EXPECT_EQ(Call("Hash", Stack().S(nullptr)).value, 0u);
    EXPECT_EQ(Call("Hash", Stack().I(5)).value, 0u) << "a number is no text";
}

// --- arrays ----------------------------------------------------------------------------------

TEST(LevelNativeArrays, SortsPermuteEveryArrayAlikeWithinTheShortestArray) {
    LevelNatives_Install();
    uint64_t keys[] = {3, 1, 2};
    uint64_t texts[] = {Text("c"), Text("a"), Text("b")};
    // The first array holds the keys and later ones follow its moves. Keys 3, 1, 2 become 3, 2, 1,
    // so the texts c, a, b must become c, b, a.
    Call("SortDown", Stack().I(3).A(keys, kSliInt, 3).A(texts, kSliString, 3));
    EXPECT_EQ(std::vector<uint64_t>(keys, keys + 3), (std::vector<uint64_t>{3, 2, 1}));
    EXPECT_STREQ(reinterpret_cast<const char*>(texts[0]), "c");
    EXPECT_STREQ(reinterpret_cast<const char*>(texts[1]), "b");
    EXPECT_STREQ(reinterpret_cast<const char*>(texts[2]), "a");

    // Far-apart ints order by value (their difference overflows).
    uint64_t far[] = {static_cast<uint32_t>(INT32_MAX), static_cast<uint32_t>(INT32_MIN), 0};
    Call("SortUp", Stack().I(3).A(far, kSliInt, 3));
    EXPECT_EQ(static_cast<int32_t>(far[0]), INT32_MIN);
    EXPECT_EQ(static_cast<int32_t>(far[2]), INT32_MAX);

    // Strings ignore case, null sorts as empty; bools put false first; floats by value.
    uint64_t words[] = {Text("b"), 0, Text("A")};
    Call("SortUp", Stack().I(3).A(words, kSliString, 3));
    EXPECT_EQ(words[0], 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(words[1]), "A");
    uint64_t flags[] = {1, 0, 1, 0};
    Call("SortUp", Stack().I(4).A(flags, kSliBool, 4));
    EXPECT_EQ(std::vector<uint64_t>(flags, flags + 4), (std::vector<uint64_t>{0, 0, 1, 1}));
    // Comparisons with NaN are false both ways, so a bare less-than gives a sort no consistent
    // order. The numbers must take the first two places, which leaves NaN the last.
    uint64_t floats[] = {std::bit_cast<uint32_t>(2.5f), std::bit_cast<uint32_t>(NAN),
                         std::bit_cast<uint32_t>(-1.0f)};
    Call("SortUp", Stack().I(3).A(floats, kSliFloat, 3));
    EXPECT_EQ(std::bit_cast<float>(static_cast<uint32_t>(floats[0])), -1.0f);
    EXPECT_EQ(std::bit_cast<float>(static_cast<uint32_t>(floats[1])), 2.5f);

    // The count is clamped to the arrays the variables hold; more than 128, or an address the
    // interpreter vouched nothing for, sorts nothing.
    uint64_t shortKeys[] = {5, 4, 3, 2};
    uint64_t partner[] = {50, 40, 30, 20};
    // The partner is announced with 2 cells, so the count of 4 drops to 2 and only the leading
    // pairs swap. Both arrays really have 4 cells, so a sort that went too far would show as
    // changed values.
    Call("SortUp", Stack().I(4).A(shortKeys, kSliInt, 4).A(partner, kSliInt, 2));
    EXPECT_EQ(std::vector<uint64_t>(shortKeys, shortKeys + 4), (std::vector<uint64_t>{4, 5, 3, 2}));
    EXPECT_EQ(std::vector<uint64_t>(partner, partner + 4), (std::vector<uint64_t>{40, 50, 30, 20}));
    std::vector<uint64_t> many(200);
    // Filled downwards, 200 to 1, so an upward sort cannot pass unnoticed.
    for (size_t i = 0; i < many.size(); ++i) many[i] = 200 - i;
    // 129 is one over the limit and is refused outright, not cut to 128. In the next call the
    // length is 0.
    Call("SortUp", Stack().I(129).A(many.data(), kSliInt, 200));
    Call("SortUp", Stack().I(3).A(many.data(), kSliInt, 0));
    EXPECT_EQ(many[0], 200u);
    // The first 128 cells hold 200 down to 73, so 73 comes to the front. Cell 128 holds 200 - 128
    // = 72 and must stay.
    Call("SortUp", Stack().I(128).A(many.data(), kSliInt, 200));
    EXPECT_EQ(many[0], 73u) << "the first 128 sorted";
    EXPECT_EQ(many[128], 72u);
}

TEST(LevelNativeArrays, CopyArraysCopiesCompletePairsInsideBothArrays) {
    LevelNatives_Install();
    uint64_t a[] = {0, 0, 0, 0}, b[] = {1, 2, 3, 4}, c[] = {0, 0, 0}, d[] = {7, 8}, e[] = {9, 9, 9, 9};
    // Arrays come in pairs, destination first, and each pair is cut to its own lengths. From index
    // 1, a takes 2, 3, 4 out of b. For c and d only index 1 exists in both, so c gets the 8 and
    // its last cell stays 0.
    Call("CopyArrays", Stack()
                           .I(1)
                           .I(5)
                           .A(a, kSliInt, 4)
                           .A(b, kSliInt, 4)
                           .A(c, kSliInt, 3)
                           .A(d, kSliInt, 2)
                           .A(e, kSliInt, 4));
    EXPECT_EQ(std::vector<uint64_t>(a, a + 4), (std::vector<uint64_t>{0, 2, 3, 4}));
    EXPECT_EQ(std::vector<uint64_t>(c, c + 3), (std::vector<uint64_t>{0, 8, 0}));
    EXPECT_EQ(e[0], 9u) << "a trailing array without a partner is ignored";
    uint64_t f[] = {0, 0};
    // One bad thing per call: a start below 0, a negative second number, then an int source for a
    // string destination. Sound pairs would have put b's 1 into f[0].
    Call("CopyArrays", Stack().I(-1).I(2).A(f, kSliInt, 2).A(b, kSliInt, 4));
    Call("CopyArrays", Stack().I(0).I(-2).A(f, kSliInt, 2).A(b, kSliInt, 4));
    Call("CopyArrays", Stack().I(0).I(2).A(f, kSliString, 2).A(b, kSliInt, 4));
    EXPECT_EQ(f[0], 0u) << "negative ranges and cells of another type copy nothing";
}

// --- game time -------------------------------------------------------------------------------

TEST(LevelNativeTime, ZeroTimeRemembersTheLastRunningScaleAndTimeZonesClamp) {
    LevelNatives_Install();
    GlobalTimeScale = 1.0f;
    // Stopping time stores the scale that was running, 1, before the global one becomes 0.
    Call("ZeroTime", Stack().B(true));
    EXPECT_EQ(GlobalTimeScale, 0.0f);
    EXPECT_EQ(LevelNatives_LastNonZeroTimeScale(), 1.0f);
    GlobalTimeScale = 0.5f;
    // False sets the scale to 1 and does not bring back the remembered one; the 0.5 it found is
    // merely remembered. The next call finds 1 and remembers that.
    Call("ZeroTime", Stack().B(false));
    EXPECT_EQ(GlobalTimeScale, 1.0f);
    EXPECT_EQ(LevelNatives_LastNonZeroTimeScale(), 0.5f);
    Call("ZeroTime", Stack().B(false));
    EXPECT_EQ(LevelNatives_LastNonZeroTimeScale(), 1.0f);

    // The group scales are global, so they are kept here and put back at the end for later tests.
    const float saved[kTimeGroupCount] = {TimeGroupScales[0], TimeGroupScales[1], TimeGroupScales[2],
                                          TimeGroupScales[3]};
    // The scale is held between 0.001 and 1000. NaN ends at the lower bound, so a group never gets
    // a scale that is not a number.
    Call("TimeZone", Stack().I(2).F(5000.0f));
    EXPECT_EQ(TimeGroupScales[2], 1000.0f);
    Call("TimeZone", Stack().I(1).F(NAN));
    EXPECT_EQ(TimeGroupScales[1], 0.001f);
    // Groups run from 0 to 3, so 4 and -1 are just past either end.
    Call("TimeZone", Stack().I(4).F(2.0f));
    Call("TimeZone", Stack().I(-1).F(2.0f));
    EXPECT_EQ(TimeGroupScales[0], saved[0]);
    EXPECT_EQ(TimeGroupScales[3], saved[3]);
    for (int32_t g = 0; g < kTimeGroupCount; ++g) TimeGroupScales[g] = saved[g];
}

TEST(LevelNativeFades, FadeInNeedsAFadeOutAndAFadeOutRunningIgnoresAnother) {
    LevelNatives_Install();
    Fades_ResetAll();
    // The screen and master fades keep separate states, so each native is checked against its own.
    // In both, state 1 is a fade-out and 2 a fade-in.
    for (const char* in : {"FadeIn", "MasterFadeIn"}) {
        Call(in, Stack().F(1.0f));
        EXPECT_NE((std::string(in) == "FadeIn" ? ScreenFade() : MasterFade()).state, 2)
            << in << " with no fade-out";
    }
    Call("FadeOut", Stack().F(1.0f).F(0.5f).F(0.25f).F(1.0f));
    EXPECT_EQ(ScreenFade().state, 1);
    Call("FadeOut", Stack().F(0.0f).F(0.0f).F(0.0f).F(3.0f));
    EXPECT_EQ(ScreenFade().colour[0], 1.0f) << "a fade-out runs: the second is ignored";
    // The same call that was refused at the start now takes effect, because a fade-out is there to
    // reverse.
    Call("FadeIn", Stack().F(1.0f));
    EXPECT_EQ(ScreenFade().state, 2);
    Fades_ResetAll();
}

// --- UI requests and movies ------------------------------------------------------------------

struct UiLog {
    std::vector<std::string> lines;
    std::vector<int32_t> available;
    std::string zoneText;
};
// One log for all the hooks, whose lambdas capture nothing. It outlives the test, so the test
// empties it before use.
UiLog& Log() {
    static UiLog log;
    return log;
}

TEST(LevelNativeUi, RequestsReachTheRingAndTheMessageSearchStopsAtItsBounds) {
    LevelNatives_Install();
    Log() = UiLog{};
    LevelNativeUiHooks hooks;
    hooks.postMessage = [](int32_t id, float seconds, int32_t argument) {
        Log().lines.push_back("msg " + std::to_string(id) + " " + std::to_string(seconds) + " " +
                              std::to_string(argument));
        return true;
    };
    hooks.postMenu = [](int32_t id, int32_t argument) {
        Log().lines.push_back("menu " + std::to_string(id) + " " + std::to_string(argument));
        return true;
    };
    // Only the id is logged; the other four numbers are not checked here.
    hooks.postSpecial = [](int32_t id, int32_t, int32_t, int32_t, int32_t) {
        Log().lines.push_back("special " + std::to_string(id));
        return true;
    };
    // The ids come as a pointer and a count and are copied. A count of 0 empties the list, which
    // shows that the hook also runs when nothing was found.
    hooks.setAvailableMessages = [](const int32_t* ids, int32_t count) {
        Log().available.assign(ids, ids + count);
    };
    LevelNatives_SetUiHooks(hooks);
    // An argument left out arrives as 0, as in "menu 4 0". SpecialMsg with id 0 posts no message:
    // its third argument, 11, becomes the id of a special request. to_string writes floats with
    // six decimals, hence "2.000000".
    Call("Menu", Stack().I(4));
    Call("SpecialMenu", Stack().I(5).I(6));
    Call("Msg", Stack().I(7).F(2.0f));
    Call("SpecialMsg", Stack().I(8).F(1.0f).I(9));
    Call("SpecialMsg", Stack().I(0).F(1.0f).I(11));
    EXPECT_EQ(Log().lines, (std::vector<std::string>{"menu 4 0", "menu 5 6", "msg 7 2.000000 0",
                                                     "msg 8 1.000000 9", "special 11"}));

    // The bounds may be negative: with no text table loaded, -1 still counts, while 0 and 1 find
    // nothing.
    EXPECT_EQ(Call("FindAvailMsgs", Stack().I(-1).I(1)).Int(), 1);
    EXPECT_EQ(Log().available, (std::vector<int32_t>{-1}));
    EXPECT_EQ(Call("FindAvailMsgs", Stack().I(5).I(-3)).Int(), 0);
    EXPECT_TRUE(Log().available.empty());
    // The upper bound is the largest int, where a loop that steps an int until it exceeds the
    // bound would never end.
    EXPECT_EQ(Call("FindAvailMsgs", Stack().I(INT32_MAX - 1).I(INT32_MAX)).Int(), 0) << "no text table: none";

    // The text is copied inside the observer, so the check does not depend on how long the event's
    // pointer stays valid.
    UIEvents_SetObserver([](const UIScriptEvent& event) {
        if (event.id == kLevelNativeZoneReportEvent)
            Log().zoneText = reinterpret_cast<const char*>(static_cast<uintptr_t>(event.args[1]));
    });
    Call("ZoneReport", Stack().I(12));
    UIEvents_SetObserver(nullptr);
    // With no text for the message, its number is shown in a marked form instead.
    EXPECT_EQ(Log().zoneText, "[MSG:12]");
    EXPECT_EQ(LevelNatives_LastZoneReport(), 12);
    // Counts newline characters and not lines: two letters with three newlines give 3.
    EXPECT_EQ(Call("CountNewLines", Stack().S("a\nb\n\n")).Int(), 3);
    EXPECT_EQ(Call("CountNewLines", Stack().S(nullptr)).Int(), 0);
    // The scissor rectangle is global, so it is saved and set back below. The four numbers are
    // stored in the order given.
    const float scissor[4] = {UI_ScissorRect()[0], UI_ScissorRect()[1], UI_ScissorRect()[2],
                              UI_ScissorRect()[3]};
    Call("ScissorRect", Stack().F(0.1f).F(0.9f).F(0.2f).F(0.8f));
    EXPECT_EQ(std::vector<float>(UI_ScissorRect(), UI_ScissorRect() + 4),
              (std::vector<float>{0.1f, 0.9f, 0.2f, 0.8f}));
    UI_SetScissorRect(scissor[0], scissor[1], scissor[2], scissor[3]);
    LevelNatives_SetUiHooks(LevelNativeUiHooks{});
}

TEST(LevelNativeMovies, BufferMpegKeepsThePendingMovieAndItsBitsAndPadsOutOfRangeReadZero) {
    LevelNatives_Install();
    Movie_State() = MovieRequest{};
    Movie_State().flags = 0xE0; // other users' bits
    Call("BufferMpeg", Stack().S("intro").I(3));
    EXPECT_STREQ(Movie_State().movieName, "intro");
    // The number sits one bit up, so 3 adds 6, and the bits set beforehand must survive.
    EXPECT_EQ(Movie_State().flags, 0xE0 | kMovieFromLevelEntity | (3 << 1));
    // Names match in any case, so this is the movie already pending. Taking the new number would
    // have put 5 << 1 = 10 in place of the 6.
    Call("BufferMpeg", Stack().S("INTRO").I(5));
    EXPECT_EQ(Movie_State().flags, 0xE0 | kMovieFromLevelEntity | (3 << 1)) << "the pending movie: unchanged";
    Call("BufferMpeg", Stack().S("../outro").I(1));
    EXPECT_STREQ(Movie_State().movieName, "intro");
    Call("Mpeg", Stack().S("").S("tv"));
    EXPECT_STREQ(Movie_State().movieName, "intro");
    EXPECT_STREQ(Movie_State().materialName, "MAT_tv") << "an empty name only sets the material";
    // Clears the shared request, so no pending movie reaches later tests.
    Movie_State() = MovieRequest{};
    EXPECT_EQ(Call("PadState", Stack().I(40)).value, 0u);
    EXPECT_EQ(Call("PadState", Stack().I(-1)).value, 0u);
}

} // namespace
} // namespace level_natives_families
