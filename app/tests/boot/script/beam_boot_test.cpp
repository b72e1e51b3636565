// A beam in the running sample (the shared run "level", app/tests/sample_run.h): the level script
// creates the straight beam "BEAM_ShrineDown" from the shrine with Combat.CreateBeam, 1 m above
// its root and 15 m toward the floor, pointing down 3 m; the beam's contact ray meets
// "GO_PhysFloor", whose contact files the one-shot material effect (551) with the sustained one
// (550) on its first frame and only the sustained one after. When the script drops its handle and
// collects, the slot is free. The beam names the shrine's emitter "Shrine" as its sound emitter:
// it sounds from the beam's point nearest the listener while the beam lasts, and from the shrine
// again once the beam is freed.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/combat_moves/beam_attack.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "render/fx/mfx/mfx_requests.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "sound/emitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace beam_boot {
namespace {

constexpr int kTurn = 73;
constexpr uint32_t kContactFrames = 20; // frames of contact watched before the handle is dropped
constexpr uint32_t kFramesAllowed = 120;

struct BeamRun {
    bool done;
    bool shrine;
    char callError[96];
    int32_t slot; // the beam the script's request made, -1 none
    char contactName[32];
    float contactY;
    int32_t contactFrames;
    int32_t firstFrameRequests; // requests filed on the contact's first frame
    bool firstHas551, firstHas550;
    int32_t laterRequests, laterWith551, laterWithout550;
    bool freedAfterDrop;
    bool emitter;           // the shrine's "Shrine"
    int32_t soundFrames;    // frames of contact whose sound point the emitter held
    float soundOffSegment;  // the largest distance of that point from the beam's segment
    bool overrideAfterDrop; // still held after the beam was freed
};
BeamRun g_run{};
uint32_t g_frame = 0;
goGameObject* g_shrine = nullptr;
int32_t g_filed = 0; // this frame's requests
bool g_filed551 = false, g_filed550 = false;

void Record(const mfxRequest& request) {
    ++g_filed;
    g_filed551 = g_filed551 || mfx_HasSwitch(request, kMfxOneShot);
    g_filed550 =
        g_filed550 || (mfx_HasSwitch(request, kMfxSustained) && !mfx_HasSwitch(request, kMfxOneShot));
    mfx_QueueRequest(request);
}

LuaLevelClient* Level() {
    wadServer* wads = wadServer_Get();
    wadContext* package = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    return package != nullptr ? LuaLevelClientOf(package) : nullptr;
}

// The level script's global function, given the shrine when `withShrine`, in a request scope of
// the level: its requests run as the scope ends. False with the error kept.
bool CallLevel(const char* name, bool withShrine) {
    LuaLevelClient* level = Level();
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) return false;
    lua_getglobal(L, name);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        std::snprintf(g_run.callError, sizeof g_run.callError, "no %s", name);
        return false;
    }
    ScopedLuaRequestQueueImmediate scope(level);
    if (withShrine) LuaPushGameObjectHandle(L, g_shrine);
    if (lua_pcall(L, withShrine ? 1 : 0, 0, 0) != LUA_OK) {
        std::snprintf(g_run.callError, sizeof g_run.callError, "%s", lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }
    return true;
}

sound::wwise::WwiseEmitter* ShrineEmitter() {
    return dynamic_cast<sound::wwise::WwiseEmitter*>(
        goGameObject_FindSoundClient(g_shrine, StringHash64NoCase("Shrine")));
}

float OffSegment(const BeamAttack& b, Vec4 p) {
    return Vec4_GetX(Vec4_Length3(Vec4_Sub(BeamAttack_NearestPoint(b.start, b.end, p), p)));
}

int32_t ShrineSlot() {
    for (int32_t i = 0; i < kBeamSlots; ++i) {
        const BeamAttack* b = BeamAttack_Get(i);
        if (b != nullptr && b->source == GameObjectId_Of(g_shrine)) return i;
    }
    return -1;
}

