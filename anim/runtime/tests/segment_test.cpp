#include "anim/runtime/hierarchy.h"
#include "anim/runtime/pose_slots.h"
#include "anim/runtime/segment.h"
#include "tools/anim_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace CorvelAnim;

struct Fixture {
    alignas(16) uint8_t memory[kWorkBufferBytes];
    alignas(8) uint8_t records[kWorkBufferRecordAreaBytes];
    WorkBuffer wb;
    std::vector<uint8_t> blob;
    SegmentContext sc;
    explicit Fixture(const tools::anim::HierarchyDesc& h, uint32_t segment = 0)
        : blob(tools::anim::BuildHierarchy(h)) {
        CorvelAnim_WorkBufferInit(&wb, memory, records);
        CorvelAnim_InitSegmentContext(&sc, &wb, AsHierarchy(blob.data()), nullptr, segment);
    }
};

JointParams Joint(std::array<float, 3> s, double angle, std::array<double, 3> axis, std::array<float, 3> t) {
    const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const double k = std::sin(angle / 2) / n;
    return {{s[0], s[1], s[2], 1},
            {float(axis[0] * k), float(axis[1] * k), float(axis[2] * k), float(std::cos(angle / 2))},
            {t[0], t[1], t[2], 0}};
}

// Column-vector [A | t] of a joint under its parent, in double: A = PA·diag(sP)·R(q), t' = PA·(sP ∘ t) + Pt.
struct Frame {
    double a[3][3], t[3], s[3];
};
Frame Compose(const Frame& p, const JointParams& j) {
    const double x = j.rotation[0], y = j.rotation[1], z = j.rotation[2], w = j.rotation[3];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    Frame f{};
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) f.a[i][c] += p.a[i][k] * p.s[k] * r[k][c];
        }
        f.t[i] = p.t[i];
        for (int k = 0; k < 3; ++k) f.t[i] += p.a[i][k] * p.s[k] * j.translation[k];
        f.s[i] = j.scale[i];
    }
    return f;
}

void ExpectTransform(const uint8_t* transform, const Frame& f, const char* what) {
    float m[16];
    std::memcpy(m, transform, sizeof(m));
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[4 * i + c], f.a[i][c], 1e-5) << what << i << c;
        EXPECT_NEAR(m[4 * i + 3], f.t[i], 1e-5) << what << i;
        EXPECT_EQ(m[12 + i], float(f.s[i])) << what << i;
    }
}

ValidMask SegmentMask(std::initializer_list<uint32_t> channels) {
    ValidMask m{};
    for (uint32_t c : channels) ValidMaskSet(&m, c);
    return m;
}

