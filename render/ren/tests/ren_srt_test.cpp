/*
 * Checks how tables of shader resources are laid out in memory and bound to pipeline stages. The
 * fixture tests fill blocks with made-up handle values, bind them through a cursor or a table's
 * own bind call, and compare the slots in the context's pending stage block with those values.
 * Slot numbers run on from one member to the next, so an expected index is the sum of what earlier
 * members took. The last test needs no device and checks the descriptor table as plain data.
 */
#include "render/ren/ren_srt.h"

#include "render/ren/materials/ren_material_srt.h"

#include "core/memory/frame_allocator.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/tests/dx_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A block laid out as the member says, with handle values that name their slot in the block.
std::vector<uint64_t> MakeBlock(const renSrtMember& m, uint64_t tag) {
    // The division rounds down, so the extra word covers a block whose size is not a multiple of
    // 8.
    std::vector<uint64_t> block(renSrtBlockBytes(m) / 8 + 1, 0);
    uint32_t word = renSrtHandleOffset(m.constants) / 8;
    // Textures, UAVs and samplers form one run of 8-byte handles, so with 20 textures and tag
    // 0x1000 the first UAV holds 0x1014.
    for (uint32_t i = 0; i < uint32_t{m.textures} + m.uavs + m.samplers; ++i) block[word + i] = tag + i;
    return block;
}

// Turns a bound pointer back into its number. The handles are not real objects, so the tests only
// compare them and must not dereference them.
template <typename T> uint64_t Word(T* p) {
    return reinterpret_cast<uint64_t>(p);
}

// Gives each test an initialised context with a frame already begun. The frame allocator works
// inside memory_, so that vector must not be resized once frame_ exists.
class RenSrt : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(DxInitialize(64, 64));
        memory_.resize((4u << 20) + 128);
        // Rounds the start up to a 128-byte boundary. That skips at most 127 bytes, which the 128
        // spare bytes absorb, so the full 4 MiB still fits.
        frame_ = std::make_unique<dmaVectorContext>(
            (reinterpret_cast<uint64_t>(memory_.data()) + 127) & ~uint64_t{127}, 4u << 20);
        context_ = std::make_unique<DxGfxContext>();
        context_->Init();
        context_->BeginFrame(frame_.get());
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the context goes before the base fixture tears down.
        context_->Release();
        context_.reset();
        DxTest::TearDown();
    }
    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
};

// Reflection: its own block, then the G-buffer and ambient-volume blocks. Constant buffers take
// slots 0, 1, 2 and textures run on across the members; a smaller table bound after it leaves
// nothing above its own slots.
TEST_F(RenSrt, CompositeMembersTakeConsecutiveSlotsAndTheStageIsResetBeyondThem) {
    const renSrtDesc* desc = renFindSrt("ReflectionSRT");
    ASSERT_NE(desc, nullptr);
    ASSERT_EQ(desc->memberCount, 3);
    std::vector<uint64_t> blocks[3];
    const void* args[3];
    for (int i = 0; i < 3; ++i) {
        // Tags 0x1000, 0x2000 and 0x3000 are far enough apart that a bound value shows both its
        // member and its index there.
        blocks[i] = MakeBlock(desc->members[i], 0x1000u * (i + 1));
        args[i] = blocks[i].data();
    }
    renSrtBind(context_.get(), kDxStagePixel, *desc, args);
    // This pointer is read again after the second bind below, so it has to keep showing the
    // stage's current pending state.
    const DxStageBindings* block = context_->PendingBlock(kDxStagePixel);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(block->constantData[i], args[i]) << i;
        EXPECT_EQ(block->constantSize[i], desc->members[i].constants) << i;
    }
    EXPECT_EQ(Word(block->views[0]), 0x1000u); // own: 20 textures from byte 3968
    EXPECT_EQ(Word(block->views[19]), 0x1013u);
    EXPECT_EQ(Word(block->views[20]), 0x2000u); // G-buffer: 11 from byte 188 rounded to 192
    EXPECT_EQ(Word(block->views[31]), 0x3000u); // ambient volumes: 20 from byte 2184
    EXPECT_EQ(Word(block->uavs[0]), 0x1014u);   // own two views after its textures
    EXPECT_EQ(Word(block->uavs[1]), 0x1015u);
    // 20 + 11 + 20 textures.
    EXPECT_EQ(block->viewCount, 51u);

    // The four figures are constant bytes, textures, UAVs and samplers.
    const renSrtDesc* gamma = renFindSrt("GammaAdjustSRT"); // 4/1/0/0
    ASSERT_NE(gamma, nullptr);
    std::vector<uint64_t> small = MakeBlock(gamma->members[0], 0x9000u);
    const void* smallArgs[] = {small.data()};
    renSrtBind(context_.get(), kDxStagePixel, *gamma, smallArgs);
    // The small table fills only view 0 and constant slot 0. The null checks that follow pick
    // slots the larger table had filled, so a leftover binding would show.
    EXPECT_EQ(Word(block->views[0]), 0x9000u);
    EXPECT_EQ(block->views[1], nullptr);
    EXPECT_EQ(block->views[31], nullptr);
    EXPECT_EQ(block->uavs[0], nullptr);
    EXPECT_EQ(block->constantData[1], nullptr);
}

