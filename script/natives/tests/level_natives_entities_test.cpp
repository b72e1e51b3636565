// The entity, event and game-flow natives through the game module's call, in a level host over
// the entity test world: multi-values into a lent collector, cancelled responses, event fields,
// named values, the checkpoint request's rules and the slot table's answers.
#include "cinematics/game_module.h"
#include "cinematics/level_data_module.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/creatures/behaviour/tests/bhvr_expr_test_support.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/player/player_controller.h"
#include "platform/options/options_record.h"
#include "platform/save/detail/save_state.h"
#include "platform/save/save_data.h"
#include "platform/time/date_time.h"
#include "resources/wad_context.h"
#include "save/game_state.h"
#include "save/save_game.h"
#include "script/entity/entity_system.h"
#include "script/entity/tests/entity_world.h"
#include "script/entity_server.h"
#include "script/natives/level_native_bodies.h"
#include "script/natives/level_natives.h"
#include "script/natives/tests/native_stack.h"
#include "ui/death_tips.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using nativetest::Stack;

// The native's answer as it comes back: a type tag and 64 raw bits. The reader picks Int() or
// Text() to match the type, since nothing here converts between them.
struct Result {
    int32_t type;
    uint64_t value;
    int32_t Int() const { return static_cast<int32_t>(value); }
    // The bits are taken as an address. A null answer becomes "<null>", so the tests can tell it
    // from an empty text, which a native may also answer.
    std::string Text() const {
        const char* t = reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
        return t != nullptr ? t : "<null>";
    }
};

// The stack is taken by value, so a case table can hold prepared arguments and the native consumes
// a copy. The count is read before it is pushed: Stack().I(6).I(7) calls the native with 2 on top.
Result Call(const char* name, Stack s = Stack()) {
    const int32_t n = s.top;
    s.Push(static_cast<uint32_t>(n), kSliInt);
    uint64_t value = 0;
    const int32_t type = GameModule_Instance().CallFunction(&s, StringHash32NoCase(name), &value);
    EXPECT_EQ(s.top, 0) << name;
    return {type, value};
}

// What the game flow's hooks were asked, in order (emptied after each test: the
// test heaps end before statics do).
std::vector<std::string>& FlowCalls() {
    // A function-local static, and not a fixture member, so that hook lambdas which capture
    // nothing can still write to it.
    static std::vector<std::string> calls;
    return calls;
}
class LevelNativeEntities : public entity_test::EntityWorld {
protected:
    // The base goes first because it sets up the world that the context, the two entities and the
    // server pointer come from. Tests that need a behaviour host set currentEntity to null
    // themselves.
    void SetUp() override {
        EntityWorld::SetUp();
        LevelNatives_Install();
        context_ = MakeContext("WAD_Shrine");
        entity_test::EntitySpec spec;
        spec.name = "Caller";
        caller_ = Make(context_, spec);
        spec.name = "Gate";
        gate_ = Make(context_, spec);
        server->currentEntity = caller_; // a level host
    }
    // The natives' hooks, the checkpoint book and the pending save request are global, so they are
    // reset here. The base comes last, because the entities and the server are still needed until
    // then.
    void TearDown() override {
        server->currentEntity = nullptr;
        LevelNatives_SetFlowHooks({});
        FlowCalls().clear();
        // clear() alone keeps the vector's storage. Shrinking gives the block back while the heap
        // it came from still exists.
        FlowCalls().shrink_to_fit();
        // Without this, the entity remembered from one test's checkpoint could hold back a request
        // in the next.
        LevelNatives_CheckpointBook() = {};
        SaveData_ClearPendingRequest();
        EntityWorld::TearDown();
    }
    EntityContext* context_ = nullptr;
    EntityClient* caller_ = nullptr;
    EntityClient* gate_ = nullptr;
};

TEST_F(LevelNativeEntities, SetMultiValAppendsToTheLentCollectorAndAnswersTheOnlyValue) {
    EXPECT_EQ(Call("SetMultiVal", Stack().I(5)).Int(), 0) << "no collector lent: no effect";

    EntityMarkerCollector collector;
    collector.count = 0;
    // The collector is a local that the entity only borrows by pointer, so the last line of the
    // test takes it back before the local ends.
    caller_->collector = &collector;
    // One value is answered as itself. With two values, as in the call below, there is no single
    // answer and the native gives -1.
    EXPECT_EQ(Call("SetMultiVal", Stack().I(5)).Int(), 5);
    EXPECT_EQ(collector.count, 1u);
    EXPECT_EQ(Call("SetMultiVal", Stack().I(6).I(7)).Int(), -1);
    ASSERT_EQ(collector.count, 3u) << "a later call appends";
    EXPECT_EQ(collector.ids[0], 5u);
    EXPECT_EQ(collector.ids[2], 7u);
    EXPECT_EQ(collector.tags[1], static_cast<uint32_t>(kSliInt));

    // Leaves room for just one entry, then offers three. The count must stop at the capacity
    // instead of running past the arrays.
    collector.count = EntityMarkerCollector::kCapacity - 1;
    Call("SetMultiVal", Stack().I(1).I(2).I(3));
    EXPECT_EQ(collector.count, static_cast<uint32_t>(EntityMarkerCollector::kCapacity)) << "capped";
    caller_->collector = nullptr;
}

TEST_F(LevelNativeEntities, CancelDelayCancelsEveryPendingResponseOfTheNamedEntityOnly) {
    Entity_ScheduleDelayed(gate_, nullptr, 3.0f);
    Entity_ScheduleDelayed(gate_, nullptr, 4.0f);
    // Scheduled last and due last, so it is the third entry of the list. The walk at the end of
    // the test relies on that place.
    Entity_ScheduleDelayed(caller_, nullptr, 5.0f);
    Call("CancelDelay", Stack().S("Gate"));
    Call("CancelDelay", Stack().S("Nobody")); // printed, nothing else
    int cancelled = 0, kept = 0;
    // A cancelled response stays linked and only its due time changes to the cancelled mark, so
    // the list can be walked and both kinds counted.
    for (const DelayedResponse* r = server->delayedFirst; r != nullptr; r = r->next) {
        if (r->entity == gate_) cancelled += r->due == kDelayedCancelled ? 1 : 0;
        if (r->entity == caller_) kept += r->due == 5.0f ? 1 : 0;
    }
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(kept, 1);

    server->currentEntity = nullptr; // a behaviour host: level hosts only
    Call("CancelDelay", Stack().S("Caller"));
    // Two steps along the list reach the caller's response. Its due time is still 5.0, the delay
    // counted from a clock at 0, so the call without a level host changed nothing.
    EXPECT_EQ(server->delayedFirst->next->next->due, 5.0f);
}

