// A small world for the solver's scenes: boxes and joints stepped through the library's
// pipeline as a physics world runs it (proxies, pair search, refinement, collision detection,
// joint pairs, the solver step), gravity added to the awake dynamic bodies first. Tests and the
// solver benchmark share it.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_refinement.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_search.h"
#include "external/kinemotion2.0/src/low_level/collision/knm_collision_detection.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_joint_pair.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_stage.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace knm_fixtures {

class Scene {
public:
    static constexpr uint32_t kPairCapacity = 4096;

    explicit Scene(uint32_t maxBodies, uint32_t pairCapacity = kPairCapacity)
        : pairCapacity_(pairCapacity), states_(maxBodies), rigidBodies_(maxBodies), collidables_(maxBodies),
          shapes_(maxBodies) {
        treeBuffer_.resize(KnmDynamicTree_QueryBytes(maxBodies) / 16 + 1);
        KnmDynamicTree_Init(&tree_, maxBodies, treeBuffer_.data(),
                            static_cast<uint32_t>(treeBuffer_.size() * 16));
        storeBuffer_.resize(knmContactStoreBytes(pairCapacity_) / 16 + 8192);
        knmInitContactStore(&store_, pairCapacity_, storeBuffer_.data(),
                            static_cast<uint32_t>(storeBuffer_.size() * 16));
        pairs_.resize(pairCapacity_);
        found_.resize(pairCapacity_);
        param_.m_velocityIterations[0] = 5; // the worlds' defaults
        param_.m_velocityIterations[1] = 8;
        param_.m_velocityIterations[2] = 16;
        param_.m_positionIterations = 2;
        param_.m_positionCorrectionFactor = 0.8f;
        param_.m_contactMassScaleRatio = 1.6f;
        param_.m_jointMassScaleRatio = 1.2f;
        param_.m_reserved = 0x10000;
        param_.m_separateJointLevels = 1;
    }

    /// A box of the given half extents; mass 0 with type 0 for a fixed one. Returns its id.
    uint32_t AddBox(const KnmFloat3& center, const KnmFloat3& half, float mass,
                    uint8_t motionType = kKnmMotionTypeActive) {
        const uint32_t id = numBodies_++;
        KnmRigidState& s = states_[id];
        s.Reset();
        s.m_rigidBodyId = id;
        s.m_motionType = motionType;
        s.m_position.m_local = center;
        KnmRigidBody& b = rigidBodies_[id];
        b = {};
        b.m_mass = mass;
        b.m_friction = 0.6f;
        const float k = mass / 3.0f;
        b.m_inertia = KnmMatrix3_FromColumns({k * (half.y * half.y + half.z * half.z), 0, 0},
                                             {0, k * (half.x * half.x + half.z * half.z), 0},
                                             {0, 0, k * (half.x * half.x + half.y * half.y)});
        KnmCollidable& c = collidables_[id];
        c = {};
        c.m_shapeBase = shapes_.data();
        c.m_maxShapes = 1;
        KnmShape shape = KnmShape::Defaults();
        shape.m_type = kKnmShapeBox;
        shape.m_vecData[0] = half.x;
        shape.m_vecData[1] = half.y;
        shape.m_vecData[2] = half.z;
        shape.m_userData = id;
        c.AddShape(shape);
        c.Finish();
        return id;
    }

    /// A ball joint between two bodies at a world point (frame: the world axes).
    void AddBallJoint(uint32_t a, uint32_t b, const KnmFloat3& point, float positionWeight = 0.0f) {
        KnmJoint joint = {};
        KnmBallJointWorldParam world = {};
        world.m_anchor.m_local = point;
        world.m_damping = 0.8f;
        knmInitializeBallJointFromWorld(&joint, states_[a], states_[b], world);
        for (int i = 0; i < 3; ++i) joint.m_constraints[i].m_positionWeight = positionWeight;
        AddJoint(a, b, joint);
    }

