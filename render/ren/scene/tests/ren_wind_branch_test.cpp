// A wind branch's spring: its constants from the gust, the Runge-Kutta step against the exact
// damped oscillator, the sub-steps a frame takes, and the bend of a three-joint chain in wind.
#include "render/ren/scene/ren_wind_branch.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "framework/server/tests/svr_test_support.h"
#include "render/ren/scene/ren_wind_clients.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using windBranch::Float3;

// Three joints one unit apart along +y; joint 0 at the origin.
struct Chain {
    static constexpr int kJoints = 3;
    int16_t parents[kJoints] = {-1, 0, 1};
    Mat44 rest[kJoints];
    Mat44 matrices[2 * kJoints]; // locals, then worlds
    anmSkeleton skeleton;
    float stiffness[kJoints] = {0, 0, 0};
    windBranch::Client* client = nullptr;
    svrClientParm parm{};

    explicit Chain(uint32_t joints = kJoints) {
        for (int j = 0; j < kJoints; ++j) {
            rest[j] = Mat44_Identity();
            if (j > 0) rest[j].r[3] = Vec4_Set(0, 1, 0, 1);
            matrices[j] = rest[j];
            matrices[kJoints + j] = Mat44_Identity();
            matrices[kJoints + j].r[3] = Vec4_Set(0, float(j), 0, 1);
        }
        skeleton.jointCount = kJoints;
        skeleton.parents = parents;
        skeleton.bindPose = rest;
        skeleton.matrices = matrices;
        parm.typeWord = 16u | (4u << kSvrKindShift);
        client = windBranch::Client::Create(&parm, nullptr, joints);
        client->stiffness = stiffness;
    }
    ~Chain() { windBranch::Client::Destroy(client); }
    Mat44& World(int j) { return matrices[kJoints + j]; }
    Float3 Direction(int j) {
        const Vec4 y = Mat44_Row(World(j), 1);
        return {Vec4_GetX(y), Vec4_GetY(y), Vec4_GetZ(y)};
    }
    // Joint 1 turned about z by `angle`, joint 2 carried along.
    void Bend(float angle) {
        const float c = std::cos(angle), s = std::sin(angle);
        World(1).r[0] = Vec4_Set(c, s, 0, 0);
        World(1).r[1] = Vec4_Set(-s, c, 0, 0);
        World(2) = World(1);
        World(2).r[3] = Vec4_Set(-s, 1 + c, 0, 1);
    }
    void Run(Vec4 wind, float dt, int frames) {
        for (int f = 0; f < frames; ++f) windBranch::Update(client, &skeleton, wind, dt, nullptr);
    }
};

class WindBranch : public ::testing::Test {
protected:
    void SetUp() override { svrtest::StartMemory(); }
};

TEST(WindBranchSpring, ConstantsFollowTheGust) {
    struct Case {
        float gust, a, k, d;
    };
    for (const Case& c : {Case{0, 0, 4, 2}, Case{5, 0.5f, 66, std::sqrt(66.0f) * 1.5f},
                          Case{10, 1, 128, 2 * std::sqrt(128.0f)}, Case{40, 1, 128, 2 * std::sqrt(128.0f)},
                          Case{-3, 0, 4, 2}}) {
        const windBranch::Spring s = windBranch::SpringFromGust(c.gust);
        EXPECT_FLOAT_EQ(s.a, c.a) << c.gust;
        EXPECT_FLOAT_EQ(s.k, c.k) << c.gust;
        EXPECT_FLOAT_EQ(s.d, c.d) << c.gust;
    }
}

// x'' + 2x' + 4x = 0 from x = 1 at rest: e^-t (cos sqrt3 t + sin(sqrt3 t) / sqrt3).
TEST(WindBranchSpring, RungeKuttaFollowsTheDampedOscillator) {
    Float3 x{1, 0, -0.5f}, w{0, 0, 0};
    const float h = 0.01f;
    for (int i = 0; i < 100; ++i) {
        Float3 dx, dw;
        windBranch::SpringStep(x, w, 4.0f, 2.0f, h, &dx, &dw);
        x = {x.x + dx.x, x.y + dx.y, x.z + dx.z};
        w = {w.x + dw.x, w.y + dw.y, w.z + dw.z};
    }
    const double r3 = std::sqrt(3.0), exact = std::exp(-1.0) * (std::cos(r3) + std::sin(r3) / r3);
    EXPECT_NEAR(x.x, exact, 2e-5);
    EXPECT_NEAR(x.z, -0.5 * exact, 2e-5);
    EXPECT_EQ(x.y, 0.0f);
    const Float3 turned = windBranch::Rotate({0, 1, 0}, {0, 0, 1}, 1.5707964f);
    EXPECT_NEAR(turned.x, -1.0f, 1e-6f);
    EXPECT_NEAR(turned.y, 0.0f, 1e-6f);
}