// Three animated joints in a chain, a fourth not animated, two floats: two poses set into slots,
// blended, filled from the defaults, handed over and run through the hierarchy stage.
TEST(Segment, BlendedSlotsThroughTheHierarchyStage) {
    tools::anim::HierarchyDesc h = tools::anim::ChainHierarchy(7, 4, 2);
    h.segments[0].joints[3].animated = false;
    auto f = std::make_unique<Fixture>(h);
    SegmentContext& sc = f->sc;

    alignas(16) uint8_t memory[CorvelAnim_BlendContextBytes(4)];
    BlendContext* bc = CorvelAnim_InitBlendContext(&sc, 4, memory);
    ASSERT_EQ(CorvelAnim_SetBlendContextBatch(bc, &sc, 0), kStatusOk);
    ASSERT_EQ(CorvelAnim_AllocatePoseSlots(bc, 2), kStatusOk);
    const JointParams a[3] = {Joint({2, 1, 1}, 0.5, {0, 0, 1}, {1, 0, 0}),
                              Joint({1, 1, 1}, 0.3, {1, 0, 0}, {0, 1, 0}),
                              Joint({1, 1, 1}, 0, {0, 1, 0}, {0, 0, 0})};
    const JointParams b[3] = {a[0], Joint({1, 1, 1}, 0.9, {1, 0, 0}, {0, 3, 0}), a[2]};
    const float floatsA[4] = {1, 2, 0, 0}, floatsB[4] = {3, 5, 0, 0};
    const ValidMask masksA[2] = {SegmentMask({0, 1}), SegmentMask({0})},
                    masksB[2] = {SegmentMask({1}), SegmentMask({0, 1})};
    CorvelAnim_SetPoseSlot(bc, 0, reinterpret_cast<const uint8_t*>(a),
                           reinterpret_cast<const uint8_t*>(floatsA), masksA);
    CorvelAnim_SetPoseSlot(bc, 1, reinterpret_cast<const uint8_t*>(b),
                           reinterpret_cast<const uint8_t*>(floatsB), masksB);
    CorvelAnim_BlendPoseSlots(bc, 0, 1, 0, kBlendNlerp, 0.5f, nullptr, nullptr);
    EXPECT_EQ(bc->masks[0].words[0], SegmentMask({0, 1}).words[0]);
    EXPECT_EQ(bc->masks[1].words[0], SegmentMask({0, 1}).words[0]);
    CorvelAnim_FillUndefinedPoseSlot(
        bc, reinterpret_cast<const uint8_t*>(CorvelAnim_HierarchyDefaultJointParams(sc.hierarchy)),
        reinterpret_cast<const uint8_t*>(CorvelAnim_HierarchyDefaultFloats(sc.hierarchy)));
    EXPECT_EQ(bc->masks[0].words[0], SegmentMask({0, 1, 2}).words[0]);
    uint8_t* poseJoints = bc->buffers[0];
    CorvelAnim_HandOverPoseSlot(bc);
    EXPECT_EQ(sc.jointParams, poseJoints);
    EXPECT_EQ(sc.flags, kSegmentJointsTakenOver);

    struct Record {
        std::vector<uint32_t> stages;
        float scalars[2];
    } record{};
    const auto hook = [](uint32_t* status, WorkBuffer*, uint8_t*, SegmentContext* c,
                         void* user) -> uint32_t* {
        Record* r = static_cast<Record*>(user);
        r->stages.push_back(static_cast<uint32_t>(r->stages.size()) + 1);
        if (r->stages.size() == 2) std::memcpy(r->scalars, c->scalars, sizeof(r->scalars));
        *status = 0;
        return status;
    };
    const SegmentHook hooks[4] = {
        {1, hook, &record}, {2, hook, &record}, {3, hook, &record}, {4, hook, &record}};
    ASSERT_EQ(CorvelAnim_EvaluateSegmentWithHooks(&sc, nullptr, nullptr, hooks, 4), kStatusOk);
    EXPECT_EQ(record.stages, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(record.scalars[0], 2.0f); // the blended float, copied into the scalars
    EXPECT_EQ(record.scalars[1], 5.0f); // defined in B only: carried over
    EXPECT_EQ(sc.scalars, nullptr);
    EXPECT_EQ(sc.floatChannels, nullptr);
    // The taken-over buffer now covers all four joints where it was.
    EXPECT_EQ(sc.jointParams, poseJoints);
    const WorkBufferAllocation* r = CorvelAnim_WorkBufferFindRecord(&f->wb, uint64_t(poseJoints - f->memory));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->size, 4u * 48u);
    EXPECT_EQ(r->count, 4u);

    // Joint 1 is the nlerp of A and B by 0.5; joint 2 the default pose.
    JointParams mid = a[1];
    for (int c = 0; c < 4; ++c) mid.rotation[c] = (a[1].rotation[c] + b[1].rotation[c]) / 2;
    const float len = std::sqrt(mid.rotation[0] * mid.rotation[0] + mid.rotation[3] * mid.rotation[3]);
    for (float& q : mid.rotation) q /= len;
    mid.translation[1] = 2;
    const JointParams def = Joint({1, 1, 1}, 0, {0, 1, 0}, {0, 0.1f, 0});
    const Frame root = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}, {1, 1, 1}};
    const Frame f0 = Compose(root, a[0]), f1 = Compose(f0, mid), f2 = Compose(f1, def);
    std::vector<uint8_t> transforms(64 * 3);
    ASSERT_EQ(CorvelAnim_GetJointTransforms(&sc, transforms.data(), 0, 3), kStatusOk);
    ExpectTransform(&transforms[0], f0, "joint 0 ");
    ExpectTransform(&transforms[64], f1, "joint 1 ");
    ExpectTransform(&transforms[128], f2, "joint 2 ");
    // Skinning with the builder's identity binds under a root moved by (0, 0, 10): rows are the
    // columns of A·diag(s), the last row t + root.
    const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
    float skin[3][16], world[3][16], compact[3][12], local[4][16];
    ASSERT_EQ(CorvelAnim_GetSkinningMatrices4x4(&sc, moved, reinterpret_cast<uint8_t*>(skin), 0, 3),
              kStatusOk);
    ASSERT_EQ(CorvelAnim_GetWorldMatrices4x4(&sc, moved, reinterpret_cast<uint8_t*>(world), 0, 3), kStatusOk);
    ASSERT_EQ(CorvelAnim_GetSkinningMatrices3x4(&sc, moved, reinterpret_cast<uint8_t*>(compact), 0, 3),
              kStatusOk);
    const Frame* frames[3] = {&f0, &f1, &f2};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            for (int c = 0; c < 3; ++c) {
                const double v = frames[j]->a[c][i] * frames[j]->s[i];
                EXPECT_NEAR(skin[j][4 * i + c], v, 1e-5) << j << i << c;
                EXPECT_NEAR(compact[j][4 * c + i], v, 1e-5) << j << i << c;
            }
            EXPECT_NEAR(skin[j][12 + i], frames[j]->t[i] + (i == 2 ? 10 : 0), 1e-5) << j << i;
            EXPECT_EQ(skin[j][4 * i + 3], 0.0f);
        }
        EXPECT_EQ(std::memcmp(skin[j], world[j], sizeof(world[j])), 0) << j;
    }
    ASSERT_EQ(CorvelAnim_GetLocalMatrices(&sc, reinterpret_cast<uint8_t*>(local), 4, nullptr), kStatusOk);
    EXPECT_FLOAT_EQ(local[0][0], 2 * (1 - 2 * a[0].rotation[2] * a[0].rotation[2])); // scale on the x row
    EXPECT_FLOAT_EQ(local[1][13], 2.0f);
    EXPECT_EQ(CorvelAnim_GetLocalMatrices(&sc, reinterpret_cast<uint8_t*>(local), 0,
                                          std::array<uint16_t, 1>{0}.data()),
              kStatusBadArgument);
    CorvelAnim_ReleaseSegmentBuffers(&sc);
    EXPECT_EQ(CorvelAnim_WorkBufferTotalBytes(&f->wb), 0u);
}