void Finish() {
    BeamAttack_SetMaterialSink(nullptr);
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    const uint32_t frame = g_frame++;
    if (frame == 0) {
        g_run.slot = -1;
        g_shrine = apptest::SampleLevelObject("GO_Shrine");
        g_run.shrine = g_shrine != nullptr;
        if (!g_run.shrine) return Finish();
        BeamAttack_SetMaterialSink(&Record);
        if (!CallLevel("StartShrineBeam", true)) return Finish();
        g_run.slot = ShrineSlot();
        if (g_run.slot < 0) return Finish();
        g_filed = 0, g_filed551 = g_filed550 = false;
        return;
    }
    // What the frame since the last look filed.
    const BeamAttack* b = BeamAttack_Get(g_run.slot);
    if (b != nullptr && b->contact.hit) {
        if (g_run.contactFrames == 0) {
            goGameObject* object = GameObjectId_Resolve(b->contact.object);
            std::snprintf(g_run.contactName, sizeof g_run.contactName, "%s",
                          object != nullptr ? object->GetName() : "(none)");
            g_run.contactY = Vec4_GetY(b->contact.position);
            g_run.firstFrameRequests = g_filed;
            g_run.firstHas551 = g_filed551;
            g_run.firstHas550 = g_filed550;
        } else {
            g_run.laterRequests += g_filed;
            g_run.laterWith551 += g_filed551;
            g_run.laterWithout550 += !g_filed550;
        }
        ++g_run.contactFrames;
        sound::wwise::WwiseEmitter* e = ShrineEmitter();
        g_run.emitter = e != nullptr;
        if (e != nullptr && b->hasSoundPoint && e->overrideActive) {
            const Vec4 held =
                Vec4_Set(e->positionOverride.x, e->positionOverride.y, e->positionOverride.z, 1.0f);
            if (Vec4_GetX(Vec4_Length3(Vec4_Sub(held, b->soundPoint))) < 1e-5f) ++g_run.soundFrames;
            g_run.soundOffSegment = std::max(g_run.soundOffSegment, OffSegment(*b, held));
        }
    }
    g_filed = 0, g_filed551 = g_filed550 = false;
    if (g_run.contactFrames >= int32_t(kContactFrames) || frame >= kFramesAllowed) {
        BeamAttack_SetMaterialSink(nullptr);
        if (CallLevel("DropShrineBeam", false)) g_run.freedAfterDrop = BeamAttack_Get(g_run.slot) == nullptr;
        sound::wwise::WwiseEmitter* e = ShrineEmitter();
        g_run.overrideAfterDrop = e != nullptr && e->overrideActive;
        Finish();
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "beam", kTurn, [] { g_run = BeamRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("beam.run", g_run); }});

TEST(BeamBoot, TheShrinesBeamTouchesTheFloorWithItsMaterialEffectsAndIsFreedWithItsHandle) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const BeamRun run = record.Get<BeamRun>("beam.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.shrine) << "\"GO_Shrine\"";
    EXPECT_STREQ(run.callError, "") << "the level script's Combat.CreateBeam";
    ASSERT_GE(run.slot, 0) << "the request made a beam of the shrine";
    ASSERT_GT(run.contactFrames, 1) << "its contact ray met something";
    EXPECT_STREQ(run.contactName, "GO_PhysFloor");
    EXPECT_NEAR(run.contactY, 0.0f, 0.05f) << "the floor's top";
    EXPECT_EQ(run.firstFrameRequests, 2);
    EXPECT_TRUE(run.firstHas551) << "the one-shot on the contact's first frame";
    EXPECT_TRUE(run.firstHas550);
    EXPECT_EQ(run.laterRequests, run.contactFrames - 1) << "one a frame after the first";
    EXPECT_EQ(run.laterWith551, 0);
    EXPECT_EQ(run.laterWithout550, 0);
    EXPECT_TRUE(run.freedAfterDrop) << "dropping the handle and collecting frees the slot";
    ASSERT_TRUE(run.emitter) << "the shrine's \"Shrine\" emitter";
    EXPECT_EQ(run.soundFrames, run.contactFrames) << "it sounds from the beam's point each frame";
    EXPECT_LT(run.soundOffSegment, 1e-4f) << "a point of the beam";
    EXPECT_FALSE(run.overrideAfterDrop) << "it follows the shrine again once the beam is freed";
}

} // namespace
} // namespace beam_boot
