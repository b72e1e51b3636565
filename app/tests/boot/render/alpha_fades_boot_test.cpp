// The running sample (the shared run "level", app/tests/sample_run.h): once its turn comes, "GO_Bridge" fades
// out over a second and blends to a new placement through the game module's update, and text references
// resolve against the sample's messages and game variables. Meanwhile a test listener walks from the
// lantern's room through the door into the other room, and the kit's log of the lantern shows what the sound
// graph made of it.
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/frame/frame_update.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "cinematics/alpha_fades.h"
#include "cinematics/script_references.h"
#include "cinematics/sli_module.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "shim/soundkit/test_view.h"
#include "sound/emitter.h"
#include "sound/regions.h"
#include "sound/sound_server.h"
#include "ui/text_glyphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace alpha_fades_boot {
namespace {

constexpr uint32_t kPoolSlotsSearched = 256;
// The frames of its turn in the run (once the start level is up). It moves the listener, after the
// part that sees the lantern's first post, and the bridge: beside the conversation.
constexpr int32_t kRunFrames = 120;
constexpr int kTurn = 1;

struct BridgeRun {
    bool started;
    bool found;
    bool fadeMade, blendMade;
    uint32_t framesRunning; // frames with either entry still live
    bool alphaRose;         // the alpha ever went up
    float alphaMid;         // the first alpha below 1
    float alphaEnd;
    bool landed; // the local matrix is the target, exactly
    int32_t msgType, lineType, variableType, intType;
    char msg[64], line[64], variable[64], lookup[64];
};
BridgeRun g_run{};
goGameObject* g_bridge = nullptr;
float g_lastAlpha = 1.0f;

const Mat44 kTarget = Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(1, 0, 0, 0),
                                     Vec4_Set(2.0f, 4.0f, 12.0f, 1));

goGameObject* FindBridge() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    if (level == nullptr || level->wadId < 0) return nullptr;
    for (uint32_t slot = 0; slot < kPoolSlotsSearched; ++slot) {
        goGameObject* object = GameObjectPool_Lookup(static_cast<uint16_t>(level->wadId), slot, false);
        if (object != nullptr && std::strcmp(object->GetName(), "GO_Bridge") == 0) return object;
    }
    return nullptr;
}

// Fixed buffers: the run's heaps must be empty when the program finishes.
template <size_t N> void CopyText(char (&out)[N], uint64_t value) {
    const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
    std::snprintf(out, N, "%s", text != nullptr ? text : "<null>");
}

void ResolveReferences() {
    uint64_t v = 0;
    g_run.msgType = LevelScript_ResolveText("MSG:42", &v);
    CopyText(g_run.msg, v);
    g_run.lineType = LevelScript_ResolveText("MSG:42b", &v);
    CopyText(g_run.line, v);
    g_run.variableType = LevelScript_ResolveText("msg_A[77]", &v);
    CopyText(g_run.variable, v);
    g_run.intType = LevelScript_ResolveText("cheat", &v);
    const char* looked = Text_LookupVariable("MSG:42a");
    std::snprintf(g_run.lookup, sizeof g_run.lookup, "%s", looked != nullptr ? looked : "<null>");
}

// The listener's walk: it stands in "Room_A" (z -1..9) with the lantern, walks through the
// door's plane at z = 9 and stands in "Room_B" (z 9..19). A player stands in for the creatures,
// or nothing propagates.
constexpr uint32_t kWalkStart = 8; // frames after the level came up
constexpr uint32_t kWalkFrames = 30;
constexpr float kRoomAz = 4.0f, kRoomBz = 15.0f;

struct WalkSample {
    float listenerZ;
    uint32_t regions;
    char region[16];
    soundkit::Vector sent;
    uint32_t auxSends;
    float occlusion;
};
std::vector<WalkSample> g_walk;
uint32_t g_levelFrame = 0;

float WalkZ(uint32_t sinceLevel) {
    if (sinceLevel < kWalkStart) return kRoomAz;
    const float t = std::min(1.0f, static_cast<float>(sinceLevel - kWalkStart) / kWalkFrames);
    return kRoomAz + t * (kRoomBz - kRoomAz);
}

void PlaceListener(float z) {
    static bool playerSet = false;
    if (!playerSet) {
        sound::wwise::SpatialNeighbours n = sound::wwise::SpatialNeighboursNow();
        n.playerExists = [] { return true; };
        sound::wwise::SetSpatialNeighbours(n);
        playerSet = true;
    }
    sound::wwise::Listener().offset = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0),
                                                     Vec4_Set(0, 0, 1, 0), Vec4_Set(0, 1, z, 1));
}

