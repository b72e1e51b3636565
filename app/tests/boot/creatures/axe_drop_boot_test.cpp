// The hero's axe let go in the running game (the shared run "level"). The axe carries a rigid body
// on its "PhysicsObject" joint. The check swaps "ATT_HeroAxeThrowable" in for the hero's hand
// set and holds the axe up by his side, lying flat; it sees the held axe's body in the world, kept
// on the object, and the hero left where he stands. Then it drops the axe through the level script's
// `DropThrowable`: the axe falls into physics ("FallingInPhysics"), its object following the
// body, and comes to rest on the floor ("OnGround"). Last the hero gets his hand set back and the
// axe hangs from him again. The body's inertia is held against a solid box of its shape: a record
// made for another size leaves the axe rocking and skidding across the floor for seconds.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_hero_axe.h"
#include "app/tests/sample_level_call.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/vec4.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/physicsworld.h"
#include "engine/physics/rigid_body_client.h"
#include "external/kinemotion2.0/include/kine_motion/knm_mass_properties.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/player/player_controller.h"
#include "gameplay/weapons/throwable.h"
#include "gameplay/weapons/throwable_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace axe_drop_boot {
namespace {

constexpr int kTurn = 111;
constexpr uint32_t kFramesOfTheTurn = 600;
constexpr uint32_t kUpdatesAllowed = 30;
constexpr int32_t kFramesHeld = 20;
// The hero stands in the middle of his start pad (2 m square, an island past the physics floor's
// edge: what falls off it falls for good). Held upright, the 0.7 m axe lands on its narrow end and
// topples whichever way the drop's random spin and the bounce off its corner send it; let go near
// the pad's edge it went over in about half the runs. Even landing flat it can skid or roll up to
// about 0.6 m after the bounce. So the hand holds it lying flat on its broad side, over the pad's
// middle at the hero's feet (he has no body in the world) and not high: it lands flat, slowly,
// and stays on the pad. The offset is from his feet, in the world.
constexpr float kHeldOffset[3] = {0.0f, 0.6f, 0.0f};

struct AxeDropRun {
    bool hero;
    bool swapped;
    bool throwable;
    bool bodyFound;      // a body on the axe's "PhysicsObject" joint
    bool boxShaped;      // its collidable's first shape is a box
    float inertia[3];    // the body's record
    float boxInertia[3]; // a solid box of the shape's half extents and the record's mass
    int32_t heldActive;  // held frames with the body in the world
    int32_t heldFrames;  // held frames watched, in the hand
    float heldBodyGap;   // largest distance of the body from where the object puts it
    float heroMoved;     // the hero's drift over the held frames
    bool dropCalled;     // the level script's DropThrowable ran
    char dropError[96];
    uint16_t statusAfterDrop;
    uint16_t leftWith;  // a status other than falling or at rest that ended the watch (0: none)
    int32_t fallFrames; // frames in kTOSFalling
    int32_t restFrame;  // the frame of the watch kTOSOnGround was first seen (-1: never)
    float followGap;    // largest distance of the object from the body (through the offset)
    float dropHeight;   // the object's height as it was let go
    float lowest;       // the lowest height seen while it fell
    float restHeight;   // the object's height at rest
    float heroHeight;   // the hero's height (his feet) as the axe was dropped
    float restSpeed;    // the body's speed at rest
    float lastAxe[3];   // where the axe was on the last frame watched, and its speed
    float lastSpeed;
    float heroAt[3]; // where the hero stood as it was dropped
    float restOff;   // how far from the hero (across the floor) it came to rest
    float aiNearest; // the closest an AI creature came to the axe while it fell (m)
    char heard[160]; // the level's weapon events since the drop
    bool restored;
    bool heldAgain; // after the restore the axe hangs from the hero, out of physics
};
AxeDropRun g_run{};
goSoldier* g_hero = nullptr;
attachment::AttachmentSystem* g_system = nullptr;
const char* g_handSet = nullptr;
int g_phase = 0;
uint32_t g_updates = 0;
int32_t g_watch = 0;
Vec4 g_heroAt;
bool g_finished = false;

float Gap(Vec4 a, Vec4 b) {
    return apptest::Distance3(a, b);
}

Vec4 HeroAt() {
    Mat44 m;
    g_hero->gameObject->transform.GetWorldMatrix(&m);
    return m.r[3];
}

// Where the axe's object puts its body, against where the body is.
float BodyGap(attachment::tThrowable* axe) {
    Mat44 world, placed;
    axe->object->transform.GetWorldMatrix(&world);
    Mat44::Mul(axe->bodyOffset, placed, world);
    return Gap(placed.r[3], axe->physicsBody->GetWorldMatrix().r[3]);
}

void ClearHeard() {
    apptest::ClearWeaponEventsHeard();
}

void KeepHeard() {
    apptest::ReadWeaponEventsHeard(g_run.heard, sizeof g_run.heard);
}

void Start() {
    g_hero = g_player != nullptr ? g_player->creature : nullptr;
    g_system = attachment::AttachmentSystem_Of(g_hero);
    g_run.hero = g_system != nullptr && g_hero->gameObject != nullptr;
    if (!g_run.hero) {
        g_phase = 9;
        return;
    }
    g_run.swapped = apptest::SwapInHeroAxeThrowable(g_system, &g_handSet);
    g_phase = g_run.swapped ? 1 : 9;
    g_updates = 0;
}

// The body's inertia and a solid box's of its first shape.
void SeeInertia(const attachment::tThrowable* axe) {
    const auto* body = dynamic_cast<const attachment::RigidThrowableBody*>(axe->physicsBody);
    const physics::RigidBodyClient* rb = body != nullptr ? body->Client() : nullptr;
    const CollisionClient* shapes = rb != nullptr ? rb->FindCollisionClient() : nullptr;
    if (rb == nullptr || rb->data == nullptr || shapes == nullptr || !shapes->InWorld()) return;
    const KnmShape& shape = (*shapes->GetWorld())->Collidable(uint32_t(shapes->BodyIndex())).m_firstShape;
    g_run.boxShaped = shape.m_type == kKnmShapeBox;
    if (!g_run.boxShaped) return;
    const float scale = shape.m_scale.x;
    KnmMatrix3 box{};
    KnmCalcInertiaBox(&box,
                      {shape.m_vecData[0] * scale, shape.m_vecData[1] * scale, shape.m_vecData[2] * scale},
                      rb->data->Mass);
    for (int axis = 0; axis < 3; ++axis) {
        float column[4];
        _mm_storeu_ps(column, box.col[axis]);
        g_run.boxInertia[axis] = column[axis];
    }
    g_run.inertia[0] = rb->data->RotationalMass.X;
    g_run.inertia[1] = rb->data->RotationalMass.Y;
    g_run.inertia[2] = rb->data->RotationalMass.Z;
}

void SeeBuilt() {
    attachment::tThrowable* axe = apptest::OnlyThrowable(g_system);
    g_run.throwable = axe != nullptr && axe->object != nullptr;
    g_run.bodyFound = g_run.throwable && axe->physicsBody != nullptr;
    if (!g_run.bodyFound) {
        g_phase = 9;
        return;
    }
    SeeInertia(axe);
    // Placed in the world whatever the hand joint's pose (the walker's prop handle is at his
    // feet): above the hero's feet, its thin axis up and its long axis along the world's z. The
    // object's world is its local times the joint's: the joint's is local inverse times world.
    const Vec4 hero = HeroAt();
    const Mat44 wanted = Mat44_FromRows(
        Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f), Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f), Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f),
        Vec4_Set(Vec4_GetX(hero) + kHeldOffset[0], Vec4_GetY(hero) + kHeldOffset[1],
                 Vec4_GetZ(hero) + kHeldOffset[2], 1.0f));
    Mat44 world, joint, local;
    axe->object->transform.GetWorldMatrix(&world);
    Mat44::Mul(Mat44_Inverse(axe->object->transform.local), joint, world);
    Mat44::Mul(wanted, local, Mat44_Inverse(joint));
    axe->object->transform.local = local;
    axe->object->transform.node.Touch();
    g_heroAt = HeroAt();
    g_watch = 0;
    g_phase = 2;
}

