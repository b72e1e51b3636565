// An event's text arguments in the running sample (the shared run "level"): with the hero start's
// "ShrineCheckpoint" as the running entity, `SendEvent("Entity", ...)` posts a level event whose
// first and third arguments are texts and whose second is a number; the poster's buffer is then
// overwritten. Once the entity server has delivered it, `EventFieldString` answers the two texts
// as they were sent, and a null string for the number.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "cinematics/game_module.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "script/entity/entity_actions.h"
#include "script/entity/entity_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace event_text_boot {
namespace {

constexpr int kTurn = 112;
constexpr uint16_t kEventId = 4711;
constexpr uint32_t kFramesOfTheTurn = 12;
constexpr int kPosts = 3; // an event delivered after ours in the same pass hides it: posted again

struct EventTextRun {
    bool done;
    bool entityFound;
    bool eventsEnabled;
    int posts;
    bool delivered;
    char first[16];
    char second[16];
    char third[16];
};
EventTextRun g_run{};
uint32_t g_frames = 0;
uint32_t g_postedFrame = 0;

uint64_t CallNative(const char* name, sliInterpreter& interp) {
    uint64_t result = 0;
    (void)GameModule_Instance().CallFunction(&interp, StringHash32NoCase(name), &result);
    return result;
}

void Push(sliInterpreter& interp, uint64_t value, uint8_t type) {
    interp.stack[interp.top++] = {value, type};
}

void Post(EntityClient* entity) {
    char north[8];
    std::snprintf(north, sizeof north, "%s", "north");
    char gate[8];
    std::snprintf(gate, sizeof gate, "%s", "gate");
    sliInterpreter interp{};
    Push(interp, reinterpret_cast<uintptr_t>("Entity"), kSliString);
    Push(interp, kEventId, kSliInt);
    Push(interp, reinterpret_cast<uintptr_t>(north), kSliString);
    Push(interp, 77, kSliInt);
    Push(interp, reinterpret_cast<uintptr_t>(gate), kSliString);
    Push(interp, 5, kSliInt);
    EntityClient* saved = Entity_SetCurrentEntity(entity);
    (void)CallNative("SendEvent", interp);
    Entity_SetCurrentEntity(saved);
    // The poster's texts change at once: the event must hold its own.
    std::memset(north, 'x', sizeof north - 1);
    std::memset(gate, 'x', sizeof gate - 1);
    ++g_run.posts;
    g_postedFrame = g_frames;
}

void ReadText(EntityClient* entity, int32_t i, char (&out)[16]) {
    sliInterpreter interp{};
    Push(interp, static_cast<uint32_t>(i), kSliInt);
    Push(interp, 1, kSliInt);
    EntityClient* saved = Entity_SetCurrentEntity(entity);
    char* text = reinterpret_cast<char*>(static_cast<uintptr_t>(CallNative("EventFieldString", interp)));
    Entity_SetCurrentEntity(saved);
    std::snprintf(out, sizeof out, "%s", text != nullptr ? text : "<null>");
    sliString_Drop(text); // the answer's reference is the caller's
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    ++g_frames;
    EntityClient* entity = Entity_FindByPlainName("ShrineCheckpoint", "Zez100_Uzazi");
    g_run.entityFound = entity != nullptr;
    if (entity == nullptr) {
        g_run.done = true;
        return;
    }
    if (g_frames == 1) {
        g_run.eventsEnabled = Entity_EventsEnabled();
        Post(entity);
        return;
    }
    if ((Event_GetCurrentId() & 0xFFFFu) == kEventId) {
        g_run.delivered = true;
        ReadText(entity, 0, g_run.first);
        ReadText(entity, 1, g_run.second);
        ReadText(entity, 2, g_run.third);
        g_run.done = true;
        return;
    }
    if (g_frames - g_postedFrame >= 3) {
        if (g_run.posts == kPosts)
            g_run.done = true;
        else
            Post(entity);
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "event text", kTurn,
     [] {
         g_run = EventTextRun{};
         g_frames = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) { record.Put("event text.run", g_run); }});

TEST(EventTextBoot, AnEventsTextArgumentsAreReadBackAsSentAndItsNumberIsNoText) {
    WYRM_SAMPLE_RUN(record, "level");
    const EventTextRun run = record.Get<EventTextRun>("event text.run");
    ASSERT_TRUE(run.entityFound) << "no entity \"ShrineCheckpoint\" in Zez100_Uzazi";
    ASSERT_TRUE(run.eventsEnabled) << "the level's events are off at this turn";
    ASSERT_TRUE(run.delivered) << "event " << kEventId << " was not seen delivered after " << run.posts
                               << " posts";
    EXPECT_STREQ(run.first, "north");
    EXPECT_STREQ(run.second, "<null>") << "a number is no text";
    EXPECT_STREQ(run.third, "gate");
}

} // namespace
} // namespace event_text_boot
