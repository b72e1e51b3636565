// Shared fixtures of the physics tests: memory with room for the set-up, frame memory, and a
// world of chosen limits over a buffer of the test's own with box bodies.
#pragma once

#include "engine/physics/physics_setup.h"
#include "engine/physics/physicsworld.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace physicstest {

/// Memory started once per process, with a "Root" large enough for the set-up's eight worlds.
inline void StartMemory() {
    static bool started = [] {
        testsupport::ShrinkMemoryConfig();
        Mem_GetConfig()->root = 224;
        Mem_Startup();
        return true;
    }();
    (void)started;
}

/// Starts memory before any test of the binary runs: whichever test starts it first fixes its
/// ranges for the process, and the physics worlds need the larger ones.
inline testing::Environment* StartMemoryBeforeTests() {
    struct Start : testing::Environment {
        void SetUp() override { StartMemory(); }
    };
    return testing::AddGlobalTestEnvironment(new Start);
}

inline KnmShape BoxShape(float half) {
    KnmShape s = KnmShape::Defaults();
    s.m_type = kKnmShapeBox;
    s.m_vecData[0] = s.m_vecData[1] = s.m_vecData[2] = half;
    return s;
}

/// A collidable of one core sphere: its proxy is swept along the body's velocity.
inline KnmCollidable CoreSphereCollidable(float radius) {
    KnmShape shape = KnmShape::Defaults();
    shape.m_type = kKnmShapeCoreSphere;
    shape.m_vecData[0] = radius;
    KnmCollidable c{};
    c.m_maxShapes = 1;
    c.AddShape(shape);
    c.Finish();
    return c;
}

/// A world of the given limits (serial unless threads are given) over a buffer of its own.
class TestWorld {
public:
    explicit TestWorld(const physics::PoolLimits& limits, uint32_t threads = 0, uint32_t worldIndex = 0,
                       uint32_t workBytes = 2u << 20, uint32_t pipelineFlags = 0x70000) {
        params_ = physics::WorldParams(worldIndex, limits, threads);
        params_.workBytes = workBytes;
        params_.pipelineFlags = pipelineFlags;
        const uint64_t bytes = physics::getRigidBodyWorldBytes(params_);
        buffer_ = std::aligned_alloc(16, (bytes + 15) & ~uint64_t{15});
        params_.poolBuffer = buffer_;
        params_.poolBytes = static_cast<uint32_t>(bytes);
        physics::PhysicsWorld::Create(&cell_, params_);
        physics::PhysicsWorld::Reset(&cell_);
    }
    ~TestWorld() {
        physics::PhysicsWorld::Destroy(&cell_);
        std::free(buffer_);
    }
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    physics::PhysicsWorldHandle handle() { return &cell_; }
    physics::PhysicsWorld& world() { return *cell_; }
    const physics::PhysicsWorldParams& params() const { return params_; }

    /// A box body of half extent `half` at `at` (a unit mass when it moves); collides with
    /// everything.
    uint32_t AddBox(KnmFloat3 at, float half, uint8_t motion = kKnmMotionTypeActive, void* owner = nullptr) {
        KnmCollidable c{};
        c.m_maxShapes = 1;
        c.AddShape(BoxShape(half));
        c.Finish();
        return AddBody(at, c, motion, owner, {0, 0, 0}, 2.0f / 3.0f * half * half);
    }
    /// `inertia`: the diagonal of a unit mass's inertia (the solver divides by it); the default is
    /// a unit sphere's.
    uint32_t AddBody(KnmFloat3 at, const KnmCollidable& c, uint8_t motion = kKnmMotionTypeActive,
                     void* owner = nullptr, KnmFloat3 velocity = {0, 0, 0}, float inertia = 0.4f) {
        KnmRigidState s;
        s.Reset(); // damping factors of 1 and 0.99: what a step keeps of the velocities
        s.m_motionType = motion;
        s.m_flags = kKnmStateFlagMaySleep | kKnmStateFlagRestAllowed;
        s.m_categoryBits = 1;
        s.m_collidesWithBits = 1;
        s.m_orientation = KnmQuat_Identity();
        s.m_position.m_local = at;
        s.m_maxLinearVelocity = 1000.0f;
        s.m_maxAngularVelocity = 100.0f;
        s.m_owner = owner;
        s.m_linearVelocity = velocity;
        KnmRigidBody b{};
        b.m_mass = motion == kKnmMotionTypeActive ? 1.0f : 0.0f;
        b.m_inertia = KnmMatrix3_FromColumns({inertia, 0, 0}, {0, inertia, 0}, {0, 0, inertia});
        b.m_friction = 0.5f;
        return physics::PhysicsWorld::AddBody(&cell_, s, b, c);
    }