    /// An initialised joint of any type between bodies a and b.
    void AddJoint(uint32_t a, uint32_t b, const KnmJoint& joint) {
        joints_.push_back(joint);
        jointPairs_.push_back({});
        // Jointed bodies do not collide (a world keeps them as non-contact pairs).
        const uint64_t key = a < b ? uint64_t{a} << 32 | b : uint64_t{b} << 32 | a;
        jointed_.insert(std::lower_bound(jointed_.begin(), jointed_.end(), key), key);
    }

    /// One step of the pipeline; the solver's status (any stage's failure fails the step).
    KnmStatus Step(KnmPipelineContext* context, float dt) {
        for (uint32_t i = 0; i < numBodies_; ++i) {
            KnmRigidState& s = states_[i];
            if (s.m_motionType == kKnmMotionTypeActive && !s.IsSleeping()) s.m_linearVelocity.y -= 9.8f * dt;
        }
        tree_.BeginUpdate();
        for (uint32_t i = 0; i < numBodies_; ++i)
            KnmBroadphase_UpdateProxy(&tree_, &states_[i], &collidables_[i], dt);
        KnmFindPairsParam find = {&tree_, &tree_,      pairCapacity_,
                                  0,      &NotJointed, reinterpret_cast<uint64_t>(this)};
        KnmFindPairsResult result = {found_.data(), 0};
        if (KnmStatus s = KnmBroadphase_FindPairs(context, &find, &result); s != KNM_OK) return s;
        KnmRefinePairsParam refine = {};
        refine.m_capacity = pairCapacity_;
        refine.m_states = states_.data();
        refine.m_oldPairs = pairs_.data();
        refine.m_numOldPairs = numPairs_;
        refine.m_newPairs = found_.data();
        refine.m_numNewPairs = result.m_numPairs;
        refine.m_sort = 1;
        refine.m_unique = 1;
        refine.m_contacts = &store_;
        if (KnmStatus s = KnmBroadphase_RefinePairs(context, &refine, &numPairs_); s != KNM_OK) return s;
        pairs_.swap(found_);
        const KnmCollisionDetectionParam detect = {
            pairs_.data(), numPairs_, states_.data(), collidables_.data(), numBodies_, &store_, dt};
        if (KnmStatus s = knmRunCollisionDetection(context, &detect); s != KNM_OK) return s;
        for (uint32_t i = 0; i < numBodies_; ++i)
            states_[i].m_flags = static_cast<uint8_t>(states_[i].m_flags & ~kKnmStateFlagProxyChanged);
        for (uint32_t j = 0; j < joints_.size(); ++j)
            knmUpdateJointPair(&jointPairs_[j], j, &joints_[j], &states_[joints_[j].m_rigidBodyIdA],
                               &states_[joints_[j].m_rigidBodyIdB]);

        const KnmSolverStepParam p = SolverParam(dt);
        previousDt_ = dt;
        return knmRunSolverStep(context, &p);
    }

    /// The solver step's record over the pairs the last detection left.
    KnmSolverStepParam SolverParam(float dt) {
        KnmSolverStepParam p = param_;
        SetArrays(p);
        p.m_timeStep = dt;
        p.m_timeStepRatio = previousDt_ > 0.0f ? dt / previousDt_ : 1.0f;
        return p;
    }

