// The matrix array: its dictionaries and output block, the interpreter's statuses, the root
// motion delta, a cross-fade against the analytic poses, sub-step and offset-pose timing, the
// previous pose kept after a fatal status, the job path, and the check of its data.
#include "anim/rig/tests/rig_fixture.h"
#include "anim/runtime/pose_slots.h"
#include "anim/runtime/work_buffer.h"
#include "anim/tree/anm_blend_eval.h"
#include "anim/tree/tests/matrix_array_fixture.h"
#include "core/math/quat.h"
#include "core/memory/frame_allocator.h"
#include "core/threads/job_group.h"
#include "platform/time/frame_clock.h"
#include "testsupport/log_capture.h"

#include <array>
#include <cmath>
#include <cstring>

namespace {

using namespace anim_test;
namespace build = tools::anim;

// Three joints and two defaulted float channels, the skeleton that most of the tests here share.
build::HierarchyDesc Chain() {
    return build::ChainHierarchy(0x72, 3, 2);
}

// Adds the phase to the rotations alone, so two clips made here differ in rotation at equal times
// but have the same translation curves. With the default 31 frames at 30 a second a clip has 30
// intervals and lasts one second.
ArrayClip Sine(const char* name, double phase, uint32_t frames = 31, uint32_t flags = kAnmEntryLoop) {
    build::ClipDesc c = build::SineClip(Chain(), 0, frames);
    for (auto& j : c.joints) j.rotation.phase += phase;
    return {name, c, flags};
}

TEST(AnmMatrixArray, DictionaryHelpers) {
    // The pairs fit n * 10 / 7 rounded down, which leaves roughly 30 percent of a dictionary free:
    // 10 names give 100 / 7 = 14, and 100 names give 1000 / 7 = 142.
    const struct { uint64_t n, capacity; } capacities[] = {{0, 0}, {1, 1}, {7, 10}, {10, 14}, {100, 142}};
    for (const auto& c : capacities) EXPECT_EQ(GetDictionaryCapacity(c.n), c.capacity) << c.n;
    // The order of the two steps decides the value. The offset basis times the prime ends in 0x1f,
    // and 0x1f ^ 0x61 gives the 0x7e seen here. FNV-1a, which does the xor first, would give
    // another hash and no stored channel name would match.
    EXPECT_EQ(HashChannelName("a"), 0x050c5d7eu) << "FNV-1: multiply, then xor";
    EXPECT_EQ(HashChannelName(""), 2166136261u);
    EXPECT_EQ(RoundUp4(5), 8u);
}

TEST(AnmMatrixArray, LaterDuplicateNamesWinAndSlidersFollowTheHash) {
    ArrayOptions o;
    o.jointNames = {"root", "arm", "root"};
    // Two slider channels with an unrelated one between them, so that index 2 for "brow" can't
    // come from counting sliders alone.
    o.floatNames = {"sliderfloatchannels._smile", "other", "sliderfloatchannels._brow"};
    ArrayFixture f(Chain(), {Sine("face#smile", 0), Sine("brow", 0), Sine("face#frown", 0)}, o);
    ASSERT_NE(f.array->jointDictionary, nullptr);
    // "root" is joint 0 and joint 2. The later insertion replaces the earlier one, so a lookup
    // gives 2.
    EXPECT_EQ(*f.array->jointDictionary->Find(StringHash32NoCase("root")), 2u);
    EXPECT_EQ(*f.array->jointDictionary->Find(StringHash32NoCase("arm")), 1u);
    // The three names set the count. The chain defaults just the first two, so the third channel
    // has no default value.
    EXPECT_EQ(f.array->GetFloatChannelCount(), 3u);
    // "face#smile" is cut to "smile", which matches "sliderfloatchannels._smile" at index 0.
    // "frown" has no such channel, so the third entry gives -1, which callers must tell apart from
    // the valid index 0.
    EXPECT_EQ(f.array->FindSliderChannel(f.Entry(0)), 0) << "the text after the first '#'";
    EXPECT_EQ(f.array->FindSliderChannel(f.Entry(1)), 2) << "a name without '#' whole";
    EXPECT_EQ(f.array->FindSliderChannel(f.Entry(2)), -1);
}

TEST(AnmMatrixArray, OutputBlockAndFloatDefaults) {
    // Three defaulted channels among five: the defaults, then zeros.
    ArrayOptions o;
    o.floatNames = {"a", "b", "c", "d", "e"};
    // Works on the built bytes of the set. The animator's dataOffset counts from the start of the
    // set, hierarchyOffset from the animator's data, and the offset read at 0x24 from the
    // hierarchy itself; mixing up the bases would write the defaults over other data.
    o.patch = [](build::BuiltSet& s) {
        uint8_t* d = s.Bytes() + s.Set()->Animators()[0].dataOffset;
        uint8_t* h = d + reinterpret_cast<const anmMatrixArrayData*>(d)->hierarchyOffset;
        uint32_t defaults;
        std::memcpy(&defaults, h + 0x24, 4);
        const float values[3] = {1, 2, 3};
        std::memcpy(h + defaults, values, sizeof(values));
    };
    ArrayFixture f(build::ChainHierarchy(0x72, 3, 3), {}, o);
    // Start offset 8 is rounded up to 16. Each joint takes 32 floats, or 128 bytes. The three
    // defaulted channels are padded to 4 slots and the other two follow: 16 + 4 * (96 + 4 + 2) =
    // 424, the end of the block and not its size.
    EXPECT_EQ(f.array->ReserveOutput(8), 16 + 4 * (32 * 3 + 4 + 5 - 3)) << "16-aligned, matrices, floats";
    // Reserves again from offset 0, because BindOutput places the block at the offset last
    // reserved. Without this the matrices would not start at the first byte of the output.
    f.array->ReserveOutput(0);
    f.array->BindOutput(f.output.data());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(f.skeleton.matrices), reinterpret_cast<uint8_t*>(f.output.data()));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(f.array->floatValues),
              reinterpret_cast<uint8_t*>(f.output.data()) + 128 * 3);
    // Six slots for five channels, the pad included. Filling them with -1 first shows that the
    // zeros after the defaults are really written, and are not left over from a cleared buffer.
    std::fill(f.array->floatValues, f.array->floatValues + 6, -1.0f);
    f.array->InitFloatDefaults(f.output.data());
    const float expected[6] = {1, 2, 3, 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.array->floatValues[i], expected[i]) << i;
    EXPECT_TRUE(Mat44_IsIdentity(f.Locals()[1])) << "the bind pose (identity without rig data)";
}