void WatchHeld(attachment::tThrowable* axe) {
    if (axe->GetStatus() == attachment::kTOSInHand) ++g_run.heldFrames;
    if (axe->IsPhysicsActive()) {
        ++g_run.heldActive;
        g_run.heldBodyGap = std::max(g_run.heldBodyGap, BodyGap(axe));
    }
    if (++g_watch < kFramesHeld) return;
    g_run.heroMoved = Gap(HeroAt(), g_heroAt);
    Mat44 world;
    axe->object->transform.GetWorldMatrix(&world);
    g_run.dropHeight = g_run.lowest = Vec4_GetY(world.r[3]);
    g_run.heroHeight = Vec4_GetY(HeroAt());
    g_run.heroAt[0] = Vec4_GetX(HeroAt());
    g_run.heroAt[1] = Vec4_GetY(HeroAt());
    g_run.heroAt[2] = Vec4_GetZ(HeroAt());
    ClearHeard();
    std::string error;
    g_run.dropCalled = apptest::RunInSampleLevel("TheHero():DropThrowable('HeroAxe')", 0, nullptr, &error);
    std::snprintf(g_run.dropError, sizeof g_run.dropError, "%s", error.c_str());
    g_run.statusAfterDrop = axe->GetStatus();
    g_run.restFrame = -1;
    g_run.aiNearest = 1e9f;
    g_watch = 0;
    g_phase = 3;
}

