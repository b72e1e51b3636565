// A concussion in the running game (the shared run "level", app/tests/sample_run.h): the sample
// level's sphere description "CON_SampleSphere" (radius 0 to 3 over 0.5 s, two hit windows, no
// owner) is spawned through ConcussionScript_Spawn amid the three resting "GO_PhysBox" objects.
// The frame's combat pass finds the boxes through the collision query; each is entered in the hit
// list at most once per hit window and its "OnHitByConcussion" hook is called as often; the node
// ends after 0.5 s and its block goes back to the level's "ConcussionInstanceData" pool. The
// first box is given the prop's script for the turn (a sub-object client made on it while the
// game runs), and the script hears each of the box's hooks.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/memory/heap_zone.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/pickups/concussion.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_sub_object.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace concussion_boot {
namespace {

// After the motion solve has left the boxes at rest.
constexpr int kTurn = 17;
constexpr uint32_t kFramesOfTheTurn = 120;
constexpr int kBoxes = 3;
constexpr int kWindows = 4; // more than the description's two, to catch a stray one

struct ConcussionRun {
    bool done;
    bool found;                    // the description, the three boxes
    bool readable;                 // the description passed its package checks
    bool poolHad;                  // the level's pool gave a block before the spawn
    bool spawned;                  // an instance joined the list
    bool blockBack;                // the same block taken again once the node ended
    bool ended;                    // the list emptied
    int windowsSeen;               // distinct hit windows while live
    int frames;                    // frames from the spawn to the end
    float seconds;                 // their steps
    int entries[kBoxes][kWindows]; // a box's entries into the hit list per window, in order
    int hooks[kBoxes];             // "OnHitByConcussion" calls on each box
    int otherHooks;                // hooks on anything else (the floor)
    float radius;                  // the bounding radius at the last live frame
    bool scriptGiven;              // the first box's script client made and active
    int scriptHits;                // "OnHitByConcussion" calls its script counted
    char scriptSeen[96];           // what the last call was given
    bool scriptTaken;              // the client gone again, the box without a script
};
ConcussionRun g_run{};

goGameObject* g_boxes[kBoxes] = {};
ConcussionInstanceData* g_instance = nullptr;
bool g_listed[kBoxes] = {};
int32_t g_window = -1;
bool g_started = false;
ConcussionHost g_host{};
svrClientParm* g_scriptRecord = nullptr;
svrClient* g_script = nullptr;

int BoxIndex(const goGameObject* object) {
    for (int i = 0; i < kBoxes; ++i)
        if (g_boxes[i] == object) return i;
    return -1;
}

// The installed hook, counted on the way through.
void CountingHook(goGameObject* object, const char* hook, goSoldier* source, uint64_t flags,
                  uint64_t context) {
    const int box = BoxIndex(object);
    if (std::strcmp(hook, "OnHitByConcussion") == 0 && box >= 0)
        ++g_run.hooks[box];
    else
        ++g_run.otherHooks;
    if (g_host.callHitHook != nullptr) g_host.callHitHook(object, hook, source, flags, context);
}

// The prop's script on the box, hosted in the level's VM, for this turn only.
bool GiveScript(wadContext* level, goGameObject* box) {
    svrServerBase* lua = svrGetServer(kLuaServerId);
    if (lua == nullptr || level->luaContext == nullptr) return false;
    g_scriptRecord = LuaSubObjectRecord_New("level.prop");
    if (g_scriptRecord == nullptr) return false;
    svrImmediateScope immediate;
    lua->PushContext(level->luaContext);
    g_script = lua->Create(g_scriptRecord, box);
    (void)lua->PopContext();
    return g_script != nullptr && lua->Activate(g_script) && LuaSubObjectClientOf(box) != nullptr;
}

void TakeScript() {
    if (g_script != nullptr) {
        svrServerBase* lua = svrGetServer(kLuaServerId);
        svrImmediateScope immediate;
        (void)lua->Deactivate(g_script);
        (void)lua->Destroy(g_script);
        g_script = nullptr;
    }
    // The client goes before its record.
    if (g_scriptRecord != nullptr) Mem_Free(g_scriptRecord);
    g_scriptRecord = nullptr;
    g_run.scriptTaken = g_boxes[0] == nullptr || LuaSubObjectClientOf(g_boxes[0]) == nullptr;
}

void End();

void Start() {
    wadContext* level = apptest::SampleLevel();
    if (level == nullptr) return;
    g_started = true;
    const auto* description = static_cast<const dc::tConcussionBase*>(
        BootPackages_FindAsset(level, "CON_SampleSphere", 198, sizeof(dc::tConcussion)));
    Vec4 centre = Vec4_Zero();
    int found = 0;
    for (int i = 0; i < kBoxes; ++i) {
        const char name[] = {'G', 'O', '_', 'P', 'h', 'y', 's', 'B', 'o', 'x', char('1' + i), 0};
        g_boxes[i] = apptest::SampleLevelObject(name);
        if (g_boxes[i] == nullptr) continue;
        Mat44 world;
        g_boxes[i]->transform.GetWorldMatrix(&world);
        centre = Vec4_Add(centre, world.r[3]);
        ++found;
    }
    g_run.found = description != nullptr && found == kBoxes;
    if (!g_run.found) {
        g_run.done = true;
        return;
    }
    g_run.scriptGiven = GiveScript(level, g_boxes[0]);
    centre = Vec4_Scale(centre, 1.0f / float(kBoxes));
    centre = Vec4_Set(Vec4_GetX(centre), Vec4_GetY(centre), Vec4_GetZ(centre), 1.0f);
    g_host = ConcussionHost_Get();
    ConcussionHost counting = g_host;
    counting.callHitHook = &CountingHook;
    ConcussionHost_Install(counting);

    g_run.readable = Concussion_DescriptionReadable(description);
    if (void* block = ClassPool_Alloc(g_concussionInstanceKind, level)) {
        g_run.poolHad = true;
        ClassPool_Free(g_concussionInstanceKind, block);
    }
    const int32_t before = ConcussionInstanceList_Count();
    ConcussionSpawnParams spawn = ConcussionSpawnParams_Default();
    spawn.transform.r[3] = centre;
    spawn.position = centre;
    spawn.package = level;
    spawn.concussion = description;
    ConcussionScript_Spawn(spawn);
    g_run.spawned = ConcussionInstanceList_Count() == before + 1;
    for (ConcussionInstanceData* c = ConcussionInstanceList_First(); c != nullptr; c = c->next)
        if (c->description == description) g_instance = c;
    if (!g_run.spawned || g_instance == nullptr) End();
}

void End() {
    ConcussionHost_Install(g_host);
    const std::string hits = apptest::SubObjectScriptValue(g_boxes[0], "concussionHits");
    g_run.scriptHits = hits.empty() ? 0 : std::atoi(hits.c_str());
    std::snprintf(g_run.scriptSeen, sizeof g_run.scriptSeen, "%s",
                  apptest::SubObjectScriptValue(g_boxes[0], "concussionHitSeen").c_str());
    TakeScript();
    g_run.done = true;
}

bool Live() {
    for (ConcussionInstanceData* c = ConcussionInstanceList_First(); c != nullptr; c = c->next)
        if (c == g_instance) return true;
    return false;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || apptest::WaitingForTheLevel()) return;
    if (!g_started) {
        if (std::strcmp(step, "KickCrossFrameGroups") == 0) Start();
        return;
    }
    // Just after the combat pass.
    if (std::strcmp(step, "DispatchRawInput") != 0) return;
    if (!Live()) {
        g_run.ended = true;
        void* again = ClassPool_Alloc(g_concussionInstanceKind, apptest::SampleLevel());
        g_run.blockBack = again != nullptr && again == static_cast<void*>(g_instance);
        if (again != nullptr) ClassPool_Free(g_concussionInstanceKind, again);
        End();
        return;
    }
    ++g_run.frames;
    g_run.seconds += FrameStep;
    g_run.radius = Vec4_GetW(g_instance->bounds);
    if (g_instance->hitWindow != g_window) {
        g_window = g_instance->hitWindow;
        if (g_window >= 0) ++g_run.windowsSeen;
        for (bool& listed : g_listed) listed = false;
    }
    // Windows counted in the order they came.
    const int window = g_run.windowsSeen - 1;
    for (int i = 0; i < kBoxes; ++i) {
        const bool listed = ConcussionInstance_InHitList(*g_instance, g_boxes[i]);
        if (listed && !g_listed[i] && window >= 0 && window < kWindows) ++g_run.entries[i][window];
        g_listed[i] = listed;
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "concussion", kTurn,
     [] {
         g_run = ConcussionRun{};
         g_started = false;
         g_instance = nullptr;
         g_window = -1;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done && g_started) End();
         record.Put("concussion.run", g_run);
     }});

