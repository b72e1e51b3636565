// The entity, event and game-flow natives through the game module's call, in a level host over
// the entity test world: multi-values into a lent collector, cancelled responses, event fields,
// named values, the checkpoint request's rules and the slot table's answers.
#include "cinematics/game_module.h"
#include "core/text/string_hash.h"
#include "platform/save/detail/save_state.h"
#include "platform/save/save_data.h"
#include "save/save_game.h"
#include "script/entity/tests/entity_world.h"
#include "script/entity_server.h"
#include "script/natives/level_native_bodies.h"
#include "script/natives/level_natives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Stack : sliInterpreter {
    Stack() {
        top = 0;
        argumentCount = 0;
    }
    Stack& I(int32_t v) { return Push(static_cast<uint32_t>(v), kSliInt); }
    Stack& S(const char* text) { return Push(reinterpret_cast<uintptr_t>(text), kSliString); }
    Stack& Push(uint64_t value, uint8_t type) {
        stack[top++] = {value, type};
        return *this;
    }
};

struct Result {
    int32_t type;
    uint64_t value;
    int32_t Int() const { return static_cast<int32_t>(value); }
    std::string Text() const {
        const char* t = reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
        return t != nullptr ? t : "<null>";
    }
};

Result Call(const char* name, Stack s = Stack()) {
    const int32_t n = s.top;
    s.Push(static_cast<uint32_t>(n), kSliInt);
    uint64_t value = 0;
    const int32_t type = GameModule_Instance().CallFunction(&s, StringHash32NoCase(name), &value);
    EXPECT_EQ(s.top, 0) << name;
    return {type, value};
}

class LevelNativeEntities : public entity_test::EntityWorld {
protected:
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
    void TearDown() override {
        server->currentEntity = nullptr;
        LevelNatives_SetFlowHooks({});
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
    caller_->collector = &collector;
    EXPECT_EQ(Call("SetMultiVal", Stack().I(5)).Int(), 5);
    EXPECT_EQ(collector.count, 1u);
    EXPECT_EQ(Call("SetMultiVal", Stack().I(6).I(7)).Int(), -1);
    ASSERT_EQ(collector.count, 3u) << "a later call appends";
    EXPECT_EQ(collector.ids[0], 5u);
    EXPECT_EQ(collector.ids[2], 7u);
    EXPECT_EQ(collector.tags[1], static_cast<uint32_t>(kSliInt));

    collector.count = EntityMarkerCollector::kCapacity - 1;
    Call("SetMultiVal", Stack().I(1).I(2).I(3));
    EXPECT_EQ(collector.count, static_cast<uint32_t>(EntityMarkerCollector::kCapacity)) << "capped";
    caller_->collector = nullptr;
}

TEST_F(LevelNativeEntities, CancelDelayCancelsEveryPendingResponseOfTheNamedEntityOnly) {
    Entity_ScheduleDelayed(gate_, nullptr, 3.0f);
    Entity_ScheduleDelayed(gate_, nullptr, 4.0f);
    Entity_ScheduleDelayed(caller_, nullptr, 5.0f);
    Call("CancelDelay", Stack().S("Gate"));
    Call("CancelDelay", Stack().S("Nobody")); // printed, nothing else
    int cancelled = 0, kept = 0;
    for (const DelayedResponse* r = server->delayedFirst; r != nullptr; r = r->next) {
        if (r->entity == gate_) cancelled += r->due == kDelayedCancelled ? 1 : 0;
        if (r->entity == caller_) kept += r->due == 5.0f ? 1 : 0;
    }
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(kept, 1);

    server->currentEntity = nullptr; // a behaviour host: level hosts only
    Call("CancelDelay", Stack().S("Caller"));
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
        EXPECT_EQ(r.type, c.type) << c.native;
        EXPECT_EQ(r.value, c.native == std::string("MarkerID") ? 0xFFFFFFFFu : 0u) << c.native;
    }
    const Result message = Call("EntityString", Stack().S("MSG:-1"));
    EXPECT_EQ(message.type, kSliString);
    EXPECT_EQ(message.Text(), "") << "text id -1: the empty text";
}

// --- checkpoints and slots ---------------------------------------------------------------------

bool g_alive = true;

TEST_F(LevelNativeEntities, CheckPointNeedsALivingPlayerASecondOfClockAndNoRecentSaveOfTheSameEntity) {
    LevelNativeFlowHooks hooks;
    hooks.playerAlive = [] { return g_alive; };
    hooks.packageIndex = [](const char* name) { return std::strcmp(name, "WAD_Shrine") == 0 ? 6 : -1; };
    LevelNatives_SetFlowHooks(hooks);
    SaveData_ClearPendingRequest();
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
    SaveGame_Bookkeeping().lastCheckpointTime = 12.0f;
    server->clock32 = 16.0f;
    Call("CheckPoint");
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestNone);
    server->currentEntity = gate_;
    Call("CheckPoint");
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestCheckpoint);
    EXPECT_EQ(SaveData_State().request.slot, 0);
    SaveGame_Bookkeeping().lastCheckpointTime = 0.0f;
}

TEST_F(LevelNativeEntities, SlotAnswersWaitForTheTableAndReadItsHeaders) {
    SaveData_State().slotsLoaded = false;
    EXPECT_EQ(Call("IsSlotValid", Stack().I(3)).value, 0u) << "before the headers";
    EXPECT_EQ(Call("GetSlotPlayTime", Stack().I(3)).Text(), "<null>");
    EXPECT_EQ(Call("GetLatestSlot").Int(), -1);

    SaveSlotHeader header{};
    header.kind = 10;
    header.playTime = 3725;
    std::strcpy(header.title, "The Shrine");
    SaveData_SetSlotHeader(3, header);
    SaveData_State().slotsLoaded = true;
    EXPECT_EQ(Call("GetSlotPlayTime", Stack().I(3)).Text(), "1:02:05");
    EXPECT_EQ(Call("GetSlotTitle", Stack().I(3)).Text(), "The Shrine");
    EXPECT_EQ(Call("GetSlotTitle", Stack().I(4)).Text(), "<null>") << "no save there";
    for (const int32_t slot : {20, INT32_MIN})
        EXPECT_EQ(Call("GetSlotPlayTime", Stack().I(slot)).Text(), "<null>") << slot;
    char text[32];
    LevelNatives_FormatPlayTime(0xFFFFFFFFu, text);
    EXPECT_EQ(std::string(text), "1193046:28:15") << "unbounded hours fit";
    SaveData_SetSlotHeader(3, SaveSlotHeader{});
    SaveData_State().slotsLoaded = false;
}

} // namespace