// Until the walk's turn the listener stands in the lantern's room from the level's start, as the
// walk begins: occlusion eases in and out over frames, so a lantern heard from the other room
// before the walk would still be muffled as it starts.
void StandInRoomA(const char* list, const char* step) {
    if (apptest::CurrentSampleRun().turn >= kTurn || GameFlow_State().levelStarted == 0) return;
    if (std::strcmp(list, "frame") == 0 && std::strcmp(step, "StartSoundJob") == 0) PlaceListener(kRoomAz);
}

void MoveListener() {
    if (g_levelFrame == 0) return;
    const float z = WalkZ(Frame_Number() - g_levelFrame);
    PlaceListener(z);
}

void SampleLantern() {
    if (g_levelFrame == 0) return;
    const sound::wwise::WwiseEmitter* lantern = nullptr;
    sound::wwise::ForEachServerEmitter(sound::wwise::GetServer(), [&](sound::wwise::WwiseEmitter* e) {
        if (e->owner != nullptr && std::strcmp(e->owner->GetName(), "GO_Lantern") == 0) lantern = e;
    });
    if (lantern == nullptr) return;
    const soundkit::test::ObjectLog log = soundkit::test::Object(lantern->objectId);
    const sound::wwise::ListenerState& listener = sound::wwise::Listener();
    WalkSample w{};
    w.listenerZ = Vec4_GetZ(listener.world.r[3]);
    w.regions = listener.regions.count;
    if (w.regions > 0 && listener.regions.entries[0].region->Name != nullptr)
        std::snprintf(w.region, sizeof w.region, "%s", listener.regions.entries[0].region->Name);
    if (!log.positions.empty()) w.sent = log.positions[0].position;
    w.auxSends = static_cast<uint32_t>(log.auxSends.size());
    w.occlusion = log.occlusion;
    g_walk.push_back(w);
}