// A parent scaled (2, 3, 4): its child's rotation rows take the scale unless the parent location
// says not to; the translation always does.
TEST(Segment, ParentScaleInheritance) {
    const float parent[16] = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 2, 3, 4, 1};
    const JointParams j = Joint({5, 6, 7}, M_PI / 2, {0, 0, 1}, {1, 1, 1});
    for (bool noScale : {false, true}) {
        float out[16];
        CorvelAnim_ParentJoint(parent, noScale, &j.scale[0], out);
        const float d[3] = {noScale ? 1.0f : 2.0f, noScale ? 1.0f : 3.0f, noScale ? 1.0f : 4.0f};
        // R(90° about z) rows: (0, -1, 0), (1, 0, 0), (0, 0, 1).
        const float expected[16] = {0, -d[0], 0, 12, d[1], 0, 0, 23, 0, 0, d[2], 34, 5, 6, 7, 1};
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(out[k], expected[k], 1e-6) << noScale << k;
    }
}

// The operation (four independent items a step, one at a time where a parent is written in
// the same four) gives exactly the index-list form's one-at-a-time results, parents scaled and
// turned, with and without scale inheritance, in list order rather than index order. Without
// a parent a joint gets rows [R(q) | t].
TEST(Segment, ParentingOverIndexLists) {
    constexpr uint32_t kJoints = 13;
    JointParams params[kJoints];
    for (uint32_t k = 0; k < kJoints; ++k)
        params[k] = Joint({1.5f, 2, 0.5f + k}, 0.3 * k + 0.1, {float(k % 3), 1, 1}, {1, 2, float(k)});
    alignas(16) float viaOp[kJoints + 1][16] = {}, viaList[kJoints + 1][16] = {};
    const float root[16] = {0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7, 2, 3, 4, 1};
    std::memcpy(viaOp[0], root, 64);
    std::memcpy(viaList[0], root, 64);
    // {joint, parent slot, no scale}: four under the root; four under the first four; four with
    // parents inside their own four; one whose parent is the joint just before it.
    const struct {
        uint16_t joint, parent;
        bool noScale;
    } items[kJoints] = {{0, 0, false},  {3, 0, true},   {1, 0, false},  {2, 0, true},  {4, 1, false},
                        {5, 3, true},   {6, 4, false},  {7, 2, true},   {8, 5, false}, {9, 9, true},
                        {10, 1, false}, {11, 10, true}, {12, 12, false}};
    uint16_t list[2 * kJoints], joints[kJoints], parents[kJoints];
    for (uint32_t i = 0; i < kJoints; ++i) {
        list[2 * i] = static_cast<uint16_t>(16 * (items[i].joint + 1));
        list[2 * i + 1] =
            static_cast<uint16_t>(64 * items[i].parent | 1 | (items[i].noScale ? kParentNoScale : 0));
        joints[i] = items[i].joint;
        parents[i] = static_cast<uint16_t>(items[i].parent | (items[i].noScale ? kParentIndexNoScale : 0));
    }
    uint8_t* bases[4] = {reinterpret_cast<uint8_t*>(params), reinterpret_cast<uint8_t*>(viaOp), nullptr,
                         nullptr};
    CorvelAnim_Parenting(kJoints, bases, reinterpret_cast<const uint8_t*>(list));
    CorvelAnim_ParentJoints(kJoints, joints, parents, &params[0].scale[0], &viaList[0][0]);
    for (uint32_t j = 1; j <= kJoints; ++j) EXPECT_EQ(std::memcmp(viaOp[j], viaList[j], 64), 0) << j - 1;
    // Joint 3 came before joint 1 in the list: its parent is the root whatever the index order.
    EXPECT_NEAR(viaList[4][3], -2.0f * 3 + 5, 1e-5);
    float alone[16], underIdentity[16];
    CorvelAnim_JointParamsToTransform(&params[2].scale[0], alone);
    CorvelAnim_ParentJoint(&kIdentityTransform.rows[0][0], false, &params[2].scale[0], underIdentity);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(alone[k], underIdentity[k]) << k;
    EXPECT_EQ(alone[3], 1.0f);
    EXPECT_EQ(alone[13], 2.0f);
}

