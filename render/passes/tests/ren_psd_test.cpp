// Pose-space deformation: the block check, the weight solve and target choice, the pool, the
// upload budget, the frame's draw records and the pass's dispatches as the headless device sees
// them.
#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/passes/ren_pass_classes.h"
#include "render/passes/ren_pass_psd.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/scene/ren_psd.h"
#include "render/ren/scene/ren_psd_pool.h"
#include "render/ren/views/ren_gpu_labels.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"
#include "shim/d3d11/context.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/resources.h"
#include "shim/d3d11/shader_bytecode.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

using d3d11::Method;

// A deformation block written the way the mesh tools lay it out.
struct GroupSpec {
    // Targets and inputs of the group. The vectors must agree with them: samples t * n, matrix t *
    // t, and t entries in each of the others. Block copies them as given, without checking.
    uint16_t t, n;
    std::vector<float> samples; // t rows of n
    std::vector<float> radii;
    std::vector<int32_t> kinds;
    // Entry s * t + c is what the kernel of sample s adds to the weight of target c, so a target's
    // weight is a column sum.
    std::vector<float> matrix; // t x t
    std::vector<uint8_t> enables;
};
// One deformer of a primitive; several may name the same primitive. Its remap turns a target
// number of the group into a slot of the deformer's own targets.
struct DeformerSpec {
    uint16_t primitive;
    uint16_t vertexCount;
    uint16_t targetCount;
    uint16_t group;
    std::vector<uint16_t> remap; // one per target of the group
    uint32_t outputSize = 256;
    uint8_t stride = 16;
    uint16_t targetWords = 4;
    // The block stores this address and the next one as they are, so the arrays have to stay alive
    // as long as the block is in use.
    const void* targetData = nullptr;
    const void* indexList = nullptr;
};

// Assembles the block in a byte vector: a 64-byte header of zeros first, then the tables, whose
// offsets are patched into the header as they become known.
class Block {
public:
    Block(const std::vector<GroupSpec>& groups, const std::vector<DeformerSpec>& deformers) {
        std::vector<uint8_t> b(64, 0);
        // Pads to the alignment, appends the bytes and returns where they start. Appending may
        // move the vector's storage, so places are kept as offsets and looked up again for each
        // write.
        auto put = [&](const void* data, size_t bytes, size_t align) {
            while (b.size() % align != 0) b.push_back(0);
            const uint32_t at = static_cast<uint32_t>(b.size());
            b.insert(b.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
            return at;
        };
        auto set32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
        auto set16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
        std::vector<uint8_t> table(groups.size() * kRenPSDGroupBytes, 0);
        std::vector<float> matrices, samples, radii;
        std::vector<int32_t> kinds;
        std::vector<uint8_t> enables;
        std::vector<uint32_t> ids;
        uint16_t targets = 0, inputs = 0;
        for (size_t g = 0; g < groups.size(); ++g) {
            const GroupSpec& s = groups[g];
            // Counts sit at bytes 32 and 34 of a group entry. The literal 36 has to match
            // kRenPSDGroupBytes, which sizes the table.
            std::memcpy(&table[g * 36 + 32], &s.t, 2);
            std::memcpy(&table[g * 36 + 34], &s.n, 2);
            matrices.insert(matrices.end(), s.matrix.begin(), s.matrix.end());
            samples.insert(samples.end(), s.samples.begin(), s.samples.end());
            radii.insert(radii.end(), s.radii.begin(), s.radii.end());
            kinds.insert(kinds.end(), s.kinds.begin(), s.kinds.end());
            enables.insert(enables.end(), s.enables.begin(), s.enables.end());
            // Input ids run on across the groups: after a first group with two inputs, 1000 and
            // 1001, the second group starts at 1002.
            for (uint16_t j = 0; j < s.n; ++j) ids.push_back(1000u + inputs + j);
            targets = static_cast<uint16_t>(targets + s.t);
            inputs = static_cast<uint16_t>(inputs + s.n);
        }
        set32(0, put(table.data(), table.size(), 4));
        // The arrays from here on are flat and shared, one group's values after the other's, so a
        // group finds its part by adding up the counts of the groups before it.
        set32(4, put(matrices.data(), matrices.size() * 4, 4));
        set32(8, put(samples.data(), samples.size() * 4, 4));
        set32(12, put(radii.data(), radii.size() * 4, 4));
        set32(16, put(kinds.data(), kinds.size() * 4, 4));
        set32(24, put(ids.data(), ids.size() * 4, 4));
        set32(36, put(enables.data(), enables.size(), 1));
        // Entries go in as zeros and are filled afterwards, because each remap list is appended
        // behind the table. Alignment 8 suits the two 64-bit addresses at 128 and 136 of a
        // 144-byte entry.
        const size_t dtable =
            put(std::vector<uint8_t>(deformers.size() * 144, 0).data(), deformers.size() * 144, 8);
        set32(20, static_cast<uint32_t>(dtable));
        uint16_t deformerTargets = 0;
        for (size_t m = 0; m < deformers.size(); ++m) {
            const DeformerSpec& d = deformers[m];
            const size_t at = dtable + m * 144;
            const uint32_t remap = put(d.remap.data(), d.remap.size() * 2, 2);
            b[at + 20] = 1;
            b[at + 30] = 5;
            b[at + 105] = d.stride;
            set16(at + 106, d.primitive);
            set16(at + 108, d.vertexCount);
            set16(at + 110, d.targetCount);
            set32(at + 112, d.outputSize);
            set16(at + 116, d.group);
            set16(at + 118, d.targetWords);
            // This offset counts from the deformer's own entry, not from the block: an entry at
            // 400 with its list at 700 stores 300.
            set32(at + 120, static_cast<uint32_t>(remap - at));
            const uint64_t data = reinterpret_cast<uint64_t>(d.targetData);
            const uint64_t index = reinterpret_cast<uint64_t>(d.indexList);
            std::memcpy(&b[at + 128], &data, 8);
            std::memcpy(&b[at + 136], &index, 8);
            deformerTargets = static_cast<uint16_t>(deformerTargets + d.targetCount);
        }
        // Totals for the header. renPSDBlock_Check compares the target totals with the tables, so
        // they are summed from the same specs and not passed in.
        set16(40, static_cast<uint16_t>(groups.size()));
        set16(42, static_cast<uint16_t>(deformers.size()));
        set16(46, targets);
        set16(48, inputs);
        set16(50, deformerTargets);
        // Storage in 64-bit words makes data() 8-byte aligned, while bytes_ keeps the exact length
        // that the bounds check needs.
        words_.resize((b.size() + 3) / 4);
        std::memcpy(words_.data(), b.data(), b.size());
        bytes_ = static_cast<uint32_t>(b.size());
    }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(words_.data()); }
    uint8_t* mutable_data() { return reinterpret_cast<uint8_t*>(words_.data()); }
    uint32_t bytes() const { return bytes_; }
    renPSDBlockView View() const {
        renPSDBlockView v{};
        EXPECT_TRUE(renPSDBlock_Check(data(), bytes_, &v));
        return v;
    }

private:
    std::vector<uint64_t> words_;
    uint32_t bytes_ = 0;
};

// A group of t targets, one input, sample s at s, all enabled, identity matrix, kind 0.
GroupSpec Group(uint16_t t, uint16_t n = 1) {
    GroupSpec g{t, n, {}, {}, {}, {}, {}};
    for (uint16_t s = 0; s < t; ++s) {
        // With several inputs, every coordinate of sample s is s. An input vector filled with s
        // therefore sits exactly on that sample and gives it kernel 1.
        for (uint16_t j = 0; j < n; ++j) g.samples.push_back(static_cast<float>(s));
        g.radii.push_back(1.0f);
        g.kinds.push_back(0);
        g.enables.push_back(1);
        for (uint16_t c = 0; c < t; ++c) g.matrix.push_back(s == c ? 1.0f : 0.0f);
    }
    return g;
}