TEST_F(LevelNativeEntities, EventFieldsOutsideTheThreeAndNamesThatResolveNothingAreZero) {
    const struct {
        const char* native;
        Stack args;
        int32_t type;
    } cases[] = {
        {"EventField", Stack().I(3), kSliInt},
        {"EventField", Stack().I(-1), kSliInt},
        {"EventFieldBool", Stack().I(7), kSliBool},
        {"EventID", Stack(), kSliInt},
        {"EntityInt", Stack().S("a.b"), kSliInt},
        {"EntityBool", Stack().S("a.b[2]"), kSliBool},
        {"EntityInt", Stack().I(4), kSliInt},
        {"EntityString", Stack().S("a.b"), kSliString},
        {"MarkerID", Stack(), kSliInt},
    };
    for (const auto& c : cases) {
        const Result r = Call(c.native, c.args);
        // The type tag is checked as well as the value: even a failed lookup has to answer in the
        // native's own type, or the script would read the zero as something else.
        EXPECT_EQ(r.type, c.type) << c.native;
        // MarkerID is the exception: without a marker it answers -1, seen here as 32 one bits and
        // not widened to 64. Wrapping one side in std::string makes the comparison look at
        // characters and not at addresses.
        EXPECT_EQ(r.value, c.native == std::string("MarkerID") ? 0xFFFFFFFFu : 0u) << c.native;
    }
    const Result message = Call("EntityString", Stack().S("MSG:-1"));
    EXPECT_EQ(message.type, kSliString);
    EXPECT_EQ(message.Text(), "") << "text id -1: the empty text";
}

TEST_F(LevelNativeEntities, EventFieldStringAnswersOnlyTheTextsTheEventWasPostedWith) {
    // Taken before the first event is posted, as the mark that the block count must come back to
    // at the end of the test.
    const size_t liveBefore = bhvr_expr_test::CountingHeap::Blocks().size();
    const auto text = [](int32_t i) {
        const Result r = Call("EventFieldString", Stack().I(i));
        EXPECT_EQ(r.type, kSliString);
        // The text is copied before the reference is dropped. In the other order the copy could
        // read characters that are already freed.
        std::string out = r.Text();
        sliString_Drop(reinterpret_cast<char*>(static_cast<uintptr_t>(r.value))); // the caller's reference
        return out;
    };
    {
        std::string north = "north";
        // Fields 0 and 2 carry texts and field 1 is null. The source string changes and goes out
        // of scope before the event is processed, so "north" can only be read back from a copy.
        Event_PostTexts(600, north.c_str(), nullptr, "gate", nullptr, -1);
        north.assign("xxxxx"); // the poster's text changes: the event holds its own copy
    }
    // Processing makes the posted event the current one, whose fields the natives read. The caller
    // is then set as host again before they are called.
    Entity_ProcessPending(server);
    server->currentEntity = caller_;
    const struct {
        int32_t i;
        const char* want;
    } cases[] = {{0, "north"}, {1, "<null>"}, {2, "gate"}, {3, "<null>"}, {-1, "<null>"}};
    for (const auto& c : cases) EXPECT_EQ(text(c.i), c.want) << c.i;
    EXPECT_NE(Call("EventField", Stack().I(0)).value, 0u) << "the int reading is the word itself";

    // A response keeps the texts of the event that scheduled it past a later event of numbers,
    // whose word must never be read as an address.
    Entity_ScheduleDelayed(gate_, nullptr, 5.0f);
    // The first word is a plain number this time. EventField may answer it, but EventFieldString
    // must give null, since reading address 0x1234 as text would crash.
    Event_Post(601, 0x1234, 0, 0, nullptr, -1, nullptr);
    Entity_ProcessPending(server);
    server->currentEntity = caller_;
    EXPECT_EQ(Call("EventField", Stack().I(0)).value, 0x1234u);
    EXPECT_EQ(text(0), "<null>");
    // The response was scheduled with a delay of 5 at clock 0, so it is due now. Firing it brings
    // back the texts of event 600, though event 601 has been current in between.
    server->clock32 = 5.0f;
    Entity_FireDue(server);
    server->currentEntity = caller_;
    EXPECT_EQ(text(0), "north");
    EXPECT_EQ(text(2), "gate");

    server->currentEntity = nullptr; // a behaviour host without an event: null
    EXPECT_EQ(text(0), "<null>");
    server->currentEntity = caller_;

    // Not processed on purpose. Together with the response scheduled below, texts are now held in
    // three places: the queue, a pending response and the current event.
    Event_PostTexts(602, "queued", nullptr, nullptr, nullptr, -1);
    Entity_ScheduleDelayed(gate_, nullptr, 9.0f);
    // Shows that there is something to release. Without it the equality further down could hold
    // even if the drop did nothing.
    EXPECT_GT(bhvr_expr_test::CountingHeap::Blocks().size(), liveBefore);
    EntityServer_DropEventTexts(server);
    EXPECT_EQ(bhvr_expr_test::CountingHeap::Blocks().size(), liveBefore)
        << "queued, pending and current texts all go back";
}

// --- checkpoints and slots ---------------------------------------------------------------------

bool g_alive = true;

