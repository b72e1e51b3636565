// Collection of a matrix array's tree into blend commands: the running normalised base blend,
// layers and masked layers, duplicates, the store and the previous pose, sample times, root
// motion, the register numbering and the stack's refusals.
#include "anim/tree/anm_blend_command.h"
#include "anim/tree/anm_blend_eval.h"
#include "anim/tree/tests/matrix_array_fixture.h"
#include "core/memory/frame_stack.h"
#include "testsupport/log_capture.h"

#include <cmath>

namespace {

using namespace anim_test;
namespace build = tools::anim;

// Fixtures call this for the hierarchy and again for the clips. Both calls pass the same
// arguments, so the clips fit the hierarchy.
build::HierarchyDesc Chain() {
    return build::ChainHierarchy(0x71, 3, 2);
}

std::vector<ArrayClip> Clips(const build::HierarchyDesc& h, int n, uint32_t frames = 31) {
    std::vector<ArrayClip> out;
    for (int i = 0; i < n; ++i) {
        build::ClipDesc c = build::SineClip(h, 0, frames);
        // Shifts each clip's rotations by its index, so clip 2 is 0.2 in phase ahead of clip 0 and
        // no two clips are alike.
        for (auto& j : c.joints) j.rotation.phase += 0.1 * i;
        out.push_back({"clip" + std::to_string(i), c});
    }
    return out;
}

// Collects the tree once, on construction, with the fixture's frame stack as the memory for the
// commands. The fixture therefore has to outlive it, and a change to a player or a flag shows only
// in a Collected made afterwards.
struct Collected {
    anmFrameMemory memory;
    int32_t mark;
    anmBlendCommand* root = nullptr;
    explicit Collected(ArrayFixture& f) {
        memory.stack = &f.frames.stack;
        mark = f.frames.stack.offset;
        root = f.array->CollectBlendTree(&memory);
    }
};

// A downcast checked by opcode. It gives null for a null command or another opcode, so a test can
// assert the shape of the tree before it reads any field.
const anmBlendCmdBlend* AsBlend(const anmBlendCommand* c) {
    return c != nullptr && c->opcode == kBlendCmdBlend ? static_cast<const anmBlendCmdBlend*>(c) : nullptr;
}
const anmBlendCmdSampleClip* AsSample(const anmBlendCommand* c) {
    return c != nullptr && c->opcode == kBlendCmdSampleClip ? static_cast<const anmBlendCmdSampleClip*>(c)
                                                            : nullptr;
}

TEST(AnmBlendCollect, BaseChildrenFoldAsARunningNormalisedBlend) {
    ArrayFixture f(Chain(), Clips(Chain(), 3));
    f.AddPlayer(0, 1.0f);
    f.AddPlayer(1, 1.0f);
    f.AddPlayer(2, 2.0f);
    Collected c(f);
    const anmBlendCmdBlend* top = AsBlend(c.root);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->mode, kAnmBlendInterpolate);
    EXPECT_FLOAT_EQ(top->factor, 0.5f) << "2 / (1 + 1 + 2): the third is half the pose";
    const anmBlendCmdBlend* inner = AsBlend(top->first);
    ASSERT_NE(inner, nullptr);
    EXPECT_FLOAT_EQ(inner->factor, 0.5f);
    EXPECT_NE(AsSample(inner->first), nullptr);
    EXPECT_EQ(c.root->Registers(), 2) << "a left-deep chain needs two registers";

    // A single base child is one sample, a clip time of 1.25 s given in frames.
    ArrayFixture g(Chain(), Clips(Chain(), 1, 61));
    g.AddPlayer(0, 1.0f)->time = 1.25f;
    Collected one(g);
    const anmBlendCmdSampleClip* sample = AsSample(one.root);
    ASSERT_NE(sample, nullptr);
    // The 61 frames last 2 s, so 1.25 s needs no wrapping and becomes 1.25 * 30 = 37.5.
    EXPECT_FLOAT_EQ(sample->sampleTime, 37.5f);
    EXPECT_EQ(one.root->Registers(), 1);
}

