// The sample's clearing volume in the running sample (the shared run "level", app/tests/sample_run.h).
// A soldier is made from the level's "CRT_StandLamp" on its object "GO_StandLamp" (the stand's
// lamp) with a motion record and the level script's "lampMotion" (no gravity: the level has no
// floor there), and stood 1.5 m from "GO_Shrine". The "SCR_ClearRadius" event of
// "MOV_SampleScriptGraph" (a cylinder of radius 2, eject at 4 m/s, window 0.1 to 0.9) and its
// "SCR_SetJointRotation" event (the shrine's first joint, 90 degrees about y) are played on a
// creature made for the shrine: the move system and the shrine's creature are stand-ins, as in the
// graph's other parts (the clock driven over 1 s in 30 steps). The nodes, the lamp's motion record
// and the frame's motion solve that walks it out are the game's. A fixed view looks down on the
// shrine; its present is captured before the graph and after the window, and the lamp's pixels are
// found where the game camera projects it, outside the ring. The graph's "SCR_PlayFX" event plays
// too (its glow 1.5 m above the shrine, as EffectSampleBoot plays it, the effect player's link from
// the shrine's creature to its object a stand-in): a capture with the clock held at the window's
// middle shows the glow drawn where the captures outside the window do not. Everything is put
// back afterwards.
#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "app/boot/boot_packages.h"
#include "app/services/presentation/camera_services.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_motion_params.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "app/tests/shrine_region.h"
#include "app/tests/shrine_stand_in.h"
#include "app/tests/view_region.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/camera/camera_view.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/anim/lua_anim_commands.h"
#include "render/dx11/dx_render_thread.h"
#include "resources/wad_context.h"
#include "script/effects/effect_play.h"
#include "script/nodes/body/body_creature.h"
#include "script/nodes/body/joint_nodes.h"
#include "script/script_node.h"
#include "script/script_registry.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace clear_radius_sample_boot {
namespace {

constexpr int kTurn = 91;
constexpr int kSteps = 30;               // the clock moves 1/30 s a frame
constexpr float kLampDistance = 1.5f;    // where the lamp stands from the shrine's axis
constexpr float kRingRadius = 2.0f;      // the cylinder's
constexpr uint32_t kFramesToSettle = 12; // after the camera moved, or the lamp
constexpr uint32_t kFramesForACapture = 60;
constexpr uint32_t kFramesOfTheTurn = 600;

struct Step {
    float to;             // the clock after the step
    float distance;       // the lamp's horizontal distance from the shrine, as the step found it
    float jointX[3];      // the shrine's first joint's local x row
    int8_t nodes;         // nodes of the part's list
    float recordDistance; // the lamp's motion record's
};

struct ClearRun {
    bool done;
    bool graphFound, clearFound, jointFound, shrineFound, lampFound, dataFound, typesRegistered;
    bool built, activated;
    bool paramsRead;      // the level script's "lampMotion"
    bool firstJointNamed; // the event's joint is the skeleton's joint 0
    float startDistance;
    Step steps[kSteps];
    int stepCount;
    float endDistance, endHeight, startHeight;
    float impulseSeen; // the most the record's request header held
    bool fixedView;
    bool beforeCaptured, afterCaptured;
    float jointAfter[3];
    bool jointRestored, lampRestored;
    float before[4], after[4]; // the lamp's screen boxes (x0, x1, y0, y1; fractions, y down)
    bool glowFound, duringCaptured;
    float glow[4]; // the glow's screen box
};

struct Tag;
using StandIn = ShrineStandIn<Tag>;

ClearRun g_run{};
goGameObject* g_shrine = nullptr;
goGameObject* g_lamp = nullptr;
goSoldier* g_soldier = nullptr;
alignas(goSoldier) unsigned char g_soldierBlock[sizeof(goSoldier)];
goGameObjectController* g_lampController = nullptr;
uint32_t g_lampFlags = 0;
Mat44 g_lampLocal = Mat44_Identity();
Mat44 g_jointLocal = Mat44_Identity();
BodyCreatureFields g_engineBody{};
const ActionContainer* g_graph = nullptr;
constexpr int kEvents = 3; // the clearing volume, the joint, the glow
const ActionScript* g_events[kEvents] = {};
bool g_spawned[kEvents] = {};
EffectPlayServices g_enginePlay{};
TypedHandle g_shrineHandle = 0; // made when the shrine had none: the effect player finds it by one
constexpr int kHeldStep = 15;   // the clock held at 0.5 for the capture within the window
ScriptMove g_move{};
ScriptNodeList g_list{};
int g_step = 0;
int g_phase = 0; // 0 set-up, 1 before, 2 the window, 3 after, 4 put back, 5 done
uint32_t g_phaseFrames = 0;
bool g_armed = false;
bool g_glowTaken = false;
bool g_jointSaved = false;
char g_beforePath[512];
char g_afterPath[512];
char g_duringPath[512];

anmSkeleton* ShrineSkeleton() {
    return g_shrine != nullptr && g_shrine->skeleton != nullptr && g_shrine->skeleton->matrices != nullptr
               ? g_shrine->skeleton
               : nullptr;
}

// The shrine's stand-in answers with the shrine object's placement and skeleton; every other
// creature (the lamp among them) is the engine's.
BodyCreatureFields ShrineBody() {
    BodyCreatureFields f = g_engineBody;
    f.worldMatrix = [](goSoldier* s, Mat44* out) {
        if (!StandIn::Ours(s)) return g_engineBody.worldMatrix(s, out);
        g_shrine->transform.GetWorldMatrix(out);
        return true;
    };
    f.position = [](goSoldier* s) {
        if (!StandIn::Ours(s)) return g_engineBody.position(s);
        Mat44 world;
        g_shrine->transform.GetWorldMatrix(&world);
        return world.r[3];
    };
    f.motion = [](goSoldier* s) { return StandIn::Ours(s) ? nullptr : g_engineBody.motion(s); };
    f.jointIndex = [](goSoldier* s, uint64_t name) {
        if (!StandIn::Ours(s)) return g_engineBody.jointIndex(s, name);
        const anmSkeleton* skeleton = ShrineSkeleton();
        return skeleton != nullptr ? skeleton->FindJointByHash(name) : -1;
    };
    f.jointWorld = [](goSoldier* s, int32_t joint, Mat44* out) {
        if (!StandIn::Ours(s)) return g_engineBody.jointWorld(s, joint, out);
        anmSkeleton* skeleton = ShrineSkeleton();
        if (skeleton == nullptr || joint < 0 || joint >= int32_t(skeleton->jointCount)) return false;
        skeleton->UpdateWorldMatrices(false, false);
        skeleton->GetJointWorldMatrix(out, joint);
        return true;
    };
    f.jointLocal = [](goSoldier* s, int32_t joint) -> Mat44* {
        if (!StandIn::Ours(s)) return g_engineBody.jointLocal(s, joint);
        anmSkeleton* skeleton = ShrineSkeleton();
        return skeleton != nullptr && joint >= 0 && joint < int32_t(skeleton->jointCount)
                   ? &skeleton->matrices[joint]
                   : nullptr;
    };
    f.markWorldDirty = [](goSoldier* s) {
        if (!StandIn::Ours(s)) return g_engineBody.markWorldDirty(s);
        if (anmSkeleton* skeleton = ShrineSkeleton()) skeleton->MarkWorldDirty();
    };
    return f;
}

EffectPlayServices ShrinePlay() {
    EffectPlayServices p = g_enginePlay;
    p.creatureOf = [](goGameObject* object) -> goSoldier* {
        if (object == g_shrine && StandIn::creature != nullptr) return StandIn::creature->Token();
        return g_enginePlay.creatureOf != nullptr ? g_enginePlay.creatureOf(object) : nullptr;
    };
    p.objectOf = [](goSoldier* s) -> goGameObject* {
        if (StandIn::Ours(s)) return g_shrine;
        return g_enginePlay.objectOf != nullptr ? g_enginePlay.objectOf(s) : nullptr;
    };
    StandIn::AnswerForTheCreature(&p);
    return p;
}

Vec4 ShrinePosition() {
    Mat44 world;
    g_shrine->transform.GetWorldMatrix(&world);
    return world.r[3];
}

Vec4 LampPosition() {
    Mat44 world;
    g_lamp->transform.GetWorldMatrix(&world);
    return world.r[3];
}

float LampDistance() {
    const Vec4 d = Vec4_Sub(LampPosition(), ShrinePosition());
    return std::hypot(Vec4_GetX(d), Vec4_GetZ(d));
}

// Where view 1 projects a box about `at` (`half` to either side, `below` to `above`), a few pixels
// wider; false without a game camera view.
bool ScreenBox(Vec4 at, float half, float below, float above, float out[4]) {
    const camera::View* view = camera::GetView(1);
    if (view == nullptr || view->CurrentClient == nullptr) return false;
    float r[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    for (int corner = 0; corner < 8; ++corner) {
        const Vec4 p =
            view->WorldToScreenPoint(Vec4_Set(Vec4_GetX(at) + ((corner & 1) != 0 ? half : -half),
                                              Vec4_GetY(at) + ((corner & 2) != 0 ? above : -below),
                                              Vec4_GetZ(at) + ((corner & 4) != 0 ? half : -half), 1.0f));
        r[0] = std::min(r[0], Vec4_GetX(p)), r[1] = std::max(r[1], Vec4_GetX(p));
        r[2] = std::min(r[2], Vec4_GetY(p)), r[3] = std::max(r[3], Vec4_GetY(p));
    }
    for (int i = 0; i < 4; ++i) out[i] = std::clamp(r[i] + (i % 2 == 0 ? -0.005f : 0.005f), 0.0f, 1.0f);
    return true;
}

// The lamp's model: 0.18 about its object, 0.2 below to 0.3 above.
bool LampBox(float out[4]) {
    return ScreenBox(LampPosition(), 0.18f, 0.2f, 0.3f, out);
}

// The glow: the lamp's model at half its size 1.5 m above the shrine, and the light about it.
bool GlowBox(float out[4]) {
    return ScreenBox(Vec4_Add(ShrinePosition(), Vec4_Set(0.0f, 1.5f, 0.0f, 0.0f)), 0.25f, 0.25f, 0.25f, out);
}

void ReadJoint(float out[3]) {
    const anmSkeleton* skeleton = ShrineSkeleton();
    const Vec4 x = skeleton != nullptr ? skeleton->matrices[0].r[0] : Vec4_Zero();
    out[0] = Vec4_GetX(x), out[1] = Vec4_GetY(x), out[2] = Vec4_GetZ(x);
}

bool FindEvents() {
    wadContext* level = apptest::SampleLevel();
    g_graph = level != nullptr ? static_cast<const ActionContainer*>(Wad_FindAssetByName(
                                     "MOV_SampleScriptGraph", level, kAssetKindActionContainer))
                               : nullptr;
    g_run.graphFound = g_graph != nullptr && g_graph->Type == kTContainer;
    const uint64_t types[kEvents] = {StringHash64NoCase("SCR_ClearRadius"),
                                     StringHash64NoCase("SCR_SetJointRotation"),
                                     StringHash64NoCase("SCR_PlayFX")};
    g_run.typesRegistered = true;
    for (const uint64_t type : types) g_run.typesRegistered &= ScriptNodeType_Find(type) != nullptr;
    for (uint32_t i = 0; g_run.graphFound && i < g_graph->ActionCount; ++i) {
        const auto* event = reinterpret_cast<const ActionScript*>(g_graph->ActionList[i]);
        for (int k = 0; k < kEvents; ++k)
            if (event->Type == kTScript && event->ScriptName == types[k]) g_events[k] = event;
    }
    g_run.clearFound = g_events[0] != nullptr;
    g_run.jointFound = g_events[1] != nullptr;
    g_run.glowFound = g_events[2] != nullptr;
    return g_run.clearFound && g_run.jointFound && g_run.glowFound;
}

bool BuildTheLamp() {
    wadContext* level = apptest::SampleLevel();
    const auto* data = static_cast<const dc::tCreature*>(
        BootPackages_FindAsset(level, "CRT_StandLamp", 850, sizeof(dc::tCreature)));
    g_run.dataFound = data != nullptr && data->Soldier != nullptr;
    if (!g_run.dataFound) return false;
    g_lampController = g_lamp->controller;
    g_lampFlags = g_lamp->flags;
    g_lampLocal = g_lamp->transform.local;
    {
        // Made on the object while it is out of its server's update, as a spawn makes one.
        svrImmediateScope immediate;
        if (svrServerBase* server = svrGetServer(g_lamp->ServerId())) server->Deactivate(g_lamp);
    }
    g_soldier = new (g_soldierBlock) goSoldier(g_lamp, data, true);
    g_run.built = g_soldier->motionRecord != nullptr;
    if (!g_run.built) return false;
    {
        svrImmediateScope immediate;
        svrServerBase* server = svrGetServer(g_lamp->ServerId());
        g_run.activated = server != nullptr && server->Activate(g_lamp) && g_lamp->IsActive();
    }
    CreatureMotionRecord& r = *g_soldier->motionRecord;
    r.owner = g_soldier;
    r.owned = 1;
    CreatureMotion_AttachRecord(&r, g_soldier);
    r.initialised = 1;
    // What ModifyCreatureMotion hands the creature from the level script's "lampMotion".
    dc::tMotionParams params;
    g_run.paramsRead = apptest::LevelMotionParams(&params, "lampMotion");
    if (g_run.paramsRead && LuaAIServices_Get().setMotionOverrides != nullptr)
        LuaAIServices_Get().setMotionOverrides(g_soldier, params);
    Mat44 at = Mat44_Identity();
    at.r[3] = Vec4_Add(ShrinePosition(), Vec4_Set(kLampDistance, 0.0f, 0.0f, 0.0f));
    g_soldier->SetSpawnTransform(at, false);
    g_soldier->Teleport(at, 0);
    return true;
}

void PutTheLampBack() {
    if (g_soldier != nullptr) {
        {
            svrImmediateScope immediate;
            if (svrServerBase* server = svrGetServer(g_lamp->ServerId())) server->Deactivate(g_lamp);
        }
        goBody_Destroy(g_soldier, kGoDestroyInPlace);
        g_soldier = nullptr;
        g_lamp->controller = g_lampController;
        g_lamp->flags = g_lampFlags;
        g_lamp->transform.local = g_lampLocal;
        TransformGeneration_Advance();
        g_lamp->transform.node.MarkChanged();
        svrImmediateScope immediate;
        if (svrServerBase* server = svrGetServer(g_lamp->ServerId())) (void)server->Activate(g_lamp);
    }
    Mat44 local = g_lamp->transform.local;
    g_run.lampRestored = g_lamp->IsActive() && std::memcmp(&local, &g_lampLocal, sizeof local) == 0;
}

bool SetUp() {
    g_shrine = apptest::SampleLevelObject("GO_Shrine");
    g_lamp = apptest::SampleLevelObject("GO_StandLamp");
    g_run.shrineFound = g_shrine != nullptr && ShrineSkeleton() != nullptr;
    g_run.lampFound = g_lamp != nullptr;
    StandIn::context = ScriptNodes_ContextOfPackage(WadStream_PermContext());
    if (!FindEvents() || !g_run.shrineFound || !g_run.lampFound || StandIn::context == nullptr) return false;
    const auto joint = ActionRecord_As<ActionSetJointRotation>(g_events[1]);
    g_run.firstJointNamed = ShrineSkeleton()->FindJointByHash(joint.Joint) == 0;
    g_jointLocal = ShrineSkeleton()->matrices[0];
    g_jointSaved = true;
    if (!BuildTheLamp()) return false;
    g_run.startDistance = LampDistance();
    g_run.startHeight = Vec4_GetY(LampPosition());
    // Looking down past the shrine at the lamp's way out along +x, the glow above the shrine in view.
    const Vec4 shrine = ShrinePosition();
    const float at[3] = {Vec4_GetX(shrine) + 1.25f, Vec4_GetY(shrine) + 0.5f, Vec4_GetZ(shrine)};
    const float eye[3] = {at[0], at[1] + 3.5f, at[2] - 4.5f};
    g_run.fixedView = CameraServices_SetFixedView(eye, at);
    return true;
}

void StartTheGraph() {
    StandIn::creature = new ShrineCreature;
    StandIn::creature->objectId = GameObjectId_Of(g_shrine);
    StandIn::engine = ScriptCreatures();
    const ScriptCreatureAccess access = StandIn::Access();
    ScriptCreatures_Install(&access);
    g_engineBody = BodyCreature();
    const BodyCreatureFields body = ShrineBody();
    BodyCreature_Install(&body);
    g_enginePlay = EffectPlay();
    const EffectPlayServices play = ShrinePlay();
    EffectPlay_Install(&play);
    TypedHandle first = 0;
    TypedHandle_FirstOfObject(&first, g_shrine);
    if (first == 0) GameObject_MakeTypedHandle(&g_shrineHandle, g_shrine);
    g_move.system = &StandIn::creature->system;
    g_move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    PtrList_Init(&g_list);
}

void EndTheGraph() {
    ScriptNodeList_DeactivateAll(&g_list, kScriptNodeDestroyNow);
    EffectPlay_Install(&g_enginePlay);
    BodyCreature_Install(&g_engineBody);
    ScriptCreatures_Install(&StandIn::engine);
    delete StandIn::creature;
    StandIn::creature = nullptr;
    if (g_shrineHandle != 0) TypedHandle_Release(g_shrineHandle);
    g_shrineHandle = 0;
}

void StepTheMove() {
    const float from = float(g_step) / kSteps, to = float(g_step + 1) / kSteps;
    g_move.clock.time = to;
    Step& step = g_run.steps[g_run.stepCount++];
    step.to = to;
    step.distance = LampDistance();
    const Vec4 d = Vec4_Sub(g_soldier->motionRecord->motion.position, ShrinePosition());
    step.recordDistance = std::hypot(Vec4_GetX(d), Vec4_GetZ(d));
    ReadJoint(step.jointX);
    const CreatureMotionRecord& r = *g_soldier->motionRecord;
    if (r.header.impulseTime > 0.0f)
        g_run.impulseSeen = std::max(g_run.impulseSeen, Vec4_GetX(Vec4_Length3(r.header.impulseVelocity)));
    ScriptNodeList_DeactivateOutsideWindow(&g_list, from, to);
    for (int k = 0; k < kEvents; ++k) {
        const ActionScript* event = g_events[k];
        if (g_spawned[k] ||
            !ScriptNode_WindowMeets(from, to, ActionScript_On(event), ActionScript_Off(event)))
            continue;
        g_spawned[k] = true;
        ScriptNodeList_Spawn(&g_list, &g_move, event->ScriptName, event, g_graph);
    }
    step.nodes = int8_t(PtrList_Count(&g_list));
    ++g_step;
}

// Arms a capture of the next present once the frames settled; true once it is written (or waited
// for long enough).
bool Captured(const char* path, bool* written) {
    ++g_phaseFrames;
    if (g_phaseFrames < kFramesToSettle) return false;
    if (!g_armed) {
        DxGetRenderThread().WaitAllPresented();
        DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, path);
        g_armed = true;
        return false;
    }
    *written = DxPresentCaptureWritten();
    if (!*written && g_phaseFrames < kFramesToSettle + kFramesForACapture) return false;
    g_armed = false;
    g_phaseFrames = 0;
    return true;
}

// The shrine's walk held while the part runs (and let go after): its pose would change the pixels
// of the captures that compare the lamp's and the glow's. The shrine is turned away meanwhile: its walk
// carries its body from its place (where the glow is inside its chest) away from the view.
apptest::ShrineTurnedAway g_turnedAway;
void HoldTheWalk(bool held) {
    if (anmClient* client = g_shrine != nullptr ? anmClient_OfObject(g_shrine) : nullptr)
        LuaAnimSetCurrentRate(client, held ? 0.0f : 1.0f);
    if (held)
        g_turnedAway.Turn(g_shrine);
    else
        g_turnedAway.Back();
}

void RestoreTheJoint() {
    anmSkeleton* skeleton = ShrineSkeleton();
    if (!g_jointSaved || skeleton == nullptr) return;
    skeleton->matrices[0] = g_jointLocal;
    skeleton->MarkWorldDirty();
    g_run.jointRestored = std::memcmp(&skeleton->matrices[0], &g_jointLocal, sizeof g_jointLocal) == 0;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step) || apptest::FramesOfTurn(kTurn) < 2) return;
    switch (g_phase) {
    case 0:
        if (!SetUp()) {
            if (g_soldier != nullptr) PutTheLampBack();
            if (g_run.fixedView) CameraServices_ClearFixedView();
            g_run.done = true;
            return;
        }
        HoldTheWalk(true);
        g_phase = 1;
        return;
    case 1:
        if (!Captured(g_beforePath, &g_run.beforeCaptured)) return;
        (void)LampBox(g_run.before);
        StartTheGraph();
        g_phase = 2;
        return;
    case 2:
        if (g_step == kHeldStep && !g_glowTaken) {
            // The clock held within the window while the present is captured; the nodes run on.
            if (!Captured(g_duringPath, &g_run.duringCaptured)) return;
            (void)GlowBox(g_run.glow);
            g_glowTaken = true;
            return;
        }
        if (g_step < kSteps) return StepTheMove();
        EndTheGraph();
        g_phase = 3;
        return;
    case 3:
        if (!Captured(g_afterPath, &g_run.afterCaptured)) return;
        (void)LampBox(g_run.after);
        g_run.endDistance = LampDistance();
        g_run.endHeight = Vec4_GetY(LampPosition());
        ReadJoint(g_run.jointAfter);
        g_phase = 4;
        return;
    default:
        CameraServices_ClearFixedView();
        PutTheLampBack();
        RestoreTheJoint();
        HoldTheWalk(false);
        g_run.done = true;
        return;
    }
}

