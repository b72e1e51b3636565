// The particle clients' small operations: the damped four-vector step against its formula in
// double precision, job records from frame memory, and the same-model joint test.
#include "render/fx/particles/particle_small_ops.h"

#include "core/memory/frame_allocator.h"
#include "core/threads/job.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_transform.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// Runs the four-lane step and works out the same formula lane by lane in double precision, so that
// what differs is the single-precision error of the step.
TEST(ParticleSmallOps, TheDampedStepFollowsItsFormulaToTheRefinedReciprocals) {
    // d, p and q are the vectors, while a, b and c apply to all four lanes.
    const struct {
        float d[4], p[4], q[4], a, b, c;
    } cases[] = {
        {{1, 2, 3, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}, 2.0f, 0.5f, 0.0f}, // no drag: d + b (d - p) / a
        {{1, -2, 3, 0}, {2, 2, 2, 2}, {-1, 4, 0.5f, 1}, 0.3f, 0.016f, 3.0f},
        {{100, 0, -50, 1}, {99, 1, -49, 1}, {101, -1, -51, 1}, 7.5f, 1.0f, 0.25f},
        {{0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, -4.0f, 2.0f, -1.5f}, // negative scalars
    };
    for (const auto& k : cases) {
        const Vec4 out = particle::DampedStep4(Vec4_Set(k.d[0], k.d[1], k.d[2], k.d[3]),
                                               Vec4_Set(k.p[0], k.p[1], k.p[2], k.p[3]),
                                               Vec4_Set(k.q[0], k.q[1], k.q[2], k.q[3]), k.a, k.b, k.c);
        float got[4];
        Vec4_Store(out, got);
        for (int i = 0; i < 4; ++i) {
            const double d = k.d[i], p = k.p[i], q = k.q[i], a = k.a, b = k.b, c = k.c;
            // First case, lane 0: 1 + 0.5 * (1 / 2) = 1.25, as c = 0 removes the second term and
            // makes the divisor 1. In the last case 1 + b * c is -2, and squaring makes the
            // divisor 4.
            const double expected = d + b * ((d - p) / a - (d - q) * c * c * b) / ((1 + b * c) * (1 + b * c));
            // The tolerance grows with the result, so values near 100 and near 0 are held to the
            // same relative accuracy.
            EXPECT_NEAR(got[i], expected, 1e-5 * (1 + std::fabs(expected))) << "lane " << i << ", a " << k.a;
        }
    }
}

TEST(ParticleSmallOps, JobRecordsComeZeroedAndAlignedFromTheThreadsFrameBlock) {
    testsupport::StartSmallMemory();
    // Static, so the region is set up once per process even when the test is repeated.
    static const bool frames = FrameRegion_Init(1u << 20);
    ASSERT_TRUE(frames);
    // The thread's frame block must be ready before the first record is taken from it.
    FrameBlockAllocator::InitThread();
    FrameBlockAllocator::Sync();
    tb::Scheduler::Job* first = particle::NewFrameJobRecord();
    tb::Scheduler::Job* second = particle::NewFrameJobRecord();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 16, 0u);
    // Records come one after another from the block, far enough apart that 88 bytes of the first
    // are not shared with the second.
    EXPECT_GE(reinterpret_cast<uint8_t*>(second) - reinterpret_cast<uint8_t*>(first), 88);
    // Checks every byte, padding included, since frame memory is reused and could carry old
    // contents.
    for (size_t i = 0; i < sizeof(tb::Scheduler::Job); ++i)
        ASSERT_EQ(reinterpret_cast<const uint8_t*>(first)[i], 0) << "byte " << i;
}

TEST(ParticleSmallOps, TwoClientsAreOnOneModelOnlyWhenBothHangOnJointsOfTheSameObject) {
    goAttachmentClientParm parm{};
    goAttachmentClient a(&parm, nullptr), b(&parm, nullptr);
    // Parents are compared, never followed.
    auto* model = reinterpret_cast<goGameObject*>(uintptr_t{0x1000});
    auto* other = reinterpret_cast<goGameObject*>(uintptr_t{0x2000});
    // The first row is the only match: equal parents, both of the object kind, both on joints.
    // Joint 0 counts as a joint, and different joints are fine. Each later row breaks one
    // condition; in the last, two null parents are equal but name no model.
    const struct {
        int32_t kindA;
        int16_t jointA;
        goGameObject* parentA;
        int32_t kindB;
        int16_t jointB;
        goGameObject* parentB;
        bool same;
    } cases[] = {
        {kTransformParentObject, 3, model, kTransformParentObject, 0, model, true},
        {kTransformParentObject, 3, model, kTransformParentObject, 3, other, false},
        {kTransformParentObject, -1, model, kTransformParentObject, 2, model, false}, // the object itself
        {kTransformParentModelRoot, 3, model, kTransformParentObject, 2, model, false},
        {kTransformParentObject, 1, nullptr, kTransformParentObject, 1, nullptr, false},
    };
    for (const auto& c : cases) {
        a.transform.node.kind = c.kindA, a.transform.node.joint = c.jointA,
        a.transform.node.parent = c.parentA;
        b.transform.node.kind = c.kindB, b.transform.node.joint = c.jointB,
        b.transform.node.parent = c.parentB;
        EXPECT_EQ(particle::OnJointsOfOneModel(&a, &b), c.same) << c.kindA << "/" << c.jointA;
        // Asked the other way round, the answer must be the same.
        EXPECT_EQ(particle::OnJointsOfOneModel(&b, &a), c.same);
    }
    EXPECT_FALSE(particle::OnJointsOfOneModel(&a, nullptr));
    // The parents are made-up addresses, so they are cleared before the clients are destroyed at
    // the end of the test.
    for (goAttachmentClient* client : {&a, &b}) {
        client->transform.node.kind = kTransformParentNone;
        client->transform.node.parent = nullptr;
    }
}

} // namespace