// The closest AI creature to a point, across the floor.
float NearestAI(Vec4 at) {
    goAI* all[16];
    const int32_t n = goAI::CollectAll(all, 16);
    float best = 1e9f;
    for (int32_t i = 0; i < n; ++i) {
        goSoldier* creature = all[i]->creature;
        if (creature == nullptr || creature->gameObject == nullptr) continue;
        Vec4 c = Vec4_Zero();
        creature->GetWorldPosition(&c);
        best = std::min(best, std::hypot(Vec4_GetX(c) - Vec4_GetX(at), Vec4_GetZ(c) - Vec4_GetZ(at)));
    }
    return best;
}

void WatchFall(attachment::tThrowable* axe) {
    ++g_watch;
    const uint16_t status = axe->GetStatus();
    if (status == attachment::kTOSFalling) ++g_run.fallFrames;
    if (status != attachment::kTOSFalling && status != attachment::kTOSOnGround) {
        g_run.leftWith = status;
        KeepHeard();
        g_phase = 9;
        return;
    }
    Mat44 world;
    axe->object->transform.GetWorldMatrix(&world);
    const float y = Vec4_GetY(world.r[3]);
    g_run.aiNearest = std::min(g_run.aiNearest, NearestAI(world.r[3]));
    g_run.lowest = std::min(g_run.lowest, y);
    g_run.lastAxe[0] = Vec4_GetX(world.r[3]);
    g_run.lastAxe[1] = y;
    g_run.lastAxe[2] = Vec4_GetZ(world.r[3]);
    if (axe->physicsBody != nullptr)
        g_run.lastSpeed = apptest::Distance3(axe->physicsBody->GetLinearVelocity(), Vec4_Zero());
    if (axe->IsPhysicsActive()) g_run.followGap = std::max(g_run.followGap, BodyGap(axe));
    if (status != attachment::kTOSOnGround) return;
    g_run.restFrame = g_watch;
    g_run.restHeight = y;
    g_run.restOff = std::hypot(g_run.lastAxe[0] - g_run.heroAt[0], g_run.lastAxe[2] - g_run.heroAt[2]);
    g_run.restSpeed = apptest::Distance3(axe->physicsBody->GetLinearVelocity(), Vec4_Zero());
    KeepHeard();
    g_phase = 9;
}

void Observe(const char* list, const char* step) {
    if (g_finished || std::strcmp(list, "frame") != 0 || std::strcmp(step, "ScriptsCameraBeams") != 0 ||
        apptest::WaitingForTheLevel())
        return;
    const bool late = apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn;
    if (g_phase == 0) {
        Start();
        return;
    }
    attachment::tThrowable* axe = g_phase >= 2 && g_phase < 9 ? apptest::OnlyThrowable(g_system) : nullptr;
    if (g_phase == 1) {
        ++g_updates;
        if ((g_system->flags & attachment::kAttachmentSystemBuilt) != 0)
            SeeBuilt();
        else if (g_updates >= kUpdatesAllowed || late)
            g_phase = 9;
        return;
    }
    if ((g_phase == 2 || g_phase == 3) && (axe == nullptr || late)) {
        if (g_phase == 3) KeepHeard();
        g_phase = 9;
    } else if (g_phase == 2) {
        WatchHeld(axe);
        return;
    } else if (g_phase == 3) {
        WatchFall(axe);
        return;
    }
    if (g_phase == 9 && g_run.hero && g_run.swapped) {
        g_run.restored = apptest::RestoreHeroHandSet(g_system, g_handSet);
        g_phase = 10;
        g_updates = 0;
        return;
    }
    // The hand set rebuilt: its axe hangs from the hero again, not from physics.
    if (g_phase == 10 && ++g_updates < kUpdatesAllowed && !late &&
        (g_system->flags & attachment::kAttachmentSystemBuilt) == 0)
        return;
    if (g_phase == 10) {
        bool hangs = false;
        g_system->ForEach(0, [&](attachment::tAttachment* a) {
            auto* hand = dynamic_cast<attachment::tHand*>(a);
            if (hand != nullptr && hand->object != nullptr)
                hangs = hand->object->transform.node.HasActiveParent() &&
                        hand->object->transform.node.parent == g_hero->gameObject;
        });
        g_run.heldAgain = hangs;
    }
    g_hero = nullptr;
    g_system = nullptr;
    g_finished = true;
}

