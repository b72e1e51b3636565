// The effects in the running sample (the shared run "restart", app/tests/sample_run.h): the
// lantern's template carries the sprite system "PS_Lantern" (its parm is named "Lantern": a
// colour and an opacity ramp of three keys, one omni emitter), whose parm bakes a row of each,
// which the run report's particle line names with the server's pools and rings; the shrine's
// template carries the NURBS curve "Shrine", which the level's effect context makes on
// "GO_Shrine" and registers as "NCV_Shrine": fxNurbsCurve_Find finds it in either case, its
// closest point to the shrine is the middle of its arc in front of it, and the waypoint curve of
// "GO_Path", which names it, answers PositionAt(0.5) on it.
#include "app/flow/game_flow.h"
#include "app/services/effect_report.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/math/cubic_curve.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_server.h"
#include "render/fx/curves/fx_curves.h"
#include "render/fx/particles/particle_pools.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kPoolSlotsSearched = 256;
constexpr uint32_t kFramesWaited = 300;

struct CurveRun {
    bool done;
    bool found, foundUpperCase, sameCurve, onTheShrine;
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
    if (g_run.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0)
        return;
    if (GameFlow_State().levelStarted == 0) return;
    Look();
}

void Finish(apptest::SampleRecord& record) {
    g_run.liveAtExit = fxNurbsCurve_LiveCount();
    record.Put("effects.run", g_run);
}

const bool kJoined = apptest::JoinSampleRun(
    {"restart", "effects", 0, [] { g_run = CurveRun{}; }, &Observe, [] { return g_run.done; }, &Finish});

TEST(SampleEffectsBoot, TheShrinesCurveIsFoundByNameAndAnswersItsClosestPoint) {
    WYRM_SAMPLE_RUN(record, "restart");
    const CurveRun run = record.Get<CurveRun>("effects.run");
    ASSERT_TRUE(run.done) << "the start level never came up";
    ASSERT_TRUE(run.found) << "fxNurbsCurve_Find(\"Shrine\") finds the shrine's curve";
    EXPECT_TRUE(run.foundUpperCase);
    EXPECT_TRUE(run.onTheShrine) << "the curve is a client of GO_Shrine";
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

} // namespace
