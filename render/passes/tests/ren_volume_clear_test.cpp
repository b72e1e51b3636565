// The volume clears as recorded: per form the shader, the block's constants, the view slots and
// the dispatch over the box.
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/dx_texture.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/passes/ren_volume_clear.h"
#include "render/passes/tests/ren_test_targets.h"
#include "render/ren/ren_shader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Distinct view handles that are never dereferenced: the tests only record.
template <typename T> T* FakeView(uintptr_t n) {
    // The handle is n times 0x1000, so FakeView(10) is 0xA000. Callers start n above zero because
    // a null handle means an empty slot in the expectations below.
    return reinterpret_cast<T*>(n * 0x1000);
}

// Puts fake compute shaders and fake views in front of the clears and reads back the command list
// they record. The list must never be executed here, since none of its handles point at real
// objects.
class RenVolumeClear : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(rentest::StartPassFrame(&memory_, &frame_, &context_));
        for (int i = 0; i < kRenVolumeClearForms; ++i) {
            // The node is marked as built because no shader is compiled here; its handle is only a
            // number.
            nodes_[i].state.store(kDxShaderBuilt);
            // A shader reads only the slots its reflection names: these read every one.
            nodes_[i].srvMask[0] = ~uint64_t{0};
            nodes_[i].uavMask = ~0u;
            // Each form gets its own handle, which is how Read tells from the recorded command
            // which form was bound.
            nodes_[i].cs = FakeView<d3d11::ID3D11ComputeShader>(1 + static_cast<uintptr_t>(i));
            shaders_[i] = {kDxShaderCompute, &nodes_[i]};
            renVolumeClearShaders()[i] = &shaders_[i];
        }
        for (uintptr_t i = 0; i < 3; ++i) {
            textures_[i].srv = FakeView<d3d11::ID3D11ShaderResourceView>(10 + i);
            textures_[i].uav = FakeView<d3d11::ID3D11UnorderedAccessView>(20 + i);
        }
    }
    void TearDown() override {
        // The shader table outlives the fixture while its entries point at members of this object,
        // so they are cleared before the object goes away.
        for (int i = 0; i < kRenVolumeClearForms; ++i) renVolumeClearShaders()[i] = nullptr;
        // Targets and passes are given back while the device still exists; the base fixture shuts
        // it down afterwards.
        rentest::StopPassFrame(&context_);
        DxTest::TearDown();
    }

    // What one clear recorded: its shader's form, the block, the dispatch and its views.
    struct Recorded {
        // Stays -1 when no recorded shader matches a node of the fixture.
        int form = -1;
        // Points at the command's own data, not a copy, so it has to be read before the next frame
        // is begun on the same memory.
        const uint8_t* constants = nullptr;
        std::vector<const void*> srvs, uavs;
        int dispatches = 0;
        renDispatchShape groups{};
    };
    // Walks the whole list. For shader, constants and views the last command of a kind wins, while
    // dispatches are counted, so a clear that dispatched twice would show up.
    Recorded Read() const {
        Recorded r;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next) {
            switch (p->kind) {
            case kDxCmd_SetShader:
                for (int i = 0; i < kRenVolumeClearForms; ++i)
                    if (static_cast<const DxCmdSetShader*>(p)->shader == nodes_[i].cs) r.form = i;
                break;
            case kDxCmd_UpdateConstants:
                r.constants = static_cast<const uint8_t*>(static_cast<const DxCmdUpdateConstants*>(p)->data);
                break;
            case kDxCmd_SetShaderResources: {
                const auto* c = static_cast<const DxCmdSetShaderResources*>(p);
                // The command's param is its view count. Null views are kept, so an index in the
                // vector is the position in the recorded array.
                r.srvs.assign(c->views, c->views + p->param);
                break;
            }
            case kDxCmd_SetUnorderedAccessViews: {
                const auto* c = static_cast<const DxCmdSetUnorderedAccessViews*>(p);
                r.uavs.assign(c->views, c->views + p->param);
                break;
            }
            case kDxCmd_Dispatch: {
                const auto* d = static_cast<const DxCmdDispatch*>(p);
                ++r.dispatches;
                r.groups = {d->x, d->y, d->z};
                break;
            }
            default:
                break;
            }
        }
        return r;
    }

    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
    DxShaderNode nodes_[kRenVolumeClearForms]{};
    DxShader shaders_[kRenVolumeClearForms]{};
    DxTexture textures_[3]{};
};