    /// A fixed box at `top` (the joints' level root) and `links` boxes below it along the unit
    /// direction `along`, one every `spacing`, each tied to the one above by a ball joint half way
    /// between them; jointed neighbours are non-contact pairs. The joint ids, top link first; the
    /// anchor is the first body added.
    std::vector<int32_t> AddBallChain(KnmFloat3 top, KnmFloat3 along, uint32_t links, float spacing) {
        const float hx = 0.2f * spacing, hy = 0.35f * spacing;
        KnmShape shape = BoxShape(hx);
        shape.m_vecData[1] = hy;
        KnmCollidable c{};
        c.m_maxShapes = 1;
        c.AddShape(shape);
        c.Finish();
        uint32_t previous = AddBody(top, c, kKnmMotionTypeFixed);
        RigidState(previous).m_flags |= kKnmStateFlagJointLevelRoot;
        std::vector<int32_t> joints;
        for (uint32_t i = 1; i <= links; ++i) {
            // A unit mass: its inertia across the long axis (y) and about it.
            const KnmFloat3 centre = top + along * (spacing * static_cast<float>(i));
            const uint32_t id = AddBody(centre, c);
            const float across = (hx * hx + hy * hy) / 3.0f, about = 2.0f * hx * hx / 3.0f;
            RigidBody(id).m_inertia = KnmMatrix3_FromColumns({across, 0, 0}, {0, about, 0}, {0, 0, across});
            KnmJoint joint{};
            KnmBallJointWorldParam world{};
            world.m_anchor.m_local = centre - along * (0.5f * spacing);
            world.m_damping = 0.8f;
            EXPECT_EQ(knmInitializeBallJointFromWorld(&joint, RigidState(previous), RigidState(id), world),
                      KNM_OK);
            joints.push_back(physics::PhysicsWorld::AddJoint(&cell_, joint));
            EXPECT_TRUE(physics::PhysicsWorld::AddNonContactPair(&cell_, previous, id));
            previous = id;
        }
        return joints;
    }
    /// What the bodies' clients do before a step: gravity into awake moving bodies' velocities.
    void ApplyGravity(float dt) {
        const float* g = cell_->Gravity();
        for (uint32_t i = 0; i < cell_->RigidStateRange(); ++i) {
            if (cell_->IsRigidStateFree(i)) continue;
            KnmRigidState& s = RigidState(i);
            if ((s.m_motionType == kKnmMotionTypeActive || s.m_motionType == kKnmMotionTypeActive2) &&
                !s.IsSleeping())
                s.m_linearVelocity = s.m_linearVelocity + KnmFloat3{g[0], g[1], g[2]} * dt;
        }
    }
    KnmRigidState& RigidState(uint32_t id) { return cell_->RigidState(id); }
    KnmRigidBody& RigidBody(uint32_t id) { return cell_->RigidBody(id); }

private:
    physics::PhysicsWorldParams params_{};
    void* buffer_ = nullptr;
    physics::PhysicsWorld* cell_ = nullptr;
};

/// Memory and frame memory for a test.
class PhysicsTest : public testing::Test {
protected:
    void SetUp() override {
        StartMemory();
        ASSERT_TRUE(FrameRegion_Init(8u << 20));
    }
    void TearDown() override { FrameRegion_Release(); }
};

} // namespace physicstest