// The client's rig graph gets the float block: an input reads a channel by name and the
// output is read back as the next float channel. Three defaulted channels pad one slot before
// the rest: the graph's names then give slots and its channel count takes in the pad.
TEST(AnmMatrixArray, BindOutputGivesTheRigGraphTheFloatBlock) {
    dc::InstallSchema();
    dc::BuildFieldIndex();
    // With 4 defaulted channels there is no pad and "e", channel 4, sits in slot 4. With 3, slot 3
    // is the pad, so "e" moves to slot 5 and the rig output, channel 5, to slot 6.
    for (const uint32_t defaulted : {4u, 3u}) {
        rigtest::NodeRecord r; // outlives the client that destroys its node
        ArrayOptions o;
        o.floatNames = {"a", "b", "c", "d", "e"};
        ArrayFixture f(build::ChainHierarchy(0x72, 3, defaulted), {}, o);
        // One input and one output. The input plug holds the FNV-1 hash of the channel name, not
        // its index, so the graph has to resolve it to a slot when it is bound.
        rigtest::SetCounts(r.bytes, 1, 1);
        rigtest::SetPlug(r.bytes, 0, HashChannelName("e"));
        ASSERT_TRUE(dc::InitTypeParm(&r.parm, 2u | (uint32_t(kAnmRigDriverBank) << kSvrKindShift), "rig",
                                     r.bytes, anmRigKind_SchemaIndex(kAnmRigDriverBank)));
        dc::ClientBase* node = anmRigNode_Create(&r.parm, nullptr);
        ASSERT_NE(node, nullptr);
        anmRigGraph* graph = anmRigGraph_Create(&f.skeleton, &node, 1);
        ASSERT_NE(graph, nullptr);
        f.client->rigGraph = graph; // the client destroys it
        // Once the client has the graph, its outputs count as float channels too: 6 - 1 leaves the
        // five named ones. The result is then also the index of the first rig output.
        const uint32_t channels = f.array->GetFloatChannelCount() - graph->outputCount;
        // The size is in bytes and the division rounds down. With the pad it is 384 + 4 * 7 = 412
        // bytes, which gives 51 words and loses 4 bytes; the two extra words make up for that.
        std::vector<uint64_t> output(f.array->ReserveOutput(0) / 8 + 2, 0);
        f.array->BindOutput(output.data());
        f.array->InitOutput(output.data());
        ASSERT_TRUE(graph->IsBound()) << defaulted;
        EXPECT_EQ(graph->Values(), f.array->floatValues);
        // The graph has no notion of a pad, so the pad is counted as one more channel: 5 channels
        // without it, 6 with it.
        EXPECT_EQ(graph->channelCount, defaulted == 4 ? channels : channels + 1);
        EXPECT_EQ(graph->ValueCount() * 4ull + 128 * 3, f.array->ReserveOutput(0)) << "the block exactly";
        graph->Prepare();
        // Written after Prepare, so the value can reach the output only if the graph reads the
        // shared float block itself and not a copy of the values taken earlier.
        f.array->floatValues[f.array->FloatSlot(4)] = 0.75f; // "e"
        graph->Evaluate();
        EXPECT_EQ(f.array->floatValues[f.array->FloatSlot(channels)], 0.75f) << "the rig output as channel";
    }
}