std::vector<uint16_t> Identity(uint16_t t) {
    std::vector<uint16_t> r(t);
    for (uint16_t i = 0; i < t; ++i) r[i] = i;
    return r;
}

// Both bindings name the same stream. Creating an instance redirects the one of kind 0 to the
// deformed output and leaves the one of kind 1 alone.
renPSDPrimitive Primitive(uint16_t index, const DxBuffer* stream) {
    renPSDPrimitive p{};
    p.index = index;
    p.firstStream = stream;
    p.bindings[0] = {{}, stream, 16, 0};
    p.bindings[1] = {{}, stream, 16, 0};
    p.kinds[1] = 1; // an input of another kind: kept
    return p;
}

// Gives the tests a 64 by 36 headless device, an empty instance pool, fresh draw lists and one
// 256-byte vertex stream that the deformed primitives start from.
class RenPSD : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(DxInitialize(64, 36));
        // Pool and draw lists live outside the fixture. The tests expect slot 0 first and list
        // counts from 0, so both are cleared here.
        renPsdInstancePool::Reset();
        renPSDBeginFrame();
        stream_.size = 256; // the outputs' size: a copy needs equal sizes
        stream_.stride = 16;
        stream_.kind = kDxBufKindVertex;
        stream_.source = vertices_;
        ASSERT_TRUE(DxBuffer::CreateAsync(&stream_, nullptr, 0));
    }
    void TearDown() override {
        // The instances go first, since their stream tables point at stream_; the buffer follows
        // while the device is still up.
        renPsdInstancePool::Shutdown();
        DxBuffer::Release(&stream_);
        DxTest::TearDown();
    }

    // One visible instance solved, its record submitted and the deformation batch of that record
    // run on the device, as a frame's psd pass does: the record (null when none was submitted).
    static renPSDDrawRecord* DeformOnce(renPSDInstance* in) {
        // The order matters: marking decides which instances are updated, the update solves and
        // selects their targets, and before that SubmitDraw returns null.
        renPsdInstancePool::MarkVisible();
        renPSDUpdateInstances();
        renPSDDrawRecord* record = renPSDInstance::SubmitDraw(in, 0, 1.0f);
        if (record == nullptr) return nullptr;
        // The budget serves the frame's requests when the last producer reports done, so one
        // producer is added and finished just for that.
        renPsdUploadBudget::AddProducer();
        renPsdUploadBudget::ProducerDone();
        // The 128 spare bytes let the start be rounded up to a 128-byte boundary, losing at most
        // 127, with a full mebibyte left behind it.
        std::vector<uint8_t> memory((1u << 20) + 128);
        dmaVectorContext frame((reinterpret_cast<uint64_t>(memory.data()) + 127) & ~uint64_t{127}, 1u << 20);
        DxGfxContext context;
        context.Init();
        context.BeginFrame(&frame);
        tb::DrawList::Entry entry{};
        entry.user = reinterpret_cast<uintptr_t>(record);
        renPassContext pass{&context};
        renPSDBatch(pass, &entry, 1);
        // The batch has only recorded commands up to here. They run now, while the frame memory
        // they were recorded into still exists.
        DxCommandList_Execute(&context.list, DxGetImmediateContext());
        context.Release();
        return record;
    }

    uint8_t vertices_[256] = {};
    DxBuffer stream_{};
};

// Starts from a block that passes and spoils one thing at a time. Counts are stored more than once
// in a block, and the check has to notice when the copies disagree.
TEST_F(RenPSD, BlockCheckRefusesTablesOutsideAndCountsThatDoNotAddUp) {
    Block good({Group(3)}, {{7, 5, 3, 0, Identity(3)}});
    renPSDBlockView v{};
    ASSERT_TRUE(renPSDBlock_Check(good.data(), good.bytes(), &v));
    EXPECT_EQ(v.groupCount, 1);
    EXPECT_EQ(v.deformerTargets, 3);
    EXPECT_FALSE(renPSDBlock_Check(good.data(), good.bytes() - 1, &v)); // the last remap entry cut off
    // Forty bytes end inside the 64-byte header, before the counts that start at 40.
    EXPECT_FALSE(renPSDBlock_Check(good.data(), 40, &v));

    // `at` is a byte offset in the header, except for 0 and 1. These two pick fields inside the
    // tables, whose places are known only once the block is built.
    struct Case {
        const char* what;
        uint32_t at;
        uint16_t value;
    };
    const Case cases[] = {
        {"group target count past 512", 0, 513},
        {"total targets differ from the groups'", 46, 4},
        {"deformer names group 1 of 1", 1, 1},
        {"deformer target counts differ", 50, 2},
    };
    for (const Case& c : cases) {
        // A new block for each case keeps the damage of the previous one out of it.
        Block bad({Group(3)}, {{7, 5, 3, 0, Identity(3)}});
        uint8_t* b = bad.mutable_data();
        uint32_t at = c.at;
        uint32_t groups, deformers;
        std::memcpy(&groups, b, 4);
        std::memcpy(&deformers, b + 20, 4);
        // The group's target count lies at 32 of its entry, the deformer's group index at 116 of
        // its entry. Index 1 is the first one past a table of one group.
        if (c.at == 0) at = groups + 32;
        if (c.at == 1) at = deformers + 116;
        std::memcpy(b + at, &c.value, 2);
        EXPECT_FALSE(renPSDBlock_Check(b, bad.bytes(), &v)) << c.what;
    }
}

TEST_F(RenPSD, KernelsGiveTheirValuesAndWeightsStayInZeroToOne) {
    struct Case {
        int32_t kind;
        float d2, r, phi;
    };
    // The rows of kind 0 fit exp(-5 * d2 / r^2): d2 = 1 and r = 2 give exp(-1.25). Those of kind 3
    // fit sqrt(1 - d2 / r^2): 0.36 gives 0.8. Kinds 2 and 3 must be exactly cut to 0 outside the
    // radius, never negative.
    const Case cases[] = {
        {0, 0.0f, 1.0f, 1.0f},
        {0, 1.0f, 2.0f, std::exp(-1.25f)},
        {1, 4.0f, 2.0f, std::exp(-5.0f)},
        {2, 0.0f, 1.0f, 1.0f - std::sqrt(0.00001f)},
        {2, 1.01f, 1.0f, 0.0f}, // beyond the radius
        {3, 0.36f, 1.0f, 0.8f},
        {3, 1.5f, 1.0f, 0.0f}, // beyond the radius
        {9, 0.0f, 1.0f, 1.0f}, // unknown kinds act as kind 0
    };
    for (const Case& c : cases) {
        // One target, its sample at the origin, one input at sqrt(d2), matrix 1.
        const float x = std::sqrt(c.d2), sample = 0.0f, matrix = 1.0f;
        float phi[1], w[1];
        renPSDSolveGroup(1, 1, &x, &sample, &c.r, &c.kind, &matrix, phi, w);
        EXPECT_NEAR(phi[0], c.phi, 1e-6f) << "kind " << c.kind << " d2 " << c.d2;
    }
    // Negative and large matrix entries are clamped; no inputs means distance 0 to every sample.
    const float radii[2] = {1.0f, 1.0f};
    const int32_t kinds[2] = {0, 0};
    // Both kernels are 1, so the column sums are -3 + 0.5 = -2.5 and 4 + 0.25 = 4.25, clamped to 0
    // and 1. Clamping single entries first would leave 0.5 in column 0.
    const float matrix[4] = {-3.0f, 4.0f, 0.5f, 0.25f};
    float phi[2], w[2];
    // With an input count of 0 the input and sample pointers may be null.
    renPSDSolveGroup(2, 0, nullptr, nullptr, radii, kinds, matrix, phi, w);
    EXPECT_EQ(phi[0], 1.0f);
    EXPECT_EQ(phi[1], 1.0f);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[1], 1.0f);
}