// Lists whose fours read or overwrite what the same four writes (a chain, a parent 16 bytes into
// an earlier output, two items writing one slot, outputs overlapping each other, parameters and
// transforms in one buffer so that outputs overwrite later items' parameters) give exactly the
// items run one at a time.
TEST(Segment, ParentingInFoursMatchesItemsOneAtATime) {
    constexpr uint32_t kItems = 13, kFloats = 16 * (kItems + 4);
    struct Item {
        uint16_t b, location;
    };
    const auto chain = [](uint32_t parentOffset, bool alternate) {
        std::vector<Item> items;
        for (uint32_t j = 0; j < kItems; ++j) {
            const uint16_t noScale = alternate && j % 2 == 1 ? kParentNoScale : 0;
            items.push_back({static_cast<uint16_t>(16 * (j + 1)),
                             static_cast<uint16_t>((64 * j + (j > 0 ? parentOffset : 0)) | 1 | noScale)});
        }
        return items;
    };
    std::vector<std::vector<Item>> lists = {chain(0, false), chain(0, true), chain(16, true),
                                            chain(48, false)};
    std::vector<Item> twice = chain(0, true);
    twice[5].b = twice[4].b; // two items of one four write one slot
    lists.push_back(twice);
    std::vector<Item> overlapping; // parents outside the four, outputs 16 bytes apart
    for (uint32_t j = 0; j < kItems; ++j)
        overlapping.push_back({static_cast<uint16_t>(16 + 4 * j + 12 * (j / 4)), static_cast<uint16_t>(1)});
    lists.push_back(overlapping);
    for (const bool shared : {false, true}) {
        for (const auto& items : lists) {
            std::vector<float> params(kFloats), viaOp(kFloats), viaItems(kFloats);
            for (uint32_t i = 0; i < kFloats; ++i) {
                params[i] = 0.25f + 0.125f * float(i % 11) - (i % 7 == 3 ? 1.5f : 0.0f);
                viaOp[i] = viaItems[i] = shared ? params[i] : 0.5f + 0.0625f * float(i % 13);
            }
            uint8_t* opBases[4] = {reinterpret_cast<uint8_t*>(shared ? viaOp.data() : params.data()),
                                   reinterpret_cast<uint8_t*>(viaOp.data()), nullptr, nullptr};
            CorvelAnim_Parenting(kItems, opBases, reinterpret_cast<const uint8_t*>(items.data()));
            uint8_t* joints = reinterpret_cast<uint8_t*>(shared ? viaItems.data() : params.data());
            uint8_t* transforms = reinterpret_cast<uint8_t*>(viaItems.data());
            for (const Item& item : items) {
                float parent[16], joint[12], out[16];
                std::memcpy(parent, transforms + (item.location & ~0xF), sizeof(parent));
                std::memcpy(joint, joints + 3 * item.b - 48, sizeof(joint));
                CorvelAnim_ParentJoint(parent, (item.location & kParentNoScale) != 0, joint, out);
                std::memcpy(transforms + 4 * item.b, out, sizeof(out));
            }
            ASSERT_EQ(std::memcmp(viaOp.data(), viaItems.data(), 4 * kFloats), 0)
                << shared << " " << items[1].location << " " << items[5].b;
        }
    }
}