// The causes are tried in turn on one fixture, and each is undone before the next. The weight is
// back at 1 before the additive flag is set, and that flag is cleared before the client's, so
// every null root has a single cause.
TEST(AnmBlendCollect, NothingToCollectGivesNoTree) {
    ArrayFixture f(Chain(), Clips(Chain(), 1));
    EXPECT_EQ(Collected(f).root, nullptr) << "no children";
    anmPlayer* p = f.AddPlayer(0, 0.0f);
    EXPECT_EQ(Collected(f).root, nullptr) << "no weight";
    p->weight = 1.0f;
    p->flags |= kAnmNodeAdditive;
    EXPECT_EQ(Collected(f).root, nullptr) << "an additive player over nothing";
    p->flags &= ~kAnmNodeAdditive;
    f.client->flags |= kAnmClientNoEvaluation;
    EXPECT_EQ(Collected(f).root, nullptr);
}

TEST(AnmBlendCollect, StoreAndPreviousPose) {
    ArrayFixture f(Chain(), Clips(Chain(), 2));
    anmMatrixArrayPlayList* list = f.AddList(0);
    anmPlayer* deep = f.AddPlayer(0, 1.0f, list);
    // The baseline: without the flag there must be no store at the root, or the check after it
    // would prove nothing.
    EXPECT_NE(Collected(f).root->opcode, kBlendCmdStorePose);
    deep->flags |= kAnmNodeStoresPose;
    Collected stored(f);
    ASSERT_EQ(stored.root->opcode, kBlendCmdStorePose) << "a flag deep in the subtree stores the pose";
    // The first buffer of the cache belongs to the store. The second is compared with the loaded
    // pose further down, which needs the cache to exist by then.
    ASSERT_NE(f.array->poseCache, nullptr);
    EXPECT_EQ(static_cast<const anmBlendCmdStorePose*>(stored.root)->joints, f.array->poseCache->a.joints);
    deep->flags &= ~kAnmNodeStoresPose;

    // 0x40 and 0x80 with buffers: the previous pose first, the base child replaces it by factor 1.
    f.client->flags |= kAnmClientStorePose | kAnmClientPreviousPose;
    Collected previous(f);
    ASSERT_EQ(previous.root->opcode, kBlendCmdStorePose);
    const anmBlendCmdBlend* fold = AsBlend(static_cast<const anmBlendCmdStorePose*>(previous.root)->operand);
    ASSERT_NE(fold, nullptr);
    EXPECT_EQ(fold->first->opcode, kBlendCmdLoadPose);
    EXPECT_EQ(static_cast<const anmBlendCmdLoadPose*>(fold->first)->joints, f.array->poseCache->b.joints);
    // A player of weight 1 over a pose that counts with no weight gets the share 1 / (0 + 1) = 1.
    EXPECT_FLOAT_EQ(fold->factor, 1.0f);
}

// The additive player is added before the override one, so a tree built in child order would have
// it inside. The factors are the layers' own weights, 0.5 and 0.25, and not shares of a sum as for
// base children.
TEST(AnmBlendCollect, LayersFoldOntoTheBase) {
    ArrayFixture f(Chain(), Clips(Chain(), 3));
    f.AddPlayer(0, 1.0f);
    anmPlayer* additive = f.AddPlayer(1, 0.5f);
    additive->flags |= kAnmNodeAdditive;
    anmPlayer* over = f.AddPlayer(2, 0.25f);
    over->flags |= kAnmNodeOverride;
    Collected c(f);
    const anmBlendCmdBlend* top = AsBlend(c.root);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->mode, kAnmBlendAdditive) << "additive layers come last";
    EXPECT_FLOAT_EQ(top->factor, 0.5f);
    const anmBlendCmdBlend* overridden = AsBlend(top->first);
    ASSERT_NE(overridden, nullptr);
    EXPECT_EQ(overridden->mode, kAnmBlendInterpolate);
    EXPECT_FLOAT_EQ(overridden->factor, 0.25f);
}