TEST_F(LevelNativeEntities, CheckPointNeedsALivingPlayerASecondOfClockAndNoRecentSaveOfTheSameEntity) {
    LevelNativeFlowHooks hooks;
    hooks.playerAlive = [] { return g_alive; };
    // Only the caller's own package gives 6. Finding 6 in the request later proves that the native
    // passed on the caller's package name and not some other text.
    hooks.packageIndex = [](const char* name) { return std::strcmp(name, "WAD_Shrine") == 0 ? 6 : -1; };
    LevelNatives_SetFlowHooks(hooks);
    SaveData_ClearPendingRequest();
    // The reference time is still 0 here, so half a second of clock is too early. At 10.0 this
    // rule no longer stands in the way and the player check can be seen by itself.
    server->clock32 = 0.5f;
    Call("CheckPoint", Stack().I(3));
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestNone) << "within a second of the reference time";

    server->clock32 = 10.0f;
    g_alive = false;
    Call("CheckPoint", Stack().I(3));
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestNone) << "a dead player";
    g_alive = true;
    Call("CheckPoint", Stack().I(3));
    ASSERT_EQ(SaveData_PendingPriority(), kSaveRequestCheckpoint);
    EXPECT_EQ(SaveData_State().request.slot, 3);
    EXPECT_EQ(SaveData_State().request.value, 6) << "the caller's package row";

    // The save is written at 12 s: the same entity waits 5 s, another does not.
    SaveData_ClearPendingRequest();
    // Written by hand in place of a real save. At clock 16 only 4 s have passed, less than the 5
    // the same entity must wait, so the caller is refused.
    SaveGame_Bookkeeping().lastCheckpointTime = 12.0f;
    server->clock32 = 16.0f;
    Call("CheckPoint");
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestNone);
    // The clock stays at 16 and only the entity changes, so the request that now goes through
    // shows that the wait belongs to the entity. Without an argument the slot is 0.
    server->currentEntity = gate_;
    Call("CheckPoint");
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestCheckpoint);
    EXPECT_EQ(SaveData_State().request.slot, 0);
    // This bookkeeping is global and the fixture does not reset it, so a later test would
    // otherwise count its wait from 12 s.
    SaveGame_Bookkeeping().lastCheckpointTime = 0.0f;
}

TEST_F(LevelNativeEntities, SlotAnswersWaitForTheTableAndReadItsHeaders) {
    SaveData_State().slotsLoaded = false;
    EXPECT_EQ(Call("IsSlotValid", Stack().I(3)).value, 0u) << "before the headers";
    EXPECT_EQ(Call("GetSlotPlayTime", Stack().I(3)).Text(), "<null>");
    EXPECT_EQ(Call("GetLatestSlot").Int(), -1);

    SaveSlotHeader header{};
    header.kind = 10;
    // 3725 seconds are 1 * 3600 + 2 * 60 + 5, shown as "1:02:05": minutes and seconds take two
    // digits, hours only as many as they need.
    header.playTime = 3725;
    std::strcpy(header.title, "The Shrine");
    SaveData_SetSlotHeader(3, header);
    SaveData_State().slotsLoaded = true;
    EXPECT_EQ(Call("GetSlotPlayTime", Stack().I(3)).Text(), "1:02:05");
    EXPECT_EQ(Call("GetSlotTitle", Stack().I(3)).Text(), "The Shrine");
    EXPECT_EQ(Call("GetSlotTitle", Stack().I(4)).Text(), "<null>") << "no save there";
    // One number past the table and the most negative int. Both must be refused before they are
    // used as an index.
    for (const int32_t slot : {20, INT32_MIN})
        EXPECT_EQ(Call("GetSlotPlayTime", Stack().I(slot)).Text(), "<null>") << slot;
    char text[32];
    // 4294967295 is 1193046 * 3600 + 28 * 60 + 15. The text takes 13 characters and its
    // terminator, well within the 32 bytes given.
    LevelNatives_FormatPlayTime(0xFFFFFFFFu, text);
    EXPECT_EQ(std::string(text), "1193046:28:15") << "unbounded hours fit";
    SaveData_SetSlotHeader(3, SaveSlotHeader{});
    SaveData_State().slotsLoaded = false;
}

// The action hooks leave one line per call in FlowCalls(), so a single vector comparison checks
// order, arguments and the absence of extra calls. levelId only answers and records nothing.
LevelNativeFlowHooks RecordingFlow() {
    LevelNativeFlowHooks hooks;
    hooks.prepareToRestart = [] { FlowCalls().push_back("prepare"); };
    hooks.restartIfNotPrepared = [] { FlowCalls().push_back("restart"); };
    hooks.quitToMainMenu = [] { FlowCalls().push_back("quit"); };
    hooks.startGame = [](int32_t slot) { FlowCalls().push_back("start " + std::to_string(slot)); };
    hooks.requestExit = [](int32_t code) { FlowCalls().push_back("exit " + std::to_string(code)); };
    hooks.setScriptPause = [](bool on) { FlowCalls().push_back(on ? "pause" : "unpause"); };
    hooks.setShellMode = [](bool leaving) { FlowCalls().push_back(leaving ? "leave shell" : "enter shell"); };
    hooks.setGameVariable = [](const char* name, int32_t value) {
        FlowCalls().push_back(std::string(name) + "=" + std::to_string(value));
    };
    // Knows a single name and gives -1 for the rest, so an answer of 4 means the script's text
    // reached the hook unchanged.
    hooks.levelId = [](const char* name) { return std::strcmp(name, "Zez100_Uzazi") == 0 ? 4 : -1; };
    return hooks;
}

TEST_F(LevelNativeEntities, FlowNativesAskTheGameFlowWithCheckedArguments) {
    LevelNatives_SetFlowHooks(RecordingFlow());
    FlowCalls().clear();
    for (const char* native : {"PrepareToRestart", "GameRestart", "GameQuit", "QuitGame", "GamePause",
                               "GameUnpause", "StartNewGame"})
        Call(native);
    Call("StartGame", Stack().I(3));
    // The hook takes -1 as its new-game value, as StartNewGame shows with "start -1". A bad slot
    // must therefore be dropped and not passed on or turned into -1.
    Call("StartGame", Stack().I(20)); // not a slot: no new game by accident
    Call("StartGame", Stack().I(-1));
    // Three modes are tried but only two lines are expected, so one of them must ask the game flow
    // for nothing.
    for (const int32_t mode : {0, 1, 2}) Call("ShellSetup", Stack().I(mode));
    // Both natives end in the same hook and differ only in the code they pass, 1 here and 2 for
    // the next one.
    EXPECT_EQ(Call("ExitGame").Int(), 0);
    EXPECT_EQ(Call("LaunchDemoExec").Int(), 0);
    EXPECT_EQ(FlowCalls(),
              (std::vector<std::string>{"prepare", "restart", "quit", "quit", "pause", "unpause", "start -1",
                                        "start 3", "enter shell", "leave shell", "exit 1", "exit 2"}));
    EXPECT_EQ(Call("GetLevelId", Stack().S("Zez100_Uzazi")).Int(), 4);
    // A number in place of a name gives the same -1 as an unknown level.
    EXPECT_EQ(Call("GetLevelId", Stack().I(7)).Int(), -1);
}

