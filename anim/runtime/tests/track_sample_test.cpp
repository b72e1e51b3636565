/*
 * Checks the per-track sampler, which evaluates one joint or one float channel over a whole clip
 * in a single call. Two tests compare it with the batch evaluation, which does every channel of a
 * batch at one frame: Rig owns the buffers that evaluation runs in, and its accessors read the
 * result back before the next frame overwrites it. Another compares it with the analytic curves
 * the builder sampled, and another checks the status codes. Rotations go through QuatAlignment,
 * since their components cannot be compared directly. Clips come from the builder, or are builder
 * clips with header fields or a command block patched.
 */
#include "anim/runtime/track_sample.h"

#include "anim/runtime/clip_eval.h"
#include "anim/runtime/curve.h"
#include "anim/runtime/segment.h"
#include "anim/runtime/work_buffer.h"
#include "core/math/quat.h"
#include "core/system/byte_order.h"
#include "tools/anim_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace CorvelAnim;
namespace build = tools::anim;

// One blend context over segment 0 of a hierarchy: the batch evaluation the sampler must agree with.
struct Rig {
    alignas(16) uint8_t memory[kWorkBufferBytes];
    alignas(8) uint8_t records[kWorkBufferRecordAreaBytes];
    WorkBuffer wb;
    build::HierarchyDesc desc;
    // Initialised from desc, so it has to stay declared after desc: members are constructed in
    // declaration order, whatever the initialiser list says.
    std::vector<uint8_t> hierarchy;
    SegmentContext sc;
    alignas(16) uint8_t contextMemory[CorvelAnim_BlendContextBytes(2)];
    BlendContext* bc;
    explicit Rig(build::HierarchyDesc d) : desc(std::move(d)), hierarchy(build::BuildHierarchy(desc)) {
        // Each step needs the one before: the work buffer goes into the segment context, and that
        // into the blend context. They are handed addresses of members, so a Rig has to stay where
        // it was constructed; the tests keep it behind a unique_ptr.
        CorvelAnim_WorkBufferInit(&wb, memory, records);
        CorvelAnim_InitSegmentContext(&sc, &wb, H(), nullptr, 0);
        bc = CorvelAnim_InitBlendContext(&sc, 2, contextMemory);
        CorvelAnim_SetBlendContextBatch(bc, &sc, 0);
        CorvelAnim_AllocatePoseSlots(bc, 1);
    }
    const Hierarchy* H() const { return AsHierarchy(hierarchy.data()); }
    // Reads the pose in place, with no copy, so the values are those of the latest
    // CorvelAnim_EvaluateClipBatch call on bc.
    const JointParams* Joints() const { return reinterpret_cast<const JointParams*>(bc->buffers[0]); }
    const float* Floats() const { return reinterpret_cast<const float*>(bc->buffers[1]); }
};

// |cos| of the angle between two quaternions (blends of close keys are not of unit length).
double QuatAlignment(const float* a, const float* b) {
    double dot = 0, na = 0, nb = 0;
    for (int c = 0; c < 4; ++c) {
        dot += double(a[c]) * b[c];
        na += double(a[c]) * a[c];
        nb += double(b[c]) * b[c];
    }
    // The absolute value makes q and -q, which are the same rotation, compare as equal, and the
    // division cancels the lengths. For a = (0, 0, 0, 2) and b = (0, 0, 0, -1), dot is -2, na is 4
    // and nb is 1, so the result is 2 / 2 = 1. A zero quaternion gives 0 / 0, a NaN, which fails
    // EXPECT_NEAR.
    return std::fabs(dot) / std::sqrt(na * nb);
}

