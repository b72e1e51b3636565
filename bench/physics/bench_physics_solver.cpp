// The constraint solver's kernels against Bullet, same rows and bodies on both sides.
// ContactRowSolves: one velocity iteration over 4,096 contact points between random pairs of
// 1,024 bodies (normal row, then two friction rows bounded by the normal impulse). Ours:
// knmSolveContactPoint on the solver bodies. Bullet: btSequentialImpulseConstraintSolver's
// resolveSingleConstraintRowGenericSIMD over btSolverConstraint rows holding the same
// directions, targets, inverse effective masses and offsets (Bullet keeps I⁻¹(r × n) in the row;
// ours recomputes it from the body each time), the friction limits set from the normal row's
// impulse as Bullet's own iteration does. "max_diff" is the largest difference of the two sides'
// velocity changes after one iteration from the same start.
// LevelSort: a constraint list ordered by the level sum of its two bodies; ours the counting
// sort knmSortPairsByLevel, the peer std::stable_sort by the same sum (on a copy of the list).
// Pyramid55 and BallChain30: 1,000 steps of 1/60 s of whole scenes. Ours: the library's pipeline
// on one thread (proxies, pair search, refinement, detection, the serial solver step; the parallel
// solver flag clear), every velocity tier at 10 iterations and 2 position passes. Bullet:
// btDiscreteDynamicsWorld over btDbvtBroadphase and btSequentialImpulseConstraintSolver at 10
// iterations (its split-impulse position pass on, as by default). The same boxes, masses,
// friction and gravity on both sides; the chain's joints are ball joints (btPoint2PointConstraint),
// its jointed neighbours do not collide. "end_speed" is the fastest box at the end.
// Ragdoll15: the same, for a limb of 15 boxes hanging from a fixed one: a shoulder joint, then
// links joined alternately by hinges about z (btHingeConstraint, limits [−2, 0]) and swing-twist
// joints (btConeTwistConstraint: twist ±0.5, swing cone 1; the shoulder's swings 1 and 0.8).
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_contact_constraint.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_solver_body.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_constraint_lists.h"
#include "external/kinemotion2.0/tests/knm_scene_fixtures.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/ConstraintSolver/btConeTwistConstraint.h>
#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btDefaultMotionState.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kBodies = 1024, kContacts = 4096;
constexpr float kFriction = 0.5f;

// The anchors are in body space and are turned to world space by each body's orientation. A row's
// direction acts with a plus sign on body a and a minus sign on body b, as the conversion to
// Bullet's rows below shows.
struct Contact {
    uint32_t a, b;
    KnmFloat3 localA, localB;
    KnmSolverRow rows[3]; // normal, friction 1, friction 2
};

struct Scene {
    std::vector<KnmSolverBodyState> bodies;
    std::vector<Contact> contacts;
};

KnmFloat3 Store(const KnmVector3& v) {
    return KnmFloat3_Store(v.m);
}

const Scene& TheScene() {
    // Built once, on first use, and then only read. The solvers change bodies and rows, so each
    // benchmark works on its own copy or conversion and starts from the same state.
    static const Scene scene = [] {
        Scene s;
        std::mt19937 rng(101);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f), mass(0.5f, 2.0f);
        // Input for the row setup only. The array is gone when the lambda returns, so whatever the
        // solver needs from these starting velocities has to be in the rows by then.
        std::vector<KnmRigidState> states(kBodies);
        s.bodies.resize(kBodies);
        for (uint32_t i = 0; i < kBodies; ++i) {
            KnmSolverBodyState& b = s.bodies[i];
            b.m_orientation = KnmQuat_Normalize({knm::Set(u(rng), u(rng), u(rng), u(rng))});
            const KnmMatrix3 r = KnmMatrix3_FromQuat(b.m_orientation);
            // A diagonal inverse inertia in body space with entries from 0.5 to 2, different on
            // each axis. The next statement turns it to world space as R * local * Rᵀ, which keeps
            // it symmetric and positive.
            const KnmMatrix3 local =
                KnmMatrix3_FromColumns({mass(rng), 0, 0}, {0, mass(rng), 0}, {0, 0, mass(rng)});
            b.m_worldInvInertia = KnmMatrix3_Mul(KnmMatrix3_Mul(r, local), KnmMatrix3_Transpose(r));
            b.m_inverseMass = 1.0f / mass(rng);
            b.m_motionType = kKnmMotionTypeActive;
            KnmRigidState& st = states[i];
            st.m_motionType = kKnmMotionTypeActive;
            st.m_orientation = b.m_orientation;
            st.m_linearVelocity = {u(rng), u(rng), u(rng)};
            st.m_angularVelocity = {u(rng), u(rng), u(rng)};
        }
        for (uint32_t i = 0; i < kContacts; ++i) {
            Contact c = {};
            c.a = rng() % kBodies;
            // Draws again until the two bodies differ. A contact of a body with itself would apply
            // an impulse and its opposite to the same velocities.
            do c.b = rng() % kBodies;
            while (c.b == c.a);
            c.localA = {0.5f * u(rng), 0.5f * u(rng), 0.5f * u(rng)};
            c.localB = {0.5f * u(rng), 0.5f * u(rng), 0.5f * u(rng)};
            const KnmFloat3 n = KnmFloat3_Normalize({u(rng), u(rng), u(rng)});
            knmSetupContactPoint(&c.rows[0], &c.rows[1], &c.rows[2], -0.01f, 0.0f, kFriction, &n, &c.localA,
                                 &c.localB, &states[c.a], &states[c.b], &s.bodies[c.a], &s.bodies[c.b], 0.0f,
                                 1.0f / 60);
            s.contacts.push_back(c);
        }
        return s;
    }();
    return scene;
}