// Pivot parenting over four joints under a scaled parent: without pivots it is parenting; with
// V1, V2, V3 the translation turns about them.
TEST(Segment, PivotParenting) {
    alignas(16) float transforms[6][16] = {};
    std::memcpy(transforms[5], kIdentityTransform.rows, 64);
    transforms[5][12] = 2; // a parent scaled by 2 in x, at slot 5
    transforms[5][3] = 7;
    JointParams params[4];
    for (uint32_t k = 0; k < 4; ++k) params[k] = Joint({1, 1, 2}, 0.4 * k + 0.2, {0, 0, 1}, {1, 2, float(k)});
    struct List {
        uint16_t items[8];
        float pivots[3][4];
        uint16_t offsets[12];
    };
    for (bool withPivots : {false, true}) {
        List list{};
        for (uint32_t k = 0; k < 4; ++k) {
            list.items[2 * k] = static_cast<uint16_t>(16 * (k + 1));
            list.items[2 * k + 1] = static_cast<uint16_t>(64 * 5 | 1 | (k == 3 ? kParentNoScale : 0));
            for (uint32_t v = 0; v < 3; ++v)
                list.offsets[3 * k + v] = static_cast<uint16_t>(withPivots ? 16 * v : 0);
        }
        if (withPivots) {
            const float p[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
            std::memcpy(list.pivots, p, sizeof(p));
        }
        uint8_t* bases[4] = {reinterpret_cast<uint8_t*>(params), reinterpret_cast<uint8_t*>(transforms),
                             nullptr, nullptr};
        CorvelAnim_PivotParenting(1, withPivots ? 3 : 1, bases, reinterpret_cast<uint8_t*>(&list));
        EXPECT_EQ(std::memcmp(transforms[0], kIdentityTransform.rows, 64), 0);
        for (uint32_t k = 0; k < 4; ++k) {
            float plain[16];
            CorvelAnim_ParentJoint(transforms[5], k == 3, &params[k].scale[0], plain);
            // u gains V1 + X·(V2 − s ∘ V3) = (1, 0, 0) + X·(0, 1, −2), X = diag(d)·R(θ about z).
            const double th = 0.4 * k + 0.2, d0 = k == 3 ? 1.0 : 2.0;
            const double extra[3] = {withPivots ? 1 - d0 * std::sin(th) : 0, withPivots ? std::cos(th) : 0,
                                     withPivots ? -2.0 : 0};
            for (int i = 0; i < 3; ++i) {
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(transforms[k + 1][4 * i + c], plain[4 * i + c], 1e-6);
                // The parent's A is the identity: the extra lands in the translation as it is.
                EXPECT_NEAR(transforms[k + 1][4 * i + 3], plain[4 * i + 3] + extra[i], 1e-5)
                    << withPivots << k << i;
            }
            EXPECT_EQ(transforms[k + 1][14], 2.0f);
        }
    }
}

// Range results over a segment of joints 5-9 (the second of two).
TEST(Segment, JointRanges) {
    tools::anim::HierarchyDesc h = tools::anim::ChainHierarchy(3, 5, 0);
    h.segments.push_back(h.segments[0]);
    auto f = std::make_unique<Fixture>(h, 1);
    const struct {
        uint32_t first, count, clampedFirst, clampedCount, cut;
    } cases[] = {{3, 10, 5, 5, 2},
                 {5, 2, 5, 2, 0},
                 {9, 100, 9, 1, 0},
                 {0, 5, 0, 5, 0xFFFFFFFFu},
                 {10, 3, 10, 3, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        uint32_t first = c.first, count = c.count;
        EXPECT_EQ(CorvelAnim_ClampJointRange(&f->sc, &first, &count), c.cut) << c.first;
        EXPECT_EQ(first, c.clampedFirst) << c.first;
        EXPECT_EQ(count, c.clampedCount) << c.first;
    }
    // Transforms of joints 3-7: joints 5-7 (source entries 1-3) land in destination entries 2-4.
    float source[6][16];
    for (int e = 0; e < 6; ++e) std::fill(source[e], source[e] + 16, float(e));
    f->sc.jointTransforms = reinterpret_cast<uint8_t*>(source);
    float out[5][16] = {};
    EXPECT_EQ(CorvelAnim_GetJointTransforms(&f->sc, reinterpret_cast<uint8_t*>(out), 3, 5), kStatusOk);
    for (int e = 0; e < 5; ++e) EXPECT_EQ(out[e][7], e < 2 ? 0.0f : float(e - 1)) << e;
    EXPECT_EQ(CorvelAnim_GetJointTransforms(&f->sc, reinterpret_cast<uint8_t*>(out), 0, 5),
              kStatusBadArgument);
}

// Stage order, stage-3 hooks for segment 0 only, an override's non-fatal status returned at the
// end, a fatal hook status ending the evaluation at once.
struct HookLog {
    std::vector<uint32_t> stages;
    uint32_t fatalStage = 0;
};
struct HookUser {
    HookLog* log;
    uint32_t stage;
};
uint32_t* RecordStage(uint32_t* status, WorkBuffer*, uint8_t*, SegmentContext*, void* user) {
    const HookUser* u = static_cast<const HookUser*>(user);
    u->log->stages.push_back(u->stage);
    *status = u->stage == u->log->fatalStage ? kStatusOutOfWorkBuffer : 0;
    return status;
}
uint32_t NonFatalOverride(uint32_t* status, SegmentContext*) {
    *status = kStatusBadArgument;
    return *status;
}

TEST(Segment, HooksAndOverride) {
    tools::anim::HierarchyDesc h = tools::anim::ChainHierarchy(3, 2, 0);
    h.segments.push_back(h.segments[0]);
    const struct {
        uint32_t segment;
        bool override_;
        uint32_t fatalStage;
        std::vector<uint32_t> stages;
        uint32_t result;
    } cases[] = {
        {0, false, 0, {1, 2, 3, 4}, 0},
        {1, false, 0, {1, 2, 4}, 0},
        {0, true, 0, {1, 2, 3, 4}, kStatusBadArgument},
        {1, true, 0, {1, 2, 4}, kStatusBadArgument},
        {0, true, 2, {1, 2}, kStatusOutOfWorkBuffer},
    };
    for (const auto& c : cases) {
        auto f = std::make_unique<Fixture>(h, c.segment);
        HookLog log;
        log.fatalStage = c.fatalStage;
        HookUser users[4];
        SegmentHook hooks[4];
        for (uint32_t s = 0; s < 4; ++s) {
            users[s] = {&log, s + 1};
            hooks[s] = {s + 1, RecordStage, &users[s]};
        }
        if (c.override_) f->sc.evaluateOverride = NonFatalOverride;
        EXPECT_EQ(CorvelAnim_EvaluateSegmentWithHooks(&f->sc, nullptr, nullptr, hooks, 4), c.result)
            << c.segment;
        EXPECT_EQ(log.stages, c.stages) << c.segment << c.override_;
        CorvelAnim_ReleaseSegmentBuffers(&f->sc);
        EXPECT_EQ(CorvelAnim_WorkBufferTotalBytes(&f->wb), 0u);
    }
}

} // namespace