// Defaulted channels but no channel count (the data check lets it by): the pad would fall
// among the rig outputs, which no graph layout has. The graph stays unbound, logged.
TEST(AnmMatrixArray, APadAmongTheRigOutputsLeavesTheGraphUnbound) {
    dc::InstallSchema();
    dc::BuildFieldIndex();
    rigtest::NodeRecord r;
    ArrayOptions o;
    o.patch = [](build::BuiltSet& s) {
        // Finds the hierarchy through the same two offsets as the array does and sets its 16-bit
        // float channel count to 0, while the three defaulted channels stay.
        uint8_t* d = s.Bytes() + s.Set()->Animators()[0].dataOffset;
        uint8_t* h = d + reinterpret_cast<const anmMatrixArrayData*>(d)->hierarchyOffset;
        const uint16_t none = 0;
        std::memcpy(h + kMatrixArrayFloatChannels, &none, sizeof none);
    };
    ArrayFixture f(build::ChainHierarchy(0x72, 3, 3), {}, o);
    // No inputs and eight outputs. With no named channels the outputs are channels 0 to 7, the
    // first three of which are defaulted, so the pad in slot 3 separates output 2 from output 3.
    rigtest::SetCounts(r.bytes, 0, 8);
    ASSERT_TRUE(dc::InitTypeParm(&r.parm, 2u | (uint32_t(kAnmRigDriverBank) << kSvrKindShift), "rig", r.bytes,
                                 anmRigKind_SchemaIndex(kAnmRigDriverBank)));
    dc::ClientBase* node = anmRigNode_Create(&r.parm, nullptr);
    anmRigGraph* graph = anmRigGraph_Create(&f.skeleton, &node, 1);
    ASSERT_NE(graph, nullptr);
    f.client->rigGraph = graph;
    std::vector<uint64_t> output(f.array->ReserveOutput(0) / 8 + 2, 0);
    testsupport::LogCapture log;
    f.array->BindOutput(output.data());
    EXPECT_FALSE(graph->IsBound());
    EXPECT_TRUE(log.Contains("pads among the rig outputs"));
}

// Commands built by hand and run straight through the interpreter.
struct Interpreter {
    ArrayFixture f{Chain(), {Sine("a", 0)}};
    anmFrameMemory memory;
    // Hand-made commands come from the same frame stack that a run uses. Run notes the stack
    // offset after they are made, so they are not part of what it expects to be given back.
    Interpreter() { memory.stack = &f.frames.stack; }
    // The register count goes into info. It is the number of registers that the command and its
    // operands may use, so a command with two operands needs at least 2.
    template <class C> C* Make(uint16_t opcode, uint8_t registers) {
        C* c = memory.New<C>();
        c->opcode = opcode;
        c->info = registers;
        return c;
    }
    // Goes through a new player to get the clip, so each call adds another child to the array.
    const CorvelAnim::Clip* Clip() { return f.array->ClipOf(f.AddPlayer(0, 1.0f)); }
    // Runs one tree against the array's hierarchy. The status starts at 1, so a run that never
    // writes it can't pass for success, and the returned value has to agree with the one written
    // through the pointer.
    uint32_t Run(anmBlendCommand* root, anmEvaluationCallback* callbacks = nullptr, int32_t count = 0) {
        anmEvaluationContext context{root, nullptr, floats, count, callbacks};
        // Commands and callbacks may fail half way, so the offset is compared after failed runs as
        // well. A path that forgot to restore it would use up the frame stack bit by bit.
        const int32_t offset = f.frames.stack.offset;
        uint32_t status = 1;
        const uint32_t result = anmBlendTree_Evaluate(&status, &context, f.array->hierarchy);
        EXPECT_EQ(f.frames.stack.offset, offset) << "the frame offset comes back on every path";
        EXPECT_EQ(result, status);
        return result;
    }
    alignas(16) uint8_t floats[64] = {};
};

TEST(AnmBlendEval, StatusesOfBrokenTrees) {
    Interpreter t;
    auto* sample = t.Make<anmBlendCmdSampleClip>(kBlendCmdSampleClip, 1);
    sample->clip = t.Clip();
    EXPECT_EQ(t.Run(sample), 0u);

    auto* unknown = t.Make<anmBlendCmdLoadPose>(0x0009, 1);
    EXPECT_EQ(t.Run(unknown), kAnmStatusOpcode);
    auto* none = t.Make<anmBlendCmdSampleClip>(kBlendCmdSampleClip, 0);
    EXPECT_EQ(t.Run(none), kAnmStatusRegisters) << "a register count of 0 is refused first";
    // The first operand is evaluated into the command's own register and the second needs the next
    // one. With one register there is no room for it, and the run is refused even though both
    // operands are valid by themselves.
    auto* blend = t.Make<anmBlendCmdBlend>(kBlendCmdBlend, 1);
    // The same command serves as both operands, so a run must leave a command unchanged for it to
    // be evaluated a second time.
    blend->first = blend->second = sample;
    blend->mode = kAnmBlendInterpolate;
    EXPECT_EQ(t.Run(blend), kAnmStatusRegisters) << "a binary command at the top register";
    blend->info = 2;
    EXPECT_EQ(t.Run(blend), 0u);
    auto* store = t.Make<anmBlendCmdStorePose>(0x1009, 1);
    store->operand = sample;
    EXPECT_EQ(t.Run(store), kAnmStatusOpcode);

    // A non-fatal callback status does not stop the run nor reach the caller.
    static int calls;
    // The counter is static because a lambda without captures is needed to convert to the plain
    // function pointer of a callback. A static keeps its value between runs, hence the reset.
    calls = 0;
    const auto soft = [](uint32_t* status, CorvelAnim::WorkBuffer*, uint8_t*, CorvelAnim::SegmentContext*,
                         void*) -> uint32_t* {
        ++calls;
        *status = kAnmStatusOutsideSkeleton;
        return status;
    };
    // One callback at stage 0 and one at the end. Both set a status that is not fatal, so a count
    // of 2 shows that the first did not keep the run from reaching the last stage.
    anmEvaluationCallback callbacks[2] = {{0, soft, nullptr}, {CorvelAnim::kStageEnd, soft, nullptr}};
    EXPECT_EQ(t.Run(sample, callbacks, 2), 0u);
    EXPECT_EQ(calls, 2);
}

