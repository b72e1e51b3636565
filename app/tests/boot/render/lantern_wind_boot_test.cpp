// The lantern's breeze in the running game (the shared run "level", app/tests/sample_run.h): the
// level places "GO_WindMotor" 2 m beside "GO_Lantern", a directional sphere motor ("TPL_WindMotor")
// blowing along -x over the lantern, and the lantern's system takes the wind fully over its
// particles' lives. A few frames into its turn the part finds the motor in the motor list of the
// level's wind context (set up as the level loaded), samples the read-back wind field at the
// lantern, and reads the lantern's live particles out of the particle state buffers the
// simulation wrote: their mean velocity leans the way the wind blows.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/go_game_object.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_thread.h"
#include "render/ren/scene/ren_particle_server.h"
#include "render/ren/scene/ren_wind.h"
#include "render/ren/scene/ren_wind_clients.h"
#include "render/ren/wind/wind_field.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr int kTurn = 127;
constexpr uint32_t kFramesToBlow = 90; // the ring's latency, then a particle life's share of wind
constexpr int32_t kWindServer = tb::WindServer::kServerId;
constexpr float kNear = 2.5f; // the lantern's particles: within this of it

struct WindRun {
    bool done, motorFound, inLevelContext, levelContextSetUp, lanternFound, buffersRead;
    uint32_t motorStates;
    float motor[3], lantern[3];
    float wind[3];
    uint32_t particles;
    float meanVelocity[3];
};
WindRun g_run{};
uint32_t g_frames = 0;

bool Listed(const tb::WindContext* context, const goClient* client) {
    for (const tb::WindMotorClient* m = context->motorHead; m != nullptr; m = m->listNext)
        if (static_cast<const goClient*>(m) == client) return true;
    return false;
}

void FindTheMotor() {
    goGameObject* object = apptest::SampleLevelObject("GO_WindMotor");
    goClient* client = object != nullptr ? object->FirstClient(kWindServer) : nullptr;
    g_run.motorFound = client != nullptr;
    if (object != nullptr) {
        Mat44 world;
        object->transform.GetWorldMatrix(&world);
        for (int a = 0; a < 3; ++a) g_run.motor[a] = Vec4_GetLane(world.r[3], a);
    }
    tb::WindContext* contexts[16];
    const int32_t n = WindServer_Contexts(contexts, 16);
    for (int32_t i = 0; i < n && client != nullptr; ++i) {
        if (!Listed(contexts[i], client)) continue;
        g_run.inLevelContext = std::strcmp(contexts[i]->packageName, "WAD_Zez100_Uzazi") == 0;
        g_run.levelContextSetUp = contexts[i]->root == contexts[i];
        g_run.motorStates = static_cast<uint32_t>(contexts[i]->motorStates.size());
    }
}

const uint8_t* StateBytes(int32_t buffer, uint64_t* bytes) {
    particle::GpuResources* gpu = particle::GetGpuResources();
    const DxBuffer* objects = gpu != nullptr ? DxGfxContext_BufferObjects(&gpu->state[buffer]) : nullptr;
    const d3d11::ID3D11Buffer* b = objects != nullptr ? objects->buffer : nullptr;
    *bytes = b != nullptr ? b->ByteSize() : 0;
    return b != nullptr ? b->Bytes() : nullptr;
}