// Every frame of every joint and float of builder clips in the three key schemes is what the
// batch evaluation gives at that frame.
TEST(TrackSample, BuilderClipsMatchTheBatchEvaluation) {
    for (uint32_t scheme = 0; scheme < 3; ++scheme) {
        auto rig = std::make_unique<Rig>(build::ChainHierarchy(0x51, 3, 2));
        build::ClipDesc desc = build::SineClip(rig->desc, scheme, 33);
        desc.looping = false;
        const std::vector<uint8_t> blob = build::BuildClip(rig->desc, desc);
        const Clip* clip = AsClip(blob.data());
        std::vector<JointParams> track[3];
        std::vector<float> floats[2];
        for (uint32_t j = 0; j < 3; ++j) {
            track[j].assign(desc.frames, JointParams{});
            uint32_t status = 1;
            // The outcome is reported twice, as the return value and through the pointer, and both
            // are checked.
            ASSERT_EQ(CorvelAnim_EvaluateClip(&status, rig->H(), clip, j, track[j].data()), kStatusOk);
            EXPECT_EQ(status, kStatusOk);
        }
        for (uint32_t c = 0; c < 2; ++c) {
            floats[c].assign(desc.frames, -1.0f);
            // Passes a null status pointer on purpose: the out-parameter is optional and the
            // return value still reports the outcome.
            ASSERT_EQ(CorvelAnim_EvaluateClipFloat(nullptr, rig->H(), clip, c, floats[c].data()), kStatusOk);
        }
        // The tracks already hold all 33 frames, while the batch has to be run once per frame, so
        // the frame loop is the outer one here.
        for (uint32_t f = 0; f < desc.frames; ++f) {
            uint32_t status = 1;
            CorvelAnim_EvaluateClipBatch(&status, rig->bc, 0, clip, float(f), nullptr);
            ASSERT_EQ(status, kStatusOk);
            for (uint32_t j = 0; j < 3; ++j) {
                const JointParams& want = rig->Joints()[j];
                const JointParams& got = track[j][f];
                // The cosine is flat near 1, so the tolerance is wider than it looks: 1 - cos is
                // about x * x / 2, so 2e-5 allows x = 0.0063 radians between the quaternions,
                // which is twice that, about 0.7 degrees, as a rotation.
                EXPECT_NEAR(QuatAlignment(got.rotation, want.rotation), 1.0, 2e-5)
                    << "scheme " << scheme << " frame " << f << " joint " << j;
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(got.translation[c], want.translation[c], 1e-5)
                        << scheme << " " << f << " " << j;
                    EXPECT_NEAR(got.scale[c], want.scale[c], 1e-6) << scheme << " " << f << " " << j;
                }
            }
            for (uint32_t c = 0; c < 2; ++c)
                EXPECT_NEAR(floats[c][f], rig->Floats()[c], 1e-5) << scheme << " " << f << " float " << c;
        }
    }
}

// The walker's two segments in the three schemes against the analytic curves at frames every
// channel keys (block starts and the last frame); the last frame of a looping clip is the last
// key, not the first.
TEST(TrackSample, WalkerJointsOnTheirKeys) {
    const build::HierarchyDesc walker = build::WalkerHierarchy(0x5A17);
    const std::vector<uint8_t> hb = build::BuildHierarchy(walker);
    const Hierarchy* h = AsHierarchy(hb.data());
    for (uint32_t scheme = 0; scheme < 3; ++scheme) {
        const build::ClipDesc desc = build::WalkCycleClip(walker, scheme);
        ASSERT_TRUE(desc.looping);
        const std::vector<uint8_t> blob = build::BuildClip(walker, desc);
        // The duration is the index of the last frame, one less than the number of frames, so
        // evaluating at f = desc.frames - 1 lands on the end of the curve.
        const double duration = desc.frames - 1.0;
        for (uint32_t j = 0; j < CorvelAnim_HierarchyAnimatedJointCount(h); ++j) {
            std::vector<JointParams> track(desc.frames);
            uint32_t status = 1;
            ASSERT_EQ(CorvelAnim_EvaluateClip(&status, h, AsClip(blob.data()), j, track.data()), kStatusOk)
                << scheme << " joint " << j;
            for (uint32_t f : {0u, 16u, desc.frames - 1}) {
                const auto q = build::EvaluateRotation(desc.joints[j].rotation, f, duration);
                const auto t = build::EvaluateVector(desc.joints[j].translation, f, duration);
                const float qf[4] = {float(q[0]), float(q[1]), float(q[2]), float(q[3])};
                EXPECT_NEAR(QuatAlignment(track[f].rotation, qf), 1.0, 1e-4)
                    << scheme << " " << j << " " << f;
                // The tolerance is absolute near zero and grows with the value: 0.002 for a
                // translation of 0 and 0.02 for one of 9.
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(track[f].translation[c], t[c], 2e-3 * (1 + std::fabs(t[c])))
                        << scheme << " " << f;
                EXPECT_EQ(track[f].scale[0], 1.0f);
            }
        }
    }
}