// The lamp's pixels: how many of a box differ between the two captures by more than noise.
struct CaptureCounts {
    int width, height, afterWidth, afterHeight, duringWidth, duringHeight;
    uint32_t changedAtStart, changedAtEnd; // inside the lamp's box before and after
    uint32_t boxStart, boxEnd;
    uint32_t glowDuring, glowOutside; // the glow's box: during against after, before against after
    uint32_t boxGlow;
};

void Finish(apptest::SampleRecord& record) {
    if (!g_run.done) {
        // The turn ran out: the level is given back as it was.
        if (StandIn::creature != nullptr) EndTheGraph();
        if (g_lamp != nullptr) PutTheLampBack();
        if (g_run.fixedView) CameraServices_ClearFixedView();
        RestoreTheJoint();
        HoldTheWalk(false);
    }
    record.Put("clear radius sample.run", g_run);
    CaptureCounts counts{};
    int channels = 0;
    unsigned char* before = stbi_load(g_beforePath, &counts.width, &counts.height, &channels, 4);
    unsigned char* after = stbi_load(g_afterPath, &counts.afterWidth, &counts.afterHeight, &channels, 4);
    unsigned char* during = stbi_load(g_duringPath, &counts.duringWidth, &counts.duringHeight, &channels, 4);
    if (before != nullptr && after != nullptr && counts.width == counts.afterWidth &&
        counts.height == counts.afterHeight) {
        counts.changedAtStart =
            apptest::ChangedInBox(before, after, counts.width, counts.height, g_run.before, &counts.boxStart);
        counts.changedAtEnd =
            apptest::ChangedInBox(before, after, counts.width, counts.height, g_run.after, &counts.boxEnd);
        uint32_t pixels = 0;
        counts.glowOutside =
            apptest::ChangedInBox(before, after, counts.width, counts.height, g_run.glow, &pixels);
        if (during != nullptr && counts.duringWidth == counts.width && counts.duringHeight == counts.height)
            counts.glowDuring = apptest::ChangedInBox(during, after, counts.width, counts.height, g_run.glow,
                                                      &counts.boxGlow);
    }
    stbi_image_free(before);
    stbi_image_free(after);
    stbi_image_free(during);
    record.Put("clear radius sample.counts", counts);
    record.PutText("clear radius sample.after path", g_afterPath);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "clear radius sample", kTurn,
     [] {
         g_run = ClearRun{};
         g_phase = 0;
         g_step = 0;
         g_glowTaken = false;
         g_jointSaved = false;
         for (bool& spawned : g_spawned) spawned = false;
         std::snprintf(g_beforePath, sizeof g_beforePath, "%s/clear_radius_before.png",
                       apptest::QuietRunSaveDir());
         std::snprintf(g_duringPath, sizeof g_duringPath, "%s/clear_radius_during.png",
                       apptest::QuietRunSaveDir());
         std::snprintf(g_afterPath, sizeof g_afterPath, "%s/clear_radius_after.png",
                       apptest::QuietRunSaveDir());
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(ClearRadiusSampleBoot, TheShrinesClearingVolumePushesTheLampOutOfItsRingAndTheShrinesJointTurns) {
    WYRM_SAMPLE_RUN(record, "level");
    const ClearRun r = record.Get<ClearRun>("clear radius sample.run");
    ASSERT_TRUE(r.done) << "the part's turn came";
    ASSERT_TRUE(r.graphFound && r.clearFound && r.jointFound) << "MOV_SampleScriptGraph's two events";
    ASSERT_TRUE(r.typesRegistered);
    ASSERT_TRUE(r.shrineFound && r.lampFound);
    ASSERT_TRUE(r.dataFound) << "CRT_StandLamp with its soldier record";
    ASSERT_TRUE(r.built && r.activated) << "a soldier with a motion record on GO_StandLamp";
    EXPECT_TRUE(r.paramsRead) << "the level script's \"lampMotion\"";
    EXPECT_TRUE(r.firstJointNamed) << "the event names the shrine's joint 0";
    EXPECT_NEAR(r.startDistance, kLampDistance, 0.01f);
    ASSERT_EQ(r.stepCount, kSteps);
    // A step sees what the frames since the previous one did: the nodes start in the step that
    // reaches 0.1 and run until the step that leaves 0.9.
    const float turned[3] = {0.0f, 0.0f, -1.0f}; // x about y by 90 degrees, row vectors
    float leastInWindow = 1e9f;
    bool outInTheWindow = false;
    for (int i = 0; i < kSteps; ++i) {
        const Step& s = r.steps[i];
        const float seen = s.to - 1.0f / kSteps;
        SCOPED_TRACE(testing::Message() << "step " << i << " (clock " << seen << ")");
        EXPECT_NEAR(s.recordDistance, s.distance, 0.01f) << "the object stands where its record is";
        const float edge = 1.5f / kSteps;
        if (seen < 0.1f - 1e-4f) {
            EXPECT_NEAR(s.distance, kLampDistance, 0.01f) << "not pushed before the window";
        } else if (seen > 0.1f + edge && seen < 0.9f - 1e-4f) {
            EXPECT_EQ(s.nodes, kEvents);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(s.jointX[c], turned[c], 1e-5f) << "the joint turned";
            leastInWindow = std::min(leastInWindow, s.distance);
            outInTheWindow = outInTheWindow || s.distance > kRingRadius;
        }
    }
    EXPECT_GE(leastInWindow, kLampDistance - 0.01f) << "pushed outwards only";
    EXPECT_TRUE(outInTheWindow) << "out of the 2 m cylinder within the window";
    EXPECT_GT(r.impulseSeen, 0.0f) << "the push reached the lamp's motion record";
    EXPECT_GT(r.endDistance, kRingRadius) << "standing outside the ring after the window";
    EXPECT_LT(r.endDistance, kRingRadius + 1.0f);
    EXPECT_NEAR(r.endHeight, r.startHeight, 0.05f) << "pushed along the ground";
    EXPECT_TRUE(r.jointRestored && r.lampRestored) << "the level is given back";

    // The picture: the lamp's pixels left its place at 1.5 m and stand where it ended.
    ASSERT_TRUE(r.fixedView);
    ASSERT_TRUE(r.beforeCaptured && r.afterCaptured);
    const auto counts = record.Get<CaptureCounts>("clear radius sample.counts");
    ASSERT_GT(counts.width, 0);
    ASSERT_EQ(counts.width, counts.afterWidth) << record.Text("clear radius sample.after path");
    ASSERT_GT(counts.boxStart, 0u);
    ASSERT_GT(counts.boxEnd, 0u);
    EXPECT_GT(counts.changedAtStart, counts.boxStart / 4) << "the lamp is gone from 1.5 m";
    EXPECT_GT(counts.changedAtEnd, counts.boxEnd / 4) << "the lamp is drawn where it stands";

    // The glow: drawn within the window, not outside it.
    ASSERT_TRUE(r.glowFound && r.duringCaptured);
    ASSERT_GT(counts.boxGlow, 0u);
    EXPECT_GT(counts.glowDuring, counts.boxGlow / 10) << "the glow is drawn above the shrine in its window";
    EXPECT_EQ(counts.glowOutside, 0u) << "and neither before nor after it";
}

} // namespace
} // namespace clear_radius_sample_boot