// Streaming sees package names only; LevelWads adds the caller's own level unless an entry
// already names it, and never passes more than the wanted list holds.
TEST_F(LevelNativeEntities, JumpsAndWantedLevelsPassOnlyPackageNamesToStreaming) {
    LevelNativeFlowHooks hooks;
    // Gives id 30 to any name but "Refused". The later "current 30" shows that the jump uses the
    // id returned here.
    hooks.findOrAddLevel = [](const char* name) {
        FlowCalls().push_back(std::string("add ") + name);
        return std::strcmp(name, "Refused") == 0 ? -1 : 30;
    };
    hooks.resetForJump = [] { FlowCalls().push_back("reset"); };
    hooks.clearStreamingBusy = [] { FlowCalls().push_back("not busy"); };
    hooks.setCurrentLevel = [](int32_t id) { FlowCalls().push_back("current " + std::to_string(id)); };
    hooks.setWantedLevels = [](int32_t count, const char* const* names) {
        std::string line = "wanted " + std::to_string(count);
        // Lists at most three names but prints the full count, which keeps the expected line for
        // 64 names short.
        for (int32_t i = 0; i < count && i < 3; ++i) line += std::string(" ") + names[i];
        FlowCalls().push_back(line);
    };
    hooks.levelNameOfPackage = [](const wadContext*) -> const char* { return "Zez100_Uzazi"; };
    hooks.hdrOutput = [] { return true; };
    hooks.setShaderCacheMode = [](uint32_t mode) { FlowCalls().push_back("cache " + std::to_string(mode)); };
    LevelNatives_SetFlowHooks(hooks);
    const std::string tooLong(32, 'a');
    const struct {
        Stack args;
        std::vector<std::string> want;
    } jumps[] = {
        {Stack().S("Zez200"), {"add Zez200", "not busy", "reset", "wanted 1 Zez200", "current 30"}},
        {Stack().S("Refused"), {"add Refused"}},
        {Stack().S("../Zez200"), {}},
        {Stack().S("a/b"), {}},
        {Stack().S("a\\b"), {}},
        {Stack().S("Zez:200"), {}},
        {Stack().S(""), {}},
        {Stack().S(tooLong.c_str()), {}},
        {Stack().I(5), {}},
    };
    // A good jump runs in a fixed order: add the level, clear the busy state, reset, set the
    // wanted list, then make the level current. A refused add ends it after the first step, and a
    // bad name ends it before any hook is called.
    for (const auto& c : jumps) {
        FlowCalls().clear();
        Call("JumpToWad", c.args);
        // The conditional matters: want[0] on an empty vector would be out of bounds, and the
        // message is built from the same row.
        EXPECT_EQ(FlowCalls(), c.want) << (c.want.empty() ? "refused" : c.want[0]);
    }
    const struct {
        Stack args;
        const char* want;
    } lists[] = {
        {Stack().S("Zez200"), "wanted 2 Zez200 Zez100_Uzazi"},
        {Stack().S("Zez200").S("~zez100_uzazi:low"), "wanted 2 Zez200 ~zez100_uzazi:low"},
        {Stack().S("../up").S("Zez200").I(3), "wanted 2 Zez200 Zez100_Uzazi"},
        {Stack().S("Zez100_UzaziB"), "wanted 2 Zez100_UzaziB Zez100_Uzazi"},
    };
    // "~zez100_uzazi:low" counts as the caller's level, as case, the leading "~" and the ":low"
    // part are ignored in the comparison. "Zez100_UzaziB" only begins with the same letters, so
    // the caller's own level is still added.
    for (const auto& c : lists) {
        FlowCalls().clear();
        Call("LevelWads", c.args);
        EXPECT_EQ(FlowCalls(), std::vector<std::string>{c.want}) << c.want;
    }
    std::vector<std::string> many;
    Stack full;
    for (int i = 0; i < 63; ++i) many.push_back("L" + std::to_string(i));
    // A second loop, because the stack is handed pointers into the strings. Taking them while the
    // vector still grows could leave them pointing at strings that have moved.
    for (const std::string& name : many) full.S(name.c_str());
    FlowCalls().clear();
    Call("LevelWads", full);
    EXPECT_EQ(FlowCalls(), std::vector<std::string>{"wanted 64 L0 L1 L2"}) << "63 names and the caller's";
    FlowCalls().clear();
    Call("LevelWads", Stack().S("../up").S("a/b"));
    EXPECT_TRUE(FlowCalls().empty()) << "every name refused: the wanted list stays";
    // An excluded caller's package, or a held streaming lock, leaves the wanted list alone; the
    // exclusion asks about the caller's own package only.
    static const wadContext* excluded = nullptr;
    // Static so that the lambdas below can read it without a capture. Statics keep their values
    // after the test, so they are set back once used.
    static bool locked = false;
    hooks.levelWadsExcluded = [](const wadContext* package) { return package == excluded; };
    hooks.streamingLocked = [] { return locked; };
    LevelNatives_SetFlowHooks(hooks);
    const struct {
        const wadContext* excluded;
        bool locked;
        bool applied;
    } gates[] = {
        {nullptr, false, true}, {Entity_GetWadContext(caller_), false, false}, {nullptr, true, false}};
    for (const auto& g : gates) {
        excluded = g.excluded;
        locked = g.locked;
        FlowCalls().clear();
        Call("LevelWads", Stack().S("Zez200"));
        // The wanted list is either passed on whole in one call or left alone, so one line or none
        // is expected.
        EXPECT_EQ(FlowCalls().size(), g.applied ? 1u : 0u)
            << "excluded " << (g.excluded != nullptr) << " locked " << g.locked;
    }
    excluded = nullptr;
    locked = false;
    server->currentEntity = nullptr; // a behaviour host: no level of its own to add, no package to exclude
    FlowCalls().clear();
    Call("LevelWads", Stack().S("Zez200"));
    EXPECT_EQ(FlowCalls(), std::vector<std::string>{"wanted 1 Zez200"});
    // The host is still a behaviour one here. The exclusion needs a package to ask about, but the
    // lock has to stop the call without one.
    locked = true;
    FlowCalls().clear();
    Call("LevelWads", Stack().S("Zez200"));
    EXPECT_TRUE(FlowCalls().empty()) << "a lock holds for every host";
    locked = false;
    server->currentEntity = caller_;

    hooks.requestLoadCheck = [](int32_t count, const char* const* names) {
        std::string line = "check";
        for (int32_t i = 0; i < count; ++i) line += std::string(" ") + names[i];
        FlowCalls().push_back(line);
        return count;
    };
    LevelNatives_SetFlowHooks(hooks);
    FlowCalls().clear();
    // "a/../b", the number 2 and "Zez100:x" are dropped and the other two names go on. The hook
    // returns the count it was given, so the answer is 2.
    EXPECT_EQ(Call("LoadCheck", Stack().S("~Zez200").S("a/../b").I(2).S("Zez100:x").S("Zez100")).Int(), 2);
    // With no name left the native answers 0 by itself. The comparison below finds only the first
    // call's line, so the hook was not asked with an empty list.
    EXPECT_EQ(Call("LoadCheck", Stack().S("..")).Int(), 0) << "nothing left to ask";
    EXPECT_EQ(FlowCalls(), std::vector<std::string>{"check ~Zez200 Zez100"});

    EXPECT_EQ(Call("HDRRendering").value, 1u);
    FlowCalls().clear();
    // On maps to mode 2 and off to mode 3, so the script's flag is translated and not handed
    // through.
    Call("SetShaderCacheEnable", Stack().I(1));
    Call("SetShaderCacheEnable", Stack().I(0));
    EXPECT_EQ(FlowCalls(), (std::vector<std::string>{"cache 2", "cache 3"}));
    hooks.requestRender4K = [](bool on) { FlowCalls().push_back(on ? "4K on" : "4K off"); };
    LevelNatives_SetFlowHooks(hooks);
    FlowCalls().clear();
    Call("SetRender4K", Stack().I(1));
    Call("SetRender4K", Stack().I(0));
    EXPECT_EQ(FlowCalls(), (std::vector<std::string>{"4K on", "4K off"}));
}