TEST_F(RenPSD, SolveMatchesPlainRowSumsAcrossBlockAndColumnTails) {
    // Sizes around the solve's blocks (8 rows, 32 and 4 columns) and input counts around its
    // four-wide distance step, all four kernels, so compact rows drop out of the blocks.
    const uint32_t sizes[][2] = {{1, 1}, {7, 3}, {9, 8}, {37, 5}, {64, 4}, {100, 9}, {512, 8}};
    // A fixed seed gives the same numbers on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    // A linear congruential step. The upper 24 bits divided by 2^24 give a fraction from 0 up to
    // but not including 1, which a float holds exactly, and this is scaled to the range asked for.
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (const auto& size : sizes) {
        const uint32_t t = size[0], n = size[1];
        std::vector<float> x(n), samples(size_t{t} * n), radii(t), matrix(size_t{t} * t), phi(t), w(t);
        std::vector<int32_t> kinds(t);
        for (float& v : x) v = next(-1.0f, 1.0f);
        for (float& v : samples) v = next(-1.0f, 1.0f);
        for (uint32_t s = 0; s < t; ++s) {
            radii[s] = next(0.8f, 3.0f);
            kinds[s] = static_cast<int32_t>(s % 4);
        }
        for (float& v : matrix) v = next(-0.05f, 0.15f);
        renPSDSolveGroup(t, n, x.data(), samples.data(), radii.data(), kinds.data(), matrix.data(),
                         phi.data(), w.data());
        for (uint32_t c = 0; c < t; ++c) {
            double sum = 0.0;
            // The reference uses the kernels the solve reported, so this checks the matrix product
            // alone. Summing in double keeps the reference's own rounding well below the
            // tolerance.
            for (uint32_t s = 0; s < t; ++s) sum += double{phi[s]} * matrix[size_t{s} * t + c];
            EXPECT_NEAR(w[c], std::clamp(sum, 0.0, 1.0), 1e-5) << "t " << t << " n " << n << " column " << c;
        }
    }
}

TEST_F(RenPSD, SubnormalKernelsAddNothingAndTheFloatModeIsRestored) {
    // Row 0's Gaussian is exp(-90), below the smallest normal float; row 1 sits on its sample.
    const float x = std::sqrt(18.0f), samples[2] = {0.0f, x}, radii[2] = {1.0f, 1.0f};
    const int32_t kinds[2] = {0, 0};
    // Column 0 has a non-zero entry only in row 0, so its exact 0 shows that the tiny kernel was
    // taken as zero. Column 1 gets 0.5 from row 1 and nothing from row 0.
    const float matrix[4] = {1.0f, 1.0f, 0.0f, 0.5f};
    float phi[2], w[2];
    // The control bits; the exception flags below them record the underflow.
    const uint32_t mode = _mm_getcsr() & ~0x3Fu;
    renPSDSolveGroup(2, 1, &x, samples, radii, kinds, matrix, phi, w);
    // The mode belongs to the calling thread. If the solve left it changed, later float work on
    // that thread would treat tiny values differently.
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, mode);
    EXPECT_GT(phi[0], 0.0f); // reported as computed
    EXPECT_LT(phi[0], std::numeric_limits<float>::min());
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[1], 0.5f);
}

