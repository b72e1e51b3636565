// The effects in the running sample (the shared run "restart", app/tests/sample_run.h): the
// lantern's template carries the sprite system "PS_Lantern" (its parm is named "Lantern": a
// colour and an opacity ramp of three keys, one omni emitter), whose parm bakes a row of each,
// which the run report's particle line names with the server's pools and rings; the shrine's
// template carries the NURBS curve "Shrine", which the level's effect context makes on
// "GO_Shrine" and registers as "NCV_Shrine": fxNurbsCurve_Find finds it in either case (and
// Level:FindCurve's service answers its object), its
// closest point to the shrine is the middle of its arc in front of it, and the waypoint curve of
// "GO_Path", which names it, answers PositionAt(0.5) on it. Once the level is up the lantern's
// system links its emitter and emits: a second of frames sees the emitter write spawn batches at
// its record's rate (60 a second), the system hold blocks within its cap of 128 pending particles
// and fill a constant block whose words match the frame's values, and the run report name the
// live systems and the particles emitted.
#include "app/flow/game_flow.h"
#include "app/services/presentation/effect_report.h"
#include "app/services/presentation/particle_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/math/cubic_curve.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_curve.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_server.h"
#include "render/fx/curves/fx_curves.h"
#include "render/fx/particles/particle_pools.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_server.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace effects_boot {
namespace {

constexpr uint32_t kPoolSlotsSearched = 256;
constexpr uint32_t kFramesWaited = 300;

struct CurveRun {
    bool done;
    bool found, foundUpperCase, sameCurve, onTheShrine;
    bool levelFindsShrine, levelFindsNoOther; // Level:FindCurve's service
    int32_t segments;
    float shrine[3];  // the shrine's world position
    float closest[4]; // the curve's closest point to it, the parameter in [3]
    bool pathHasCurve;
    float pathAtHalf[3];
    float curveAtHalf[3]; // the NURBS curve itself at the parameter of half its length
    int32_t liveAtExit;
    // The lantern's particle clients.
    int32_t lanternSystems, lanternEmitters;
    uint32_t colourRow, opacityRow;
    uint32_t blockCapacity, scalarRowsInUse, colourRowsInUse;
    char particleLine[512];
    // A second of the lantern's frames.
    int32_t watched, linkedEmitters, framesWithSlot, framesWithBatches, pendingOverCap;
    uint32_t emitted, blocksHeld, keepAlive, ringBatches;
    float timeStep;
    int32_t constantMismatches, firstMismatch;
    char reportLine[160];
};
CurveRun g_run{};

goGameObject* FindObject(wadContext* level, const char* name) {
    for (uint32_t slot = 0; level->wadId >= 0 && slot < kPoolSlotsSearched; ++slot) {
        goGameObject* object = GameObjectPool_Lookup(static_cast<uint16_t>(level->wadId), slot, false);
        if (object != nullptr && std::strcmp(object->GetName(), name) == 0) return object;
    }
    return nullptr;
}

void LookAtTheLantern(wadContext* level) {
    goGameObject* lantern = FindObject(level, "GO_Lantern");
    for (goClient* c = lantern != nullptr ? lantern->FirstClient(13) : nullptr; c != nullptr;
         c = c->objectLink) {
        if (c->SubKind() == particle::kKindEmitter) ++g_run.lanternEmitters;
        if (c->SubKind() != particle::kKindSystem) continue;
        ++g_run.lanternSystems;
        const auto* parm = static_cast<const particle::SystemClientParm*>(
            static_cast<const dc::ClientBase::ClientParmBase*>(c->parameters));
        g_run.colourRow = parm->ramps.colourRowOrMode;
        g_run.opacityRow = parm->ramps.rowOrMode[0];
    }
    const particle::Memory* memory = particle::GetMemory();
    g_run.blockCapacity = memory->blocks.capacity;
    g_run.scalarRowsInUse = memory->scalarRows.inUse;
    g_run.colourRowsInUse = memory->colourRows.inUse;
    EffectReport_FormatParticles(level, g_run.particleLine, sizeof g_run.particleLine);
}

constexpr int32_t kFramesWatched = 60;
particle::System* g_lantern = nullptr;

particle::System* LanternSystem(wadContext* level) {
    goGameObject* lantern = level != nullptr ? FindObject(level, "GO_Lantern") : nullptr;
    for (goClient* c = lantern != nullptr ? lantern->FirstClient(13) : nullptr; c != nullptr;
         c = c->objectLink)
        if (c->SubKind() == particle::kKindSystem)
            return static_cast<particle::System*>(
                static_cast<dc::ClientBase*>(static_cast<goAttachmentClient*>(c)));
    return nullptr;
}

// The block's words for the frame: the lantern's transform, its record's values and its parm's
// baked ramps; everything else 0.
int32_t CheckConstants(particle::System* system, int32_t* firstMismatch) {
    uint8_t block[particle::kConstantBlockBytes];
    system->FillConstants(block, true, true, 0, 1.0f, -1);
    std::vector<uint32_t> golden(particle::kConstantBlockBytes / 4, 0);
    auto f = [&](uint32_t at, float v) { std::memcpy(&golden[at / 4], &v, 4); };
    const Mat44& m = system->worldMatrix;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            f(uint32_t(16 * row + 4 * column), Mat44_Get(m, column, row));
    for (uint32_t at = 72; at < 232; at += 4) f(at, 1.0f);
    f(244, 0.2f), f(248, 0.2f);                                                // sprite width and height
    f(272, -0.0f), f(280, -0.0f), f(288, -0.0f), f(468, -0.0f), f(472, -0.0f); // negated zeros
    f(296, system->timeStep);
    golden[300 / 4] = 1u << 20; // drawn
    f(304, 2.0f);               // lifespan
    f(316, system->time);
    golden[320 / 4] = system->emitterCount > 0 ? system->emitters[0]->state.seed : 0;
    golden[332 / 4] = 2; // kNormal
    f(356, system->scale);
    f(380, system->GetBoundingRadius()); // the sprite's half diagonal at Size 1
    f(392, 1.0f), f(396, 1.0f);          // the colour blend: the ramp's colour over the texture's
    for (uint32_t at = 412; at < 428; at += 4) f(at, 1.0f);
    f(448, 1.0f), f(452, 1.0f); // OpacityStart and OpacityEnd (no alpha modulation)
    f(488, 1.0f), f(492, 1.0f); // Size and ScaleEnd
    f(512, 0.0001f), f(520, 0.0001f), f(524, 1.0f);
    golden[528 / 4] = 1;
    f(604, 0.586181640625f), f(608, 0.586181640625f); // the wind's share: 0.875 to the 4th, both ends
    f(628, 3.4028235e38f);
    const auto* parm = static_cast<const particle::SystemClientParm*>(system->parm);
    for (int i = 0; i < particle::kScalarRampSlots; ++i) {
        golden[(1004 + 4 * i) / 4] = parm->ramps.rowOrMode[i];
        golden[(1052 + 4 * i) / 4] = parm->ramps.packed[i];
    }
    golden[1036 / 4] = parm->ramps.colourRowOrMode;
    for (int i = 0; i < 3; ++i) f(uint32_t(1084 + 4 * i), parm->ramps.colour[i]);
    int32_t mismatches = 0;
    for (size_t i = 0; i < golden.size(); ++i) {
        uint32_t word;
        std::memcpy(&word, block + 4 * i, 4);
        if (word == golden[i]) continue;
        if (mismatches++ == 0) *firstMismatch = int32_t(4 * i);
    }
    return mismatches;
}

void WatchTheLantern(wadContext* level) {
    if (g_run.watched >= kFramesWatched) return;
    if (g_lantern == nullptr) g_lantern = LanternSystem(level);
    particle::System* system = g_lantern;
    if (system == nullptr) {
        g_run.watched = kFramesWatched; // nothing to watch: the checks say so
        return;
    }
    const int32_t frame = g_run.watched++;
    g_run.linkedEmitters = int32_t(system->emitterCount);
    const particle::FrameReport& report = particle::LastFrameReport();
    if (report.slots > 0) ++g_run.framesWithSlot;
    const uint32_t emitted = system->CountLastEmitted();
    g_run.emitted += emitted;
    if (emitted > 0 && particle::GetMemory()->rings[0].Used() >= sizeof(particle::SpawnBatch))
        ++g_run.framesWithBatches;
    if (system->Record().maxCount() >= 0 && system->pendingCount > uint32_t(system->Record().maxCount()))
        ++g_run.pendingOverCap;
    g_run.blocksHeld = system->blockCount;
    g_run.keepAlive = particle::ptcClient_GetKeepAliveCount(system);
    g_run.timeStep = system->timeStep;
    if (frame == kFramesWatched / 2) {
        g_run.constantMismatches = CheckConstants(system, &g_run.firstMismatch);
        ParticleServices_FormatReport(Frame_Number(), g_run.reportLine, sizeof g_run.reportLine);
    }
}

void Look() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    fxNurbsCurve* curve = level != nullptr ? fxNurbsCurve_Find("Shrine", level) : nullptr;
    if (curve == nullptr && apptest::FramesOfTurn(0) < kFramesWaited) return;
    g_run.done = true;
    if (level != nullptr) LookAtTheLantern(level);
    if (curve == nullptr || level == nullptr) return;
    g_run.found = true;
    g_run.foundUpperCase = fxNurbsCurve_Find("SHRINE", level) == curve;
    goGameObject* shrine = FindObject(level, "GO_Shrine");
    g_run.onTheShrine = shrine != nullptr && fxNurbsCurve_OfObject(shrine) == curve;
    if (shrine == nullptr) return;
    const LuaCurveServices& scripts = LuaCurveServices_Get();
    g_run.levelFindsShrine = scripts.find != nullptr && scripts.find(level, "shrine") == shrine;
    g_run.levelFindsNoOther = scripts.find != nullptr && scripts.find(level, "Gorge") == nullptr;
    Mat44 world;
    shrine->transform.GetWorldMatrix(&world);
    const Vec4 at = world.r[3];
    g_run.shrine[0] = Vec4_GetX(at), g_run.shrine[1] = Vec4_GetY(at), g_run.shrine[2] = Vec4_GetZ(at);
    const Vec4 closest = curve->FindClosestPoint(at);
    g_run.closest[0] = Vec4_GetX(closest), g_run.closest[1] = Vec4_GetY(closest);
    g_run.closest[2] = Vec4_GetZ(closest), g_run.closest[3] = Vec4_GetW(closest);
    const CubicCurve* c = curve->UpdateSegments();
    g_run.segments = c != nullptr ? c->segmentCount : 0;
    if (goGameObject* path = FindObject(level, "GO_Path")) {
        for (goClient* client = path->FirstClient(kWypServerId); client != nullptr;
             client = client->objectLink) {
            auto* route = dynamic_cast<wypCurveClient*>(client);
            if (route == nullptr || !route->HasCurve()) continue;
            g_run.pathHasCurve = true;
            const Vec4 p = route->PositionAt(0.5f);
            g_run.pathAtHalf[0] = Vec4_GetX(p), g_run.pathAtHalf[1] = Vec4_GetY(p),
            g_run.pathAtHalf[2] = Vec4_GetZ(p);
        }
    }
    if (c != nullptr) {
        const Vec4 half = c->Evaluate(c->WrapParam(0.5f * c->endParam));
        g_run.curveAtHalf[0] = Vec4_GetX(half), g_run.curveAtHalf[1] = Vec4_GetY(half);
        g_run.curveAtHalf[2] = Vec4_GetZ(half);
    }
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (GameFlow_State().levelStarted == 0) return;
    if (g_run.done) {
        wadServer* wads = wadServer_Get();
        WatchTheLantern(wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr);
        return;
    }
    Look();
}