// Unlock(0) records the current difficulty as beaten; the first unlock also sets the UI phase.
TEST_F(LevelNativeEntities, UnlockRecordsTheBeatenDifficulty) {
    LevelNatives_SetFlowHooks(RecordingFlow());
    FlowCalls().clear();
    Options_Live().progressFlags = 0;
    Difficulty_Set(kDifficultyHard);
    Call("Unlock", Stack().I(1));
    EXPECT_EQ(Options_Live().progressFlags, 0u) << "only which 0 records";
    // -1 means that no difficulty has been beaten yet.
    EXPECT_EQ(Profile_GetDifficultyBeaten(), -1);
    Call("Unlock", Stack().I(0));
    // Hard has the value 2 and sets bit 1 << 2 = 4. Easy later adds bit 1, which gives 4 | 1 = 5,
    // so the bits collect and a lower difficulty does not erase a higher one.
    EXPECT_EQ(Options_Live().progressFlags, 4u);
    EXPECT_EQ(Profile_GetDifficultyBeaten(), 2);
    Difficulty_Set(kDifficultyEasy);
    Call("Unlock", Stack().I(0));
    EXPECT_EQ(Options_Live().progressFlags, 5u);
    EXPECT_EQ(FlowCalls(), (std::vector<std::string>{"uiPhase=10", "uiPhase=10"})) << "until a bit is set";
    EXPECT_TRUE(SaveData_OptionsSaveRequested());
    Options_Live().progressFlags = 0;
    GameState_Reset();
}

// The level's "_GBL_CurrentRealm" picks the realm name: 1-7 their own, anything else (or no such
// variable) the home realm; without the realm content the answer is the null text.
TEST_F(LevelNativeEntities, GetRealmSelectsByTheLevelsCurrentRealm) {
    LevelNativeFlowHooks hooks;
    LevelNatives_SetFlowHooks(hooks);
    EXPECT_EQ(Call("GetRealm").Text(), "<null>") << "no realm content";
    hooks.realmName = [](int32_t index) {
        static const char* const names[kLevelNativeRealmCount] = {"Home", "R1", "R2", "R3",
                                                                  "R4",   "R5", "R6", "R7"};
        // The odd text is a tripwire: if the native passed 8 or -1 straight to the hook, this
        // would come back in place of "Home" and the case would fail.
        return index >= 0 && index < kLevelNativeRealmCount ? names[index] : "out of table";
    };
    LevelNatives_SetFlowHooks(hooks);
    EXPECT_EQ(Call("GetRealm").Text(), "Home") << "no variable";
    // The variable goes into the caller's own package, whose level the native reads for its host.
    // An assert is used because the cases below mean nothing if adding it fails.
    ASSERT_TRUE(
        LevelDataModule::AddVariable(Entity_GetWadContext(caller_), "_GBL_CurrentRealm", 1, kSliInt, 0));
    const struct {
        int64_t realm;
        const char* want;
    } cases[] = {{0, "Home"}, {1, "R1"}, {3, "R3"}, {7, "R7"}, {8, "Home"}, {9, "Home"}, {-1, "Home"}};
    for (const auto& c : cases) {
        // The cast turns -1 into a word of 64 one bits. The native has to see that as outside 1 to
        // 7 and fall back to the home realm.
        LevelData_SetVariable("_GBL_CurrentRealm", static_cast<uint64_t>(c.realm));
        EXPECT_EQ(Call("GetRealm").Text(), c.want) << c.realm;
    }
    LevelNatives_SetFlowHooks(LevelNativeFlowHooks{});
}