// The live particles near the lantern: position (buffer 0), velocity (2), lifespan (4).
void ReadTheParticles() {
    uint64_t sizes[3] = {};
    const uint8_t* position = StateBytes(0, &sizes[0]);
    const uint8_t* velocity = StateBytes(2, &sizes[1]);
    const uint8_t* lifespan = StateBytes(4, &sizes[2]);
    g_run.buffersRead = position != nullptr && velocity != nullptr && lifespan != nullptr;
    if (!g_run.buffersRead) return;
    const uint64_t n = std::min({sizes[0] / 12, sizes[1] / 12, sizes[2] / 4});
    double sum[3] = {};
    for (uint64_t i = 0; i < n; ++i) {
        float span, p[3], v[3];
        std::memcpy(&span, lifespan + 4 * i, 4);
        if (!(span > 0.0f)) continue;
        std::memcpy(p, position + 12 * i, 12);
        std::memcpy(v, velocity + 12 * i, 12);
        float d2 = 0.0f;
        for (int a = 0; a < 3; ++a) d2 += (p[a] - g_run.lantern[a]) * (p[a] - g_run.lantern[a]);
        if (!(d2 < kNear * kNear)) continue;
        for (int a = 0; a < 3; ++a) sum[a] += v[a];
        ++g_run.particles;
    }
    for (int a = 0; a < 3 && g_run.particles > 0; ++a)
        g_run.meanVelocity[a] = static_cast<float>(sum[a] / g_run.particles);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (++g_frames < kFramesToBlow) return;
    g_run.done = true;
    FindTheMotor();
    goGameObject* lantern = apptest::SampleLevelObject("GO_Lantern");
    g_run.lanternFound = lantern != nullptr;
    if (lantern == nullptr) return;
    Mat44 world;
    lantern->transform.GetWorldMatrix(&world);
    for (int a = 0; a < 3; ++a) g_run.lantern[a] = Vec4_GetLane(world.r[3], a);
    const Vec4 w = WindField_Sample(Vec4_Set(g_run.lantern[0], g_run.lantern[1], g_run.lantern[2], 1.0f));
    for (int a = 0; a < 3; ++a) g_run.wind[a] = Vec4_GetLane(w, a);
    DxGetRenderThread().WaitAllPresented();
    ReadTheParticles();
}

const bool kJoined = apptest::JoinSampleRun({"level", "lantern wind", kTurn,
                                             [] {
                                                 g_run = WindRun{};
                                                 g_frames = 0;
                                             },
                                             &Observe, [] { return g_run.done; },
                                             [](apptest::SampleRecord& record) {
                                                 g_run.done = true;
                                                 record.Put("lantern wind.run", g_run);
                                             }});

float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

TEST(LanternWindBoot, TheMotorBesideTheLanternBlowsItsParticlesAway) {
    WYRM_SAMPLE_RUN(record, "level");
    const WindRun run = record.Get<WindRun>("lantern wind.run");
    ASSERT_TRUE(run.motorFound) << "GO_WindMotor or its wind client is missing";
    EXPECT_TRUE(run.inLevelContext) << "the motor is in no motor list of the level's wind context";
    EXPECT_TRUE(run.levelContextSetUp);
    EXPECT_GE(run.motorStates, 1u) << "the server's update recorded no motor";
    ASSERT_TRUE(run.lanternFound);
    std::printf("lantern wind: (%.3f, %.3f, %.3f) at the lantern; %u particles, mean velocity (%.3f, %.3f, "
                "%.3f)\n",
                run.wind[0], run.wind[1], run.wind[2], run.particles, run.meanVelocity[0],
                run.meanVelocity[1], run.meanVelocity[2]);
    // Away from the motor: the motor-to-lantern direction, and most of the wind along it.
    const float away[3] = {run.lantern[0] - run.motor[0], run.lantern[1] - run.motor[1],
                           run.lantern[2] - run.motor[2]};
    const float speed = std::sqrt(Dot(run.wind, run.wind));
    ASSERT_GT(speed, 0.1f) << "no wind at the lantern";
    EXPECT_GT(Dot(run.wind, away) / (speed * std::sqrt(Dot(away, away))), 0.9f);
    ASSERT_TRUE(run.buffersRead) << "the particle state buffers have no bytes";
    ASSERT_GT(run.particles, 10u) << "no live particles by the lantern";
    // The emitter sends them out evenly; the wind leans them along its own horizontal direction.
    const float windFlat[3] = {run.wind[0], 0.0f, run.wind[2]};
    const float meanFlat[3] = {run.meanVelocity[0], 0.0f, run.meanVelocity[2]};
    const float along = Dot(meanFlat, windFlat) / std::sqrt(Dot(windFlat, windFlat));
    EXPECT_GT(along, 0.2f) << "the particles do not move with the wind";
    EXPECT_GT(along * along, 0.8f * Dot(meanFlat, meanFlat)) << "the particles drift off the wind's line";
}

} // namespace