void Finish(apptest::SampleRecord& record) {
    g_run.liveAtExit = fxNurbsCurve_LiveCount();
    record.Put("effects.run", g_run);
}

const bool kJoined =
    apptest::JoinSampleRun({"restart", "effects", 0, [] { g_run = CurveRun{}, g_lantern = nullptr; },
                            &Observe, [] { return g_run.done && g_run.watched >= kFramesWatched; }, &Finish});

TEST(SampleEffectsBoot, TheShrinesCurveIsFoundByNameAndAnswersItsClosestPoint) {
    WYRM_SAMPLE_RUN(record, "restart");
    const CurveRun run = record.Get<CurveRun>("effects.run");
    ASSERT_TRUE(run.done) << "the start level never came up";
    ASSERT_TRUE(run.found) << "fxNurbsCurve_Find(\"Shrine\") finds the shrine's curve";
    EXPECT_TRUE(run.foundUpperCase);
    EXPECT_TRUE(run.onTheShrine) << "the curve is a client of GO_Shrine";
    EXPECT_TRUE(run.levelFindsShrine) << "Level:FindCurve(\"shrine\") answers GO_Shrine";
    EXPECT_TRUE(run.levelFindsNoOther);
    EXPECT_EQ(run.segments, 1);
    // The arc runs from 2 m left of the shrine, 1 m up, through 1.5 m in front, to 2 m right: the
    // point nearest the shrine is the arc's middle, a sample of the search (parameter 8/16).
    EXPECT_NEAR(run.closest[0] - run.shrine[0], 0.0f, 1e-4f);
    EXPECT_NEAR(run.closest[1] - run.shrine[1], 1.0f, 1e-4f);
    EXPECT_NEAR(run.closest[2] - run.shrine[2], 1.5f, 1e-4f);
    EXPECT_FLOAT_EQ(run.closest[3], 0.5f);
    EXPECT_EQ(run.liveAtExit, 0) << "the curves go with the level";
}