TEST_F(RenSrt, TheVertexStageStepsOverUnorderedAccessHandles) {
    const renSrtDesc* desc = renFindSrt("SSAOBlurSRT"); // 20/5/2/0
    ASSERT_NE(desc, nullptr);
    std::vector<uint64_t> data = MakeBlock(desc->members[0], 0x100u);
    const void* args[] = {data.data()};
    // Direct3D 11.0 gives the vertex stage no UAV slots, so the two UAVs leave that cursor's count
    // at 0, while the same block moves the compute cursor to 2.
    DxSrtCursor cursor = DxSrtCursor::Begin(kDxStageVertex);
    renSrtBindNested(context_.get(), &cursor, desc->members[0], args[0]);
    EXPECT_EQ(cursor.constantSlot, 1);
    EXPECT_EQ(cursor.resourceSlot, 5);
    EXPECT_EQ(cursor.uavSlot, 0);
    cursor = DxSrtCursor::Begin(kDxStageCompute);
    renSrtBindNested(context_.get(), &cursor, desc->members[0], args[0]);
    EXPECT_EQ(cursor.uavSlot, 2);
}

// MaterialVS: callback A, the nested table, the material block (92 bytes, six views), callback
// B, the view block (688 bytes, three views, nine samplers), the extra table, in that order on
// one cursor; MaterialPS the same without the nested table.
struct CallbackProbe {
    std::vector<std::pair<int32_t, int32_t>> slots; // constant and resource slot at each call
};
// Records the cursor without moving it, so a callback takes up no slots itself.
void Probe(DxGfxContext*, DxSrtCursor* cursor, void* user) {
    static_cast<CallbackProbe*>(user)->slots.emplace_back(cursor->constantSlot, cursor->resourceSlot);
}
// The reverse of Word: makes a recognisable pointer that is only ever compared.
template <typename T> T* Tag(uint64_t value) {
    return reinterpret_cast<T*>(value);
}