// The header fields the checks read, on a copy of a builder clip.
TEST(TrackSample, Statuses) {
    const build::HierarchyDesc chain = build::ChainHierarchy(0x51, 2, 1);
    std::vector<uint8_t> hb = build::BuildHierarchy(chain);
    const std::vector<uint8_t> good = build::BuildClip(chain, build::SineClip(chain, 0, 9));
    const Hierarchy* h = AsHierarchy(hb.data());
    std::vector<JointParams> out(9);
    float floats[9];
    // Each call patches a fresh copy of the good clip, so cases do not add up. Flags are ORed in
    // to keep those the builder set, while the id is replaced.
    const auto with = [&](uint16_t flagsSet, uint32_t id) {
        std::vector<uint8_t> c = good;
        StoreLe16(&c[kClipFlags], uint16_t(LoadLe16(&c[kClipFlags]) | flagsSet));
        StoreLe32(&c[kClipHierarchyId], id);
        return c;
    };
    // One row drives both entry points: joint goes to the joint call, channel to the float call,
    // and both must return the same status. The chain has two joints and one float, so joint 2 and
    // channel 1 are the first indices out of range.
    const struct {
        uint16_t flags;
        uint32_t id, joint, channel;
        uint32_t status;
    } cases[] = {
        {0, 0x51, 1, 0, kStatusOk},
        {0, 0x52, 0, 0, kStatusBadArgument},                                       // another hierarchy's clip
        {0, 0x51, 2, 1, kStatusBadArgument},                                       // index equal to the count
        {kClipFlagSharedKeys | kClipFlagKeyBlocks, 0x51, 0, 0, kStatusNotPresent}, // both schemes
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> clip = with(c.flags, c.id);
        uint32_t status = 7;
        EXPECT_EQ(CorvelAnim_EvaluateClip(&status, h, AsClip(clip.data()), c.joint, out.data()), c.status)
            << c.flags << " " << c.id << " " << c.joint;
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(CorvelAnim_EvaluateClipFloat(&status, h, AsClip(clip.data()), c.channel, floats), c.status)
            << c.flags << " " << c.id << " " << c.channel;
    }
    uint32_t status = 0;
    EXPECT_EQ(CorvelAnim_EvaluateClip(&status, nullptr, AsClip(good.data()), 0, out.data()),
              kStatusBadArgument);
    EXPECT_EQ(CorvelAnim_EvaluateClip(&status, h, AsClip(good.data()), 0, nullptr), kStatusBadArgument);

    // A block with only End: incomplete, unless the clip fills from defaults.
    std::vector<uint8_t> empty = good;
    const uint32_t batch = LoadLe32(&empty[kClipBatchTable]);
    const uint32_t end = uint32_t(empty.size());
    // The 16 zero bytes appended at the old end read as an End command, and the first batch record
    // is then pointed at them. The rest of the clip keeps its offsets.
    empty.resize(end + 16, 0);
    StoreLe32(&empty[batch], end);
    // Fills the output with a value that is not zero, so that the check on out[3] below shows the
    // call cleared it even though it failed.
    for (auto& j : out) j.translation[0] = 5.0f;
    EXPECT_EQ(CorvelAnim_EvaluateClip(&status, h, AsClip(empty.data()), 1, out.data()), kStatusNotPresent);
    EXPECT_EQ(out[3].translation[0], 0.0f); // zeroed first
    EXPECT_EQ(CorvelAnim_EvaluateClipFloat(&status, h, AsClip(empty.data()), 0, floats), kStatusNotPresent);
    // The same clip with one flag added: the missing tracks now succeed and take the hierarchy's
    // defaults.
    StoreLe16(&empty[kClipFlags], uint16_t(LoadLe16(&empty[kClipFlags]) | kClipFlagFromDefaults));
    EXPECT_EQ(CorvelAnim_EvaluateClip(&status, h, AsClip(empty.data()), 1, out.data()), kStatusOk);
    const JointParams& d = CorvelAnim_HierarchyDefaultJointParams(h)[1];
    // Compares bytes, so all nine frames have to be exact copies of joint 1's default, unused
    // fourth components included.
    for (const JointParams& j : out) EXPECT_EQ(std::memcmp(&j, &d, sizeof(d)), 0);
    EXPECT_EQ(CorvelAnim_EvaluateClipFloat(&status, h, AsClip(empty.data()), 0, floats), kStatusOk);
    EXPECT_EQ(floats[4], CorvelAnim_HierarchyDefaultFloats(h)[0]);
}

