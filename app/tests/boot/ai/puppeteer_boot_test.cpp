// A puppeteer in the running sample (the shared run "level", app/tests/sample_run.h): the level
// script makes "SamplePup" with Puppeteer.NewEngagement, prints its type (empty while new) and
// hooks OnComplete. With no features the completion trigger fires at the next puppeteer update,
// which runs before the level's OnUpdate of the following frame: the hook's line comes then, and
// not during the call that made the puppeteer.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/system/debug_output.h"
#include "lua/lua_api.h"
#include "lua/clients/lua_level_client.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace puppeteer_boot {
namespace {

constexpr int kTurn = 71;
constexpr uint32_t kFramesAllowed = 30;
constexpr char kTypeLine[] = "Zez100_Uzazi: SamplePup type '";
constexpr char kHookLine[] = "Zez100_Uzazi: SamplePup OnComplete Puppeteer: SamplePup";

struct PuppeteerRun {
    bool done;
    char callError[160];
    char type[32];      // what the script printed between the quotes
    int32_t typeFrame;  // frames after the call's frame (-1: never)
    int32_t hookFrame;  // the same for the hook's line
    int32_t hookLines;  // how often the hook printed
    bool hookInTheCall; // printed before the call returned
};
PuppeteerRun g_run{};
tb::DebugSink g_previous = nullptr;
uint32_t g_callFrame = 0;
bool g_inCall = false;

void Watch(const char* text) {
    const int32_t frame = int32_t(Frame_Number() - g_callFrame);
    if (const char* at = std::strstr(text, kTypeLine); at != nullptr && g_run.typeFrame < 0) {
        g_run.typeFrame = frame;
        std::snprintf(g_run.type, sizeof g_run.type, "%s", at + sizeof kTypeLine - 1);
        if (char* end = std::strrchr(g_run.type, '\'')) *end = '\0';
    }
    if (std::strstr(text, kHookLine) != nullptr) {
        if (g_run.hookLines++ == 0) g_run.hookFrame = frame;
        g_run.hookInTheCall = g_run.hookInTheCall || g_inCall;
    }
    if (g_previous != nullptr) g_previous(text);
}

LuaLevelClient* Level() {
    wadServer* wads = wadServer_Get();
    wadContext* package = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    return package != nullptr ? LuaLevelClientOf(package) : nullptr;
}

bool CallLevel(const char* name) {
    LuaLevelClient* level = Level();
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) {
        std::snprintf(g_run.callError, sizeof g_run.callError, "no level machine");
        return false;
    }
    lua_getglobal(L, name);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        std::snprintf(g_run.callError, sizeof g_run.callError, "no %s", name);
        return false;
    }
    ScopedLuaRequestQueueImmediate scope(level);
    g_inCall = true;
    const bool ok = lua_pcall(L, 0, 0, 0) == LUA_OK;
    g_inCall = false;
    if (!ok) {
        std::snprintf(g_run.callError, sizeof g_run.callError, "%s", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    return ok;
}

uint32_t g_frames = 0;

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_frames++ == 0) {
        g_callFrame = Frame_Number();
        g_previous = tb::SetDebugSink(&Watch);
        if (!CallLevel("StartSamplePuppeteer")) g_run.done = true;
        return;
    }
    // Two frames more show that the hook ran once: the clear took its trigger away.
    if ((g_run.hookLines > 0 && g_frames > 3) || g_frames >= kFramesAllowed) g_run.done = true;
}

const bool kJoined = apptest::JoinSampleRun({"level", "puppeteer", kTurn,
                                             [] {
                                                 g_run = PuppeteerRun{};
                                                 g_run.typeFrame = g_run.hookFrame = -1;
                                             },
                                             &Observe, [] { return g_run.done; },
                                             [](apptest::SampleRecord& record) {
                                                 if (g_frames > 0) tb::SetDebugSink(g_previous);
                                                 record.Put("puppeteer.run", g_run);
                                             }});

TEST(PuppeteerBoot, TheSamplePuppeteersCompletionHookPrintsOnTheNextFrame) {
    WYRM_SAMPLE_RUN(record, "level");
    const PuppeteerRun run = record.Get<PuppeteerRun>("puppeteer.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_STREQ(run.callError, "") << "the level script's Puppeteer.NewEngagement";
    EXPECT_EQ(run.typeFrame, 0) << "the type line came in the call";
    EXPECT_STREQ(run.type, "") << "a new puppeteer's type is empty";
    EXPECT_FALSE(run.hookInTheCall) << "the hook waits for the update";
    EXPECT_EQ(run.hookFrame, 1) << "the next frame's puppeteer update fired it";
    EXPECT_EQ(run.hookLines, 1) << "the clear before the hook removed its trigger";
}

} // namespace
} // namespace puppeteer_boot