// The contacts are solved one after another on shared bodies, so each one sees the velocity
// changes left by those before it. The result depends on the order, and BulletScene::Iteration
// walks the same list in the same order for the comparison to hold.
void OursIteration(std::vector<KnmSolverBodyState>& bodies, std::vector<Contact>& contacts) {
    for (Contact& c : contacts)
        knmSolveContactPoint(&c.rows[0], &c.rows[1], &c.rows[2], &c.localA, &c.localB, &bodies[c.a],
                             &bodies[c.b], kFriction);
}

// The peer's row solver is a protected member: reached through a subclass, as its own loops call it.
struct BulletRows : btSequentialImpulseConstraintSolver {
    btScalar Solve(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
        return resolveSingleConstraintRowGenericSIMD(a, b, c);
    }
};

struct BulletScene {
    // One sphere serves all the rigid bodies and is declared before them, so it is destroyed after
    // them. Its radius and the mass of 1 given below do not reach the rows, which take mass and
    // inertia from the Scene.
    std::unique_ptr<btSphereShape> shape;
    std::vector<std::unique_ptr<btRigidBody>> rigidBodies; // the solver bodies' owners
    // Bullet's aligned array rather than std::vector, because its solver types hold SIMD vectors
    // that need 16-byte alignment.
    btAlignedObjectArray<btSolverBody> bodies;
    btAlignedObjectArray<btSolverConstraint> rows; // three per contact
    std::vector<uint32_t> bodyA, bodyB;            // per contact