    KnmRigidState& State(uint32_t id) { return states_[id]; }
    const KnmJoint& Joint(uint32_t i) const { return joints_[i]; }
    size_t NumJoints() const { return joints_.size(); }
    const KnmConstraintPair& JointPair(uint32_t i) const { return jointPairs_[i]; }
    uint32_t NumBodies() const { return numBodies_; }
    uint32_t NumPairs() const { return numPairs_; }
    const KnmConstraintPair* Pairs() const { return pairs_.data(); }
    KnmContactStore& Store() { return store_; }
    KnmSolverStepParam& Param() { return param_; }
    /// A velocity solve of the pairs the last step left.
    KnmVelocitySolveParam VelocityParam(uint32_t iterations, float dt) {
        KnmVelocitySolveParam p = {};
        SetArrays(p);
        p.m_iterations = iterations;
        p.m_timeStep = dt;
        p.m_contactBiasFactor = 0.2f;
        p.m_contactMassScaleRatio = param_.m_contactMassScaleRatio;
        p.m_jointMassScaleRatio = param_.m_jointMassScaleRatio;
        p.m_separateJointLevels = param_.m_separateJointLevels;
        return p;
    }

private:
    /// The scene's bodies and pairs into either solver record.
    template <class Param> void SetArrays(Param& p) {
        p.m_rigidStates = states_.data();
        p.m_rigidBodies = rigidBodies_.data();
        p.m_numRigidStates = numBodies_;
        p.m_contactPairs = pairs_.data();
        p.m_numContactPairs = numPairs_;
        p.m_contacts = &store_;
        p.m_jointPairs = jointPairs_.data();
        p.m_numJointPairs = static_cast<uint32_t>(jointPairs_.size());
        p.m_joints = joints_.data();
    }

    static uint8_t NotJointed(uint32_t p, uint32_t q, uint64_t user, uint16_t) {
        const std::vector<uint64_t>& keys = reinterpret_cast<const Scene*>(user)->jointed_;
        const uint64_t key = p < q ? uint64_t{p} << 32 | q : uint64_t{q} << 32 | p;
        return std::binary_search(keys.begin(), keys.end(), key) ? 0 : 1;
    }

    template <class T> using Aligned = std::vector<T>; // the records carry their 16-byte alignment
    uint32_t pairCapacity_;
    Aligned<KnmRigidState> states_;
    Aligned<KnmRigidBody> rigidBodies_;
    Aligned<KnmCollidable> collidables_;
    std::vector<KnmShape> shapes_;
    std::vector<KnmJoint> joints_;
    std::vector<KnmConstraintPair> jointPairs_;
    std::vector<__int128> treeBuffer_, storeBuffer_;
    std::vector<KnmConstraintPair> pairs_, found_;
    std::vector<uint64_t> jointed_; // sorted (smaller id << 32 | larger id)
    KnmBroadphaseContainer tree_{};
    KnmContactStore store_{};
    KnmSolverStepParam param_{};
    uint32_t numBodies_ = 0;
    uint32_t numPairs_ = 0;
    float previousDt_ = 0.0f;
};

/// A serial pipeline context over its own scratch buffer.
struct SerialContext {
    explicit SerialContext(uint32_t bytes = 8u << 20) : buffer(bytes / 16) {
        const KnmPipelineContextParam param = {0, 0, 0, 0, 0, nullptr};
        KnmPipelineContext::Initialize(&context, param, buffer.data(),
                                       static_cast<uint32_t>(buffer.size() * 16));
    }
    ~SerialContext() { KnmPipelineContext::Finalize(&context, 0, 0, 0); }
    std::vector<__int128> buffer;
    KnmPipelineContext context;
};

/// Rows of boxes of half extent h on a fixed floor at y = 0: row r (from the bottom) holds
/// `base − r` boxes, each row centred on the one below. Returns the floor's id (0).
inline uint32_t BuildPyramid(Scene& scene, uint32_t base, float h, float gap = 0.01f) {
    const uint32_t floor = scene.AddBox({0, -0.5f, 0}, {50, 0.5f, 50}, 0.0f, kKnmMotionTypeFixed);
    for (uint32_t row = 0; row < base; ++row)
        for (uint32_t i = 0; i < base - row; ++i) {
            const float x =
                (static_cast<float>(i) - static_cast<float>(base - row - 1) * 0.5f) * (2 * h + gap);
            scene.AddBox({x, h + static_cast<float>(row) * 2 * h, 0}, {h, h, h}, 1.0f);
        }
    return floor;
}