TEST(AnmBlendEval, ChannelsNoCommandDefinedComeFromTheDefaultPose) {
    Interpreter t;
    auto* load = t.Make<anmBlendCmdLoadPose>(kBlendCmdLoadPose, 1); // no masks: nothing valid
    // Static for the same reason as the counter above: the callback has no captures. One entry for
    // each of the chain's three joints.
    static std::array<CorvelAnim::JointParams, 3> got;
    const auto grab = [](uint32_t* status, CorvelAnim::WorkBuffer*, uint8_t*, CorvelAnim::SegmentContext* sc,
                         void*) -> uint32_t* {
        *status = CorvelAnim_GetJointParams(sc, reinterpret_cast<uint8_t*>(got.data()), 0, 3);
        return status;
    };
    // At the end stage the channels left undefined by the command have already been filled in, so
    // the callback reads the finished pose.
    anmEvaluationCallback callback{CorvelAnim::kStageEnd, grab, nullptr};
    ASSERT_EQ(t.Run(load, &callback, 1), 0u);
    for (const auto& j : got) {
        EXPECT_EQ(j.rotation[3], 1.0f);
        EXPECT_FLOAT_EQ(j.translation[1], 0.1f) << "the chain's rest translation";
        EXPECT_EQ(j.scale[0], 1.0f);
    }
}

TEST(AnmBlendEval, RootMotionDeltaWithNegateAndCentimetres) {
    using namespace CorvelAnim;
    testsupport::ThreadFrameStack frames(1u << 20);
    // Held on the heap as one block, since the work areas are large for a stack frame. Each area
    // is aligned to 16 bytes for the vector code that uses it.
    struct Memory {
        alignas(16) uint8_t work[kWorkBufferBytes];
        alignas(16) uint8_t records[kWorkBufferRecordAreaBytes];
        alignas(16) uint8_t context[CorvelAnim_BlendContextBytes(8)];
    };
    auto memory = std::make_unique<Memory>();
    const std::vector<uint8_t> blob = build::BuildHierarchy(build::ChainHierarchy(1, 4, 0));
    WorkBuffer wb;
    CorvelAnim_WorkBufferInit(&wb, memory->work, memory->records);
    SegmentContext sc;
    CorvelAnim_InitSegmentContext(&sc, &wb, AsHierarchy(blob.data()), nullptr, 0);
    // A register group over joints 0 to 3 with two registers, set up by hand so that the root
    // motion callback can run without a command tree.
    anmGroupRegisters group{CorvelAnim_InitBlendContext(&sc, 8, memory->context), 0, 2};
    CorvelAnim_SetBlendContextBatch(group.slots, &sc, 0);
    ASSERT_EQ(CorvelAnim_AllocatePoseSlots(group.slots, 2), kStatusOk);
    JointParams now[4] = {}, before[4] = {};
    for (int j = 0; j < 4; ++j) {
        // Scale, rotation and translation, four floats each, 48 bytes a joint. Both poses start as
        // identity, so whatever is set on joint 1 below is the whole delta.
        now[j] = before[j] = {{1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}};
    }
    now[1].translation[0] = 100, now[1].translation[1] = 50, now[1].translation[2] = -200;
    ValidMask all{{~0ull, 0}};
    CorvelAnim_SetPoseSlot(group.slots, 0, reinterpret_cast<uint8_t*>(now), nullptr, &all);
    CorvelAnim_SetPoseSlot(group.slots, 1, reinterpret_cast<uint8_t*>(before), nullptr, &all);
    // Delta (100, 50, -200) - (0, 0, 0). With both flags, x and z change sign to give (-100, 50,
    // 200), and the division by 100 gives (-1, 0.5, 2). With no flags the delta stays as it is.
    const struct {
        uint16_t channel;
        uint32_t flags;
        std::array<float, 3> expected;
    } cases[] = {
        {1, kAnmRootMotionNegateXZ | kAnmRootMotionCentimetres, {-1.0f, 0.5f, 2.0f}},
        {1, 0, {100, 50, -200}},
        {4, kAnmRootMotionCentimetres, {0, 0, 0}}, // first joint + count: outside the group
    };
    for (const auto& c : cases) {
        // The callback writes its result over register 0, so the current pose is loaded again for
        // each case. Otherwise the second case would start from the first one's delta.
        CorvelAnim_SetPoseSlot(group.slots, 0, reinterpret_cast<uint8_t*>(now), nullptr, &all);
        anmRootMotionRecord record{};
        record.channel = c.channel;
        record.flags = c.flags;
        uint32_t status = 1;
        // Registers 0 and 1 are the inputs, current pose first, and register 0 also takes the
        // result.
        anmBlendTree_CallBinaryCustom(&status, &group, 0, 1, 0, &anmRootMotion_Callback, &record);
        EXPECT_EQ(status, 0u);
        JointParams out;
        std::memcpy(&out, group.slots->buffers[0] + 48 * 1, sizeof(out));
        // Channel 4 is one past the group's last joint. The callback then reports success and
        // writes nothing, so joint 1 keeps the translation that was loaded.
        const std::array<float, 3> untouched = {100, 50, -200};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out.translation[i], c.channel == 4 ? untouched[i] : c.expected[i], 1e-4)
                << c.channel << i;
        EXPECT_NEAR(out.rotation[3], 1.0f, 1e-6);
    }
}