TEST_F(RenSrt, MaterialTablesBindTheirPartsInOrder) {
    EXPECT_STREQ(kMaterialVSDesc.name, "MaterialVS");
    // Six pointers of 8 bytes; the pixel table has five, hence 40.
    EXPECT_EQ(kMaterialVSDesc.size, 48u);
    EXPECT_STREQ(kMaterialPSDesc.name, "MaterialPS");
    EXPECT_EQ(kMaterialPSDesc.size, 40u);
    CallbackProbe probe;
    // Both callbacks write to one probe, so its list also shows the order in which they ran.
    const renSrtCallback a{&Probe, &probe}, b{&Probe, &probe};
    const renSrtMember nestedMember{16, 1, 0, 0, 0, nullptr};
    std::vector<uint64_t> nestedBlock = MakeBlock(nestedMember, 0x100u);
    const renSrtNested nested{&nestedMember, nestedBlock.data()};
    renMaterialSrtBlock material{};
    for (uint32_t i = 0; i < kMaterialBlockTextures; ++i)
        material.textures[i] = Tag<d3d11::ID3D11ShaderResourceView>(0x200u + i);
    auto view = std::make_unique<renMaterialSrtView>();
    for (uint32_t i = 0; i < kMaterialViewTextures; ++i)
        view->textures[i] = Tag<d3d11::ID3D11ShaderResourceView>(0x300u + i);
    uint8_t extraConstants[32] = {};
    d3d11::ID3D11ShaderResourceView* extraViews[2] = {Tag<d3d11::ID3D11ShaderResourceView>(0x400u),
                                                      Tag<d3d11::ID3D11ShaderResourceView>(0x401u)};
    const renSrtExtraTable extra{32, 2, extraConstants, extraViews};
    const MaterialVS vs{&a, &nested, &material, &b, view.get(), &extra};

    DxSrtCursor cursor = DxSrtCursor::Begin(kDxStageVertex);
    renBindMaterialVSAt(context_.get(), &cursor, &vs);
    // A runs first and sees {0, 0}. The nested table takes one constant slot and one view, the
    // material block one and six, so B sees {2, 7}. This is checked before the next bind, which is
    // given the same callbacks.
    EXPECT_EQ(probe.slots, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {2, 7}}));
    EXPECT_EQ(cursor.constantSlot, 4);
    EXPECT_EQ(cursor.resourceSlot, 1 + 6 + 3 + 2);
    // The nine sampler slots are counted although the test sets no sampler handles.
    EXPECT_EQ(cursor.samplerSlot, 9);

    // Binding through the descriptor takes no cursor from the caller, and its slots start from 0
    // again.
    kMaterialVSDesc.bind(context_.get(), kDxStageVertex, &vs);
    const DxStageBindings* block = context_->PendingBlock(kDxStageVertex);
    const void* constants[] = {nestedBlock.data(), material.constants, view->constants, extraConstants};
    const uint32_t sizes[] = {16, 92, 688, 32};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(block->constantData[i], constants[i]) << i;
        EXPECT_EQ(block->constantSize[i], sizes[i]) << i;
    }
    EXPECT_EQ(Word(block->views[0]), 0x100u);
    EXPECT_EQ(Word(block->views[1]), 0x200u);
    EXPECT_EQ(Word(block->views[7]), 0x300u);
    EXPECT_EQ(Word(block->views[10]), 0x400u);
    EXPECT_EQ(block->viewCount, 12u);

    // Null callbacks and a null extra table are allowed and take no slots: the material block has
    // views 0 to 5 and the view block 6 to 8, nine in all.
    const MaterialPS ps{nullptr, &material, nullptr, view.get(), nullptr};
    kMaterialPSDesc.bind(context_.get(), kDxStagePixel, &ps);
    const DxStageBindings* pixel = context_->PendingBlock(kDxStagePixel);
    EXPECT_EQ(pixel->constantData[0], material.constants);
    EXPECT_EQ(pixel->constantData[1], view->constants);
    EXPECT_EQ(Word(pixel->views[0]), 0x200u);
    EXPECT_EQ(Word(pixel->views[6]), 0x300u);
    EXPECT_EQ(pixel->viewCount, 9u);
}

// The table as data: pointer members take 8 argument bytes each, shared members carry the
// shared block's sizes, handles start at the constants rounded up to 8.
TEST(RenSrtTable, RowsAgreeWithTheirArgumentSizes) {
    int32_t count = 0;
    const renSrtDesc* table = renSrtTable(&count);
    // Pins the number of rows, so adding or removing a table means changing this figure too.
    EXPECT_EQ(count, 59);
    for (int32_t i = 0; i < count; ++i) {
        const renSrtDesc& d = table[i];
        bool inlined = false;
        for (int32_t m = 0; m < d.memberCount; ++m) {
            inlined |= d.members[m].inlineData != 0;
            if (d.members[m].shared != nullptr) {
                const renSrtMember* shared = renFindSharedSrtMember(d.members[m].shared);
                ASSERT_NE(shared, nullptr) << d.name;
                EXPECT_EQ(shared->constants, d.members[m].constants) << d.name;
            }
        }
        // Three pointer members make 24 bytes. Rows with an inline member are left out, since the
        // 8-bytes-per-member rule is only for pointers.
        if (!inlined) EXPECT_EQ(d.argumentBytes, 8u * d.memberCount) << d.name;
    }
    const renSrtDesc* post = renFindSrt("PostEffectsFullResSRT");
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(renSrtHandleOffset(post->members[0].constants), 560u);
    // 28 handles of 8 bytes follow the constants: 560 + 224 = 784.
    EXPECT_EQ(renSrtBlockBytes(post->members[0]), 560u + 8 * 28);
    // An unknown name gives null, which is why the other lookups are asserted before use.
    EXPECT_EQ(renFindSrt("NoSuchSRT"), nullptr);
    EXPECT_EQ(renFindSharedSrtMember("GBufferSRT")->textures, 11);
}

} // namespace