TEST_F(RenPSD, SelectionKeepsTheEightStrongestEnabledInIndexOrder) {
    struct Case {
        const char* what;
        std::vector<float> weights;
        std::vector<uint8_t> enables;
        std::vector<uint32_t> targets;
        std::vector<float> kept;
    };
    // In the third case eight weights of 0.3 fill the selection; target 8 with 0.9 then replaces
    // target 7, the last of the equal ones. The result stays in ascending target order, not in
    // order of strength.
    const Case cases[] = {
        {"zero weights enter while there is room",
         {0.5f, 0.0f, 0.5f},
         {1, 1, 1},
         {0, 1, 2},
         {0.5f, 0.0f, 0.5f}},
        {"equal weights: the earlier wins",
         std::vector<float>(9, 0.3f),
         std::vector<uint8_t>(9, 1),
         {0, 1, 2, 3, 4, 5, 6, 7},
         std::vector<float>(8, 0.3f)},
        {"a stronger ninth pushes out the last",
         {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.9f},
         std::vector<uint8_t>(9, 1),
         {0, 1, 2, 3, 4, 5, 6, 8},
         {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.9f}},
        {"a disabled target is never chosen", {1.0f, 0.2f}, {0, 1}, {1}, {0.2f}},
        {"no targets", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        renPSDSelection s;
        // Filling the struct with a pattern shows that the selection itself writes the zeros
        // behind the used entries and does not rely on cleared memory.
        std::memset(&s, 0xCD, sizeof s);
        renPSDSelectGroup(static_cast<uint32_t>(c.weights.size()), c.weights.data(), c.enables.data(), &s);
        ASSERT_EQ(s.count, c.targets.size()) << c.what;
        for (uint32_t i = 0; i < s.count; ++i) {
            EXPECT_EQ(s.target[i], c.targets[i]) << c.what;
            EXPECT_EQ(s.weight[i], c.kept[i]) << c.what;
        }
        for (uint32_t i = s.count; i < kRenPSDMaxActive; ++i) EXPECT_EQ(s.weight[i], 0.0f) << c.what;
    }
}

// Slot numbers and the active list are two separate orders. Destroying closes the gap in the list
// without swapping, and the freed slot is the next to be given out.
TEST_F(RenPSD, PoolTakesSlotZeroFirstKeepsOrderOnDestroyAndRefusesThe513th) {
    // A block without deformers is enough here, so instances can be made with no primitives at
    // all.
    Block block({Group(2)}, {});
    const renPSDBlockView v = block.View();
    renPSDInstance* a = renPsdInstancePool::Create(v, nullptr, 0, nullptr, nullptr);
    renPSDInstance* b = renPsdInstancePool::Create(v, nullptr, 0, nullptr, nullptr);
    renPSDInstance* c = renPsdInstancePool::Create(v, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(renPsdInstancePool::SlotOf(a), 0);
    EXPECT_EQ(renPsdInstancePool::SlotOf(b), 1);
    EXPECT_EQ(renPsdInstancePool::SlotOf(c), 2);
    renPsdInstancePool::Destroy(b);
    ASSERT_EQ(renPsdInstancePool::ActiveCount(), 2u);
    EXPECT_EQ(renPsdInstancePool::Active(0), a);
    EXPECT_EQ(renPsdInstancePool::Active(1), c);
    renPSDInstance* d = renPsdInstancePool::Create(v, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(renPsdInstancePool::SlotOf(d), 1); // the freed slot is on top
    // The new instance reuses slot 1 but stands last in the active list, behind the older one in
    // slot 2.
    EXPECT_EQ(renPsdInstancePool::Active(2), d);
    // The assertion in the loop also ends it: if Create began to return null early, the active
    // count would stop growing and the loop would not finish.
    while (renPsdInstancePool::ActiveCount() < kRenPsdPoolSize)
        ASSERT_NE(renPsdInstancePool::Create(v, nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(renPsdInstancePool::Create(v, nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(renPsdInstancePool::RefusedCount(), 1u);
}

// The answer Shown gives to the pool's visibility question. It outlasts the test that changes it,
// so that test sets it back to true.
bool g_shown = true;
bool Shown(const void*) {
    return g_shown;
}

TEST_F(RenPSD, HiddenInstanceKeepsItsWeightsAndTheSolveRunsOnHeldInputs) {
    Block block({Group(3)}, {});
    renPSDInstance* in = renPsdInstancePool::Create(block.View(), nullptr, 0, nullptr, &Shown);
    ASSERT_NE(in, nullptr);
    // A new instance carries 1. The first update replaces this with 2 when the instance is
    // visible, and a hidden one ends up with 0.
    EXPECT_EQ(in->flags, 1u);
    in->inputs[0] = 1.0f; // as if gathered: at sample 1
    g_shown = true;
    renPsdInstancePool::MarkVisible();
    renPSDUpdateInstances();
    EXPECT_EQ(in->flags, 2u); // visible, solved
    // An input of 1 lies at squared distances 1, 0 and 1 from samples 0, 1 and 2. With radius 1
    // the weights are therefore e^-5, 1 and e^-5.
    EXPECT_FLOAT_EQ(in->weights[1], 1.0f);
    EXPECT_FLOAT_EQ(in->weights[0], std::exp(-5.0f));
    // Moves the input onto sample 2 while the instance is hidden. A solve would now drop
    // weights[1] to e^-5, so the 1 expected below shows that none ran.
    in->inputs[0] = 2.0f;
    g_shown = false;
    renPsdInstancePool::MarkVisible();
    renPSDUpdateInstances();
    EXPECT_EQ(in->flags, 0u);
    EXPECT_FLOAT_EQ(in->weights[1], 1.0f); // last visible frame's
    g_shown = true;
}

TEST_F(RenPSD, BudgetServesTheSortedPrefixBelowTenMebibytes) {
    constexpr uint32_t M = kRenPsdHalfBytes;
    struct Case {
        const char* what;
        std::vector<std::pair<float, uint32_t>> requests; // key, size
        std::vector<bool> served;                         // in request order
    };
    // Sizes are rounded up to 16, and the end of a request must stay below M. M - 16 passes, while
    // M - 15 rounds up to M and fails. In the fifth case the keys sort as 1, 2, 3: the 8192 bytes
    // do not fit behind M - 4096, and the 16-byte request after them is refused though it would
    // fit.
    const Case cases[] = {
        {"just below the budget", {{1.0f, M - 16}}, {true}},
        {"exactly the budget", {{1.0f, M}}, {false}},
        {"aligned up to the budget", {{1.0f, M - 15}}, {false}},
        {"two halves reach it", {{1.0f, M / 2}, {2.0f, M / 2}}, {true, false}},
        {"by key, nothing after the first miss",
         {{3.0f, 16}, {1.0f, M - 4096}, {2.0f, 8192}},
         {false, true, false}},
        {"unaligned small sizes place at 16", {{1.0f, 5}, {2.0f, 5}}, {true, true}},
    };
    // The arena comes with the first instance; it stays once taken.
    if (renPsdInstancePool::Arena() == nullptr) {
        const Block one({Group(1)}, {});
        renPsdInstancePool::Destroy(renPsdInstancePool::Create(one.View(), nullptr, 0, nullptr, nullptr));
    }
    ASSERT_NE(renPsdInstancePool::Arena(), nullptr);
    for (const Case& c : cases) {
        // Empties the list, so slots count from 0 again and match the request indexes used below.
        renPSDBeginFrame();
        renPsdUploadBudget::BeginFrame(0);
        renPSDDrawList& list = renPSDDrawList_Get(0);
        std::vector<renPSDRecordHalf> halves(c.requests.size());
        for (size_t i = 0; i < c.requests.size(); ++i) {
            const uint32_t slot = list.count.fetch_add(1);
            // Entries are written by hand instead of through SubmitDraw, which allows free choice
            // of key and size. All four parts of the key get the same value.
            list.entries[slot] = {
                {c.requests[i].first, c.requests[i].first, c.requests[i].first, c.requests[i].first},
                c.requests[i].second,
                0,
                ""};
            list.halves[slot] = &halves[i];
            // Null marks a request as not served; the budget sets an address when it serves one.
            halves[i].outputData[0] = nullptr;
        }
        // With two producers open, the first to finish must not start the allocation, because the
        // other could still add requests. The last one to finish does.
        renPsdUploadBudget::AddProducer();
        renPsdUploadBudget::AddProducer();
        renPsdUploadBudget::ProducerDone();
        EXPECT_EQ(renPsdUploadBudget::ServedCount(0), 0u) << c.what; // one producer still out
        renPsdUploadBudget::ProducerDone();
        for (size_t i = 0; i < c.requests.size(); ++i) {
            EXPECT_EQ(halves[i].outputData[0] != nullptr, c.served[i]) << c.what << " request " << i;
            if (halves[i].outputData[0] != nullptr) {
                EXPECT_EQ(list.entries[i].offset % 16, 0u);
                EXPECT_LE(list.entries[i].offset + list.entries[i].size, uint64_t{M}) << c.what;
            }
        }
    }
    // Reads the list as the last case left it: the first request takes 16 bytes for its 5, so the
    // second starts at 16.
    EXPECT_EQ(renPSDDrawList_Get(0).entries[1].offset, 16u); // the second 5-byte request
}

// One primitive with two deformers over two groups; group 0's targets 0..2, group 1's 0..1.
struct TwoGroups {
    float targetData[64] = {};
    // Five vertices need 10 bytes of indexes. The sixth entry fills them up to 12, the size the
    // index buffer is expected to have.
    uint16_t indices[6] = {0, 1, 2, 3, 4, 0};
    Block block{{Group(3), Group(2)},
                {{7, 5, 3, 0, Identity(3), 256, 16, 4, targetData, indices},
                 {7, 65, 1, 1, {5, 0}, 256, 16, 4, targetData, nullptr}}};
};

TEST_F(RenPSD, SubmitDrawGivesOneRecordPerPrimitiveAndFrame) {
    TwoGroups f;
    // Both primitives are in the model, but the block has deformers for 7 alone. One record is
    // made, and submitting primitive 3 gives null.
    const renPSDPrimitive prims[] = {Primitive(3, &stream_), Primitive(7, &stream_)};
    renPSDInstance* in = renPsdInstancePool::Create(f.block.View(), prims, 2, nullptr, nullptr);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(in->drawRecordCount, 1u);
    const renPSDDrawRecord& rec = in->records[0];
    EXPECT_EQ(rec.deformerCount, 2);
    EXPECT_EQ(rec.halves[0].bindings[0].resource, &rec.halves[0].outputs[0]); // the stream binding
    EXPECT_EQ(rec.halves[0].bindings[1].resource, &stream_);                  // kind 1 stays
    EXPECT_EQ(in->states[0].indexBuffer.size, 12);                            // 5 vertices
    EXPECT_EQ(in->states[0].halves[0].srt.vertexCount, 5u);
    EXPECT_EQ(in->states[0].halves[0].srt.strideWords, 4u);

    EXPECT_EQ(renPSDInstance::SubmitDraw(in, 7, 1.0f), nullptr); // nothing selected yet
    in->inputs[0] = 2.0f;                                        // group 0 at sample 2; group 1 at sample 0
    renPsdInstancePool::MarkVisible();
    renPSDUpdateInstances();
    bool listed = false;
    renPSDDrawRecord* r = renPSDInstance::SubmitDraw(in, 7, 1.0f, &listed);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(listed);
    // The repeat returns the record already listed for this frame. Its other depth is ignored, and
    // the list's count and byte total below stay as the first submission left them.
    EXPECT_EQ(renPSDInstance::SubmitDraw(in, 7, 2.0f, &listed), r);
    EXPECT_FALSE(listed) << "a second draw must not queue the record's dispatches again";
    EXPECT_EQ(renPSDInstance::SubmitDraw(in, 3, 2.0f), nullptr);
    EXPECT_EQ(renPSDDrawList_Get(0).count.load(), 1u);
    // The output size of one record, counted once although two deformers write into that output.
    EXPECT_EQ(renPSDDrawList_Get(0).bytes.load(), 256u);
    const renPSDSRT& a = in->states[0].halves[0].srt;
    EXPECT_EQ(a.activeCount, 3u);
    EXPECT_FLOAT_EQ(a.weights[2], 1.0f);
    // Group 1's target 0 maps to slot 5, past the deformer's one target: skipped, target 1 kept.
    const renPSDSRT& b = in->states[1].halves[0].srt;
    // Group 1's input is still 0, so its target 1 lies at distance 1 and weighs e^-5. It moves
    // into slot 0 of the deformer as the only active target.
    EXPECT_EQ(b.activeCount, 1u);
    EXPECT_FLOAT_EQ(b.weights[0], std::exp(-5.0f));
}

TEST_F(RenPSD, DeformersOutOfPrimitiveOrderNeverReachUnsetStates) {
    // Primitive 7's deformers are 0 and 2, primitive 3's is 1, and the model lists 7 twice and
    // never 3: placement must stay inside the work block and skip the state never set up.
    float data[16] = {};
    Block block({Group(1)}, {{7, 8, 1, 0, {0}, 256, 16, 4, data},
                             {3, 8, 1, 0, {0}, 256, 16, 4, data},
                             {7, 8, 1, 0, {0}, 256, 16, 4, data}});
    const renPSDPrimitive prims[] = {Primitive(7, &stream_), Primitive(7, &stream_)};
    renPSDInstance* in = renPsdInstancePool::Create(block.View(), prims, 2, nullptr, nullptr);
    ASSERT_NE(in, nullptr);
    // Deformer 1 belongs to primitive 3, which the model does not list, so nothing sets up its
    // state.
    EXPECT_EQ(in->states[1].setUp, 0);
    // Each deformer has one target, so the third one's buffers start at index 2 even though the
    // second was passed over.
    EXPECT_EQ(in->states[2].targetBuffers, in->targetBuffers + 2);
    renPsdInstancePool::MarkVisible();
    renPSDUpdateInstances();
    renPSDDrawRecord* r = renPSDInstance::SubmitDraw(in, 7, 1.0f);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->deformerCount, 2);
    EXPECT_EQ(r->firstState[0].halves[0].srt.activeCount, 1u);
    // The record counts two deformers from its first state on, so the second state in that run is
    // the one never set up. The dispatch has to refuse it instead of using it.
    EXPECT_FALSE(renPSDDispatchDeformer(&r->firstState[1], &stream_, nullptr, 0));
}

TEST_F(RenPSD, SubmitDrawFromEightWorkersFillsTheListOnceAndRefusesPastIt) {
    Block block({Group(1)}, {{0, 64, 1, 0, {0}, 64}});
    const renPSDPrimitive prim = Primitive(0, &stream_);
    std::vector<renPSDInstance*> instances;
    // 512 instances use up the pool and, with one record each, the frame's draw list as well.
    for (int i = 0; i < 512; ++i) {
        instances.push_back(renPsdInstancePool::Create(block.View(), &prim, 1, nullptr, nullptr));
        // Stops here on a refusal, because the workers pass these pointers on without looking.
        ASSERT_NE(instances.back(), nullptr);
    }
    renPsdInstancePool::MarkVisible();
    renPSDUpdateInstances();
    std::atomic<int> got{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&, w] {
            // Worker w takes instances w, w + 8, w + 16 and so on. No two workers share a record,
            // which leaves the list's counters as the contended part.
            for (int i = w; i < 512; i += 8) {
                // Each worker asks twice for its records: the second gets the same one back.
                renPSDDrawRecord* first = renPSDInstance::SubmitDraw(instances[i], 0, static_cast<float>(i));
                // The second call passes depth 0. The first depth has to survive it, because the
                // loop below reads the instance number back from the key.
                if (first != nullptr && renPSDInstance::SubmitDraw(instances[i], 0, 0.0f) == first) ++got;
            }
        });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(got.load(), 512);
    renPSDDrawList& list = renPSDDrawList_Get(0);
    EXPECT_EQ(list.count.load(), 512u);
    EXPECT_EQ(list.bytes.load(), 512u * 64u);
    std::vector<bool> seen(512, false);
    for (uint32_t s = 0; s < 512; ++s) {
        // Workers take list slots in any order, but the key holds the instance number given as
        // depth. This tells which instance an entry belongs to, and `seen` catches one listed
        // twice.
        const int i = static_cast<int>(list.entries[s].key[0]);
        EXPECT_FALSE(seen[i]);
        seen[i] = true;
        EXPECT_EQ(list.halves[s], &instances[i]->records[0].halves[0]);
    }
    // A 513th submission in the frame gets none and draws its own streams.
    list.count.store(512);
    // Clearing stamp and claim makes the record look as if it was not submitted this frame.
    // Otherwise the call would return the record from its earlier submission without trying the
    // full list.
    instances[0]->records[0].halves[0].stamp = instances[0]->records[0].halves[0].claim = 0;
    EXPECT_EQ(renPSDInstance::SubmitDraw(instances[0], 0, 0.0f), nullptr);
    EXPECT_EQ(list.refused.load(), 1u);
}

// Jobs drawing one primitive at once: one of them lists its record, every one gets the answer
// the lister got (the record, or none when the frame's list is full).
TEST_F(RenPSD, OneRecordSubmittedByEightJobsAtOnceIsListedOnce) {
    Block block({Group(1)}, {{0, 64, 1, 0, {0}, 64}});
    const renPSDPrimitive prim = Primitive(0, &stream_);
    renPSDInstance* in = renPsdInstancePool::Create(block.View(), &prim, 1, nullptr, nullptr);
    ASSERT_NE(in, nullptr);
    renPsdInstancePool::MarkVisible();
    renPSDUpdateInstances();
    renPSDDrawList& list = renPSDDrawList_Get(0);
    // The counter is compared with its value from before the two rounds, not with 0.
    const uint64_t refused = list.refused.load();
    for (const bool full : {false, true}) {
        renPSDBeginFrame();
        // Setting the count to the capacity makes the list full without needing 512 real records.
        if (full) list.count.store(kRenPSDListCapacity);
        std::atomic<int> listedCount{0}, same{0}, none{0};
        // Holds the jobs back until the last thread exists, so that their calls overlap as much as
        // possible.
        std::atomic<bool> go{false};
        std::vector<std::thread> jobs;
        for (int j = 0; j < 8; ++j)
            jobs.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                bool listed = false;
                const renPSDDrawRecord* r = renPSDInstance::SubmitDraw(in, 0, 1.0f, &listed);
                listedCount += listed;
                same += r == &in->records[0];
                none += r == nullptr;
            });
        go = true;
        for (std::thread& t : jobs) t.join();
        EXPECT_EQ(listedCount.load(), full ? 0 : 1) << (full ? "full" : "room");
        EXPECT_EQ(same.load(), full ? 0 : 8);
        EXPECT_EQ(none.load(), full ? 8 : 0);
        // A refused submission must not push the count past the capacity, since the count is used
        // as the number of entries.
        EXPECT_EQ(list.count.load(), full ? kRenPSDListCapacity : 1u);
    }
    EXPECT_EQ(list.refused.load(), refused + 1) << "the one fill refused, not each job";
    renPsdInstancePool::Destroy(in);
}

// A compute shader of 64 threads per group with no CPU program named. It is enough for counting
// dispatches, as their group counts come from the call log.
struct ComputeShader {
    DxShader shader{};
    ComputeShader() {
        d3d11::ShaderProgram p;
        p.type = d3d11::D3D11_SHVER_COMPUTE_SHADER;
        p.name = "blendshape";
        p.threadGroup[0] = 64;
        p.threadGroup[1] = p.threadGroup[2] = 1;
        const std::vector<uint8_t> blob = d3d11::WriteShaderBlob(p);
        shader.kind = kDxShaderCompute;
        DxShader_CreateFromBytecode(&shader, blob.data(), blob.size());
        DxShader_WaitBuilt(&shader);
    }
    ~ComputeShader() { DxShader_Reset(&shader); }
};

TEST_F(RenPSD, BatchResetsEachOutputOnceAndInterleavesTheDeformers) {
    ComputeShader shaders[8];
    // The shader is picked by the number of active targets: index 0 serves one target, index 7
    // eight.
    for (uint32_t i = 0; i < 8; ++i) renPSDSetShader(i, &shaders[i].shader);
    // Instances A and B, three deformers each; A's second has no target, B's third has 0 vertices.
    float data[64] = {};
    auto make = [&](uint16_t v1, uint16_t v2, uint16_t v3) {
        return std::make_unique<Block>(std::vector<GroupSpec>{Group(1), Group(1), Group(1)},
                                       std::vector<DeformerSpec>{{0, v1, 1, 0, {0}, 256, 16, 4, data},
                                                                 {0, v2, 1, 1, {0}, 256, 16, 4, data},
                                                                 {0, v3, 1, 2, {0}, 256, 16, 4, data}});
    };
    auto blockA = make(64, 65, 130);
    auto blockB = make(200, 260, 0);
    const renPSDPrimitive prim = Primitive(0, &stream_);
    renPSDInstance* a = renPsdInstancePool::Create(blockA->View(), &prim, 1, nullptr, nullptr);
    renPSDInstance* b = renPsdInstancePool::Create(blockB->View(), &prim, 1, nullptr, nullptr);
    // A third instance on A's block. Its record goes into the batch but is marked as not set up
    // below, so nothing on the device may come from it.
    renPSDInstance* off = renPsdInstancePool::Create(blockA->View(), &prim, 1, nullptr, nullptr);
    renPsdInstancePool::MarkVisible();
    renPSDUpdateInstances();
    renPSDDrawRecord* ra = renPSDInstance::SubmitDraw(a, 0, 1.0f);
    renPSDDrawRecord* rb = renPSDInstance::SubmitDraw(b, 0, 2.0f);
    renPSDDrawRecord* ro = renPSDInstance::SubmitDraw(off, 0, 3.0f);
    ASSERT_TRUE(ra != nullptr && rb != nullptr && ro != nullptr);
    a->states[1].halves[0].srt.activeCount = 0; // runs in a later sweep than A's third
    ro->setUp = 0;                              // not ready: neither reset nor dispatched
    // Called directly here, because no producer is counted in this test that would start the
    // allocation by finishing.
    renPsdUploadBudget::Allocate(0);

    std::vector<uint8_t> memory((1u << 20) + 128);
    dmaVectorContext frame((reinterpret_cast<uint64_t>(memory.data()) + 127) & ~uint64_t{127}, 1u << 20);
    DxGfxContext context;
    context.Init();
    context.BeginFrame(&frame);
    tb::DrawList::Entry entries[3] = {};
    entries[0].user = reinterpret_cast<uintptr_t>(ra);
    entries[1].user = reinterpret_cast<uintptr_t>(rb);
    entries[2].user = reinterpret_cast<uintptr_t>(ro);
    renPassContext pass{&context};
    renPSDBatch(pass, entries, 3);

    // Logging covers the execution alone, so calls from creating buffers and shaders do not enter
    // the counts.
    d3d11::ResetDiagnostics();
    d3d11::SetCallLogging(true);
    DxCommandList_Execute(&context.list, DxGetImmediateContext());
    d3d11::SetCallLogging(false);
    std::vector<uint64_t> groups;
    uint32_t copies = 0;
    for (const d3d11::CallRecord& r : d3d11::GetCallLog()) {
        // The first argument is the group count, the vertex count divided by 64 and rounded up: 64
        // gives 1, 200 gives 4, 130 gives 3 and 260 gives 5.
        if (r.method == Method::kDispatch) groups.push_back(r.args[0]);
        if (r.method == Method::kCopyResource) ++copies;
    }
    // A1 B1 A3 B2 B3: A's second deformer skipped, B's third of 0 vertices is 0 groups.
    EXPECT_EQ(groups, (std::vector<uint64_t>{1, 4, 3, 5, 0}));
    // A and B copy their base stream into the output once each, not once per deformer. A further
    // copy would wipe out what earlier deformers had added.
    EXPECT_EQ(copies, 2u);
    context.Release();
    // The shader table would otherwise keep pointers to the local shaders, which are gone once the
    // test returns.
    for (uint32_t i = 0; i < 8; ++i) renPSDSetShader(i, nullptr);
}

// A stand-in for the blend-shape shaders: each thread adds the weighted offsets of the active
// targets (three floats per touched vertex) to the output vertex its index list names.
constexpr uint32_t kBlendProgram = 229;
void BlendGroup(const d3d11::ComputeGroup& g) {
    // The 52 floats are the whole 208-byte constant buffer. Its first three words are integers,
    // read back by their bits: active targets, vertices and stride in words. The weights start at
    // word 44.
    float c[52];
    d3d11::ReadFloats(g.bound.constantBuffers[0], c, 52);
    const uint32_t k = d3d11::AsUint(c[0]), n = d3d11::AsUint(c[1]), stride = d3d11::AsUint(c[2]);
    const uint8_t* indices = g.bound.resources[8]->Resource()->Bytes();
    uint8_t* out = g.bound.uavs[8]->Resource()->Bytes(); // register u8
    for (uint32_t t = 0; t < g.threads[0]; ++t) {
        // Numbers the threads across groups: thread 2 of group 1 is 66. Group counts are rounded
        // up, so threads beyond the last vertex have to do nothing.
        const uint32_t v = g.groupId[0] * g.threads[0] + t;
        if (v >= n) continue;
        uint16_t index;
        std::memcpy(&index, indices + v * 2, 2);
        // Three of the vertex's words are changed; with a stride of four the last one keeps its
        // base value.
        for (uint32_t w = 0; w < 3; ++w) {
            float sum;
            // The output already holds the base vertices from the copy that precedes the dispatch,
            // so the offsets are added to it.
            std::memcpy(&sum, out + (index * stride + w) * 4, 4);
            for (uint32_t j = 0; j < k; ++j) {
                float offset;
                // Offsets are stored in the order of the index list, by v, while the output is
                // addressed by the vertex that list names. Mixing up the two would move the wrong
                // vertices.
                std::memcpy(&offset, g.bound.resources[j]->Resource()->Bytes() + (v * 3 + w) * 4, 4);
                sum += c[44 + j] * offset;
            }
            std::memcpy(out + (index * stride + w) * 4, &sum, 4);
        }
    }
}

// The stand-in registered under one of the blend-shape shaders' names.
struct BlendShader {
    DxShader shader{};
    // Registers the CPU code before the blob that names it by number is built, then describes the
    // bindings at the slots where BlendGroup looks for them.
    BlendShader() {
        d3d11::CpuStages stages;
        stages.compute = &BlendGroup;
        d3d11::RegisterCpuStages(kBlendProgram, stages);
        d3d11::ShaderProgram p;
        p.type = d3d11::D3D11_SHVER_COMPUTE_SHADER;
        p.cpuProgram = kBlendProgram;
        p.name = "blendshape1";
        p.threadGroup[0] = 64;
        p.threadGroup[1] = p.threadGroup[2] = 1;
        d3d11::ShaderBinding constants;
        constants.name = "renPSDSRT";
        constants.type = d3d11::D3D_SIT_CBUFFER;
        d3d11::ShaderBinding targets;
        targets.name = "Targets";
        targets.type = d3d11::D3D_SIT_STRUCTURED;
        // Slots 0 to 7 are for the targets and slot 8 for the index list.
        targets.bindCount = 9;
        targets.dimension = d3d11::D3D11_SRV_DIMENSION_BUFFER;
        d3d11::ShaderBinding output;
        output.name = "Output";
        output.type = d3d11::D3D_SIT_UAV_RWBYTEADDRESS;
        output.bindPoint = 8; // unordered-access registers follow the eight targets
        output.bindCount = 2;
        output.dimension = d3d11::D3D11_SRV_DIMENSION_BUFFER;
        p.bindings = {constants, targets, output};
        p.constantBuffers.push_back({"renPSDSRT", 208, 0});
        const std::vector<uint8_t> blob = d3d11::WriteShaderBlob(p);
        shader.kind = kDxShaderCompute;
        DxShader_CreateFromBytecode(&shader, blob.data(), blob.size());
        DxShader_WaitBuilt(&shader);
    }
    // The shader is reset before the CPU stages behind its program number are cleared.
    ~BlendShader() {
        DxShader_Reset(&shader);
        d3d11::RegisterCpuStages(kBlendProgram, d3d11::CpuStages{});
    }
};

// Runs the full path from the solve to the device and compares the output's bytes. The index list
// is not in ascending order, so an offset applied by position instead of by index shows up.
TEST_F(RenPSD, DeformedVerticesAreTheBasePlusTheWeightedTargets) {
    BlendShader blend;
    renPSDSetShader(1, &blend.shader); // two active targets

    // Five vertices of four floats; the deformer touches them in the order 0, 2, 4, 1, 3.
    float base[20];
    // Vertex 2 becomes 200, 201, 202, 203, so a wrong value tells which vertex and component it
    // came from.
    for (int i = 0; i < 20; ++i) base[i] = 100.0f * (i / 4) + (i % 4);
    DxBuffer stream{};
    stream.size = sizeof base;
    stream.stride = 16;
    stream.kind = kDxBufKindVertex;
    stream.source = base;
    ASSERT_TRUE(DxBuffer::CreateAsync(&stream, nullptr, 0));
    float offsets[30];
    // The first 15 floats belong to target 0, the next 15 to target 1. For the second vertex of
    // the list, target 1 holds 20, 21, 22.
    for (int i = 0; i < 15; ++i) {
        offsets[i] = 1.0f;                                                 // target 0
        offsets[15 + i] = 10.0f * static_cast<float>(i / 3 + 1) + (i % 3); // target 1
    }
    const uint16_t order[6] = {0, 2, 4, 1, 3, 0};
    // The 15 is the word count of one target, five vertices of three floats, and the remap keeps
    // targets 0 and 1 in place.
    Block block({Group(2)}, {{0, 5, 2, 0, Identity(2), sizeof base, 16, 15, offsets, order}});
    const renPSDPrimitive prim = Primitive(0, &stream);
    renPSDInstance* in = renPsdInstancePool::Create(block.View(), &prim, 1, nullptr, nullptr);
    ASSERT_NE(in, nullptr);
    in->inputs[0] = 1.0f; // at sample 1: weights e^-5 and 1
    renPSDDrawRecord* record = DeformOnce(in);
    ASSERT_NE(record, nullptr);

    const auto* out = reinterpret_cast<const float*>(
        static_cast<d3d11::ID3D11Resource*>(DxBuffer::WaitReady(&record->halves[0].outputs[0])->buffer)
            ->Bytes());
    const float w0 = std::exp(-5.0f);
    for (uint32_t v = 0; v < 5; ++v) {
        const uint32_t i = order[v];
        // For v = 1 and w = 2 the list names vertex 2. The base 202 plus e^-5 from target 0 and 22
        // from target 1 gives about 224.0067.
        for (uint32_t w = 0; w < 3; ++w)
            EXPECT_NEAR(out[i * 4 + w], base[i * 4 + w] + w0 + 10.0f * (v + 1) + w, 1e-3f) << v << " " << w;
        EXPECT_EQ(out[i * 4 + 3], base[i * 4 + 3]);
    }
    // The instance goes before the stream its table refers to, and the shader slot is emptied
    // before `blend` is destroyed.
    renPsdInstancePool::Destroy(in);
    DxBuffer::Release(&stream);
    renPSDSetShader(1, nullptr);
}

// Position straight to clip space; every covered pixel opaque.
constexpr uint32_t kQuadProgram = 230;
void PassPosition(const d3d11::VertexStageInput& in, d3d11::VertexStageOutput& out) {
    for (int k = 0; k < 4; ++k) out.position[k] = in.inputs[0].v[k];
}
bool Opaque(const d3d11::PixelStageInput&, d3d11::PixelStageOutput& out) {
    out.targets[0] = {{1.0f, 1.0f, 1.0f, 1.0f}};
    return true;
}

// The box of opaque pixels after drawing the quad from the vertex buffer `table` names in its
// first stream, as a draw binds its stream table.
struct PixelBox {
    // The box starts inside out, so the first opaque pixel sets all four sides. If nothing was
    // drawn, maxX stays below minX, which the caller checks.
    int minX = 99, minY = 99, maxX = -1, maxY = -1;
};
PixelBox DrawQuadFrom(const renPSDBinding* table) {
    using namespace d3d11;
    // Clip space is 2 units wide, so 16 pixels make 8 pixels per unit and a shift of 0.5 comes out
    // as exactly 4.
    constexpr UINT kSize = 16;
    ID3D11Device* device = DxGetDevice();
    ID3D11DeviceContext* context = DxGetImmediateContext();
    CpuStages stages;
    stages.vertex = &PassPosition;
    stages.pixel = &Opaque;
    RegisterCpuStages(kQuadProgram, stages);
    ShaderProgram vp;
    vp.type = D3D11_SHVER_VERTEX_SHADER;
    vp.cpuProgram = kQuadProgram;
    vp.name = "quad";
    ShaderSignatureEntry position;
    position.semanticName = "POSITION";
    vp.inputs.push_back(position);
    ShaderProgram pp = vp;
    // The pixel shader uses the same program number, since the registered stages hold both
    // functions. Its inputs are cleared because the copied ones describe the vertex stream.
    pp.type = D3D11_SHVER_PIXEL_SHADER;
    pp.inputs.clear();
    const std::vector<uint8_t> vs = WriteShaderBlob(vp), ps = WriteShaderBlob(pp);
    ID3D11VertexShader* vertex = nullptr;
    ID3D11PixelShader* pixel = nullptr;
    EXPECT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
    EXPECT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &pixel), S_OK);
    const D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                           D3D11_INPUT_PER_VERTEX_DATA, 0};
    ID3D11InputLayout* layout = nullptr;
    EXPECT_EQ(device->CreateInputLayout(&element, 1, vs.data(), vs.size(), &layout), S_OK);
    D3D11_TEXTURE2D_DESC desc{kSize, kSize, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_RENDER_TARGET, 0, 0};
    ID3D11Texture2D* target = nullptr;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &target), S_OK);
    ID3D11RenderTargetView* view = nullptr;
    EXPECT_EQ(device->CreateRenderTargetView(target, nullptr, &view), S_OK);
    D3D11_RASTERIZER_DESC raster{};
    raster.FillMode = D3D11_FILL_SOLID;
    // Without culling, the winding of the two triangles does not matter.
    raster.CullMode = D3D11_CULL_NONE;
    raster.DepthClipEnable = TRUE;
    ID3D11RasterizerState* state = nullptr;
    EXPECT_EQ(device->CreateRasterizerState(&raster, &state), S_OK);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    const D3D11_BUFFER_DESC indexDesc{sizeof indices, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA indexData{indices, 0, 0};
    ID3D11Buffer* indexBuffer = nullptr;
    EXPECT_EQ(device->CreateBuffer(&indexDesc, &indexData, &indexBuffer), S_OK);

    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(view, clear);
    context->OMSetRenderTargets(1, &view, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, kSize, kSize, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->RSSetState(state);
    context->VSSetShader(vertex, nullptr, 0);
    context->PSSetShader(pixel, nullptr, 0);
    context->IASetInputLayout(layout);
    // Buffers are created asynchronously, so the device object is fetched through WaitReady.
    ID3D11Buffer* vertices = DxBuffer::WaitReady(table[0].resource)->buffer;
    const UINT stride = table[0].stride, offset = table[0].offset;
    context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    context->IASetIndexBuffer(indexBuffer, DXGI_FORMAT_R16_UINT, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->DrawIndexed(6, 0, 0);

    PixelBox box;
    const ID3D11Resource* texture = target;
    for (int y = 0; y < int(kSize); ++y)
        for (int x = 0; x < int(kSize); ++x) {
            // Rows are found through the layout's pitch and not by 16 * 4, as a row may take more
            // bytes than its pixels.
            const uint8_t* rgba =
                texture->Bytes() + texture->Layout(0)->offset + y * texture->Layout(0)->rowPitch + x * 4;
            // The target was cleared to alpha 0 and the pixel shader writes alpha 1, so half of
            // the range parts covered pixels from the rest.
            if (rgba[3] < 128) continue;
            box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
            box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
        }
    // Unbinds the objects from the immediate context before they are released, and leaves no state
    // from this draw to the code that uses the context next.
    context->ClearState();
    for (IUnknown* object : std::initializer_list<IUnknown*>{indexBuffer, state, view, target, layout, pixel, vertex})
        object->Release();
    RegisterCpuStages(kQuadProgram, CpuStages{});
    return box;
}

TEST_F(RenPSD, ADeformedPrimitiveDrawsWhereItsDeformationMovedIt) {
    BlendShader blend;
    renPSDSetShader(0, &blend.shader); // one active target
    // A quad over x, y in [-0.25, 0.25]; its one target moves every vertex +0.5 in x (4 pixels).
    float base[16];
    for (int c = 0; c < 4; ++c) {
        // Bit 0 of the vertex number picks the x side and bit 1 the y side. This gives the corner
        // order that the index list 0, 1, 2, 2, 1, 3 expects.
        base[c * 4 + 0] = (c & 1) != 0 ? 0.25f : -0.25f;
        base[c * 4 + 1] = (c & 2) != 0 ? 0.25f : -0.25f;
        base[c * 4 + 2] = 0.5f;
        base[c * 4 + 3] = 1.0f;
    }
    DxBuffer stream{};
    stream.size = sizeof base;
    stream.stride = 16;
    stream.kind = kDxBufKindVertex;
    stream.source = base;
    ASSERT_TRUE(DxBuffer::CreateAsync(&stream, nullptr, 0));
    float offsets[12] = {};
    for (int v = 0; v < 4; ++v) offsets[v * 3] = 0.5f;
    const uint16_t order[4] = {0, 1, 2, 3};
    // One target takes 12 words here, three offsets for each of four vertices.
    Block block({Group(1)}, {{0, 4, 1, 0, {0}, sizeof base, 16, 12, offsets, order}});
    const renPSDPrimitive prim = Primitive(0, &stream);
    renPSDInstance* in = renPsdInstancePool::Create(block.View(), &prim, 1, nullptr, nullptr);
    ASSERT_NE(in, nullptr);
    in->inputs[0] = 0.0f; // at the target's sample pose: weight 1
    renPSDDrawRecord* record = DeformOnce(in);
    ASSERT_NE(record, nullptr);

    // Drawing the untouched stream with the same code gives the reference. The pixel rules on the
    // quad's edges then affect both boxes alike, and the difference is the shift alone.
    const renPSDBinding undeformed[1] = {prim.bindings[0]};
    const PixelBox atRest = DrawQuadFrom(undeformed);
    ASSERT_GE(atRest.maxX, atRest.minX) << "the base quad draws";
    const PixelBox moved = DrawQuadFrom(static_cast<const renPSDBinding*>(record->StreamTable()));
    EXPECT_EQ(moved.minX, atRest.minX + 4);
    EXPECT_EQ(moved.maxX, atRest.maxX + 4);
    EXPECT_EQ(moved.minY, atRest.minY);
    EXPECT_EQ(moved.maxY, atRest.maxY);
    renPsdInstancePool::Destroy(in);
    DxBuffer::Release(&stream);
    renPSDSetShader(0, nullptr);
}

TEST_F(RenPSD, ActiveCountPastEightDispatchesNothingAndIsCounted) {
    renPSDDeformerState state{};
    state.setUp = 1;
    state.vertexCount = 64;
    // Nine is one more than the eight targets a shader exists for, so using it as an index would
    // read past the shader table.
    state.halves[0].srt.activeCount = 9;
    // The counter is compared with its earlier value, so the order in which the tests run does not
    // matter.
    const uint64_t before = renPSDBadShaderIndexCount();
    EXPECT_FALSE(renPSDDispatchDeformer(&state, &stream_, nullptr, 0));
    EXPECT_EQ(renPSDBadShaderIndexCount(), before + 1);
}

// Reports success without making anything, so the render targets can be set up here with no device
// objects behind them.
bool NoTargetObjects(DxRenderTarget*) {
    return true;
}
void NoTargetRelease(DxRenderTarget*) {}

TEST_F(RenPSD, QueuedRecordsBecomeBatchEntriesOfTheDeformationView) {
    // Targets that exist already are released before the factory changes, so that the routines
    // they were made with are the ones that release them.
    renReleaseTargets();
    renSetTargetFactory(&NoTargetObjects, &NoTargetRelease);
    renCreateTargets(64, 36, 64, 36);
    renDestroyPasses();
    renCreatePasses();
    EXPECT_STREQ(renGetPassSlot(80)->pass->ClassName(), "renPSDPass");
    EXPECT_STREQ(renGetPassSlot(127)->pass->ClassName(), "PassPsdSync");
    tb::DrawList& list = renDrawList();
    list.Init();
    renBeginFrameViews();
    renPSDDrawRecord record{};
    EXPECT_FALSE(renPSDQueueRecord(&record)); // no deformation view this frame
    // A second view stands in front of the deformation view, so the record has to be queued by
    // pass number 80 and not under the first view found.
    renAddView(51, -1, nullptr);
    renAddView(80, -1, nullptr);
    // The routine set here is what a queued record's entry names as its target.
    renSetViewCallbackRoutine(&renPSDBatch);
    // Takes the count after the views were added, so entries made by that step are not counted as
    // the record's.
    const uint32_t before = list.Count();
    EXPECT_TRUE(renPSDQueueRecord(&record));
    ASSERT_EQ(list.Count(), before + 1);
    const tb::DrawList::Entry& e = list.Entries()[before];
    EXPECT_EQ(e.kind, tb::DrawList::kCallback);
    EXPECT_EQ(e.view->passId, 80u);
    EXPECT_EQ(e.user, reinterpret_cast<uintptr_t>(&record));
    EXPECT_EQ(e.target, reinterpret_cast<const void*>(&renPSDBatch));
    renSetViewCallbackRoutine(nullptr);
    list.Clear();
    // Undone in reverse: passes, then targets, and the factory last, because its release routine
    // is still needed for the targets.
    renDestroyPasses();
    renReleaseTargets();
    renSetTargetFactory(nullptr, nullptr);
}

TEST_F(RenPSD, PassesTakeTheFrameLabelAndRecordNothing) {
    renPSDPass pass;
    PassPsdSync sync;
    renFrameView view{};
    // The label is taken in BeginFrame, so renPSDFrameLabel is read after it.
    pass.BeginFrame(view);
    const uint32_t first = renPSDFrameLabel();
    EXPECT_NE(first & 0x80000000u, 0u);
    // The label's value is still 0, since no GPU work has been recorded that would write it.
    EXPECT_EQ(renGpuLabelValue(first), 0u);
    pass.BeginFrame(view);
    // A second BeginFrame takes the next label, so two frames never wait on the same one here.
    EXPECT_EQ(renPSDFrameLabel(), first + 1);
    EXPECT_STREQ(pass.ClassName(), "renPSDPass");
    EXPECT_STREQ(sync.ClassName(), "PassPsdSync");
}

} // namespace