TEST_F(LevelNativeEntities, SlotDifficultySaveTimeAndNewGamePlus) {
    Options_Live().newGamePlus = false;
    EXPECT_EQ(Call("AttemptFirstTimeNewGamePlusInit").value, 0u) << "no headers yet";
    SaveSlotHeader header{};
    header.kind = 10;
    // No difficulty has the number 7, so the native must answer "?" and not index a name table
    // with a value read from a save.
    header.difficulty = 7;
    header.saveTime = 1700000000;
    SaveData_SetSlotHeader(3, header);
    // The same header is changed and stored again, so slot 12 keeps the kind and save time of slot
    // 3. It differs only in difficulty and in the progress value set below, which is what opens
    // New Game Plus.
    header.difficulty = 1;
    header.questTextId = kNewGamePlusProgress;
    SaveData_SetSlotHeader(12, header);
    SaveData_State().slotsLoaded = true;
    EXPECT_EQ(Call("GetSlotDifficulty", Stack().I(3)).Text(), "?");
    EXPECT_EQ(Call("GetSlotDifficulty", Stack().I(12)).Text(), Difficulty_Name(1));
    EXPECT_EQ(Call("GetSlotDifficulty", Stack().I(4)).Text(), "<null>") << "no save there";
    char expected[kTimeTextBytes];
    // The expected text comes from the platform's own formatter, so the test does not depend on
    // the machine's time zone or date layout.
    ASSERT_TRUE(Time_FormatDateTime(expected, 1700000000));
    EXPECT_EQ(Call("GetSlotSaveTime", Stack().I(3)).Text(), expected);
    EXPECT_EQ(Call("GetSlotSaveTime", Stack().I(-3)).Text(), "<null>");

    EXPECT_EQ(Call("GetNewGamePlusAvailable").value, 0u);
    // Answers 1 only on the call that does the unlocking, when the headers are loaded, a slot
    // qualifies and the option is still off. Calling it again gives 0, so a script can use it to
    // show a message once.
    EXPECT_EQ(Call("AttemptFirstTimeNewGamePlusInit").value, 1u) << "slot 12 was made after the end";
    EXPECT_TRUE(Options_Live().newGamePlus);
    EXPECT_EQ(Call("GetNewGamePlusAvailable").value, 1u);
    EXPECT_EQ(Call("AttemptFirstTimeNewGamePlusInit").value, 0u) << "already unlocked";
    // The live options and the slot headers outlast the test. Left set, they would make later
    // tests begin with New Game Plus open or with saves present.
    Options_Live().newGamePlus = false;
    Options_Live().cineSkip = false;
    SaveData_SetSlotHeader(3, SaveSlotHeader{});
    SaveData_SetSlotHeader(12, SaveSlotHeader{});
    SaveData_State().slotsLoaded = false;
}

TEST_F(LevelNativeEntities, DeathNativesWithoutAPlayerAnswerNeutral) {
    EXPECT_EQ(Call("GetDeathCreature").Text(), "<null>");
    const Result encounter = Call("GetDeathEncounter");
    EXPECT_EQ(encounter.Text(), "No_Encounter_Found");
    // This answer is a counted text that belongs to the caller, even for the fallback name. It is
    // dropped only after it has been compared.
    sliString_Drop(reinterpret_cast<char*>(static_cast<uintptr_t>(encounter.value)));
    EXPECT_EQ(Call("GetDeathMoveHash").value, 0u);
    // Nothing to compare: the call only has to return without using a missing player.
    Call("Failure"); // no player to mark
}

TEST_F(LevelNativeEntities, IdleSetsTheHostsReasonAndThePlayerNativesWithoutAPlayer) {
    LevelNativeFlowHooks hooks = RecordingFlow();
    hooks.setPlayerIdle = [](int32_t reason, bool on) {
        FlowCalls().push_back("idle " + std::to_string(reason) + (on ? " on" : " off"));
    };
    LevelNatives_SetFlowHooks(hooks);
    FlowCalls().clear();
    IdleFlags_ClearAll();
    // With these arguments a level host sets idle[2] and leaves idle[0] alone, so the second
    // argument picks the entry and does not simply switch them all on.
    Call("Idle", Stack().I(0).I(1).I(1)); // a level host, the second reason, only the AI idle
    EXPECT_EQ(GameState_Values().idle[2], 1);
    EXPECT_EQ(GameState_Values().idle[0], 0);
    // The second argument is 0 now and clears the entry again. anyIdle falls back to 0 with it, as
    // no other reason is held.
    Call("Idle", Stack().I(0).I(0).I(1));
    EXPECT_EQ(GameState_Values().anyIdle, 0);
    server->currentEntity = nullptr; // a behaviour host
    // The same native without a level host writes entry 3, so scripts of the two kinds cannot
    // clear each other's reason by accident.
    Call("Idle", Stack().I(1));
    EXPECT_EQ(GameState_Values().idle[3], 1) << "the AI's reason 3";
    EXPECT_EQ(GameState_Values().anyIdle, 1);
    EXPECT_TRUE(FlowCalls().empty()) << "no player to hold";
    // The answer when there is no player to take a team from. The two calls after it only have to
    // return without one.
    EXPECT_EQ(Call("GetTeam").Int(), 9);
    Call("CSMovesOff");
    Call("KillPlayerVelocity");
    IdleFlags_ClearAll();
}

// A global, because the seam hook is a lambda without captures and has to find the player
// somewhere.
goPlayer* g_testPlayer = nullptr;

// The bit codes over the player's flag word; the two question codes win over the sign, and
// every code is false without a player.
TEST_F(LevelNativeEntities, PlayerIsReadsTheBitCodesOverThePlayersFlagWord) {
    const struct {
        uint32_t code;
        bool withPlayer;
    } cases[] = {
        {0x40000002u, false}, // never answered
        {0xC0000002u, false}, // the question, though negative
        {0x40000001u, false}, // invulnerable: no creature to ask
        {0x80000000u | kPlayerFlagCinematicMovesOff, true},
        {0x80000000u | kPlayerFlagUsePrompt, false},
        {0x80000000u, false},                  // only the sign: no flag asked
        {kPlayerFlagCinematicMovesOff, false}, // positive: a kind number, and no creature
    };
    // Asked before the seam is installed, with a code that is true once the player exists, so the
    // false can only come from the missing player.
    EXPECT_FALSE(Call("PlayerIs", Stack().I(int32_t(0x80000000u | kPlayerFlagCinematicMovesOff))).value)
        << "no player";
    goCreatureSeamHooks seams{};
    seams.currentPlayer = [] { return g_testPlayer; };
    goCreatureSeams_Install(&seams);
    goPlayer player;
    // The sign bit is set in the player's flags too. The bare code 0x80000000 must still be false,
    // which shows that the sign is stripped before the flags are tested.
    player.playerFlags = kPlayerFlagCinematicMovesOff | kPlayerFlagDeathMenuPauses | 0x80000000u;
    g_testPlayer = &player;
    for (const auto& c : cases) {
        const Result r = Call("PlayerIs", Stack().I(static_cast<int32_t>(c.code)));
        EXPECT_EQ(r.type, kSliBool);
        EXPECT_EQ(r.value != 0, c.withPlayer) << std::hex << c.code;
    }
    EXPECT_EQ(Call("GetTeam").Int(), int32_t(player.GetTeam()));
    // The player is a local of this test, so the pointer and the hook are both taken back before
    // it ends.
    g_testPlayer = nullptr;
    goCreatureSeams_Install(nullptr);
}