// Descends by command class and not by opcode, so plain, masked and custom binary commands all
// count both operands. Whatever is neither a leaf nor unary is cast to a binary command, which
// holds only for trees of valid opcodes.
int CountSamples(const anmBlendCommand* c) {
    if (c == nullptr) return 0;
    switch (c->Class()) {
    case kBlendCmdLeaf:
        return c->opcode == kBlendCmdSampleClip ? 1 : 0;
    case kBlendCmdUnary:
        return CountSamples(static_cast<const anmBlendCmdUnaryBase*>(c)->operand);
    default: {
        const auto* b = static_cast<const anmBlendCmdBinaryBase*>(c);
        return CountSamples(b->first) + CountSamples(b->second);
    }
    }
}

// One sample always comes from the base. One copy adds a second; with two copies the later is
// cleared, which still makes 2; with three only one is cleared, so two copies and the base make 3.
TEST(AnmBlendCollect, OnlyTheFirstLaterDuplicateOfAMaskedLayerIsCleared) {
    const struct { int copies, samples; } cases[] = {{1, 2}, {2, 2}, {3, 3}};
    for (const auto& k : cases) {
        ArrayFixture f(Chain(), Clips(Chain(), 2));
        f.AddPlayer(0, 1.0f);
        for (int i = 0; i < k.copies; ++i) f.AddPlayer(1, 1.0f)->flags |= kAnmNodeMasked;
        Collected c(f);
        EXPECT_EQ(CountSamples(c.root), k.samples) << k.copies << " copies";
    }
}

TEST(AnmBlendCollect, RootMotionWrapsThePreviousTimeOnce) {
    ArrayOptions o;
    o.skeletonNames = {"zeroJoint", "j1", "j2"};
    ArrayFixture f(Chain(), Clips(Chain(), 1, 61), o);
    f.array->rootMotionOptions = kAnmRootMotionNegateXZ;
    ASSERT_EQ(f.array->zeroJoint, 0);
    anmPlayer* p = f.AddPlayer(0, 1.0f);
    // The two times lie on either side of the clip's start. The current 0.1 s is frame 3, and the
    // previous -0.1 s wraps to 2 - 0.1 = 1.9 s, frame 57, which is why the record must carry the
    // wrapped flag.
    p->time = 0.1f;
    p->previousTime = -0.1f;
    Collected c(f);
    ASSERT_EQ(c.root->opcode, kBlendCmdBinaryCustom);
    const auto* custom = static_cast<const anmBlendCmdBinaryCustom*>(c.root);
    const auto* record = static_cast<const anmRootMotionRecord*>(custom->user);
    EXPECT_EQ(custom->routine, &anmRootMotion_Callback);
    EXPECT_EQ(record->flags, kAnmRootMotionWrapped | kAnmRootMotionNegateXZ);
    EXPECT_EQ(record->channel, 0);
    EXPECT_FLOAT_EQ(AsSample(custom->first)->sampleTime, 3.0f);
    EXPECT_NEAR(AsSample(custom->second)->sampleTime, 1.9f * 30.0f, 1e-3) << "-0.1 s on a 2 s clip is 1.9 s";
    EXPECT_EQ(record->wrapTranslation[3], 1.0f) << "no delta blind data: identity";
}

// A chain of n binary commands whose second operands nest: each level needs one more register.
anmBlendCommand* RightDeep(anmFrameMemory* memory, int depth) {
    if (depth == 0) {
        auto* leaf = memory->New<anmBlendCmdSampleClip>();
        leaf->opcode = kBlendCmdSampleClip;
        return leaf;
    }
    auto* b = memory->New<anmBlendCmdBlend>();
    b->opcode = kBlendCmdBlend;
    b->first = RightDeep(memory, 0);
    // The first operand is a lone leaf that needs one register, so the count grows only through
    // the second. At depth 2 it is max(1, 2 + 1) = 3.
    b->second = RightDeep(memory, depth - 1);
    return b;
}