    explicit BulletScene(const Scene& s) : shape(new btSphereShape(0.5f)) {
        btSolverBody proto;
        proto.m_worldTransform.setIdentity();
        // Bullet's vectors are not cleared by their default constructor, so each one the prototype
        // uses is zeroed by hand before it is copied to all the bodies. The velocity changes in
        // particular have to start at zero, as the difference check compares them directly.
        for (btVector3* v :
             {&proto.m_deltaLinearVelocity, &proto.m_deltaAngularVelocity, &proto.m_invMass,
              &proto.m_pushVelocity, &proto.m_turnVelocity, &proto.m_linearVelocity, &proto.m_angularVelocity,
              &proto.m_externalForceImpulse, &proto.m_externalTorqueImpulse})
            v->setZero();
        // The factors scale a body's response along each axis; 1 leaves it free in all of them.
        proto.m_angularFactor.setValue(1, 1, 1);
        proto.m_linearFactor.setValue(1, 1, 1);
        proto.m_originalBody = nullptr;
        bodies.resize(kBodies, proto);
        for (uint32_t i = 0; i < kBodies; ++i) {
            rigidBodies.emplace_back(new btRigidBody(1.0f, nullptr, shape.get()));
            btSolverBody& b = bodies[static_cast<int>(i)];
            const float m = s.bodies[i].m_inverseMass;
            b.m_invMass.setValue(m, m, m);
            // A raw pointer: the rigidBodies vector owns the object and has to live as long as the
            // solver bodies do.
            b.m_originalBody = rigidBodies.back().get();
        }
        rows.resize(static_cast<int>(3 * kContacts), btSolverConstraint());
        for (uint32_t i = 0; i < kContacts; ++i) {
            const Contact& c = s.contacts[i];
            bodyA.push_back(c.a);
            bodyB.push_back(c.b);
            const KnmSolverBodyState& a = s.bodies[c.a];
            const KnmSolverBodyState& b = s.bodies[c.b];
            // The lever arm from the body's centre to the contact, in world axes. An iteration
            // changes velocities but not orientations, so the arms and the products made from them
            // can be computed once, outside the timed loop.
            const KnmFloat3 rA = Store(KnmQuat_Rotate(a.m_orientation, KnmVector3_Load(c.localA)));
            const KnmFloat3 rB = Store(KnmQuat_Rotate(b.m_orientation, KnmVector3_Load(c.localB)));
            for (int k = 0; k < 3; ++k) {
                const KnmSolverRow& ours = c.rows[k];
                const KnmFloat3 d = ours.m_direction;
                const KnmFloat3 cA = KnmFloat3_Cross(rA, d), cB = KnmFloat3_Cross(rB, d);
                // The angular velocity change that a unit impulse along d gives the body: I⁻¹(r ×
                // d). Bullet reads it from the row, so it is prepared here for both bodies.
                const KnmFloat3 iA = Store(KnmMatrix3_MulVector(a.m_worldInvInertia, KnmVector3_Load(cA)));
                const KnmFloat3 iB = Store(KnmMatrix3_MulVector(b.m_worldInvInertia, KnmVector3_Load(cB)));
                btSolverConstraint& row = rows[static_cast<int>(3 * i + k)];
                row = btSolverConstraint();
                row.m_contactNormal1.setValue(d.x, d.y, d.z);
                row.m_relpos1CrossNormal.setValue(cA.x, cA.y, cA.z);
                row.m_angularComponentA.setValue(iA.x, iA.y, iA.z);
                // Body B gets the opposite impulse, so its direction, cross product and angular
                // component are all negated. The row's relative velocity is then d·vA + (rA ×
                // d)·wA - d·vB - (rB × d)·wB, and flipping only some of the signs would make the
                // row push the wrong way.
                row.m_contactNormal2.setValue(-d.x, -d.y, -d.z);
                row.m_relpos2CrossNormal.setValue(-cB.x, -cB.y, -cB.z);
                row.m_angularComponentB.setValue(-iB.x, -iB.y, -iB.z);
                row.m_appliedImpulse = 0.0f;
                row.m_appliedPushImpulse = 0.0f;
                row.m_friction = kFriction;
                row.m_jacDiagABInv = ours.m_invEffectiveMass;
                // Bullet expects the right-hand side as an impulse, already multiplied by the
                // inverse effective mass. The target is copied unscaled, which relies on our row
                // holding it in the same form.
                row.m_rhs = ours.m_target;
                row.m_cfm = 0.0f;
                row.m_lowerLimit = 0.0f;
                // The normal row may only push, so its impulse runs from 0 to a practically
                // infinite bound. The friction rows start with an empty range, and Iteration sets
                // their limits before solving them.
                row.m_upperLimit = k == 0 ? 1e38f : 0.0f;
                row.m_rhsPenetration = 0.0f;
                row.m_solverBodyIdA = static_cast<int>(c.a);
                row.m_solverBodyIdB = static_cast<int>(c.b);
            }
        }
    }

    void Iteration(BulletRows& solver) {
        for (uint32_t i = 0; i < kContacts; ++i) {
            btSolverBody& a = bodies[static_cast<int>(bodyA[i])];
            btSolverBody& b = bodies[static_cast<int>(bodyB[i])];
            btSolverConstraint* r = &rows[static_cast<int>(3 * i)];
            solver.Solve(a, b, r[0]);
            // Read after the normal row has been solved, so friction follows the impulse of this
            // iteration. An accumulated normal impulse of 0.2 with friction 0.5 gives 0.1, and
            // each friction row is then held to [-0.1, 0.1] on its own.
            const btScalar bound = kFriction * r[0].m_appliedImpulse;
            for (int k = 1; k < 3; ++k) {
                r[k].m_lowerLimit = -bound;
                r[k].m_upperLimit = bound;
                solver.Solve(a, b, r[k]);
            }
        }
    }
};