// Slerp in double of two unit quaternions along the shorter arc.
std::array<double, 4> Slerp(std::array<double, 4> a, std::array<double, 4> b, double w) {
    double dot = 0;
    for (int i = 0; i < 4; ++i) dot += a[i] * b[i];
    // A quaternion and its negative are the same rotation. Flipping one when the dot product is
    // negative picks the shorter arc, and the dot product has to change sign with it for the angle
    // to fit.
    if (dot < 0) {
        for (double& x : a) x = -x;
        dot = -dot;
    }
    // Rounding can push the dot product of two equal unit quaternions just above 1, where acos
    // gives NaN; the clamp prevents that.
    const double theta = std::acos(std::min(1.0, dot));
    // For nearly equal rotations sin(theta) goes to zero and the quotient to 0 / 0. Below 1e-9 the
    // plain linear weights take over, which the slerp weights approach anyway.
    const double ka = theta > 1e-9 ? std::sin((1 - w) * theta) / std::sin(theta) : 1 - w;
    const double kb = theta > 1e-9 ? std::sin(w * theta) / std::sin(theta) : w;
    std::array<double, 4> out;
    for (int i = 0; i < 4; ++i) out[i] = ka * a[i] + kb * b[i];
    return out;
}

TEST(AnmMatrixArray, TwoClipCrossFadeMatchesTheSlerpOfTheAnalyticPoses) {
    ArrayFixture f(Chain(), {Sine("a", 0.0), Sine("b", 0.3)});
    anmPlayer* a = f.AddPlayer(0, 3.0f);
    anmPlayer* b = f.AddPlayer(1, 1.0f);
    // Times on whole frames, 10 and 4 at 30 a second, so the clips are compared at their own
    // samples and interpolation between frames adds no error.
    a->time = 10.0f / 30.0f;
    b->time = 4.0f / 30.0f;
    ASSERT_TRUE(f.array->Evaluate());
    EXPECT_NE(f.skeleton.posePending.load() & kAnmSkeletonPosePending, 0);
    // The share of the second clip. Weights need not add up to 1: 3 and 1 are normalised to 0.75
    // and 0.25.
    const double w = 0.25; // 1 / (3 + 1)
    for (uint32_t j = 0; j < 3; ++j) {
        const auto qa = build::EvaluateRotation(f.clipDescs[0].joints[j].rotation, 10, 30);
        const auto qb = build::EvaluateRotation(f.clipDescs[1].joints[j].rotation, 4, 30);
        const auto q = Slerp(qa, qb, w);
        const auto ta = build::EvaluateVector(f.clipDescs[0].joints[j].translation, 10, 30);
        const auto tb = build::EvaluateVector(f.clipDescs[1].joints[j].translation, 4, 30);
        // Compared as matrices, because the blend may give q or -q for the same rotation and a
        // comparison of quaternions would fail on the sign.
        const Mat44 expected = Mat44_FromQuat(Quat_Set(float(q[0]), float(q[1]), float(q[2]), float(q[3])));
        const Mat44& local = f.Locals()[j];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(Mat44_Get(local, r, c), Mat44_Get(expected, r, c), 2e-3) << "joint " << j;
        // Row 3 holds the translation, which is blended linearly, unlike the rotation.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(Mat44_Get(local, 3, c), ta[c] + (tb[c] - ta[c]) * w, 2e-3)
                << "joint " << j << " t" << c;
    }
}

// Sample times seen by the interpreter, through a pose modifier on the player.
std::vector<float>& Seen() {
    // Shared by the callback and the test, and kept for the life of the process, so a test has to
    // clear it before it counts entries.
    static std::vector<float> seen;
    return seen;
}
void RecordTime(uint32_t* status, CorvelAnim::WorkBuffer*, uint8_t*, anmGroupRegisters*,
                const anmRegisterView*, void* user) {
    // The user pointer is the modifier itself, whose currentTime has been set for the pose in hand
    // by the time the callback runs.
    Seen().push_back(static_cast<anmPoseModifier*>(user)->currentTime);
    *status = 0;
}

TEST(AnmMatrixArray, SubStepsAndOffsetPoses) {
    // Held, not looped. The offset pose asks for 0.03 - 0.1 = -0.07 s, which a hold clamps to 0; a
    // loop over one second would wrap it to 0.93.
    ArrayFixture f(Chain(), {Sine("held", 0.0, 31, kAnmEntryHold)});
    FrameClock_Init();
    anmPlayer* p = f.AddPlayer(0, 1.0f);
    anmPoseModifier modifier{&RecordTime, 0.0f, 0.0f, 0.0f};
    p->poseModifier = &modifier;
    std::vector<std::vector<uint64_t>> outputs(4, std::vector<uint64_t>(f.output.size()));
    // A linked list: next request, output block, sub-steps still to come, time offset. The
    // sub-step numbers run down 2, 1, 0, and the one with 0 is the full step. The last request is
    // an offset pose and takes no part in the division of the step.
    anmPoseRequest requests[4] = {{&requests[1], outputs[0].data(), 2, 0.0f},
                                  {&requests[2], outputs[1].data(), 1, 0.0f},
                                  {&requests[3], outputs[2].data(), 0, 0.0f},
                                  {nullptr, outputs[3].data(), kAnmPoseRequestOffset, -0.1f}};
    f.array->SetPoseRequests(requests);
    f.client->rate = 1.0f;
    Seen().clear();
    // Three sub-steps share the 0.03 s, 0.01 s each, so the clip is sampled at 0.01, 0.02 and
    // 0.03. The offset pose comes after them and is measured from the final time.
    EXPECT_TRUE(f.array->Advance(0.03f, 1));
    ASSERT_EQ(Seen().size(), 4u) << "three sub-steps and one offset pose";
    EXPECT_NEAR(Seen()[0], 0.01f, 1e-6);
    EXPECT_NEAR(Seen()[1], 0.02f, 1e-6);
    EXPECT_NEAR(Seen()[2], 0.03f, 1e-6);
    EXPECT_EQ(Seen()[3], 0.0f) << "0.1 s earlier, held at the start";
    EXPECT_NEAR(p->time, 0.03f, 1e-6) << "the offset pose leaves the time as it was";
    EXPECT_EQ(f.client->rate, 1.0f) << "the client's rate is restored";
    EXPECT_EQ(f.array->intermediateStep, 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(f.skeleton.matrices), reinterpret_cast<uint8_t*>(outputs[2].data()))
        << "bound to the last sub-step's output again";
    // Each request's block took its own pose.
    EXPECT_NE(std::memcmp(outputs[0].data(), outputs[2].data(), 64 * 3), 0);
    EXPECT_NE(std::memcmp(outputs[3].data(), outputs[2].data(), 64 * 3), 0);
    // The requests, their blocks and the modifier are declared after the fixture and destroyed
    // before it. Both pointers are cleared here so that the fixture's teardown can't reach them.
    f.array->SetPoseRequests(nullptr);
    p->poseModifier = nullptr;
}

