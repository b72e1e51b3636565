// A creature handed to the ragdoll in the running game (the shared run "level",
// app/tests/sample_run.h): a goSoldier made from the level's "CRT_Prop" record on a free pooled
// "goProp" object stands 0.3 m above "GO_PhysFloor", clear of the boxes, and is handed over
// falling. The frame's ragdoll pass and the physics step drop it onto the floor: the ground push
// takes it, and it comes to rest lying on the floor. When it ends the bodies leave world 0 and the
// creature stands on the floor where its root lay. Handed over again and released, its ragdoll
// is dropped by the next pass. The prop goes back as it was.
#include "app/boot/engine_main.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/physics_setup.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/movement/ragdoll/creature_ragdoll.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ragdoll_boot {
namespace {

constexpr int kTurn = 130;
constexpr int kFramesWatched = 450; // at most: the part ends once the body has rested a while
constexpr int kRestFrames = 15;     // frames in a row under 1 cm/s that count as at rest
constexpr float kRestSpeed = 0.01f;
constexpr float kDropX = -9.0f, kDropZ = -2.5f; // on the floor, in front of the boxes

struct RagdollRun {
    bool done;
    bool built;
    bool floorFound; // the ray down from the drop point meets "GO_PhysFloor"
    bool begun;
    bool bodiesGone;      // none of the ragdoll's bodies is left in world 0
    bool notFoundAfter;   // the creature is no ragdoll once ended
    bool activeDuring;    // the move system's ragdoll question answered yes while handed over
    bool activeAfter;     // ... and still yes once ended (wrong)
    bool releasedDropped; // handed over again and released: the next pass drops the ragdoll
    bool releasedBodiesGone;
    float floorTop;
    float startRootHeight; // the root above the floor when handed over
    float bottom;          // the lowest point of the bodies above the floor, last frame
    float rootHeight;      // the root above the floor, last frame
    float speed;           // the fastest the root moved over the last kRestFrames frames
    int32_t restFrames;    // frames in a row the root moved under kRestSpeed, at the end
    float standHeight;     // the creature's object above the floor once given back
    uint32_t codesSeen;    // the ground-push decision's codes over the frames
    int32_t framesWatched;
};
RagdollRun g_run{};
apptest::PropSoldier g_body;
bool g_registered = false; // the free prop given an id for the turn (a ragdoll follows its creature by it)
CreatureRagdoll* g_ragdoll = nullptr;
Vec4 g_lastRoot = Vec4_Zero();
uint32_t g_bodyIds[kCreatureRagdollBodies] = {};

bool NoBodyLeft(const uint32_t (&ids)[kCreatureRagdollBodies]) {
    physics::PhysicsWorldHandle world = physics::GetWorld(0);
    if (world == nullptr || *world == nullptr) return false;
    for (uint32_t id : ids)
        if (!(*world)->IsRigidStateFree(id)) return false;
    return true;
}

// A creature released while it is a ragdoll: the next frame's pass drops the ragdoll, touching
// nothing of the creature.
void HandOverAndRelease() {
    CreatureRagdoll* second = CreatureRagdoll_Begin(g_body.soldier, CreatureRagdollSetup{});
    if (second == nullptr) return g_body.Destroy();
    uint32_t ids[kCreatureRagdollBodies];
    for (int32_t i = 0; i < kCreatureRagdollBodies; ++i) ids[i] = second->bodies[i].rigidId;
    g_body.Destroy();
    CreatureRagdolls_UpdateAll(1.0f / 30.0f);
    g_run.releasedDropped = !second->used;
    g_run.releasedBodiesGone = NoBodyLeft(ids);
}

void End() {
    if (g_ragdoll != nullptr) {
        g_run.activeDuring = ms::goSoldier_RagdollActive(g_body.soldier);
        CreatureRagdoll_End(g_ragdoll);
        g_run.activeAfter = ms::goSoldier_RagdollActive(g_body.soldier);
        g_ragdoll = nullptr;
        g_run.bodiesGone = NoBodyLeft(g_bodyIds);
        g_run.notFoundAfter = CreatureRagdoll_Find(g_body.soldier) == nullptr;
        Mat44 at;
        g_body.soldier->gameObject->transform.GetWorldMatrix(&at);
        g_run.standHeight = Vec4_GetY(at.r[3]) - g_run.floorTop;
    }
    goGameObject* object = g_body.prop;
    if (g_run.notFoundAfter)
        HandOverAndRelease();
    else
        g_body.Destroy();
    if (g_registered && object != nullptr) GameObjectPool_Unregister(object);
    g_registered = false;
    g_run.done = true;
}

// The top of the floor under the drop point, and whether that is "GO_PhysFloor".
void FindFloor() {
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = ~0u;
    filter.CollidesWith = ~0u;
    const float from[4] = {kDropX, 3.0f, kDropZ, 1};
    const float to[4] = {kDropX, -3.0f, kDropZ, 1};
    collision::QueryHit hit;
    hit.Clear();
    if (collision::RayCast(from, to, &filter, &hit) == 0 || hit.client == nullptr) return;
    g_run.floorFound =
        hit.client->owner != nullptr && hit.client->owner == apptest::SampleLevelObject("GO_PhysFloor");
    g_run.floorTop = hit.position[1];
}

void Start() {
    g_run.built = g_body.Build(false);
    if (!g_run.built) return End();
    if (GameObjectId_Of(g_body.prop) == 0)
        g_registered = GameObjectPool_RegisterInPackagePool(g_body.prop, nullptr);
    FindFloor();
    if (!g_run.floorFound) return End();
    Mat44 at = Mat44_Identity();
    at.r[3] = Vec4_Set(kDropX, g_run.floorTop + 0.3f, kDropZ, 1.0f);
    g_body.soldier->SetObjectWorldMatrix(at);
    CreatureRagdollSetup setup;
    setup.velocity = Vec4_Set(0.5f, -3.0f, 0.0f, 0.0f);
    g_ragdoll = CreatureRagdoll_Begin(g_body.soldier, setup);
    g_run.begun = g_ragdoll != nullptr;
    if (!g_run.begun) return End();
    for (int32_t i = 0; i < kCreatureRagdollBodies; ++i) g_bodyIds[i] = g_ragdoll->bodies[i].rigidId;
    g_lastRoot = RagdollBody_Position(g_ragdoll->bodies[0]);
    g_run.startRootHeight = Vec4_GetY(g_lastRoot) - g_run.floorTop;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (!g_run.built) {
        Start();
        return;
    }
    // The frame before stepped the bodies: read where they came.
    const Vec4 root = RagdollBody_Position(g_ragdoll->bodies[0]);
    const Vec4 d = Vec4_Sub(root, g_lastRoot);
    g_lastRoot = root;
    const float frameTime = FrameStep > 0.0f ? FrameStep : 1.0f / 30.0f;
    const float speed =
        std::sqrt(Vec4_GetX(d) * Vec4_GetX(d) + Vec4_GetY(d) * Vec4_GetY(d) + Vec4_GetZ(d) * Vec4_GetZ(d)) /
        frameTime;
    g_run.rootHeight = Vec4_GetY(root) - g_run.floorTop;
    float bottom = 1e9f;
    for (int32_t b = 0; b < kCreatureRagdollBodies; ++b)
        bottom = std::fmin(bottom, CreatureRagdoll_BodyBottom(*g_ragdoll, b));
    g_run.bottom = bottom - g_run.floorTop;
    g_run.codesSeen = g_ragdoll->groundCodesSeen;
    ++g_run.framesWatched;
    if (speed < kRestSpeed) {
        g_run.speed = g_run.restFrames == 0 ? speed : std::fmax(g_run.speed, speed);
        ++g_run.restFrames;
    } else {
        g_run.speed = speed;
        g_run.restFrames = 0;
    }
    if (g_run.restFrames >= kRestFrames || g_run.framesWatched >= kFramesWatched) End();
}

void Prepare() {
    g_run = RagdollRun{};
    g_ragdoll = nullptr;
    g_registered = false;
}

void Finish(apptest::SampleRecord& record) {
    if (!g_run.done) End();
    record.Put("ragdoll.run", g_run);
}

bool Done() {
    return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesWatched + 100;
}

const bool kJoined = apptest::JoinSampleRun({"level", "ragdoll", kTurn, &Prepare, &Observe, &Done, &Finish});

TEST(RagdollBoot, ACreatureHandedToTheRagdollFallsOntoTheFloorAndComesToRestOnIt) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const RagdollRun run = record.Get<RagdollRun>("ragdoll.run");
    ASSERT_TRUE(run.built) << "\"CRT_Prop\" on a free pooled \"goProp\" object";
    ASSERT_TRUE(run.floorFound) << "\"GO_PhysFloor\" under the drop point";
    ASSERT_TRUE(run.begun) << "handed over";
    EXPECT_LT(run.framesWatched, kFramesWatched) << "it came to rest";
    EXPECT_GE(run.restFrames, kRestFrames);
    EXPECT_GT(run.startRootHeight, 1.0f) << "the pelvis 0.3 m plus 0.81 m up";
    EXPECT_NE(run.codesSeen & (1u << kGroundPushStarted), 0u)
        << "the ground push took it; codes seen " << std::hex << run.codesSeen;
    EXPECT_GT(run.bottom, -0.02f) << "on the floor, not in it";
    EXPECT_LT(run.bottom, 0.03f) << "lying on it";
    EXPECT_LT(run.rootHeight, 0.3f) << "the root came down to the floor";
    EXPECT_LT(run.speed, kRestSpeed) << "at rest: under 1 cm/s for " << run.restFrames << " frames";
    EXPECT_TRUE(run.bodiesGone) << "given back: the bodies left world 0";
    EXPECT_TRUE(run.notFoundAfter);
    EXPECT_NEAR(run.standHeight, 0.0f, 0.02f) << "the creature stands on the floor";
    EXPECT_TRUE(run.activeDuring) << "a move held while ragdolling is held";
    EXPECT_FALSE(run.activeAfter);
    EXPECT_TRUE(run.releasedDropped) << "a released creature's ragdoll is dropped, not run on";
    EXPECT_TRUE(run.releasedBodiesGone);
}

} // namespace
} // namespace ragdoll_boot