[[maybe_unused]] const bool kJoined =
    apptest::JoinSampleRun({"level", "axe drop", kTurn,
                            [] {
                                g_run = AxeDropRun{};
                                g_phase = 0;
                                g_updates = 0;
                                g_handSet = nullptr;
                                g_finished = false;
                            },
                            &Observe, [] { return g_finished; },
                            [](apptest::SampleRecord& record) { record.Put("axe drop.run", g_run); }});

TEST(AxeDropBoot, TheDroppedAxeFallsIntoPhysicsAndRestsOnTheFloorWithItsObjectOnTheBody) {
    WYRM_SAMPLE_RUN(record, "level");
    const AxeDropRun run = record.Get<AxeDropRun>("axe drop.run");
    ASSERT_TRUE(run.hero);
    ASSERT_TRUE(run.swapped);
    ASSERT_TRUE(run.throwable);
    ASSERT_TRUE(run.bodyFound) << "a rigid body on the axe's \"PhysicsObject\" joint";
    // Held: in the world, kept on the object, and no push on the hero.
    EXPECT_EQ(run.heldFrames, kFramesHeld);
    EXPECT_EQ(run.heldActive, kFramesHeld) << "the held axe's body is in the world";
    EXPECT_LT(run.heldBodyGap, 0.01f) << "the body follows the held object";
    EXPECT_LT(run.heroMoved, 0.01f) << "the held body leaves the hero where he stands";
    ASSERT_TRUE(run.boxShaped) << "the axe's body collides as a box";
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(run.inertia[axis], run.boxInertia[axis], 0.05f * run.boxInertia[axis])
            << "the body's inertia about axis " << axis << " is its box's";
    // The drop.
    ASSERT_TRUE(run.dropCalled) << run.dropError;
    EXPECT_EQ(run.statusAfterDrop, attachment::kTOSFalling) << "DropThrowable lets the axe fall";
    EXPECT_GE(run.fallFrames, 5);
    EXPECT_LT(run.followGap, 0.01f) << "the object follows its body";
    ASSERT_GE(run.restFrame, 1) << "no rest within the turn; last at (" << run.lastAxe[0] << ", "
                                << run.lastAxe[1] << ", " << run.lastAxe[2] << ") moving " << run.lastSpeed
                                << " m/s, the hero at (" << run.heroAt[0] << ", " << run.heroAt[1] << ", "
                                << run.heroAt[2] << "), the watch ended by status " << run.leftWith
                                << ", an AI creature came within " << run.aiNearest << " m of it"
                                << "; heard:\n"
                                << run.heard;
    EXPECT_EQ(std::string(run.heard), "FallingInPhysics\nOnGround\n");
    EXPECT_GT(run.dropHeight, run.heroHeight + 0.5f) << "held up";
    EXPECT_LT(run.lowest, run.dropHeight - 0.4f) << "it fell";
    EXPECT_NEAR(run.restHeight, run.heroHeight, 0.5f) << "at rest on the floor the hero stands on";
    EXPECT_LT(run.restOff, 0.9f) << "on his pad, where it was let go";
    EXPECT_LT(run.restSpeed, 0.1f);
    EXPECT_TRUE(run.restored);
    EXPECT_TRUE(run.heldAgain) << "the hand set's axe hangs from the hero again";
}

} // namespace
} // namespace axe_drop_boot