TEST(AnmMatrixArray, AFinishedPlayerGoesBeforeAnythingIsEvaluated) {
    ArrayFixture f(Chain(), {Sine("a", 0.0)});
    FrameClock_Init();
    anmPlayer* p = f.AddPlayer(0, 1.0f);
    // Marks the player as done by hand. Advance removes it before it evaluates; in the other order
    // the clip's pose would replace the bind pose once more.
    p->flags |= kAnmNodeFinished;
    const Mat44 before = f.Locals()[1];
    f.array->Advance(0.01f, 1);
    EXPECT_EQ(f.array->GetChildCount(), 0);
    EXPECT_EQ(std::memcmp(&before, &f.Locals()[1], sizeof(Mat44)), 0) << "nothing left to evaluate";
}

void FailFatally(uint32_t* status, CorvelAnim::WorkBuffer*, uint8_t*, anmGroupRegisters*,
                 const anmRegisterView*, void*) {
    *status = kAnmStatusSizeMismatch;
}

TEST(AnmMatrixArray, AFatalStatusKeepsThePreviousPoseAndLogsOnce) {
    testsupport::LogCapture log;
    ArrayFixture f(Chain(), {Sine("a", 0.0)});
    anmPlayer* p = f.AddPlayer(0, 1.0f);
    p->time = 0.2f;
    ASSERT_TRUE(f.array->Evaluate());
    std::vector<uint64_t> good = f.output;
    // Cleared after the good evaluation, so that a set bit further down could come only from a
    // failed one.
    f.skeleton.posePending = 0;
    const uint64_t stamp = f.skeleton.worldStamp.load();
    anmPoseModifier modifier{&FailFatally, 0.0f, 0.0f, 0.0f};
    p->poseModifier = &modifier;
    // Another time would give another pose. Unchanged output therefore means that nothing was
    // written, not that the same pose was written again.
    p->time = 0.5f;
    // Two failures in a row, since the single log line below has to hold for repeated ones too; a
    // broken clip would otherwise log every frame.
    f.array->Evaluate();
    f.array->Evaluate();
    EXPECT_EQ(f.output, good);
    EXPECT_EQ(f.skeleton.posePending.load(), 0);
    EXPECT_EQ(f.skeleton.worldStamp.load(), stamp) << "not marked changed";
    int lines = 0;
    for (const std::string& line : testsupport::LogCapture::Lines())
        lines += line.find("previous pose is kept") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1);
    p->poseModifier = nullptr;
}

TEST(AnmMatrixArray, JobsEvaluateWhatTheAdvancingThreadCollected) {
    ArrayFixture f(Chain(), {Sine("a", 0.0)});
    FrameClock_Init();
    // 65536 words, 512 KiB, as the group's frame memory. It has to outlive the wait below, because
    // the jobs read what was collected into it.
    std::vector<uint64_t> frame(1 << 16);
    BumpRange range;
    BumpRange_Init(&range, reinterpret_cast<uint64_t>(frame.data()), frame.size() * 8);
    tb::Scheduler::JobGroup group;
    group.Init(&range, 0, 0, 1, true, "anim test evaluations");
    // The group is set globally while it lives on this test's stack, so it is taken out again
    // before the test ends.
    anmMatrixArray_SetJobGroup(&group);
    f.AddPlayer(0, 1.0f)->time = 0.25f;
    const Mat44 before = f.Locals()[1];
    // The other tests pass 1 and read the pose as soon as Advance returns. With 0 the evaluation
    // is left to the job group.
    f.array->Advance(0.01f, 0);
    // Until the wait returns a job may still be writing the matrices, so the pose and the pending
    // count are read only after it.
    group.Wait(false);
    anmMatrixArray_SetJobGroup(nullptr);
    EXPECT_EQ(anmMatrixArray_PendingEvaluations(), 0);
    EXPECT_NE(std::memcmp(&before, &f.Locals()[1], sizeof(Mat44)), 0) << "the job wrote the pose";
    // The cursor has moved past the start, so the advancing thread took memory for the evaluation
    // from this range.
    EXPECT_GT(range.cursor.load(), reinterpret_cast<uint64_t>(frame.data()))
        << "collected into the group's frame memory";
}