// Runs the six forms through one function pointer type: each captureless lambda takes every
// possible argument and passes on the ones its form uses. The target is always texture 0 and the
// sources are textures 1 and 2, so a mixed-up view is seen by its handle.
TEST_F(RenVolumeClear, EachFormFillsItsValuesAndItsTargetSlot) {
    const float start[3] = {0.0f, 0.0f, 0.0f};
    const float end[3] = {128.0f, 128.0f, 128.0f};
    const float colour[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    const uint32_t words[4] = {1, 2, 3, 4};
    DxGfxContext* gfx = context_.get();
    const DxTexture* t = &textures_[0];
    const DxTexture* a = &textures_[1];
    const DxTexture* b = &textures_[2];
    struct Case {
        int form;
        bool (*clear)(DxGfxContext*, const DxTexture*, const DxTexture*, const DxTexture*, const float*,
                      const float*, const float*, const uint32_t*);
        // Index of the one unordered access slot that must hold the target; the other four must be
        // null.
        int targetSlot;
        int sources;
    };
    const Case cases[] = {
        {0,
         [](DxGfxContext* g, const DxTexture* t, const DxTexture*, const DxTexture*, const float* s,
            const float* e, const float*, const uint32_t*) { return renVolumeClear_Fill1000(g, t, s, e); },
         1, 0},
        {1,
         [](DxGfxContext* g, const DxTexture* t, const DxTexture*, const DxTexture*, const float* s,
            const float* e, const float*,
            const uint32_t*) { return renVolumeClear_FillUint(g, t, s, e, 7, 1); },
         3, 0},
        {2,
         [](DxGfxContext* g, const DxTexture* t, const DxTexture*, const DxTexture*, const float* s,
            const float* e, const float* c,
            const uint32_t*) { return renVolumeClear_FillFloat4(g, t, s, e, c, 1); },
         2, 0},
        {3,
         [](DxGfxContext* g, const DxTexture* t, const DxTexture*, const DxTexture*, const float* s,
            const float* e, const float*,
            const uint32_t* w) { return renVolumeClear_FillUint4(g, t, s, e, w, 1); },
         4, 0},
        {4,
         [](DxGfxContext* g, const DxTexture* t, const DxTexture* a, const DxTexture*, const float* s,
            const float* e, const float*, const uint32_t*) { return renVolumeClear_Copy(g, t, a, s, e, 1); },
         1, 1},
        {5,
         [](DxGfxContext* g, const DxTexture* t, const DxTexture* a, const DxTexture* b, const float* s,
            const float* e, const float*,
            const uint32_t*) { return renVolumeClear_Blend(g, t, a, b, s, e, 0.25f, 1); },
         0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // Starts a new list and drops the bound state, so that Read and the pending checks see
        // this form alone and nothing of the one before.
        context_->BeginFrame(frame_.get());
        context_->ResetState();
        ASSERT_TRUE(c.clear(gfx, t, a, b, start, end, colour, words));
        const Recorded r = Read();
        EXPECT_EQ(r.form, c.form);
        // Form 0 always runs on block 0, the others on the caller's (block 1 here): the shader
        // and the table wait there for the dispatch.
        const uint32_t block = c.form == 0 ? 0u : 1u;
        EXPECT_EQ(context_->bound[0].shader, &shaders_[c.form].node);
        EXPECT_EQ(context_->pending[block].shader, &shaders_[c.form].node);
        // The block that was not chosen must stay untouched, so a form that ignored its block
        // argument would fail here.
        EXPECT_EQ(context_->pending[block == 0 ? 1 : 0].shader, nullptr);
        EXPECT_EQ(r.dispatches, 1);
        // A group covers 4 cells along each axis: 128 / 4 = 32.
        EXPECT_EQ(r.groups, (renDispatchShape{32, 32, 32}));
        ASSERT_NE(r.constants, nullptr);
        // The first 32 bytes of the block are the box as integers, with the start corner from
        // index 0 and the end corner from index 4.
        int32_t box[8];
        std::memcpy(box, r.constants, sizeof box);
        EXPECT_EQ(box[0], 0);
        EXPECT_EQ(box[4], 128);
        EXPECT_EQ(box[6], 128);
        float f4[4];
        uint32_t u4[4];
        float factor;
        // The fill values follow the box: four floats at byte 32, four unsigned integers at 48 and
        // the factor at 64. Only the field the form uses is checked.
        std::memcpy(f4, r.constants + 32, sizeof f4);
        std::memcpy(u4, r.constants + 48, sizeof u4);
        std::memcpy(&factor, r.constants + 64, sizeof factor);
        switch (c.form) {
        case 0:
            EXPECT_EQ(f4[3], 1000.0f);
            break;
        case 1:
            // The single value 7 is spread over the vector; the first and the last component stand
            // for all four.
            EXPECT_EQ(u4[0], 7u);
            EXPECT_EQ(u4[3], 7u);
            break;
        case 2:
            EXPECT_EQ(f4[0], 1.0f);
            EXPECT_EQ(f4[2], 0.0f);
            break;
        case 3:
            EXPECT_EQ(u4[3], 4u);
            break;
        case 4:
            // The copy takes no factor from its caller, yet the block must carry 1; the blend
            // below carries the 0.25 it was given.
            EXPECT_EQ(factor, 1.0f);
            break;
        case 5:
            EXPECT_EQ(factor, 0.25f);
            break;
        }
        // All five slots are recorded even though one is used, so the unused ones are explicitly
        // null.
        ASSERT_EQ(r.uavs.size(), 5u);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(r.uavs[i], i == c.targetSlot ? t->uav : nullptr) << i;
        ASSERT_EQ(r.srvs.size(), 2u);
        EXPECT_EQ(r.srvs[0], c.sources >= 1 ? a->srv : nullptr);
        EXPECT_EQ(r.srvs[1], c.sources >= 2 ? b->srv : nullptr);
    }
}

// Needs no device, as both functions work on plain numbers. Corners are cut to integers, and the
// groups are the cells over 4, rounded up: 2.9 to 7.9 becomes 2 to 7, which is 5 cells and 2
// groups.
TEST(RenVolumeClearBoxes, GroupsAndRefusedBoxes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float start[3], end[3];
        bool accepted;
        renDispatchShape groups;
    };
    // The case from -4.5 to 4 tells truncation from rounding down: -4 gives 8 cells and 2 groups,
    // while -5 would give 9 cells and 3. The last case is refused because 3e9 does not fit a
    // 32-bit signed integer.
    const Case cases[] = {
        {{0, 0, 0}, {128, 128, 128}, true, {32, 32, 32}},
        {{0, 0, 0}, {1, 1, 1}, true, {1, 1, 1}},
        {{0, 0, 0}, {128, 384, 128}, true, {32, 96, 32}},
        {{2.9f, 0, 0}, {7.9f, 0, 5}, true, {2, 0, 2}}, // truncated to 2..7; an empty axis has no groups
        {{-4.5f, 0, 0}, {4, 4, 4}, true, {2, 1, 1}},   // toward zero: -4
        {{4, 0, 0}, {3, 4, 4}, false, {}},             // ends before it starts
        {{0, 0, 0}, {nan, 4, 4}, false, {}},
        {{-3e9f, 0, 0}, {3e9f, 4, 4}, false, {}},
    };
    for (const Case& c : cases) {
        renVolumeBox box{};
        EXPECT_EQ(renVolumeBoxFromCorners(c.start, c.end, &box), c.accepted) << c.start[0] << " " << c.end[0];
        // Groups are compared for accepted boxes only; what a refused call leaves in the box is
        // not looked at.
        if (c.accepted) EXPECT_EQ(renVolumeClearGroups(box), c.groups) << c.start[0] << " " << c.end[0];
    }
}

// Three reasons for refusal in turn: a box whose x runs from 0 back to -1, a block that does not
// exist, and a form without a shader.
TEST_F(RenVolumeClear, RefusedClearsRecordNothing) {
    const float start[3] = {0, 0, 0};
    const float backwards[3] = {-1, 8, 8};
    const float end[3] = {8, 8, 8};
    const float value[4] = {};
    EXPECT_FALSE(renVolumeClear_FillFloat4(context_.get(), &textures_[0], start, backwards, value, 1));
    EXPECT_FALSE(
        renVolumeClear_FillFloat4(context_.get(), &textures_[0], start, end, value, 3)); // no block 3
    // Entry 2 is the float4 fill. It is removed last because the calls above need it to be refused
    // for their own reasons; SetUp fills it again for the next test.
    renVolumeClearShaders()[2] = nullptr;
    EXPECT_FALSE(renVolumeClear_FillFloat4(context_.get(), &textures_[0], start, end, value, 1));
    // No frame is begun between the calls, so this one count covers all three.
    EXPECT_EQ(Read().dispatches, 0);
}

} // namespace