// A frame takes ceil(dt x 20) equal sub-steps: one long frame equals that many short ones, and a
// hitch is cut to a quarter second.
TEST_F(WindBranch, AFrameTakesSubStepsOfAtMostATwentiethOfASecond) {
    struct Case {
        float dt;
        float shortDt;
        int shortFrames;
    };
    for (const Case& c : {Case{0.1f, 0.05f, 2}, Case{1.0f / 60, 1.0f / 60, 1}, Case{10.0f, 0.05f, 5}}) {
        Chain one, many;
        one.Bend(0.4f);
        many.Bend(0.4f);
        one.Run(Vec4_Set(0, 0, 0, 0), c.dt, 1);
        many.Run(Vec4_Set(0, 0, 0, 0), c.shortDt, c.shortFrames);
        for (int j = 1; j < Chain::kJoints; ++j) {
            EXPECT_NEAR(Vec4_GetZ(one.client->branches[j]), Vec4_GetZ(many.client->branches[j]), 1e-6f)
                << c.dt;
            EXPECT_NEAR(one.Direction(j).x, many.Direction(j).x, 1e-6f) << c.dt;
        }
        EXPECT_NE(Vec4_GetZ(one.client->branches[1]), 0.0f) << c.dt;
    }
    // One sub-step of 1/60 s is one spring step from the joint's error.
    Chain chain;
    chain.Bend(0.3f);
    const Float3 u = chain.Direction(1);
    chain.Run(Vec4_Set(0, 0, 0, 0), 1.0f / 60, 1);
    Float3 dx, dw;
    // x0 = (0, 1, 0) x u = (u.z, 0, -u.x)
    windBranch::SpringStep({u.z, 0.0f, -u.x}, {0, 0, 0}, 4.0f, 2.0f, 1.0f / 60, &dx, &dw);
    EXPECT_NEAR(Vec4_GetZ(chain.client->branches[1]), dw.z, 1e-6f);
    // dt 0 moves nothing but still rebuilds the locals.
    Chain still;
    still.Bend(0.3f);
    still.Run(Vec4_Set(5, 0, 0, 0), 0.0f, 1);
    EXPECT_EQ(Vec4_GetZ(still.client->branches[1]), 0.0f);
}

TEST_F(WindBranch, WithoutWindTheChainRelaxesToItsRestPose) {
    Chain chain;
    chain.Bend(0.6f);
    chain.Run(Vec4_Set(0, 0, 0, 0), 1.0f / 30, 300);
    for (int j = 1; j < Chain::kJoints; ++j) {
        EXPECT_NEAR(chain.Direction(j).x, 0.0f, 1e-3f) << j;
        EXPECT_NEAR(chain.Direction(j).y, 1.0f, 1e-3f) << j;
        EXPECT_NEAR(Vec4_GetZ(chain.client->branches[j]), 0.0f, 1e-3f) << j;
    }
    // The locals are rebuilt from the worlds: local x parent world gives the world back.
    Mat44 again;
    Mat44::Mul(chain.matrices[2], again, chain.World(1));
    EXPECT_TRUE(Vec4_AlmostEqual(again.r[3], chain.World(2).r[3], 1e-5f, 16));
}

// Wind bends a free joint toward it, never one of stiffness 1, nor a joint it blows along.
TEST_F(WindBranch, WindBendsFreeJointsAndLeavesStiffOrAlignedOnes) {
    struct Case {
        float stiffness;
        Vec4 wind;
        bool bends;
    };
    for (const Case& c : {Case{0.0f, Vec4_Set(12, 0, 0, 0), true}, Case{1.0f, Vec4_Set(12, 0, 0, 0), false},
                          Case{0.0f, Vec4_Set(0, 12, 0, 0), false}}) {
        Chain chain;
        chain.stiffness[1] = chain.stiffness[2] = c.stiffness;
        chain.Run(c.wind, 1.0f / 30, 120);
        const Float3 d = chain.Direction(1);
        if (c.bends) {
            EXPECT_GT(d.x, 0.3f) << "toward +x";
        } else {
            EXPECT_NEAR(d.x, 0.0f, 1e-4f) << c.stiffness;
            EXPECT_NEAR(d.y, 1.0f, 1e-4f) << c.stiffness;
        }
        for (int j = 0; j < 2 * Chain::kJoints; ++j)
            for (int r = 0; r < 4; ++r) ASSERT_TRUE(std::isfinite(Vec4_GetX(chain.matrices[j].r[r])));
    }
}

// A record naming more joints than the skeleton has, or a joint whose parent follows it, moves
// only what it safely can.
TEST_F(WindBranch, BadRecordsAndHierarchiesAreBounded) {
    Chain chain(40);
    chain.Bend(0.5f);
    chain.Run(Vec4_Set(3, 0, 0, 0), 1.0f / 30, 3); // ASan: no joint past the third is read
    EXPECT_NE(Vec4_GetZ(chain.client->branches[1]), 0.0f);
    Chain broken;
    broken.parents[2] = 2; // its own parent
    broken.Bend(0.5f);
    const Mat44 before = broken.World(2);
    broken.Run(Vec4_Set(3, 0, 0, 0), 1.0f / 30, 3);
    EXPECT_TRUE(Vec4_AlmostEqual(broken.World(2).r[3], before.r[3], 0.0f, 0));
    EXPECT_EQ(Vec4_GetZ(broken.client->branches[2]), 0.0f);
}

} // namespace
