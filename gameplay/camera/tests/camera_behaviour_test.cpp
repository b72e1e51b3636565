// Camera behaviours: the mix of the pending list (groups by priority, additive layers, the
// total's fade), the state's override rules and sharing, the velocity band and its ramp at any
// frame rate, the user strengths, the distance fade, ApplyPrim's frames, and the world
// blender's frame with its neutral entry, and the UI behaviour test's blend.
#include "gameplay/camera/camera_behaviour.h"

#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameplay/camera/camera_frame.h"
#include "render/fx/blend/fx_blend_entry.h"
#include "resources/name_registry.h"
#include "testsupport/hash_id_nodes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <deque>
#include <memory>

namespace {

using camera::BehaviourBlender;
using camera::BehaviourInput;
using camera::BehaviourPrim;
using camera::BehaviourState;

// Stands in for a game object behind a cast pointer. The host functions below ignore the pointer
// they are given and read the current double, so it is never used as a real goGameObject there.
struct ObjectDouble {
    Mat44 world = Mat44_Identity();
    float angle = 60.0f;
    Vec4 source = Vec4_Set(0, 0, 0, 1);
    int32_t starts = 0;
    // The host's lambdas capture nothing, so they reach the running test's object through this
    // static pointer, which SetUp fills and TearDown clears.
    static ObjectDouble*& Current() {
        static ObjectDouble* d = nullptr;
        return d;
    }
};

// Builds a blender on the behaviour channel with a fresh entry pool for each test. The pool is set
// up before the blender and destroyed after it, since the blender draws its entries from there.
class CameraBehaviourTest : public ::testing::Test {
protected:
    void SetUp() override {
        svrtest::StartMemory();
        dc::InstallSchema();
        fxBlendEntryPool_Construct();
        fxBlendEntryPool_Init();
        ObjectDouble::Current() = &object_;
        blender_ = std::make_unique<BehaviourBlender>(camera::kBehaviourChannel, 0);
        blender_->InitKindHidden("CameraBehaviour");
        ASSERT_NE(blender_->statePool, nullptr);
    }
    void TearDown() override {
        // Does nothing in the tests that have already dropped this blender to work with the global
        // ones.
        blender_.reset();
        // The host goes before the current double is cleared, so no installed function can run
        // with a null double.
        camera::BehaviourObjectHost_Install(nullptr);
        ObjectDouble::Current() = nullptr;
        fxBlendEntryPool_Destroy();
    }
    // A deque keeps references to earlier records valid as more are added. That matters because a
    // state without overrides points at its record instead of holding a copy.
    BehaviourInput& Record() { return records_.emplace_back(); }
    /// A pending entry whose state gives `v`.
    BehaviourState* Push(const BehaviourInput& record, float weight, int64_t priority, BehaviourPrim v = {}) {
        // Creation can fail and give null, which callers assert on. The output is then written
        // straight into the state, so Evaluate can mix known values without an Update having run.
        fxBlendEntry* e = blender_->CreateBlendEntry(&record, weight, priority, 7, "b");
        if (e == nullptr) return nullptr;
        blender_->InsertPending(e);
        auto* s = static_cast<BehaviourState*>(e->state);
        s->output = v;
        return s;
    }
    static BehaviourPrim Yaw(float yaw, float x = 0.0f) {
        BehaviourPrim p;
        p.Yaw = yaw;
        p.X = x;
        return p;
    }
    // Each function answers from the current double at call time, so a test can change the camera
    // or source point between updates without installing the host again.
    static void InstallObjects() {
        camera::BehaviourObjectHost host;
        host.start = [](uint64_t, uint64_t, float, bool, anmPlayerEndCallback*, bool* held) {
            ++ObjectDouble::Current()->starts;
            *held = true;
            return reinterpret_cast<goGameObject*>(ObjectDouble::Current());
        };
        host.camera = [](goGameObject*, Mat44* world, float* angle) {
            *world = ObjectDouble::Current()->world;
            *angle = ObjectDouble::Current()->angle;
            return true;
        };
        host.sourcePoint = [](uint64_t, int32_t, Vec4* out) {
            *out = ObjectDouble::Current()->source;
            return true;
        };
        camera::BehaviourObjectHost_Install(&host);
    }