// The current marker, or the one of a non-negative id in any package; a behaviour host reads no
// field strength, and a marker without a creature rides nothing.
TEST_F(LevelNativeEntities, FieldStrengthAndVehicleReadTheCurrentOrTheNumberedMarker) {
    UIMarkerElement* current = server->NewMarkerElement();
    UIMarkerElement* other = server->NewMarkerElement();
    context_->AppendMarker(current);
    context_->AppendMarker(other);
    current->markerId = 11;
    current->zoneValue = 0.25f;
    other->markerId = 12;
    other->zoneValue = 0.75f;
    // The float sits as raw bits in the first four bytes of the answer, so it is copied out. A
    // numeric cast would turn the bit pattern into a huge number.
    const auto strength = [](Stack s) {
        const Result r = Call("FieldStrength", s);
        EXPECT_EQ(r.type, kSliFloat);
        float value = 0.0f;
        std::memcpy(&value, &r.value, sizeof value);
        return value;
    };
    EXPECT_EQ(strength(Stack()), 0.0f) << "no current marker";
    server->currentMarker = current;
    // From here on the current marker answers 0.25 and marker 12 answers 0.75, so a mix-up of the
    // two shows in the value.
    EXPECT_EQ(strength(Stack()), 0.25f);
    EXPECT_EQ(strength(Stack().I(12)), 0.75f);
    EXPECT_EQ(strength(Stack().I(-1)), 0.25f) << "a negative id: the current marker";
    EXPECT_EQ(strength(Stack().I(99)), 0.0f) << "no such marker";
    EXPECT_EQ(Call("IsInVehicle", Stack().I(12)).Int(), 0);
    EXPECT_EQ(Call("IsInVehicle").Int(), 0);
    server->currentEntity = nullptr; // a behaviour host
    // Marker 12 exists and a current marker is set, so this zero comes from the host alone.
    EXPECT_EQ(strength(Stack().I(12)), 0.0f);
    server->currentMarker = nullptr;
}

// Two global moods and one without bits; what the creature's mood mask becomes.
uint32_t TestMoodMask(uint64_t hash) {
    // Moods are matched by a hash that ignores case. A mask of 0 changes nothing when it is set or
    // cleared, so unknown names pass through without harm.
    if (hash == StringHash64NoCase("Alert")) return 0x1u;
    if (hash == StringHash64NoCase("Calm")) return 0x4u;
    return 0u; // "Empty" and unknown names
}