// A chain of depth n needs n + 1 registers. Depth 254 gives 255, the largest count expected here,
// while depth 255 would need 256 and is answered with 0, the same answer an unknown class gets.
TEST(AnmBlendCommand, RegistersAreMaxOfFirstAndSecondPlusOne) {
    testsupport::ThreadFrameStack frames(1u << 20);
    anmFrameMemory memory;
    memory.stack = &frames.stack;
    const struct {
        int depth;
        uint32_t registers;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {254, 255}, {255, 0}};
    for (const auto& k : cases) {
        anmBlendCommand* root = RightDeep(&memory, k.depth);
        EXPECT_EQ(anmBlendCommand_CountRegisters(root), k.registers) << k.depth;
        EXPECT_EQ(root->Registers(), k.registers) << k.depth;
    }
    auto* odd = memory.New<anmBlendCmdLoadPose>();
    odd->opcode = 0x3000;
    EXPECT_EQ(anmBlendCommand_CountRegisters(odd), 0u) << "an unknown class";
}

TEST(AnmBlendCommand, AFullStackRefusesAndLogsOncePerSet) {
    testsupport::ThreadFrameStack frames(1u << 20);
    testsupport::LogCapture log;
    anmFrameMemory memory;
    memory.stack = &frames.stack;
    // Only the address serves as the key. Being static, it stays taken for the whole run, so no
    // later object can share it and find its message already logged.
    static const int key = 0;
    for (int round = 0; round < 2; ++round) {
        // A new stack in each round with the same key: the single line expected at the end shows
        // that logging once goes by the key and not by the stack.
        anmBlendCommandStack stack;
        ASSERT_TRUE(anmBlendCommandStack_Init(&stack, &memory, &key));
        EXPECT_EQ(stack.PushBlend(kAnmBlendInterpolate, 0.5f), nullptr) << "nothing to fold";
        EXPECT_EQ(stack.PushStore(nullptr, nullptr, nullptr), nullptr) << "nothing to wrap";
        for (int i = 0; i < kAnmBlendStackEntries; ++i)
            ASSERT_NE(stack.PushSampleClip(nullptr, 0.0f), nullptr);
        EXPECT_EQ(stack.PushSampleClip(nullptr, 0.0f), nullptr);
        EXPECT_TRUE(stack.refused);
        EXPECT_EQ(stack.Count(), kAnmBlendStackEntries);
        // A fold takes two entries and leaves one, so it still works on a full stack that has
        // refused a push, and the count drops by one.
        EXPECT_EQ(stack.PushMaskedBlend(0.25f, 1.0f, nullptr, nullptr, 0, nullptr, 0)->opcode, kBlendCmdBlend)
            << "no mask blocks: a plain blend";
        EXPECT_EQ(stack.Count(), kAnmBlendStackEntries - 1);
    }
    int lines = 0;
    for (const std::string& line : testsupport::LogCapture::Lines())
        lines += line.find("stack full") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1);
}

// Each level adds a player and then a list, so samples wait on the stack while the lists below are
// collected, and 20 levels are more than it holds. What did fit must still form a tree with a
// nonzero register count.
TEST(AnmBlendCollect, ADeepTreeLeavesTheSubtreeOutThatDoesNotFit) {
    testsupport::LogCapture log;
    ArrayFixture f(Chain(), Clips(Chain(), 1));
    anmNode* parent = f.array;
    for (int depth = 0; depth < 20; ++depth) {
        f.AddPlayer(0, 1.0f, parent);
        parent = f.AddList(0, parent);
    }
    f.AddPlayer(0, 1.0f, parent);
    Collected c(f);
    ASSERT_NE(c.root, nullptr);
    EXPECT_GT(c.root->Registers(), 0);
    EXPECT_TRUE(log.Contains("stack full"));
}

} // namespace