void Observe(const char* list, const char* step) {
    // Its frames are over: the walk's room is spent.
    if (std::strcmp(list, "frame") != 0 || apptest::FramesOfTurn(kTurn) > static_cast<uint32_t>(kRunFrames))
        return;
    if (std::strcmp(step, "StartSoundJob") == 0) return MoveListener();
    if (std::strcmp(step, "ResetCameraAttached") == 0) return SampleLantern();
    if (std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (apptest::WaitingForTheLevel()) return;
    if (g_levelFrame == 0) g_levelFrame = Frame_Number();
    if (!g_run.started) {
        g_run.started = true;
        ResolveReferences();
        g_bridge = FindBridge();
        g_run.found = g_bridge != nullptr;
        if (g_bridge == nullptr) return;
        g_run.fadeMade = AlphaFade_Start(g_bridge, 1.0f, 0.0f, 0.0f, 0) != nullptr;
        g_run.blendMade = TransformBlend_Start(g_bridge, kTarget, 1.0f, false, kBlendEaseSmooth) != nullptr;
        g_lastAlpha = Go_GetAlpha(g_bridge);
        g_run.alphaMid = 1.0f;
        return;
    }
    if (g_bridge == nullptr ||
        (AlphaFade_Count() == 0 && TransformBlend_Count() == 0 && g_run.framesRunning > 0 && g_run.landed))
        return;
    const float alpha = Go_GetAlpha(g_bridge);
    if (alpha > g_lastAlpha) g_run.alphaRose = true;
    if (alpha < 1.0f && g_run.alphaMid == 1.0f) g_run.alphaMid = alpha;
    g_lastAlpha = alpha;
    g_run.alphaEnd = alpha;
    if (AlphaFade_Count() != 0 || TransformBlend_Count() != 0) {
        ++g_run.framesRunning;
        return;
    }
    g_run.landed = std::memcmp(&g_bridge->transform.local, &kTarget, sizeof kTarget) == 0;
}

void Prepare() {
    g_walk.clear();
    // At most a sample a frame once the level is up: grown during the run, the walk would take a
    // block from the engine's heaps.
    g_walk.reserve(2 * kRunFrames);
    g_levelFrame = 0;
    g_run = BridgeRun{};
    g_bridge = nullptr;
}

void Finish(apptest::SampleRecord& record) {
    record.Put("alpha fades.bridge", g_run);
    record.PutArray("alpha fades.walk", g_walk.data(), g_walk.size());
}

const bool kListenerJoined =
    apptest::JoinSampleRun({"level", "alpha fades listener", 0, nullptr, &StandInRoomA, [] { return true; },
                            [](apptest::SampleRecord&) {}});

const bool kJoined = apptest::JoinSampleRun(
    {"level", "alpha fades", kTurn, &Prepare, &Observe,
     [] {
         // Done once the bridge has landed and the walk has ended in the other room (or its frames are over).
         const bool walked = g_walk.size() > static_cast<size_t>(kWalkStart + kWalkFrames + 5);
         return (g_run.landed && walked) || apptest::FramesOfTurn(kTurn) >= static_cast<uint32_t>(kRunFrames);
     },
     &Finish});

TEST(AlphaFadesBoot, TheSampleFadesAndBlendsItsBridgeAndResolvesItsReferences) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    const BridgeRun run = record.Get<BridgeRun>("alpha fades.bridge");
    const std::vector<WalkSample> walk = record.Array<WalkSample>("alpha fades.walk");
    ASSERT_TRUE(run.started) << "the start level never came up";
    EXPECT_EQ(run.msgType, kSliString);
    EXPECT_STREQ(run.msg, "The bridge is out.\nFind another way across.");
    EXPECT_EQ(run.lineType, kSliString);
    EXPECT_STREQ(run.line, "Find another way across.");
    EXPECT_EQ(run.variableType, kSliString) << "a game variable";
    EXPECT_STREQ(run.variable, "The shrine remembers you.");
    EXPECT_EQ(run.intType, kSliInt);
    EXPECT_STREQ(run.lookup, "The bridge is out.") << "the text layout's values come the same way";
    ASSERT_TRUE(run.found) << "GO_Bridge is one of the level's objects";
    EXPECT_TRUE(run.fadeMade && run.blendMade);
    EXPECT_GT(run.framesRunning, 2u) << "a second of frames";
    EXPECT_FALSE(run.alphaRose);
    EXPECT_GT(run.alphaMid, 0.0f);
    EXPECT_LT(run.alphaMid, 1.0f);
    EXPECT_EQ(run.alphaEnd, 0.0f);
    EXPECT_TRUE(run.landed) << "the blend ends on its target";

    // The walk, as the kit saw the lantern: in its own room its true position (kit coordinates
    // (-x, y, z)) and the room's one aux send; in the other room the door's virtual position
    // (from the listener toward the door, as far as the lantern is), crossed over as the listener
    // leaves the door's plane, both rooms' sends and the path's occlusion.
    ASSERT_GT(walk.size(), static_cast<size_t>(kWalkStart + kWalkFrames + 5)) << "the level came up late";
    const WalkSample& inA = walk[kWalkStart - 1];
    EXPECT_STREQ(inA.region, "Room_A");
    EXPECT_FLOAT_EQ(inA.sent.x, -2.0f);
    EXPECT_FLOAT_EQ(inA.sent.y, 0.0f);
    EXPECT_FLOAT_EQ(inA.sent.z, 5.0f);
    EXPECT_EQ(inA.auxSends, 1u);
    EXPECT_EQ(inA.occlusion, 0.0f);
    const WalkSample& inB = walk.back();
    EXPECT_FLOAT_EQ(inB.listenerZ, kRoomBz);
    EXPECT_STREQ(inB.region, "Room_B");
    const float reach = std::sqrt(2.0f * 2.0f + 1.0f + (kRoomBz - 5.0f) * (kRoomBz - 5.0f));
    EXPECT_NEAR(inB.sent.x, 0.0f, 1e-4f);
    EXPECT_NEAR(inB.sent.y, 1.0f, 1e-4f);
    EXPECT_NEAR(inB.sent.z, kRoomBz - reach, 1e-3f);
    EXPECT_EQ(inB.auxSends, 2u);
    EXPECT_GT(inB.occlusion, 0.0f);
    // Past the plane, inside the cross-fade distance: between the two.
    const auto crossing = std::find_if(walk.begin(), walk.end(), [](const WalkSample& w) {
        return w.listenerZ > 10.5f && w.listenerZ < 12.5f;
    });
    ASSERT_NE(crossing, walk.end());
    EXPECT_STREQ(crossing->region, "Room_B");
    EXPECT_GT(crossing->sent.x, -2.0f);
    EXPECT_LT(crossing->sent.x, inB.sent.x - 0.1f);
}

} // namespace
} // namespace alpha_fades_boot