void ContactRowsOurs(benchmark::State& state) {
    // The copy is not reset between iterations of the loop: velocity changes and impulses carry
    // over from one to the next. The amount of work stays the same, 4,096 contacts or 12,288 rows
    // per iteration.
    Scene scene = TheScene();
    for (auto _ : state) {
        OursIteration(scene.bodies, scene.contacts);
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = 3 * kContacts;
}

void ContactRowsBullet(benchmark::State& state) {
    const Scene& start = TheScene();
    BulletScene bullet(start);
    BulletRows solver;
    // Both sides from the same start: one iteration each, then compare the velocity changes.
    {
        Scene ours = start;
        OursIteration(ours.bodies, ours.contacts);
        BulletScene once(start);
        once.Iteration(solver);
        float diff = 0.0f;
        for (uint32_t i = 0; i < kBodies; ++i) {
            const KnmFloat3 l = Store(ours.bodies[i].m_linearVelocityChange);
            const KnmFloat3 w = Store(ours.bodies[i].m_angularVelocityChange);
            const btVector3& bl = once.bodies[static_cast<int>(i)].m_deltaLinearVelocity;
            const btVector3& bw = once.bodies[static_cast<int>(i)].m_deltaAngularVelocity;
            // Keeps the largest absolute difference over the six velocity components of all the
            // bodies, so a single body with a wrong row is enough to exceed the limit below.
            diff = std::max({diff, std::fabs(l.x - bl.x()), std::fabs(l.y - bl.y()), std::fabs(l.z - bl.z()),
                             std::fabs(w.x - bw.x()), std::fabs(w.y - bw.y()), std::fabs(w.z - bw.z())});
        }
        state.counters["max_diff"] = diff;
        if (!(diff < 1e-3f)) state.SkipWithError("the two sides solve different rows");
    }
    for (auto _ : state) {
        bullet.Iteration(solver);
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = 3 * kContacts;
}

struct LevelInputs {
    std::vector<uint8_t> levels;
    std::vector<KnmPairListEntry> list;
};

// Levels of a stacking scene: mostly small, some bodies unreached.
const LevelInputs& Levels(uint32_t n) {
    // Holds one input per size, so both sort benchmarks get the same list for the same n. The
    // entries sit behind unique_ptr because callers keep references to them, and growing the
    // vector moves only the pointers.
    static std::vector<std::unique_ptr<LevelInputs>> cache;
    for (const auto& c : cache)
        if (c->list.size() == n) return *c;
    auto in = std::make_unique<LevelInputs>();
    std::mt19937 rng(n);
    // About half as many bodies as pairs, so a body appears in about four pairs on average: n =
    // 1024 gives 513 bodies for 2,048 pair slots.
    const uint32_t bodies = n / 2 + 1;
    in->levels.resize(bodies);
    // About one body in twenty gets level 255, the rest 0 to 23. Sums therefore cluster at 0 to
    // 46, with a second group from 255 to 278 and a few at 510.
    for (uint8_t& l : in->levels) l = static_cast<uint8_t>(rng() % 20 == 0 ? 255 : rng() % 24);
    // The third value records the entry's place in the unsorted list, which tells entries with
    // equal level sums apart.
    for (uint32_t i = 0; i < n; ++i)
        in->list.push_back({static_cast<uint32_t>(rng() % bodies), static_cast<uint32_t>(rng() % bodies), i});
    cache.push_back(std::move(in));
    return *cache.back();
}

void LevelSortOurs(benchmark::State& state) {
    const LevelInputs& in = Levels(static_cast<uint32_t>(state.range(0)));
    const uint32_t n = static_cast<uint32_t>(in.list.size());
    // The work size is in bytes and the vector holds 4-byte words; the extra word covers the
    // remainder of the division. A size of 10 bytes gives 10 / 4 + 1 = 3 words, or 12 bytes.
    std::vector<uint32_t> work(knmSortPairsByLevelWorkBytes(n) / 4 + 1);
    std::vector<KnmPairListEntry> sorted(n);
    for (auto _ : state) {
        knmSortPairsByLevel(work.data(), knmSortPairsByLevelWorkBytes(n), in.list.data(), n, in.levels.data(),
                            sorted.data());
        benchmark::DoNotOptimize(sorted.data());
        benchmark::ClobberMemory();
    }
}

void LevelSortStd(benchmark::State& state) {
    const LevelInputs& in = Levels(static_cast<uint32_t>(state.range(0)));
    const uint8_t* levels = in.levels.data();
    std::vector<KnmPairListEntry> sorted(in.list.size());
    for (auto _ : state) {
        // The sort works in place, so each iteration needs the unsorted list again; without the
        // copy, later iterations would time a list already in order. Our side reads the input and
        // writes to a separate array, so it needs no such copy.
        std::copy(in.list.begin(), in.list.end(), sorted.begin());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [levels](const KnmPairListEntry& a, const KnmPairListEntry& b) {
                             // The two uint8_t levels are promoted to int before they are added,
                             // so 255 + 255 compares as 510 and does not wrap.
                             return levels[a.m_rigidBodyIdA] + levels[a.m_rigidBodyIdB] <
                                    levels[b.m_rigidBodyIdA] + levels[b.m_rigidBodyIdB];
                         });
        benchmark::DoNotOptimize(sorted.data());
        benchmark::ClobberMemory();
    }
}

// ---- Whole scenes ----

constexpr int kSceneSteps = 1000;
constexpr int kSceneIterations = 10;
constexpr float kStep = 1.0f / 60;
constexpr uint32_t kPyramidBase = 10; // 55 boxes
constexpr uint32_t kChainLinks = 30;
constexpr float kChainSpacing = 0.5f;
constexpr float kChainDegrees = 10.0f;

constexpr uint32_t kRagdollLinks = 14; // 15 bodies with the fixed one
constexpr float kRagdollSpacing = 0.5f;

// A unit vector 10 degrees off straight down, towards negative x: about (-0.174, -0.985, 0). The
// tilt makes the chain swing from the start instead of hanging at rest.
KnmFloat3 ChainDirection() {
    const float r = kChainDegrees * 0.017453292f;
    return {-std::sin(r), -std::cos(r), 0};
}

void OursScene(benchmark::State& state, void (*build)(knm_fixtures::Scene&)) {
    knm_fixtures::SerialContext serial;
    float endSpeed = 0.0f;
    for (auto _ : state) {
        // The scene is built anew in each iteration, so that each one simulates the same steps
        // from the same start. The building is inside the timed region, as it is on Bullet's side.
        knm_fixtures::Scene scene(64);
        build(scene);
        KnmSolverStepParam& p = scene.Param();
        p.m_velocityIterations[0] = p.m_velocityIterations[1] = p.m_velocityIterations[2] = kSceneIterations;
        for (int step = 0; step < kSceneSteps; ++step)
            if (scene.Step(&serial.context, kStep) != KNM_OK) state.SkipWithError("a step failed");
        // Cleared for each run, so the counter shows the speed at the end of the last run and not
        // the maximum over several.
        endSpeed = 0.0f;
        for (uint32_t i = 0; i < scene.NumBodies(); ++i)
            endSpeed = std::max(endSpeed, KnmFloat3_Length(scene.State(i).m_linearVelocity));
        benchmark::DoNotOptimize(endSpeed);
    }
    state.counters["end_speed"] = endSpeed;
}

void BuildOursPyramid(knm_fixtures::Scene& scene) {
    knm_fixtures::BuildPyramid(scene, kPyramidBase, 0.5f);
}
void BuildOursChain(knm_fixtures::Scene& scene) {
    knm_fixtures::BuildBallChain(scene, kChainLinks, kChainSpacing, {0, 20, 0}, ChainDirection());
}

void BuildOursRagdoll(knm_fixtures::Scene& scene) {
    knm_fixtures::BuildRagdollLimb(scene, kRagdollLinks, kRagdollSpacing, {0, 20, 0});
}

struct BulletWorld {
    // The order of the members matters. The world keeps pointers to the four objects before it, so
    // they are built first and destroyed last; the shapes, motion states, bodies and joints come
    // after it and are destroyed while it still exists.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> joints;

    BulletWorld() {
        world.setGravity(btVector3(0, -9.8f, 0));
        world.getSolverInfo().m_numIterations = kSceneIterations;
    }
    // The vectors own the joints and bodies, while the world holds only pointers to them. They are
    // taken out before the members are destroyed, joints first because they refer to the bodies.
    ~BulletWorld() {
        for (auto& j : joints) world.removeConstraint(j.get());
        for (auto& b : bodies) world.removeRigidBody(b.get());
    }
    btRigidBody* AddBox(const KnmFloat3& c, const KnmFloat3& h, float mass) {
        shapes.emplace_back(new btBoxShape(btVector3(h.x, h.y, h.z)));
        btVector3 inertia(0, 0, 0);
        // In Bullet a mass of 0 makes a body static. It needs no inertia, so the vector stays zero
        // for the ground and for the fixed box at the top of a chain or limb.
        if (mass > 0) shapes.back()->calculateLocalInertia(mass, inertia);
        btTransform t;
        t.setIdentity();
        t.setOrigin(btVector3(c.x, c.y, c.z));
        motions.emplace_back(new btDefaultMotionState(t));
        btRigidBody::btRigidBodyConstructionInfo info(mass, motions.back().get(), shapes.back().get(),
                                                      inertia);
        info.m_friction = 0.6f;
        bodies.emplace_back(new btRigidBody(info));
        bodies.back()->setActivationState(DISABLE_DEACTIVATION); // ours never sleeps either
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }
};

void BuildBulletPyramid(BulletWorld& w) {
    const float h = 0.5f, gap = 0.01f;
    // The ground box is centred at -0.5 with half height 0.5, so its top lies at y = 0, where the
    // first row rests.
    w.AddBox({0, -0.5f, 0}, {50, 0.5f, 50}, 0.0f);
    for (uint32_t row = 0; row < kPyramidBase; ++row)
        for (uint32_t i = 0; i < kPyramidBase - row; ++i) {
            // Centres each row on x = 0 with boxes 1.01 apart. The bottom row has ten, so i = 0
            // gives (0 - 4.5) * 1.01 = -4.545 and i = 9 gives 4.545. The rows of 10, 9, ... 1
            // boxes add up to 55.
            const float x =
                (static_cast<float>(i) - static_cast<float>(kPyramidBase - row - 1) * 0.5f) * (2 * h + gap);
            w.AddBox({x, h + static_cast<float>(row) * 2 * h, 0}, {h, h, h}, 1.0f);
        }
}

void BuildBulletChain(BulletWorld& w) {
    const KnmFloat3 along = ChainDirection(), top = {0, 20, 0};
    const KnmFloat3 half = {0.2f * kChainSpacing, 0.35f * kChainSpacing, 0.2f * kChainSpacing};
    btRigidBody* previous = w.AddBox(top, half, 0.0f);
    KnmFloat3 previousCenter = top;
    for (uint32_t i = 1; i <= kChainLinks; ++i) {
        const KnmFloat3 center = top + along * (kChainSpacing * static_cast<float>(i));
        btRigidBody* link = w.AddBox(center, half, 1.0f);
        // The joint sits halfway between neighbouring centres, 0.25 from each. The boxes start
        // unrotated, so the world-space offsets below can serve directly as the body-space pivots
        // that the constraint takes.
        const KnmFloat3 pivot = center - along * (0.5f * kChainSpacing);
        const KnmFloat3 inA = pivot - previousCenter, inB = pivot - center;
        w.joints.emplace_back(new btPoint2PointConstraint(*previous, *link, btVector3(inA.x, inA.y, inA.z),
                                                          btVector3(inB.x, inB.y, inB.z)));
        // The second argument turns off collisions between the two jointed bodies.
        w.world.addConstraint(w.joints.back().get(), true);
        previous = link;
        previousCenter = center;
    }
}

void BuildBulletRagdoll(BulletWorld& w) {
    // The limb of knm_fixtures::BuildRagdollLimb.
    const KnmFloat3 top = {0, 20, 0};
    const KnmFloat3 half = {0.4f * kRagdollSpacing, 0.12f * kRagdollSpacing, 0.12f * kRagdollSpacing};
    btRigidBody* previous = w.AddBox(top, half, 0.0f);
    for (uint32_t i = 1; i <= kRagdollLinks; ++i) {
        const KnmFloat3 center = top + KnmFloat3{kRagdollSpacing * static_cast<float>(i), 0, 0};
        btRigidBody* link = w.AddBox(center, half, 1.0f);
        const btVector3 inA(0.5f * kRagdollSpacing, 0, 0), inB(-0.5f * kRagdollSpacing, 0, 0);
        // Even links get a hinge and odd ones a cone-twist joint, so the fourteen joints are seven
        // of each, beginning with the shoulder at i = 1.
        if (i % 2 == 0) {
            auto* hinge =
                new btHingeConstraint(*previous, *link, inA, inB, btVector3(0, 0, 1), btVector3(0, 0, 1));
            hinge->setLimit(-2.0f, 0.0f);
            w.joints.emplace_back(hinge);
        } else {
            // With identity bases the joint's twist axis is x in both bodies, which is the
            // direction the limb extends in. The origins are the ends 0.25 from each centre, where
            // the two bodies meet.
            btTransform frameA, frameB;
            frameA.setIdentity();
            frameA.setOrigin(inA);
            frameB.setIdentity();
            frameB.setOrigin(inB);
            auto* cone = new btConeTwistConstraint(*previous, *link, frameA, frameB);
            // Bullet takes the two swing limits first and the twist limit last, all in radians.
            cone->setLimit(1.0f, i == 1 ? 0.8f : 1.0f, 0.5f); // the first is our shoulder joint
            w.joints.emplace_back(cone);
        }
        w.world.addConstraint(w.joints.back().get(), true);
        previous = link;
    }
}

// From here on the plain name BulletScene means this function and hides the struct declared above.
// The struct's uses all come earlier; a later one would have to say "struct BulletScene".
void BulletScene(benchmark::State& state, void (*build)(BulletWorld&)) {
    float endSpeed = 0.0f;
    for (auto _ : state) {
        BulletWorld w;
        build(w);
        // With a substep limit of 0 Bullet advances by exactly the time given, in one step. This
        // gives 1,000 steps of kStep, with no splitting into fixed substeps and no interpolation.
        for (int step = 0; step < kSceneSteps; ++step) w.world.stepSimulation(kStep, 0);
        endSpeed = 0.0f;
        for (const auto& b : w.bodies) endSpeed = std::max(endSpeed, b->getLinearVelocity().length());
        benchmark::DoNotOptimize(endSpeed);
    }
    state.counters["end_speed"] = endSpeed;
}

// BENCHMARK registers a function that takes only the state, so these small wrappers bind a scene
// builder to the common loop of each side.
void PyramidOurs(benchmark::State& state) {
    OursScene(state, BuildOursPyramid);
}
void PyramidBullet(benchmark::State& state) {
    BulletScene(state, BuildBulletPyramid);
}
void ChainOurs(benchmark::State& state) {
    OursScene(state, BuildOursChain);
}
void ChainBullet(benchmark::State& state) {
    BulletScene(state, BuildBulletChain);
}

void RagdollOurs(benchmark::State& state) {
    OursScene(state, BuildOursRagdoll);
}
void RagdollBullet(benchmark::State& state) {
    BulletScene(state, BuildBulletRagdoll);
}

} // namespace