    ObjectDouble object_;
    std::deque<BehaviourInput> records_;
    std::unique_ptr<BehaviourBlender> blender_;
};

TEST_F(CameraBehaviourTest, MixOverGroupsAdditiveLayersAndTheTotal) {
    struct Layer {
        int64_t priority;
        float weight;
        float yaw;
        bool additive = false;
    };
    struct Case {
        const char* name;
        std::vector<Layer> layers;
        // Starting at 99 tells an output left alone from one that was evaluated to zero.
        float yaw; // the output's yaw (it starts at 99)
    };
    // The group of weights 1 and 3 averages to (1*0 + 3*8) / 4 = 6. Over a base of 2 its summed
    // weight of 4 counts as 1, so the base is hidden and 6 stays; uncapped, the blend would
    // overshoot to 2 + 4 * (6 - 2) = 18. A lone 0.4 fades from zero to 4, and 170 + 20 = 190 wraps
    // to -170.
    const Case cases[] = {
        {"one entry of 0.5 over the base", {{-1000, 1, 0}, {0, 0.5f, 10}}, 5.0f},
        {"only one entry of 0.4", {{0, 0.4f, 10}}, 4.0f},
        {"weights 1 and 3 in one group", {{0, 1, 0}, {0, 3, 8}}, 6.0f},
        {"weights 1 and 3 over a base: group capped at 1", {{-1000, 1, 2}, {0, 1, 0}, {0, 3, 8}}, 6.0f},
        {"additive 170 + 20 wraps", {{-1000, 1, 170}, {0, 1, 20, true}}, -170.0f},
        {"an all-zero group passes the lower result", {{-1000, 1, 10}, {0, 0, 50}}, 10.0f},
        {"an empty list leaves the output", {}, 99.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Layer& l : c.layers) {
            // Each layer needs its own record: plain requests for one record share a state, so a
            // second push would overwrite the first layer's output.
            BehaviourInput& r = Record();
            r.Additive = l.additive ? 1 : 0;
            ASSERT_NE(Push(r, l.weight, l.priority, Yaw(l.yaw)), nullptr);
        }
        blender_->output = Yaw(99.0f);
        blender_->Evaluate();
        EXPECT_NEAR(blender_->output.Yaw, c.yaw, 1e-4f);
        if (c.layers.empty()) EXPECT_STREQ(blender_->topName, "");
        // Entries go first because they refer to the states; purging afterwards lets the next case
        // start with neither.
        blender_->FreePendingEntries();
        blender_->PurgeStates();
    }
}

TEST_F(CameraBehaviourTest, OverridesGiveOwnStatesPlainRequestsShareOne) {
    BehaviourInput& r = Record();
    r.TweenIn = dc::tTween{2.0f, 0, 0, 1, 1};
    r.Priority = 5;
    fxBlenderTarget target;
    fxBlenderTarget_Clear(&target);
    target.Init("b", &r, nullptr, nullptr, nullptr, nullptr);
    // These values mean "no override": negative times and a priority of INT_MIN + 1 leave the
    // record's own 2.0 and 5 in force, so the state needs no parameters of its own.
    dc::tActionEffect keep{};
    keep.TweenIn.Time = -1.0f;
    keep.TweenOut.Time = -1.0f;
    keep.Duration = -1.0f;
    keep.Priority = INT_MIN + 1;
    auto* plain = static_cast<BehaviourState*>(blender_->CreateState(target, &keep, 0));
    ASSERT_NE(plain, nullptr);
    blender_->AppendState(plain);
    EXPECT_EQ(plain->own, 0);
    EXPECT_EQ(plain->Params().TweenIn.Time, 2.0f);
    EXPECT_EQ(plain->Params().Priority, 5);

    // One changed field is enough to give the state its own parameters. The priority becomes 3,
    // while the fade-in time still comes from the record.
    dc::tActionEffect over = keep;
    over.Priority = 3;
    blender::State* owned = blender_->CreateState(target, &over, 0);
    ASSERT_NE(owned, nullptr);
    blender_->AppendState(owned);
    EXPECT_EQ(static_cast<BehaviourState*>(owned)->own, 1);
    EXPECT_EQ(static_cast<BehaviourState*>(owned)->Params().Priority, 3);
    EXPECT_EQ(static_cast<BehaviourState*>(owned)->Params().TweenIn.Time, 2.0f);

    // Two plain requests share one state; the overridden one is not found for the record.
    BehaviourState* a = Push(r, 1, 0);
    BehaviourState* b = Push(r, 1, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, plain);
    EXPECT_NE(static_cast<blender::State*>(a), owned);
    blender_->FreePendingEntries();
}

TEST_F(CameraBehaviourTest, VelocityBandRampAndStrengths) {
    InstallObjects();
    BehaviourInput& r = Record();
    r.AnimationName = "Sway";
    r.VelocityLow = 2.0f;
    r.VelocityHigh = 6.0f;
    r.StrengthLow = 0.2f;
    r.StrengthHigh = 1.0f;
    BehaviourState* s = Push(r, 1, 0);
    ASSERT_NE(s, nullptr);
    blender_->playerSpeed = 4.0f;
    blender_->frameTime = 1.0f / 60.0f;
    // Without "CAM_Globals" there is no rig name: no object, the prim stays zero.
    s->Update();
    EXPECT_EQ(object_.starts, 0);
    // The object is planted by hand because the update above started none; from here on the update
    // has something to read a camera from.
    s->behaviourObject = reinterpret_cast<goGameObject*>(&object_);
    s->Update();
    // Speed 4 in the band 2 to 6 gives (4 - 2) / (6 - 2) = 0.5, and the scale follows as 0.2 + 0.5
    // * (1.0 - 0.2) = 0.6.
    EXPECT_FLOAT_EQ(s->velocityStrength, 0.5f);
    EXPECT_FLOAT_EQ(s->scale, 0.6f);

    // TimeUp 0.5 reaches 1 in half a second at any rate; 0.01 at once.
    for (float hz : {30.0f, 60.0f, 144.0f}) {
        SCOPED_TRACE(hz);
        // Editing the record is enough, as this plain state reads its parameters from there.
        r.TimeUp = 0.5f;
        s->velocityStrength = 0.0f;
        blender_->frameTime = 1.0f / hz;
        blender_->playerSpeed = 10.0f;
        int32_t frames = 0;
        // Speed 10 lies above the band, so the target is 1. At 30 Hz that takes about 15 frames;
        // the tolerance allows one frame of rounding, and the cap of 1000 ends the loop if the
        // ramp never arrives.
        while (s->velocityStrength < 1.0f && frames < 1000) {
            s->Update();
            ++frames;
        }
        EXPECT_NEAR(frames / hz, 0.5f, 1.0f / hz + 1e-4f);
    }
    r.TimeUp = 0.01f;
    s->velocityStrength = 0.0f;
    // The frame time is still 1/144 s, about 0.007, so a plain ramp over 0.01 s would stop near
    // 0.69. Reaching 1 in one update shows that so short a time skips the ramp.
    s->Update();
    EXPECT_FLOAT_EQ(s->velocityStrength, 1.0f);
    blender_->FreePendingEntries();
}

TEST_F(CameraBehaviourTest, UserStrengthAndDistanceFade) {
    InstallObjects();
    BehaviourInput& r = Record();
    blender_->userStrength = 0.3f;
    blender_->neutralStrength = 0.7f;
    const Mat44 animated = camera::MatrixFromAnglesAndPosition(0, 10, 0, Vec4_Set(1, 0, 0, 1));
    BehaviourPrim p;
    r.UserStrength = 0.0f; // the neutral strength only
    // With a user share of 0 the neutral strength 0.7 scales everything: yaw 10 becomes 7 and X 1
    // becomes 0.7. The two focal lengths are equal, so the focal offset is zero. A share of 1 uses
    // 0.3 instead, giving yaw 3.
    camera::PrimFromAnimatedCamera(&p, animated, 35, 35, r, *blender_);
    EXPECT_NEAR(p.Yaw, 7.0f, 1e-4f);
    EXPECT_NEAR(p.X, 0.7f, 1e-5f);
    EXPECT_EQ(p.FocalLength, 0.0f);
    r.UserStrength = 1.0f;
    camera::PrimFromAnimatedCamera(&p, animated, 35, 35, r, *blender_);
    EXPECT_NEAR(p.Yaw, 3.0f, 1e-4f);

    r.Inner = 5.0f;
    r.Outer = 10.0f;
    BehaviourState* s = Push(r, 1, 0);
    ASSERT_NE(s, nullptr);
    s->sourceId = 1;
    // Between the radii the factor falls linearly: at 7.5 it is (10 - 7.5) / (10 - 5) = 0.5. It is
    // 0 from the outer radius outwards and 1 inside the inner one.
    for (auto [d, f] : {std::pair{7.5f, 0.5f}, {10.0f, 0.0f}, {12.0f, 0.0f}, {3.0f, 1.0f}}) {
        object_.source = Vec4_Set(d, 0, 0, 1);
        EXPECT_FLOAT_EQ(s->DistanceFactor(), f) << d;
    }
    blender_->FreePendingEntries();
}

TEST_F(CameraBehaviourTest, ApplyPrimTurnsAfterPitchAndOffsetsInTheHeadingFrame) {
    const Mat44 cam = camera::MatrixFromAnglesAndPosition(20, 90, 0, Vec4_Set(1, 2, 3, 1));
    Mat44 out;
    float focal = 0;
    // The yaw of 10 turns about the vertical axis, so 90 becomes 100 while pitch stays 20 and roll
    // 0; turning about the pitched camera's own axis would bring in roll.
    camera::ApplyPrim(Yaw(10), cam, 35, &out, &focal, 1.0f);
    float pitch, yaw, roll;
    camera::MatrixToAngles(out, &pitch, &yaw, &roll);
    EXPECT_NEAR(pitch, 20, 1e-3f);
    EXPECT_NEAR(yaw, 100, 1e-3f);
    EXPECT_NEAR(roll, 0, 1e-3f);
    EXPECT_NEAR(Vec4_GetY(out.r[3]), 2, 1e-5f);
    EXPECT_EQ(focal, 35);
    // X 1 at scale 0.5 moves half a unit along the heading frame's x axis.
    camera::ApplyPrim(Yaw(0, 1), cam, 35, &out, &focal, 0.5f);
    // The expected position uses the camera's yaw with its pitch left out, since offsets are
    // applied in the heading frame.
    const Mat44 heading = camera::MatrixFromAnglesAndPosition(0, 90, 0, Vec4_Set(1, 2, 3, 1));
    const Vec4 expected = Vec4_Add(heading.r[3], Vec4_Scale(heading.r[0], 0.5f));
    EXPECT_NEAR(Vec4_GetX(out.r[3]), Vec4_GetX(expected), 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(out.r[3]), Vec4_GetZ(expected), 1e-5f);
    BehaviourPrim sum;
    camera::AddPrim(&sum, Yaw(170), Yaw(20));
    EXPECT_NEAR(sum.Yaw, -170, 1e-4f);
}

TEST_F(CameraBehaviourTest, WorldFrameEvaluatesTheNeutralEntryAndFreesItsEntries) {
    blender_.reset();
    ASSERT_TRUE(camera::BehaviourBlenders_Create());
    BehaviourBlender* world = camera::WorldBehaviourBlender();
    ASSERT_NE(world, nullptr);
    // Counted after the blenders exist, so an equal count later means the frame gave back every
    // entry it took.
    const int32_t free = fxBlendEntryPool_FreeCount();
    const Mat44 cam = camera::MatrixFromAnglesAndPosition(0, 30, 0, Vec4_Set(4, 5, 6, 1));
    Mat44 out;
    float focal = 0;
    // A stale value that the neutral entry has to replace with zero, proving that the frame really
    // evaluated.
    world->output = Yaw(45);
    camera::ApplyBehaviours(cam, 40, &out, &focal, 1.0f);
    EXPECT_STREQ(world->topName, "nothing");
    EXPECT_EQ(world->output.Yaw, 0.0f); // the neutral layer's zero offsets
    // The state outlives its entry: the entry is back in the pool, yet the state is kept.
    EXPECT_EQ(world->StateCount(), 1);
    EXPECT_EQ(fxBlendEntryPool_FreeCount(), free);
    EXPECT_EQ(focal, 40);
    EXPECT_FLOAT_EQ(Vec4_GetX(out.r[3]), 4.0f);
    // Frozen: the output stays.
    world->output = Yaw(45);
    camera::Behaviour_SetFrozen(true);
    camera::ApplyBehaviours(cam, 40, &out, &focal, 1.0f);
    // Thawed before the check, so the global flag does not stay set for later tests.
    camera::Behaviour_SetFrozen(false);
    EXPECT_EQ(world->output.Yaw, 45.0f);
    // A strength that is not a number reads back as 0, while the valid one passes through
    // unchanged.
    camera::Behaviour_SetUserStrengths(0.55f, std::nanf(""));
    EXPECT_FLOAT_EQ(camera::Behaviour_GetUserSwayStrength(), 0.55f);
    EXPECT_EQ(camera::Behaviour_GetUserShakeStrength(), 0.0f);
    // Must come before TearDown, which destroys the entry pool these blenders use.
    camera::BehaviourBlenders_Destroy();
}

TEST_F(CameraBehaviourTest, TheUIBehaviourTestBlendsItsNamedClientIntoTheUIBlenderOnly) {
    blender_.reset();
    ASSERT_TRUE(camera::BehaviourBlenders_Create());
    BehaviourBlender* ui = camera::UIBehaviourBlender();
    BehaviourBlender* world = camera::WorldBehaviourBlender();
    testsupport::StartHashIdNodePool();
    NameRegistry* scope = NameRegistry_New();
    ASSERT_NE(scope, nullptr);
    // The behaviour is looked up by name in the pushed registry, which is still empty here, so the
    // first start is refused and leaves no pending entry.
    NameRegistry_Push(scope);
    EXPECT_FALSE(camera::StartUIBehaviour(1.0f, 7, "test")) << "no such client: nothing starts";
    EXPECT_EQ(ui->pendingHead, nullptr);
    BehaviourInput& record = Record();
    record.Type = camera::kUIBehaviourChannel;
    record.ViewMask = 2;
    record.Priority = 3;
    ASSERT_TRUE(scope->Add("FSE_UI_BEHAVIOUR", &record));
    ASSERT_TRUE(camera::StartUIBehaviour(1.0f, 7, "test"));
    const fxBlendEntry* e = ui->pendingHead;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->next, nullptr);
    EXPECT_EQ(e->requestedPriority, 3) << "the client's own priority";
    EXPECT_EQ(e->sourceTag, 7);
    EXPECT_STREQ(e->name, "test");
    ASSERT_NE(e->state, nullptr);
    // The state refers to the registered record itself, so the record must outlive the blenders'
    // use of it.
    EXPECT_EQ(static_cast<const BehaviourState*>(e->state)->GetParams(), &record);
    EXPECT_EQ(world->pendingHead, nullptr);
    // Again the next frame: the same state.
    ui->FreePendingEntries();
    ASSERT_TRUE(camera::StartUIBehaviour(1.0f, 7, "test"));
    EXPECT_EQ(ui->StateCount(), 1);
    ui->FreePendingEntries();
    // The scope is popped before it is deleted, and getting the same pointer back shows that the
    // registry stack is balanced.
    EXPECT_EQ(NameRegistry_Pop(), scope);
    NameRegistry_Delete(scope);
    camera::BehaviourBlenders_Destroy();
}

} // namespace
