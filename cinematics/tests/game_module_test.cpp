// The game module: native calls through a value stack, game variables, the update's order,
// the reset, the script event gate and the save block.
#include "anim/anm_client.h"
#include "cinematics/alpha_fades.h"
#include "cinematics/anim_syncs.h"
#include "cinematics/pad_anims.h"
#include "cinematics/tests/cine_test_support.h"
#include "core/memory/heap_zone.h"
#include "core/system/byte_order.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/evt_server.h"
#include "ui/text_object.h"

#include <cstring>

namespace {

using cinetest::CineTest;
using cinetest::Log;
using cinetest::TheWorld;

// What the test natives saw.
struct NativeSeen {
    // Starts at -1 so that a native never called differs from one called with no arguments.
    int32_t argumentCount = -1;
    std::vector<uint64_t> arguments;
    int calls = 0;
};
NativeSeen g_seen;

int32_t Record(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    ++g_seen.calls;
    g_seen.argumentCount = interp->argumentCount;
    g_seen.arguments.clear();
    // The count is already popped when a native runs, but its arguments are still on the stack.
    // With top at 4 and three arguments, they are slots 1, 2 and 3, the first argument lowest.
    for (int32_t i = 0; i < interp->argumentCount; ++i)
        g_seen.arguments.push_back(interp->stack[interp->top - interp->argumentCount + i].value);
    EXPECT_EQ(*result, 0u) << "the result starts zeroed";
    *result = 77;
    return kSliInt;
}

// Not const, because GameModule_SortTables reorders these rows in place. They name no hash here,
// and the new order lasts into the tests that follow.
sliNativeEntry g_natives[] = {
    {"Zeta", &Record, "i_sfs", 0},
    {"AnimTime", &Record, "f_s...", 0},
    {"Alpha", &Record, "b", 0},
};

int32_t VarAccess(const sliContext*, uint8_t isGet, uint64_t* value, int32_t index) {
    // Both variables share this one stored value, and it survives from test to test, so a test
    // should set it before relying on what it reads.
    static uint64_t stored = 0;
    if (isGet)
        *value = stored + uint64_t(index);
    else
        stored = *value;
    return kSliFloat;
}

class GameModuleTest : public CineTest {
protected:
    void SetUp() override {
        CineTest::SetUp();
        // A failed ASSERT here skips the test body, but TearDown still runs.
        ASSERT_TRUE(TextSystem_Init());
        g_seen = NativeSeen{};
        GameModule_InstallNatives(g_natives, std::size(g_natives));
        variables_[0] = {"fadeAlpha", &VarAccess, "float", 0, StringHash32NoCase("fadeAlpha")};
        variables_[1] = {"trophy", &VarAccess, "bool", 100, StringHash32NoCase("trophy")};
        // The rows go in by ascending hash, whichever of the two names hashes lower.
        if (variables_[0].nameHash > variables_[1].nameHash) std::swap(variables_[0], variables_[1]);
        GameModule_InstallVariables(variables_, 2);
        GameModule_SortTables();
    }
    void TearDown() override {
        GameModule_InstallNatives(nullptr, 0);
        // variables_ is a member of the fixture and dies with it, so the module must let go of the
        // table here.
        GameModule_InstallVariables(nullptr, 0);
        TextSystem_Shutdown();
        CineTest::TearDown();
    }
    // There is no bounds check, so a test must push fewer than kSliStackDepth values in all.
    void Push(uint64_t value, uint8_t type) { interp_.stack[interp_.top++] = sliValue{value, type}; }
    /// A script string with a reference count.
    char* String(const char* text, uint8_t count) {
        char* s = sliString_New(text);
        EXPECT_NE(s, nullptr);
        // The reference count is the single byte just before the first character, so the pointer
        // to the text is enough to reach it.
        reinterpret_cast<uint8_t*>(s)[-1] = count;
        return s;
    }
    static uint64_t AsValue(const char* s) { return reinterpret_cast<uintptr_t>(s); }
    static uint8_t Count(const char* s) { return reinterpret_cast<const uint8_t*>(s)[-1]; }