TEST(AnmMatrixArray, SnapshotsComposeWithTheCurrentPose) {
    ArrayFixture f(Chain(), {Sine("a", 0.0)});
    f.AddPlayer(0, 1.0f)->time = 0.3f;
    Mat44 out[3];
    EXPECT_FALSE(f.array->ComposeCachedPose(out)) << "no pose cache";
    // The pose cache is made by an evaluation that runs with this flag set. Composing needs the
    // cache and a snapshot, so it fails at first, still fails with the cache alone, and works
    // after StorePoseSnapshot.
    f.client->flags |= kAnmClientStorePose;
    ASSERT_TRUE(f.array->Evaluate());
    ASSERT_NE(f.array->poseCache, nullptr);
    EXPECT_FALSE(f.array->ComposeCachedPose(out)) << "no snapshot yet";
    f.client->flags |= kAnmClientPreviousPose;
    f.array->StorePoseSnapshot();
    ASSERT_TRUE(f.array->ComposeCachedPose(out));
    // B ⊗ A with B = A: the rotation doubled, the translation twice over.
    CorvelAnim::JointParams a;
    // Joint 1's entry, 48 bytes into the cached pose. It is copied out instead of being read
    // through a cast pointer.
    std::memcpy(&a, f.array->poseCache->a.joints + 48, sizeof(a));
    EXPECT_NEAR(Mat44_Get(out[1], 3, 1), 2 * a.translation[1], 1e-5);
    f.array->ClearPoseSnapshot();
    EXPECT_FALSE(f.array->ComposeCachedPose(out));
    f.client->flags = 0;
}

TEST(AnmMatrixArray, DataCheckRefusesBrokenData) {
    struct Case {
        const char* what;
        // Gets the start of the set, of the animator's data and of the hierarchy, since the stored
        // offsets count from different bases.
        std::function<void(uint8_t* set, uint8_t* d, uint8_t* h)> corrupt;
    };
    const auto put32 = [](uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); };
    const auto put16 = [](uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); };
    const Case cases[] = {
        {"hierarchy outside", [&](uint8_t*, uint8_t* d, uint8_t*) { put32(d, 0x7FFFFFF0); }},
        {"mask blocks", [&](uint8_t*, uint8_t*, uint8_t* h) { put16(h + 24, 9); }},
        {"name table", [&](uint8_t*, uint8_t*, uint8_t* h) { put32(h + 60, 0x7FFFFFF0); }},
        {"joint names", [&](uint8_t*, uint8_t*, uint8_t* h) { put16(h + 28, 0xFFFF); }},
        {"remap index",
         [&](uint8_t*, uint8_t* d, uint8_t*) {
             // The remap table's offset is stored 4 bytes into the data and counts from the data;
             // the write replaces the table's second entry.
             uint32_t remap;
             std::memcpy(&remap, d + 4, 4);
             put32(d + remap + 4, 3);
         }},
        {"remap count", [&](uint8_t*, uint8_t* d, uint8_t*) { put32(d + 20, 0x10000000); }},
        {"segment table", [&](uint8_t*, uint8_t*, uint8_t* h) { put32(h + 0x2C, 0x7FFFFFF0); }},
        {"copy list",
         [&](uint8_t*, uint8_t*, uint8_t* h) {
             // Two hops: the segment table's offset counts from the hierarchy, and the 16-bit list
             // offset at 0x0C from the table. A list starts with a destination followed by its
             // source, so + 2 hits the first source and + 0 the first destination.
             uint32_t segments;
             std::memcpy(&segments, h + 0x2C, 4);
             uint16_t lists;
             std::memcpy(&lists, h + segments + 0x0C, 2);
             put16(h + segments + lists + 2, 0xFFF0); // the float copy-in's first source
         }},
        {"copy-in into the constants",
         [&](uint8_t*, uint8_t*, uint8_t* h) {
             uint32_t segments;
             std::memcpy(&segments, h + 0x2C, 4);
             uint16_t lists;
             std::memcpy(&lists, h + segments + 0x0C, 2);
             put16(h + segments + lists, 0x0003); // its first destination: base 3, the hierarchy's own bytes
         }},
    };
    for (const Case& c : cases) {
        ArrayOptions o;
        o.patch = [&](build::BuiltSet&) {};
        ArrayFixture f(Chain(), {Sine("a", 0.0)}, o);
        uint8_t* set = f.built.Bytes();
        uint8_t* d = set + f.built.Set()->Animators()[0].dataOffset;
        uint8_t* h = d + reinterpret_cast<const anmMatrixArrayData*>(d)->hierarchyOffset;
        const char* why = nullptr;
        // The untouched data has to pass first, so that the refusal below can be put down to the
        // one corruption.
        ASSERT_TRUE(
            anmMatrixArray_ValidateData(f.built.Set(), f.built.size, f.built.Set()->Animators()[0], 0, &why));
        // The fixture's array was built on these bytes and is destroyed at the end of the round,
        // so the good data is put back before that.
        std::vector<uint64_t> saved = f.built.words;
        c.corrupt(set, d, h);
        EXPECT_FALSE(
            anmMatrixArray_ValidateData(f.built.Set(), f.built.size, f.built.Set()->Animators()[0], 0, &why))
            << c.what;
        f.built.words = saved;
    }
    // A clip of another hierarchy is refused.
    ArrayFixture g(Chain(), {Sine("a", 0.0)});
    // The clip's section offset counts from its entry, not from the start of the set.
    uint8_t* clip = reinterpret_cast<uint8_t*>(const_cast<anmAnimEntry*>(g.Entry(0))) +
                    g.Entry(0)->Descriptors()[0].sectionOffset;
    // The hierarchy id in the clip, 4 bytes in, no longer agrees with the chain's 0x72. The reason
    // string is compared as well, which shows that the clip check refused the set and not an
    // earlier one.
    const uint32_t otherId = 0x1234;
    std::memcpy(clip + 4, &otherId, 4);
    const char* why = nullptr;
    EXPECT_FALSE(
        anmMatrixArray_ValidateData(g.built.Set(), g.built.size, g.built.Set()->Animators()[0], 0, &why));
    EXPECT_STREQ(why, "clip refused");
}

} // namespace