TEST(SampleEffectsBoot, TheWaypointCurveNamingItAnswersPositionAtHalf) {
    WYRM_SAMPLE_RUN(record, "restart");
    const CurveRun run = record.Get<CurveRun>("effects.run");
    ASSERT_TRUE(run.found);
    ASSERT_TRUE(run.pathHasCurve) << "GO_Path's curve client resolves \"NCV_Shrine\"";
    // PositionAt(0.5) is the curve at half its parameter length: the front of the arc, 1.5 m
    // before the shrine at its middle.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(run.pathAtHalf[i], run.curveAtHalf[i], 1e-4f) << i;
    EXPECT_NEAR(run.pathAtHalf[0], run.shrine[0], 1e-3f);
    EXPECT_NEAR(run.pathAtHalf[2] - run.shrine[2], 1.5f, 1e-3f);
}

TEST(SampleEffectsBoot, TheLanternsSystemBakesItsRampsAndTheReportNamesThem) {
    WYRM_SAMPLE_RUN(record, "restart");
    const CurveRun run = record.Get<CurveRun>("effects.run");
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.lanternSystems, 1) << "GO_Lantern carries its template's system";
    EXPECT_EQ(run.lanternEmitters, 1) << "and its omni emitter";
    EXPECT_LT(run.colourRow, 1024u) << "three colour keys bake a row";
    EXPECT_LT(run.opacityRow, 4096u) << "three opacity keys bake a row";
    EXPECT_EQ(run.blockCapacity, 5000u);
    EXPECT_GE(run.scalarRowsInUse, 1u);
    EXPECT_GE(run.colourRowsInUse, 1u);
    const std::string line = run.particleLine;
    EXPECT_NE(line.find("block pool 5000 x 32 bytes"), std::string::npos) << line;
    EXPECT_NE(line.find("rings of 8192, 24576 and 1024 KiB a segment"), std::string::npos) << line;
    EXPECT_NE(line.find("\"Lantern\" on \"GO_Lantern\": colour row " + std::to_string(run.colourRow) +
                        ", opacity row " + std::to_string(run.opacityRow)),
              std::string::npos)
        << line;
}