TEST(ConcussionBoot, TheSampleSphereHitsEachBoxOncePerWindowAndReturnsItsBlock) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const ConcussionRun run = record.Get<ConcussionRun>("concussion.run");
    ASSERT_TRUE(run.found) << "\"CON_SampleSphere\" in the level's package and the three boxes";
    EXPECT_TRUE(run.readable);
    EXPECT_TRUE(run.poolHad) << "the level's \"ConcussionInstanceData\" pool";
    ASSERT_TRUE(run.spawned);
    ASSERT_TRUE(run.ended);
    EXPECT_NEAR(run.seconds, 0.5f, 2.5f / 30.0f) << run.frames << " frames";
    EXPECT_TRUE(run.blockBack) << "its block is free in the pool again";
    EXPECT_EQ(run.windowsSeen, 2) << "Partitions 2 over the one cycle";
    EXPECT_GT(run.radius, 2.0f) << "it grew towards 3";
    for (int box = 0; box < kBoxes; ++box) {
        int total = 0;
        for (int window = 0; window < kWindows; ++window) {
            EXPECT_LE(run.entries[box][window], 1) << "box " << box + 1 << ", window " << window;
            total += run.entries[box][window];
        }
        EXPECT_GE(total, 1) << "box " << box + 1 << " was reached";
        EXPECT_EQ(run.hooks[box], total) << "one hook per entry, box " << box + 1;
    }
    // The floor under them is a client without a controller too: its hook is called as well.
    EXPECT_LE(run.otherHooks, 2) << "at most once per window for the floor";
    ASSERT_TRUE(run.scriptGiven) << "the first box's script client";
    EXPECT_EQ(run.scriptHits, run.hooks[0]) << "its script heard each of the box's hooks";
    EXPECT_STREQ(run.scriptSeen, "3 nil userdata userdata")
        << "no source creature, HitFlags and Context as LargeIntegers";
    EXPECT_TRUE(run.scriptTaken) << "the box has no script after the turn";
}

} // namespace
} // namespace concussion_boot