// The current marker's creature is the soldier bound to its object; the mood names split at
// every separator, each mood is applied in turn, and a name too long ends the native there.
TEST_F(LevelNativeEntities, TheMarkersCreatureTakesEveryNamedMoodAndAnswersItsMeters) {
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    goGameObject object(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    // The soldier is built in local, correctly aligned bytes. It therefore has to be destroyed in
    // place at the end: its memory is the test's own and must not be given to a heap.
    alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    goSoldier* soldier = new (bytes) goSoldier(&object, nullptr);
    UIMarkerElement* marker = server->NewMarkerElement();
    context_->AppendMarker(marker);
    // This link is how the native gets from the current marker to a creature: marker, object, then
    // the soldier built on that object.
    marker->object = &object;
    server->currentMarker = marker;
    LevelNativeFlowHooks hooks;
    hooks.moodMask = &TestMoodMask;
    LevelNatives_SetFlowHooks(hooks);

    const std::string tooLong(128, 'x');
    const struct {
        std::string moods;
        bool on;
        uint32_t before, after;
    } cases[] = {
        {"Alert; Calm", true, 0x10u, 0x15u},
        {"Calm,\tNope Empty", false, 0x15u, 0x11u},
        {";, \t", true, 0x10u, 0x10u},
        {"Alert;" + tooLong + ";Calm", true, 0x0u, 0x1u}, // stops at the long name
        {"Alert", false, 0x1u, 0x0u},
    };
    // Setting "Alert; Calm" on 0x10 gives 0x10 | 0x1 | 0x4 = 0x15. Clearing Calm from 0x15 leaves
    // 0x11, with the two unknown names skipped. In the long-name case only Alert is set, so moods
    // before the bad name stay applied.
    for (const auto& c : cases) {
        soldier->moodMask = c.before;
        Call("SetMoodActive", Stack().S(c.moods.c_str()).I(c.on ? 1 : 0));
        EXPECT_EQ(soldier->moodMask, c.after) << c.moods;
    }
    EXPECT_EQ(Call("IsInVehicle").Int(), 0) << "rides nothing";

    // Meters by name hash on the current marker's creature or on the marker of the given id.
    alignas(8) static uint64_t definition[64] = {};
    // The block stands in for a meter definition, and only its first word is filled: the name hash
    // that the lookup compares.
    definition[0] = StringHash64NoCase("Health");
    soldier->meterRecords[0].definition = reinterpret_cast<const dc::tMeterBase*>(definition);
    soldier->meterRecords[0].value = 42.5f;
    // With an id on the marker, the same meter can be asked for in two ways: by name alone through
    // the current marker, or with the number in front.
    marker->markerId = 21;
    const auto meter = [](const char* native, Stack s) {
        const Result r = Call(native, s);
        EXPECT_EQ(r.type, kSliFloat) << native;
        float value = 0.0f;
        std::memcpy(&value, &r.value, sizeof value);
        return value;
    };
    EXPECT_EQ(meter("GetCreatureMeter", Stack().S("health")), 42.5f) << "the name without case";
    EXPECT_EQ(meter("GetCreatureMeter", Stack().I(21).S("Health")), 42.5f);
    EXPECT_EQ(meter("GetCreatureMeter", Stack().I(22).S("Health")), 0.0f) << "no marker 22";
    EXPECT_EQ(meter("GetCreatureMeter", Stack().S("Stamina")), 0.0f) << "the free record is no meter";
    EXPECT_EQ(meter("GetCreatureMeterMax", Stack().I(-1).S("Stamina")), 0.0f);
    // The record is emptied again before the soldier is destroyed, so the made-up definition is
    // not left in it.
    soldier->meterRecords[0].definition = nullptr;

    server->currentMarker = nullptr;
    soldier->moodMask = 0;
    Call("SetMoodActive", Stack().S("Alert").I(1));
    EXPECT_EQ(soldier->moodMask, 0u) << "no marker: no creature";
    goBody_Destroy(soldier, kGoDestroyInPlace);
}

// Goto needs a living player, SonGoto the companion; the target is found in the caller's package
// or in the one its package part names, and fires at once.
TEST_F(LevelNativeEntities, GotoFindsTheTargetInItsPackageAndSchedulesItNow) {
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    goGameObject object(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    goSoldier* soldier = new (bytes) goSoldier(&object, nullptr);
    // Both values are static because the hooks below capture nothing. They are set anew for each
    // case.
    static goSoldier* companion = nullptr;
    static bool alive = false;
    LevelNativeFlowHooks hooks;
    hooks.playerAlive = [] { return alive; };
    hooks.companion = [] { return companion; };
    LevelNatives_SetFlowHooks(hooks);
    goCreatureSeamHooks seams{};
    seams.currentPlayer = [] { return g_testPlayer; };
    goCreatureSeams_Install(&seams);
    goPlayer player;
    player.creature = soldier;
    g_testPlayer = &player;
    // Counts only responses for the gate that are due at the present clock. One with a delay would
    // not count, which is how "at once" is checked.
    const auto scheduled = [&] {
        int n = 0;
        for (const DelayedResponse* r = server->delayedFirst; r != nullptr; r = r->next)
            n += r->entity == gate_ && r->due == Entity_GetClock() ? 1 : 0;
        return n;
    };
    const struct {
        const char* native;
        const char* target;
        bool alive;
        goSoldier* companion;
        int added;
    } cases[] = {
        {"Goto", "Gate", false, nullptr, 0}, // a dead or dying player goes nowhere
        {"Goto", "Gate", true, nullptr, 1},
        {"Goto", "WAD_Shrine::Gate", true, nullptr, 1},
        {"Goto", "Elsewhere:Gate", true, nullptr, 0},
        {"Goto", "Nobody", true, nullptr, 0},
        {"SonGoto", "Gate", true, nullptr, 0}, // no companion out
        {"SonGoto", "Shrine:Gate", false, soldier, 1},
    };
    // Responses from earlier cases stay in the list, so each case compares the count before and
    // after. "WAD_Shrine::Gate" and "Shrine:Gate" both reach the caller's package, with or without
    // the prefix and with one colon or two. SonGoto works with alive false, since it asks for the
    // companion only.
    for (const auto& c : cases) {
        alive = c.alive;
        companion = c.companion;
        const int before = scheduled();
        Call(c.native, Stack().S(c.target));
        EXPECT_EQ(scheduled() - before, c.added) << c.native << " " << c.target;
    }
    // The region of the package the player's data come from.
    wadContextParm parm{};
    std::snprintf(parm.name, sizeof parm.name, "%s", "WAD_Zez100_Uzazi");
    wadContext package(&parm);
    // The region is written even when the answer is false. The native must go by the returned
    // bool, or the unlisted package further down would give this number instead of 0.
    hooks.regionOfPackage = [](uint64_t hash, uint64_t* region) {
        *region = 0x1234567890ull;
        return hash == StringHash64NoCase("zez100_uzazi"); // the name without "WAD_"
    };
    LevelNatives_SetFlowHooks(hooks);
    EXPECT_EQ(Call("GetRegionHash").value, 0u) << "a creature without a data package";
    soldier->objectDataContext = &package;
    EXPECT_EQ(Call("GetRegionHash").value, 0x1234567890ull);
    // The package is renamed in place, so the creature keeps the same data pointer and only the
    // name looked up changes.
    std::snprintf(package.name, sizeof package.name, "%s", "Elsewhere");
    EXPECT_EQ(Call("GetRegionHash").value, 0u) << "a package the dictionary does not list";
    soldier->objectDataContext = nullptr;

    // A positive code names the player creature's kind.
    EXPECT_EQ(Call("PlayerIs", Stack().I(soldier->kind)).value, 1u);
    // The next number up is a different kind, so the match is exact and not a test of shared bits.
    EXPECT_EQ(Call("PlayerIs", Stack().I(soldier->kind + 1)).value, 0u);
    g_testPlayer = nullptr;
    EXPECT_EQ(Call("GetRegionHash").value, 0u) << "no player";
    // The player is detached before the soldier is destroyed, so that it does not end while still
    // pointing at a dead creature.
    player.creature = nullptr;
    goCreatureSeams_Install(nullptr);
    // A static outlives the test, and its soldier is about to be destroyed.
    companion = nullptr;
    goBody_Destroy(soldier, kGoDestroyInPlace);
}

// The tip arrays are the script's: never read or filled past their count, and only int arrays.
TEST_F(LevelNativeEntities, DeathTipArraysAreTakenOnlyWithinTheirCount) {
    // The history is global, so it is emptied before the counts are compared and again at the end.
    DeathTips_ClearHistory();
    uint64_t ids[3] = {7, 8, 9};
    // The script claims 10 entries for an array that holds 3. Trusting the claim would read seven
    // words past ids.
    Call("MarkDeathTipsSeen", Stack().A(ids, 1, 3).I(10).I(20));
    EXPECT_EQ(DeathTips_HistoryCount(), 3) << "the count clamps to the array";
    // The last valid entry, 9, shows that the array was read to its end and in order.
    EXPECT_EQ(DeathTips_HistoryAt(2), 9);
    Call("MarkDeathTipsSeen", Stack().A(ids, 0, 3).I(3).I(20));
    EXPECT_EQ(DeathTips_HistoryCount(), 3) << "a float array is refused";
    uint64_t tips[2] = {};
    EXPECT_EQ(Call("DeathTips", Stack().A(tips, 1, 2).I(5).S("Bandit").I(1).I(0).S("").I(0)).Int(), 0)
        << "no tips loaded";
    // The same call as above with a number where the text was. Read as a text, that 1 would be
    // taken for an address.
    EXPECT_EQ(Call("DeathTips", Stack().A(tips, 1, 2).I(5).I(1).I(1).I(0).S("").I(0)).Int(), 0)
        << "argument 2 must be a text";
    DeathTips_ClearHistory();
}

} // namespace