TEST(SampleEffectsBoot, TheLanternsSystemEmitsAtItsRateWithinItsCap) {
    WYRM_SAMPLE_RUN(record, "restart");
    const CurveRun run = record.Get<CurveRun>("effects.run");
    ASSERT_EQ(run.watched, kFramesWatched) << "the lantern's frames were watched";
    EXPECT_EQ(run.linkedEmitters, 1) << "the system links EMT_Lantern by its path";
    ASSERT_GT(run.timeStep, 0.0f);
    // 60 a second: over the watched frames the emitter emits the rate times the time they cover.
    const float expected = 60.0f * run.timeStep * float(kFramesWatched);
    EXPECT_NEAR(float(run.emitted), expected, 2.0f) << "one particle a frame at 1/60 s";
    EXPECT_GE(run.framesWithBatches, kFramesWatched - 2) << "spawn batches nearly every frame";
    EXPECT_GE(run.framesWithSlot, kFramesWatched - 1) << "a system with blocks takes a slot each frame";
    EXPECT_EQ(run.pendingOverCap, 0) << "never more pending than maxCount 128";
    EXPECT_GE(run.blocksHeld, 1u);
    EXPECT_EQ(run.keepAlive, run.blocksHeld) << "the objects read the held blocks";
    EXPECT_EQ(run.constantMismatches, 0) << "first different byte " << run.firstMismatch;
}

TEST(SampleEffectsBoot, TheRunReportNamesTheLiveSystemsAndTheirParticles) {
    WYRM_SAMPLE_RUN(record, "restart");
    const CurveRun run = record.Get<CurveRun>("effects.run");
    const std::string line = run.reportLine;
    EXPECT_NE(line.find("particles: 1 live system, 1 updated, 1 emitted, "), std::string::npos) << line;
}

} // namespace
} // namespace effects_boot