/// A chain of `links` boxes laid out from a fixed anchor box along the unit direction `along`, one
/// every `spacing`, neighbours tied by ball joints half way between their centres (the boxes leave
/// a gap there). Returns the anchor's id.
inline uint32_t BuildBallChain(Scene& scene, uint32_t links, float spacing, const KnmFloat3& top,
                               const KnmFloat3& along, float positionWeight = 0.0f) {
    const float a = 0.35f * spacing, b = 0.2f * spacing;
    const bool vertical = along.y * along.y > along.x * along.x;
    const KnmFloat3 half = vertical ? KnmFloat3{b, a, b} : KnmFloat3{a, b, b};
    const uint32_t anchor = scene.AddBox(top, half, 0.0f, kKnmMotionTypeFixed);
    scene.State(anchor).m_flags |= kKnmStateFlagJointLevelRoot; // joint levels count from it
    uint32_t previous = anchor;
    for (uint32_t i = 1; i <= links; ++i) {
        const KnmFloat3 center = top + along * (spacing * static_cast<float>(i));
        const uint32_t link = scene.AddBox(center, half, 1.0f);
        scene.AddBallJoint(previous, link, center - along * (0.5f * spacing), positionWeight);
        previous = link;
    }
    return anchor;
}

/// A limb hanging from a fixed box: `links` boxes along +x from `top`, the first on a shoulder joint
/// (twist within ±0.5, swings 1 and 0.8), the others joined alternately by hinges about the world z
/// axis (limits [−2, 0]) and swing-twist joints (twist within ±0.5, swing cone 1), angular rows with bias 0.2
/// and the damping given (the share of the relative spin a free row takes away each iteration), every row
/// with the position weight given. Returns the fixed box's id.
inline uint32_t BuildRagdollLimb(Scene& scene, uint32_t links, float spacing, const KnmFloat3& top,
                                 float damping = 0.05f, float positionWeight = 0.5f) {
    const KnmFloat3 half = {0.4f * spacing, 0.12f * spacing, 0.12f * spacing};
    const uint32_t anchor = scene.AddBox(top, half, 0.0f, kKnmMotionTypeFixed);
    scene.State(anchor).m_flags |= kKnmStateFlagJointLevelRoot;
    uint32_t previous = anchor;
    for (uint32_t i = 1; i <= links; ++i) {
        const KnmFloat3 center = top + KnmFloat3{spacing * static_cast<float>(i), 0, 0};
        const uint32_t link = scene.AddBox(center, half, 1.0f);
        KnmJointWorldParam world = {};
        world.m_anchor.m_local = center - KnmFloat3{0.5f * spacing, 0, 0};
        world.m_axis = {knm::Set(1, 0, 0, 0)};
        world.m_bias = 0.2f;
        world.m_damping = damping;
        KnmJoint joint = {};
        if (i % 2 == 0) {
            world.m_frame = KnmMatrix3_FromColumns({0, 0, 1}, {1, 0, 0}, {0, 1, 0});
            world.m_useFrame = 1;
            world.m_limits[0] = -2.0f;
            knmInitializeHingeJointFromWorld(&joint, scene.State(previous), scene.State(link), world);
        } else if (i == 1) {
            world.m_limits[0] = -0.5f, world.m_limits[1] = 0.5f, world.m_limits[2] = 1.0f,
            world.m_limits[3] = 0.8f;
            knmInitializeShoulderJointFromWorld(&joint, scene.State(previous), scene.State(link), world);
        } else {
            world.m_limits[0] = -0.5f, world.m_limits[1] = 0.5f, world.m_limits[3] = 1.0f;
            knmInitializeSwingTwistJointFromWorld(&joint, scene.State(previous), scene.State(link), world);
        }
        for (KnmJointConstraint& row : joint.m_constraints) row.m_positionWeight = positionWeight;
        scene.AddJoint(previous, link, joint);
        previous = link;
    }
    return anchor;
}

} // namespace knm_fixtures