namespace {

using namespace anim_test;
namespace build = tools::anim;

// Groups of the animation-driven node type start by themselves when every entry drives a
// slider channel, or when the group is the photo-mode face group.
TEST(AnmMatrixArray, SliderGroupsStartThemselves) {
    // The hash ignores case and marks the extra group as one of the animation-driven type.
    const uint32_t kAnimDriven = StringHash32NoCase("UIAnimDrivenBlend");
    const struct {
        const char* group;
        const char* entry;
        bool starts;
    } cases[] = {
        {"Face", "face#smile", true},
        {"Face", "face#frown", false},
        {"zzzPhotoModeFaceBlend", "face#frown", true},
    };
    // No player is added and Advance isn't called, so a child found afterwards was started while
    // the array was being set up. "smile" has a slider channel and starts; "frown" has none and
    // starts only in the photo-mode group.
    for (const auto& c : cases) {
        ArrayOptions o;
        o.floatNames = {"sliderfloatchannels._smile", "f1"};
        o.extraGroups = {{.name = c.group, .nodeType = kAnimDriven, .entries = {{.name = c.entry}}}};
        ArrayFixture f(build::ChainHierarchy(0x72, 3, 2),
                       {{"clip", build::SineClip(build::ChainHierarchy(0x72, 3, 2), 0, 31)}}, o);
        EXPECT_EQ(f.array->sliderGroupsActive, c.starts ? 1 : 0) << c.group << " " << c.entry;
        EXPECT_EQ(f.array->GetChildCount(), c.starts ? 1 : 0) << c.group << " " << c.entry;
        // The extra group follows the fixture's own, hence group 1, and its single entry is number
        // 0.
        if (c.starts) EXPECT_EQ(static_cast<anmPlayer*>(f.array->lastPlayedNode)->entry, f.built.Entry(1, 0));
    }
}

TEST(AnmBlendEval, TheWorkBufferHeapIsTheZoneTheStartUpMade) {
    MatrixArrayTestHeap();
    // An earlier test may have left a zone in place; forgetting it makes the first allocation
    // below fail as expected.
    CorvelAnimWorkBuffer_Shutdown();
    EXPECT_EQ(CorvelAnimWorkBuffer_Alloc(64), nullptr) << "before the zone is found";
    static uint64_t block[1 << 13];
    // Init takes no argument and returns this zone, so it finds it by name. The name here has to
    // match the one it looks for.
    HeapZone* zone = Mem_CreateHeap(block, sizeof block, "CorvelAnimWorkBuffer", nullptr);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(CorvelAnimWorkBuffer_Init(), zone);
    void* p = CorvelAnimWorkBuffer_AllocAligned(256, 64);
    ASSERT_NE(p, nullptr);
    // The low six bits of an address are zero when it is a multiple of 64.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 63, 0u);
    EXPECT_EQ(Mem_FindHeap(p), zone);
    CorvelAnimWorkBuffer_Free(p);
    // Shutdown lets go of the zone without destroying it. It comes before Mem_DestroyHeap so that
    // no later allocation can be made from a destroyed heap.
    CorvelAnimWorkBuffer_Shutdown();
    EXPECT_EQ(CorvelAnimWorkBuffer_Alloc(64), nullptr);
    Mem_DestroyHeap(zone);
}

TEST(AnmMatrixArray, EvaluatesOnlyWhenAStateChanged) {
    ArrayFixture f(build::ChainHierarchy(0x72, 3, 2),
                   {{"clip", build::SineClip(build::ChainHierarchy(0x72, 3, 2), 0, 31)}});
    FrameClock_Init();
    anmPlayer* p = f.AddPlayer(0, 1.0f);
    // At rate 0 the time stands still, so after the first steps no state differs from one Advance
    // to the next and the evaluation is skipped.
    p->rate = 0.0f;
    // The first steps settle the previous time (a new clip starts it at -0).
    f.array->Advance(0.01f, 1);
    f.array->Advance(0.01f, 1);
    // Read after two steps. Taken earlier, the stamp could still change while the previous time
    // settles, and the comparison below would fail without a fault in the skipping.
    const uint64_t stamp = f.skeleton.worldStamp.load();
    f.array->Advance(0.01f, 1);
    EXPECT_EQ(f.skeleton.worldStamp.load(), stamp) << "a stopped player changes nothing";
    f.client->flags |= kAnmClientForceEvaluate;
    f.array->Advance(0.01f, 1);
    EXPECT_NE(f.skeleton.worldStamp.load(), stamp) << "the client's flag 0x1 forces it";
    f.client->flags = 0;
}

} // namespace