    sliInterpreter interp_{};
    sliVariableEntry variables_[2];
};

TEST_F(GameModuleTest, ANativeCallTakesItsArgumentsFromTheStackAndReleasesTheirStrings) {
    const int32_t liveBefore = sliString_LiveCount();
    char* kept = String("kept", 2);
    char* last = String("last", 1);
    const int32_t liveWithLast = sliString_LiveCount();
    // The five pushes fill slots 0 to 4. The call takes the count from slot 4 and the arguments
    // from slots 1 to 3, which leaves top at 1 and this value in place.
    Push(123, kSliInt); // below the call: untouched
    Push(AsValue(kept), kSliString);
    Push(0x3F800000, kSliFloat);
    Push(AsValue(last), kSliString);
    Push(3, kSliInt); // the argument count
    // A start value other than zero proves that CallFunction clears the result before the native
    // sees it.
    uint64_t result = 5;
    const int32_t type = GameModule_Instance().CallFunction(&interp_, StringHash32NoCase("zeta"), &result);
    EXPECT_EQ(type, kSliInt);
    EXPECT_EQ(result, 77u);
    EXPECT_EQ(g_seen.argumentCount, 3);
    EXPECT_EQ(g_seen.arguments, (std::vector<uint64_t>{AsValue(kept), 0x3F800000, AsValue(last)}));
    EXPECT_EQ(interp_.top, 1) << "the count and the three arguments are popped";
    EXPECT_EQ(Count(kept), 1);
    // "last" went from 1 to 0 and was freed.
    EXPECT_EQ(sliString_LiveCount(), liveWithLast - 1);
    // The call released one of the two references, so the string is still alive and the test gives
    // up the last one itself.
    sliString_Free(kept);
    EXPECT_EQ(sliString_LiveCount(), liveBefore);
}

// A level script's routine reads "fadeAlpha" and calls a native through the interpreter, its
// strings made in the text heap; the native sees its script as the running level entity.
TEST_F(GameModuleTest, ALevelScriptRunsThroughTheInterpreter) {
    // Both are static because the lambdas below capture nothing and can reach only variables of
    // static lifetime.
    static float alpha = 0.25f;
    static bool running = false;
    sliVariableEntry rows[1] = {{"fadeAlpha",
                                 [](const sliContext*, uint8_t isGet, uint64_t* value, int32_t) {
                                     uint32_t bits = 0;
                                     if (isGet) {
                                         // The bits of the float are copied, not its number
                                         // converted: a script value carries a float as its 32-bit
                                         // pattern in the low half of the slot.
                                         std::memcpy(&bits, &alpha, 4);
                                         *value = bits;
                                     } else {
                                         bits = static_cast<uint32_t>(*value);
                                         std::memcpy(&alpha, &bits, 4);
                                     }
                                     // The braces make the lambda return int32_t and not the
                                     // enum's own type, as the accessor's signature requires.
                                     return int32_t{kSliFloat};
                                 },
                                 "float", 0, StringHash32NoCase("fadeAlpha")}};
    GameModule_InstallVariables(rows, 1);
    sliNativeEntry natives[1] = {{"Zeta",
                                  [](sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
                                      // Sampled inside the native because the answer is true only
                                      // while the script runs; after Run it would be too late.
                                      running = Cine_LevelEntityRunning();
                                      *result = static_cast<uint32_t>(interp->argumentCount);
                                      return int32_t{kSliInt};
                                  },
                                  "i_s", 0}};
    GameModule_InstallNatives(natives, 1);
    GameModule_SortTables();
    // Starts from the hooks already installed, so all the other doubles stay in force.
    CineNeighbourHooks hooks = CineNeighbours();
    hooks.levelEntityRunning = nullptr; // answered by the interpreter's running script
    CineNeighbours_Install(&hooks);
    sliStringHeap_InstallText();
    // Both baselines are taken after the text heap is installed and before any script string is
    // made, so a string that is not released shows up in either one.
    const uint64_t used = Mem_GetHeapUsed(TextHeap(), 0);
    const int32_t live = sliString_LiveCount();

    // fadeAlpha = fadeAlpha * 2; result = int(fadeAlpha * 100) + Zeta("a" .. "b")
    std::vector<uint8_t> code;
    auto op = [&](uint8_t o) { code.push_back(o); };
    auto u32 = [&](uint32_t v) {
        // Immediates are stored low byte first, so 2.0f, 0x40000000, becomes the bytes 00 00 00
        // 40.
        for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // A variable or call instruction is six bytes: the opcode, a zero byte and the 32-bit name
    // hash.
    auto var = [&](uint8_t o, uint32_t index) {
        op(o);
        op(0);
        u32(index);
    };
    const uint32_t fade = StringHash32NoCase("fadeAlpha");
    // Four bytes with the closing null: "a" starts at offset 0 and "b" at offset 2, the offsets
    // that the two string instructions carry.
    const char pool[] = "a\0b";
    var(2, fade);           // PushVarFloat
    op(0), u32(0x40000000); // 2.0
    op(34);                 // MultiplyFloat
    // Saving leaves the value on the stack. The 0.5 just stored is what the next multiplication
    // takes, with no second read of the variable.
    var(6, fade);           // SaveVarFloat
    op(0), u32(0x42C80000); // 100.0
    op(34), op(41);         // MultiplyFloat, CvtFloatToInt
    op(22), op(0), op(0);   // "a"
    op(22), op(2), op(0);   // "b"
    op(88);                 // AddString: a new text-heap string
    // The argument count goes on last, above the arguments, just as in the calls pushed by hand.
    op(1), u32(1);          // one argument
    var(19, StringHash32NoCase("Zeta"));
    op(29), op(67), op(73); // AddInt, Pop, Exit
    int entity = 0;
    bhvrExprContext context(sliModules_List(kSliLevelEntityModules), nullptr);
    // The game module is the only provider; the remaining entries are null.
    sliModule* modules[kSliModuleCount] = {&GameModule_Instance()};
    context.providers = modules;
    context.entity = &entity;
    uint64_t value = 0;
    ASSERT_EQ(
        context.Run(code.data(), static_cast<uint32_t>(code.size()), pool, sizeof pool, &value, kSliInt),
        kSliInt);
    // 0.25 * 2 = 0.5 is saved, 0.5 * 100 converts to 50, and the native adds 1, its argument
    // count.
    EXPECT_EQ(value, 51u);
    EXPECT_EQ(alpha, 0.5f);
    EXPECT_TRUE(running);
    EXPECT_FALSE(Cine_LevelEntityRunning()) << "only for the length of the run";
    EXPECT_EQ(sliString_LiveCount(), live) << "the argument string went back to the heap";
    EXPECT_EQ(Mem_GetHeapUsed(TextHeap(), 0), used);
    // The heap is taken out of use before TearDown shuts the text system down.
    sliStringHeap_Install(nullptr);
}

TEST_F(GameModuleTest, UnknownNamesAndImpossibleCountsAreNotHandled) {
    Push(1, kSliInt);
    Push(1, kSliInt);
    uint64_t result = 9;
    EXPECT_EQ(GameModule_Instance().CallFunction(&interp_, StringHash32NoCase("NoSuchNative"), &result),
              kSliNotHandled);
    // A refused call pops nothing and leaves the caller's result alone, so the stack still holds
    // both values.
    EXPECT_EQ(interp_.top, 2);
    EXPECT_EQ(result, 9u);
    const struct {
        const char* what;
        int32_t top;
        uint64_t count;
    } cases[] = {{"more arguments than the stack holds", 3, 5},
                 {"a negative count", 2, 0xFFFFFFFFu},
                 {"an empty stack", 0, 0},
                 {"a top past the stack", kSliStackDepth + 1, 0}};
    for (const auto& c : cases) {
        interp_ = sliInterpreter{};
        interp_.top = std::min(c.top, kSliStackDepth);
        // The count belongs in the slot just below top. An empty stack has no such slot, and a top
        // of kSliStackDepth + 1 would point one past the array, so neither case writes one.
        if (c.top > 0 && c.top <= kSliStackDepth) interp_.stack[c.top - 1].value = c.count;
        interp_.top = c.top;
        g_seen = NativeSeen{};
        EXPECT_EQ(GameModule_Instance().CallFunction(&interp_, StringHash32NoCase("Alpha"), &result),
                  kSliNotHandled)
            << c.what;
        EXPECT_EQ(g_seen.calls, 0) << c.what;
        EXPECT_EQ(interp_.top, c.top) << c.what;
    }
}

TEST_F(GameModuleTest, AStringPoppedWithoutAReferenceIsKept) {
    // A count of zero means that no reference is held, so the call may neither lower the count nor
    // free the text. The test still owns the string and frees it at the end.
    char* uncounted = String("new", 0);
    Push(AsValue(uncounted), kSliString);
    Push(1, kSliInt);
    uint64_t result = 0;
    GameModule_Instance().CallFunction(&interp_, StringHash32NoCase("Alpha"), &result);
    EXPECT_EQ(Count(uncounted), 0) << "never wrapped to 255";
    EXPECT_STREQ(uncounted, "new");
    sliString_Free(uncounted);
}

TEST_F(GameModuleTest, VariablesAndNativesAreFoundByTheirHashInAnyCase) {
    uint64_t out = 0;
    EXPECT_EQ(GameModule_GetVariableByName("FADEALPHA", &out, 0), kSliFloat);
    EXPECT_EQ(GameModule_Instance().SetVariable(nullptr, StringHash32NoCase("trophy"), 40, 0), kSliFloat);
    // The set spelled the name "trophy" and this get spells it "Trophy"; the hash ignores case, so
    // both reach the same row. The index given here is added to the 40, while the row's own 100 is
    // not.
    EXPECT_EQ(GameModule_Instance().GetVariable(nullptr, StringHash32NoCase("Trophy"), &out, 2), kSliFloat);
    EXPECT_EQ(out, 42u);
    EXPECT_EQ(GameModule_GetVariableByName("animtime", &out, 0), kSliNotHandled)
        << "a native, not a variable";
    EXPECT_EQ(GameModule_GetVariableByName(nullptr, &out, 0), kSliNotHandled);
    EXPECT_NE(GameModule_FindNative(StringHash32NoCase("ANIMTIME")), nullptr);
    // The rows are in ascending unsigned hash order after the sort.
    EXPECT_LT(g_natives[0].nameHash, g_natives[1].nameHash);
    EXPECT_LT(g_natives[1].nameHash, g_natives[2].nameHash);
}

TEST_F(GameModuleTest, TheFadeNativesStandUntilTheLevelScriptNativesCome) {
    // With no table installed, the fade natives still answer, so "FadeOut" is found without a
    // level script.
    GameModule_InstallNatives(nullptr, 0);
    FrameStep = 1.0f / 30.0f;
    for (uint32_t bits : {0u, 0u, 0u, 0x3F800000u}) Push(bits, kSliFloat); // (0, 0, 0), 1 s
    Push(4, kSliInt);
    uint64_t result = 0;
    EXPECT_EQ(GameModule_Instance().CallFunction(&interp_, StringHash32NoCase("FadeOut"), &result), kSliInt);
    EXPECT_EQ(ScreenFade().state, kFadeOut);
    // Five values were pushed, four arguments and their count, and the call took all of them.
    EXPECT_EQ(interp_.top, 0);
}

TEST_F(GameModuleTest, NativesInstalledBesideTheFadesKeepTheFades) {
    sliNativeEntry extra[1] = {{"CounterProbe",
                                [](sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
                                    *result = 7;
                                    return int32_t{kSliInt};
                                },
                                "i_", 0}};
    GameModule_InstallNativesWithFades(extra, 1);
    for (const char* name : {"FadeOut", "FadeIn", "MasterFadeOut", "MasterFadeIn", "counterprobe"})
        EXPECT_NE(GameModule_FindNative(StringHash32NoCase(name)), nullptr) << name;
    // Renaming the caller's row after the install must not disturb the lookup that follows.
    extra[0].name = "Changed"; // the table is a copy
    EXPECT_NE(GameModule_FindNative(StringHash32NoCase("CounterProbe")), nullptr);
    GameModule_InstallNatives(nullptr, 0);
}

// Built at start-up by a lambda called on the spot, so that the shared parameter block can be
// const and still have its type word assigned.
const svrClientParm kBehaviourParm = [] {
    svrClientParm p;
    p.typeWord = kBhvrServerId;
    return p;
}();
class Receiver final : public bhvrClient {
public:
    Receiver() : bhvrClient(&kBehaviourParm, nullptr) {}
};

// The update's order, with every step's table holding entries.
std::vector<eGameModuleStep> g_steps;

TEST_F(GameModuleTest, TheUpdateRunsItsStepsInOrderAndOnlyForTablesWithEntries) {
    // The observer captures nothing, so it writes to the global g_steps. CineTest::TearDown
    // removes it.
    GameModule_SetStepObserver([](eGameModuleStep step) { g_steps.push_back(step); });
    goGameObject* o = Make("GO_Order");
    AlphaFade_Start(o, 10.0f, 0.0f, 0.0f, 0);
    TransformBlend_Start(o, Mat44_Identity(), 10.0f, false, kBlendEaseLinear);
    anmClient animation(nullptr, nullptr);
    PadAnim_Add(&animation, kPadAnimFlag);
    AnimSync_Add(GameObjectId_Pack(3, false, 1), GameObjectId_Pack(3, false, 2), nullptr, 1.0f);
    DelayedShow_Add(o, 10.0f, true);
    Receiver receiver;
    EntityTimer_Set(&receiver, 10.0f);
    // A tenth per update is far below the 10.0f given to the entries above, so none of them runs
    // out during the single update. Group 0 is non-zero too, which the animation syncs need.
    for (float& step : TimeGroupSteps) step = 0.1f;

    g_steps.clear();
    GameModule_Update();
    using E = eGameModuleStep;
    // The level timers step is reported although no timer was started: it depends on being in play
    // and not on entries. The movie, achievement and fade steps run in both updates.
    EXPECT_EQ(g_steps, (std::vector<E>{E::kMovie, E::kAchievementSync, E::kFades, E::kAlphaFades,
                                       E::kTransformBlends, E::kAnimSyncs, E::kPadAnimations, E::kDelayedShow,
                                       E::kEntityTimers, E::kLevelTimers}))
        << "no store runs here, so its pump is skipped; no lifecycle run or animation end waits "
           "(script_anims_test runs those steps)";

    // Empty tables are skipped; the animation syncs wait for a non-zero step of group 0; level
    // timers only run in play.
    AlphaFades_ClearAll();
    PadAnim_ClearAll();
    AnimSync_ClearAll(false);
    DelayedShow_ClearAll();
    // receiver and animation are locals of this test, so the tables that name them are emptied
    // before they go out of scope.
    EntityTimer_ClearAll();
    TimeGroupSteps[0] = 0.0f;
    TheWorld().inGame = false;
    g_steps.clear();
    GameModule_Update();
    EXPECT_EQ(g_steps, (std::vector<E>{E::kMovie, E::kAchievementSync, E::kFades}));
}

TEST_F(GameModuleTest, TheScriptEventGateNeedsPlayALevelAndNoPause) {
    // The rows amount to (inGame or streaming) and levels above 0 and not paused. The second row
    // is the telling one: streaming alone opens the gate outside play.
    const struct {
        bool inGame, streaming, paused;
        int32_t levels;
        bool open;
    } rows[] = {{true, false, false, 1, true},
                {false, true, false, 1, true},
                {false, false, false, 1, false},
                {true, false, false, 0, false},
                {true, false, true, 1, false}};
    for (const auto& r : rows) {
        // Static so that the capture-free hook can read it; each row assigns it again before the
        // gate is asked.
        static bool streaming = false;
        streaming = r.streaming;
        CineNeighbourHooks hooks = cinetest::Doubles();
        hooks.levelStreaming = [] { return streaming; };
        CineNeighbours_Install(&hooks);
        TheWorld().inGame = r.inGame;
        TheWorld().paused = r.paused;
        TheWorld().levels = r.levels;
        EXPECT_EQ(ScriptEventGate(), r.open);
    }
}

TEST_F(GameModuleTest, TheSaveBlockRoundTripsThroughTheSaveStream) {
    FrameStep = 1.0f / 30.0f;
    Fade_BeginFadeOut(0.25f, 0.5f, 0.75f, 1.0f);
    // At 30 frames a second a one-second fade covers frames 0 to 29, and twelve updates from frame
    // 0 leave it at frame 12.
    for (int i = 0; i < 12; ++i) Fades_Update(false, false);
    Trophy_Progress()[0] = 1;
    Trophy_Progress()[49] = 0xBEEF;
    LevelTimer_Start(0x1122334455667788ull, 9.5f, true);
    // The last entry is filled by hand with values unlike the first one's, so a wrong entry size
    // or a loop that stops early would show.
    LevelTimers()[15] = LevelTimer{1.5f, 3.0f, kLevelTimerRunning | kLevelTimerPaused, 42};

    uint8_t section[512];
    cinetest::OpenSaveStream(section, sizeof section);
    ASSERT_TRUE(GameModule_SaveState());
    // The stream's counter shows that exactly one block was written, though the buffer has room
    // for more.
    ASSERT_EQ(SaveData_Stream().counter[0], kGameModuleSaveBytes);
    // The layout: little-endian, no padding.
    EXPECT_EQ(LoadLe32(section + 12), 12u); // the current frame
    EXPECT_EQ(LoadLe32(section + 16), 29u); // the end frame
    EXPECT_EQ(LoadLe32(section + 20), 1u);  // fading out
    // Progress entries are two bytes each from offset 24, so entry 49 is at 24 + 98 = 122 and ends
    // just where the timers begin, at 124.
    EXPECT_EQ(LoadLe16(section + 24 + 98), 0xBEEFu);
    // A timer takes 17 bytes: two floats, a flag byte at +8 and a 64-bit value at +9. Entry 15
    // therefore starts at 124 + 255 = 379.
    EXPECT_EQ(section[124 + 8], kLevelTimerRunning | kLevelTimerShown);
    EXPECT_EQ(LoadLe64(section + 124 + 9), 0x1122334455667788ull);
    EXPECT_EQ(LoadLe64(section + 124 + 15 * 17 + 9), 42u);

    // Clearing the module first means that the values checked below can only have come from the
    // load.
    ResetModule();
    cinetest::OpenSaveStream(section, kGameModuleSaveBytes);
    ASSERT_TRUE(GameModule_LoadState());
    EXPECT_EQ(ScreenFade().currentFrame, 12);
    EXPECT_EQ(ScreenFade().colour[1], 0.5f);
    EXPECT_EQ(Trophy_Progress()[49], 0xBEEF);
    EXPECT_EQ(LevelTimers()[15].total, 3.0f);
    // The fade goes on from the saved frame with the saved colour.
    Fades_Update(false, false);
    // The output is worked out from frame 12 before the frame advances, so the alpha is 12/29 and
    // the fade then stands at 13. The check after the failed loads relies on that 13.
    EXPECT_FLOAT_EQ(ScreenFade().outputAlpha, 12.0f / 29.0f);
    EXPECT_EQ(ScreenFade().output[2], 0.75f);

    // A short section reads nothing and changes nothing.
    cinetest::OpenSaveStream(section, kGameModuleSaveBytes - 1);
    // One byte too few fails the whole load, so a block is never applied in part.
    EXPECT_FALSE(GameModule_LoadState());
    EXPECT_EQ(SaveData_Stream().error, kSaveStreamUnderflow);
    EXPECT_FALSE(GameModule_LoadState()) << "a load already failing reads nothing";
    EXPECT_EQ(ScreenFade().currentFrame, 13);
    // A full section takes nothing either.
    cinetest::OpenSaveStream(section, kGameModuleSaveBytes - 1);
    EXPECT_FALSE(GameModule_SaveState());
    EXPECT_EQ(SaveData_Stream().error, kSaveStreamOverflow);
    cinetest::CloseSaveStream();
}

TEST_F(GameModuleTest, ASavedBlockWithValuesNoGameMakesIsCleared) {
    uint8_t block[kGameModuleSaveBytes] = {};
    StoreLe32(block, 0x7FC00000u);       // red: NaN
    StoreLe32(block + 12, 0x80000000u);  // current frame: INT_MIN
    StoreLe32(block + 16, 0x7FFFFFFFu);  // end frame
    StoreLe32(block + 20, 7);            // state
    StoreLe32(block + 124, 0x7F800000u); // a level timer's remaining: infinity
    block[124 + 8] = kLevelTimerRunning | kLevelTimerShown;
    // Decoding directly, without a stream, leaves the cleaning of bad values as the only thing
    // under test.
    GameModule_DecodeSaveBlock(block);
    EXPECT_EQ(ScreenFade().colour[0], 0.0f);
    // Each bad number falls back to zero, and the unknown state 7 to kFadeNone, so no later fade
    // step has to do sums with INT_MIN and INT_MAX.
    EXPECT_EQ(ScreenFade().currentFrame, 0);
    EXPECT_EQ(ScreenFade().endFrame, 0);
    EXPECT_EQ(ScreenFade().state, kFadeNone);
    EXPECT_EQ(LevelTimers()[0].remaining, 0.0f);
    // Decoding kept the timer's flags but zeroed its time, so it is the update that clears them.
    // That step needs the default world, where inGame is true.
    GameModule_Update();
    EXPECT_EQ(LevelTimers()[0].flags, 0) << "a timer with nothing left expires";
}

} // namespace