BENCHMARK(PyramidOurs)->Name("Pyramid55Steps1000/ours:serial_step")->Unit(benchmark::kMillisecond);
BENCHMARK(PyramidBullet)
    ->Name("Pyramid55Steps1000/peer:bullet_discrete_world")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ChainOurs)->Name("BallChain30Steps1000/ours:serial_step")->Unit(benchmark::kMillisecond);
BENCHMARK(ChainBullet)
    ->Name("BallChain30Steps1000/peer:bullet_discrete_world")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RagdollOurs)->Name("Ragdoll15Steps1000/ours:serial_step")->Unit(benchmark::kMillisecond);
BENCHMARK(RagdollBullet)
    ->Name("Ragdoll15Steps1000/peer:bullet_discrete_world")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ContactRowsOurs)
    ->Name("ContactRowSolves4096/ours:knmSolveContactPoint")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ContactRowsBullet)
    ->Name("ContactRowSolves4096/peer:bullet_generic_simd")
    ->Unit(benchmark::kMicrosecond);
// Each Arg registers a separate run, and its value arrives as state.range(0), the length of the
// list. Both sorts need the same sizes for their results to be compared.
BENCHMARK(LevelSortOurs)
    ->Name("LevelSort/ours:knmSortPairsByLevel")
    ->Arg(1024)
    ->Arg(16384)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(LevelSortStd)
    ->Name("LevelSort/peer:std_stable_sort")
    ->Arg(1024)
    ->Arg(16384)
    ->Unit(benchmark::kMicrosecond);