// A joint whose rotation is three curves of degrees turned into a quaternion by an Euler item
// (every rotation order, between two constant rotations) and whose scale and translation are
// constants: the sampler agrees with the batch's own operations at every frame.
TEST(TrackSample, CurvesThroughEulerAndConstants) {
    auto rig = std::make_unique<Rig>(build::ChainHierarchy(0x51, 1, 0));
    // Built once and copied for each order. The header and batch table are reused, and the first
    // batch's commands are swapped for the hand-written program.
    const std::vector<uint8_t> base = build::BuildClip(rig->desc, build::SineClip(rig->desc, 0, 13));
    for (uint16_t order = 0; order < 6; ++order) {
        build::CommandAssembler a;
        // Curves of x, y, z degrees: straight lines from (0, v0) to (1, v1).
        const float from[3] = {10.0f, -40.0f, 75.0f}, to[3] = {-60.0f, 30.0f, 5.0f};
        build::Blob curves;
        for (uint32_t c = 0; c < 3; ++c) {
            curves.PutZeros(4);
            curves.Put16(uint16_t(16 + 4 * c)); // base 0: the joint's rotation x, y, z
            curves.Put8(0);
            curves.Put8(0);
            curves.Put16(2);
            curves.Put16(0);
        }
        // The keys follow all three curve headers. Both tangents of both keys are (1, to - from),
        // the slope of the chord, which makes the cubic a straight line: x goes from 10 to -60
        // with tangent (1, -70).
        for (uint32_t c = 0; c < 3; ++c) {
            const CurveKey keys[2] = {{0, from[c], 1, to[c] - from[c], 1, to[c] - from[c]},
                                      {1, to[c], 1, to[c] - from[c], 1, to[c] - from[c]}};
            curves.PutBytes(keys, sizeof(keys));
        }
        const build::Label curveTable = a.NewLabel();
        a.Table(curveTable, curves.Bytes().data(), curves.Size(), 4);
        // Comes before the Euler command, which reads its degrees from the offsets these curves
        // write, 16, 20 and 24, and then puts the quaternion over them.
        a.Emit(kOpDecompressSpline, {build::Word(3), build::L16(3, 0), build::L16(curveTable)});
        build::Blob items;
        items.Put16(order);
        items.Put16(0);
        items.Put16(0);  // P: constants + 0
        items.Put16(16); // Q: constants + 16
        items.Put16(16); // the rotation
        for (uint16_t c = 0; c < 3; ++c) items.Put16(uint16_t(16 + 4 * c));
        // An item is eight 16-bit words, 16 bytes, so one item and this padding take 64 bytes and
        // the constants p and q start there.
        items.PutZeros(48); // three unused items up to a four
        // Both are of unit length and neither is the identity, p being 30 degrees about z, so
        // leaving one out would change the result.
        const float p[4] = {0.0f, 0.0f, 0.25881904f, 0.96592583f}, q[4] = {0.1f, 0.0f, 0.0f, 0.99498744f};
        items.PutBytes(p, 16);
        items.PutBytes(q, 16);
        const build::Label euler = a.NewLabel();
        a.Table(euler, items.Bytes().data(), items.Size(), 16);
        a.Emit(kOpDecompressEulerToQuat, {build::Word(1), build::L16(3, 0), build::L16(euler)});
        build::Blob constants;
        constants.Put16(0);                              // scale
        constants.Put16(32);                             // translation
        for (int i = 0; i < 6; ++i) constants.Put16(48); // padding entries: the slot after the joint
        // The six rows not listed are zero and go to the padding offset 48, past the 48 bytes of
        // joint 0, so they cannot disturb its scale or translation.
        const float values[8][3] = {{1.5f, 2.0f, 0.5f}, {3.0f, -1.0f, 7.0f}};
        constants.PutBytes(values, sizeof(values));
        const build::Label vectors = a.NewLabel();
        a.Table(vectors, constants.Bytes().data(), constants.Size(), 16);
        a.Emit(kOpConstDecompress3VecUncompressed, {build::Word(2), build::L16(3, 0), build::L16(vectors)});
        a.End();
        std::string error;
        const std::vector<uint8_t> program = a.Finish(&error);
        ASSERT_FALSE(program.empty()) << error;
        std::vector<uint8_t> clip = base;
        // Rounds the size up to a multiple of 16, for example 100 to 112, so that the tables the
        // assembler aligned to 16 within the program stay aligned within the clip.
        clip.resize((clip.size() + 15) / 16 * 16, 0);
        const uint32_t at = uint32_t(clip.size());
        clip.insert(clip.end(), program.begin(), program.end());
        StoreLe32(&clip[LoadLe32(&clip[kClipBatchTable])], at);
        StoreLe16(&clip[LoadLe32(&clip[kClipBatchTable]) + 12], 0); // no key records

        std::vector<JointParams> track(13);
        uint32_t status = 1;
        ASSERT_EQ(CorvelAnim_EvaluateClip(&status, rig->H(), AsClip(clip.data()), 0, track.data()),
                  kStatusOk);
        for (uint32_t f = 0; f < 13; ++f) {
            CorvelAnim_EvaluateClipBatch(&status, rig->bc, 0, AsClip(clip.data()), float(f), nullptr);
            const JointParams& want = rig->Joints()[0];
            EXPECT_NEAR(QuatAlignment(track[f].rotation, want.rotation), 1.0, 1e-5)
                << "order " << order << " " << f;
            // All four components are compared here, since the constants' w is written as well.
            for (int c = 0; c < 4; ++c) {
                EXPECT_FLOAT_EQ(track[f].scale[c], want.scale[c]) << c;
                EXPECT_FLOAT_EQ(track[f].translation[c], want.translation[c]) << c;
            }
            EXPECT_EQ(track[f].translation[3], 0.0f); // uncompressed constants keep w 0
        }
    }
}

} // namespace
