// The wind field's GPU volumes and the leaves' GPU buffers on a device: what is made, the
// velocities' way through the velocity volume and the read-back ring into the sample, the grid
// record the pass simulates on, and the leaves bindings the pass hands to its dispatch.
#include "core/reflection/half_float.h"
#include "framework/schema/schema.h"
#include "framework/schema/schema_types.h"
#include "framework/server/tests/svr_test_support.h"
#include "render/dx11/dx_buffer.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_texture.h"
#include "render/dx11/tests/dx_test_support.h"
#include "render/passes/ren_pass_wind.h"
#include "render/passes/tests/ren_test_targets.h"
#include "render/ren/scene/ren_wind.h"
#include "render/ren/scene/ren_wind_buffers.h"
#include "render/ren/scene/ren_wind_clients.h"
#include "render/ren/scene/ren_wind_entries.h"
#include "render/ren/views/ren_view.h"
#include "render/ren/wind/wind_field.h"
#include "shim/d3d11/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Fields made by WindField::Create must go back through Destroy. Holding them in a unique_ptr does
// so even when an ASSERT leaves the test early.
struct FieldDeleter {
    void operator()(WindField* f) const { WindField::Destroy(f); }
};
using FieldPtr = std::unique_ptr<WindField, FieldDeleter>;

// 8 x 4 x 8 cells over 8 x 4 x 8 metres: one cell a metre, so a distance in metres is also a
// distance in cells.
dc::tWindVolumeGlobals Globals() {
    dc::tWindVolumeGlobals g{};
    g.SlicesX = 8;
    g.SlicesY = 4;
    g.SlicesZ = 8;
    g.SizeX = 8.0f;
    g.SizeY = 4.0f;
    g.SizeZ = 8.0f;
    return g;
}

// The translation sits in the fourth row; the rotation stays identity.
Mat44 CameraAt(float x, float y, float z) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(x, y, z, 1.0f);
    return m;
}

// Unlike a test that only records, this fixture can run its list on the device. Tests either own a
// field through FieldPtr or create the global one that the pass looks up.
class RenWindVolumes : public dxtest::DxTest {
protected:
    void SetUp() override {
        DxTest::SetUp();
        ASSERT_TRUE(rentest::StartPassFrame(&memory_, &frame_, &context_));
    }
    void TearDown() override {
        // The global field owns device objects, so it goes before the device does. This also runs
        // after tests that never made one.
        WindField_DestroyGlobal();
        // The settings are shared by the whole process; without the reset a test's time step would
        // carry over into the next.
        renWindSettingsRef() = renWindSettings{};
        rentest::StopPassFrame(&context_);
        DxTest::TearDown();
    }
    // Counts over the current list only. A new BeginFrame on the context starts another list, so
    // the numbers are per frame.
    int32_t Count(uint8_t kind) const {
        int32_t n = 0;
        for (const DxCommand* p = context_->list.head; p != nullptr; p = p->next)
            n += p->kind == kind ? 1 : 0;
        return n;
    }
    // One frame of the field as the pass drives it: recentre, the simulation's write of cell
    // (2, 1, 3), the record, and (when `run`) the list on the device.
    void Frame(WindField* f, const Mat44& camera, float value, bool run) {
        context_->BeginFrame(frame_.get());
        // The field's BeginFrame has to come before WriteCopy, because it moves the ring on and so
        // decides which copy this frame writes.
        f->BeginFrame(&camera, false, false);
        int64_t row = 0, slice = 0;
        uint8_t* cells = f->WriteCopy(&row, &slice);
        // The copy is cleared whole, slice pitch times the SlicesY layers, so that nothing but the
        // cell below carries a value.
        std::memset(cells, 0, static_cast<size_t>(slice * f->slices[1]));
        const uint16_t h[4] = {HalfFromFloat(value), 0, 0, HalfFromFloat(1.0f)};
        // A cell is four half floats, 8 bytes, addressed as x * 8 + z * row + y * slice. With this
        // grid's tight pitches of 64 and 512, cell (2, 1, 3) lies at 16 + 192 + 512 = 720.
        std::memcpy(cells + 2 * 8 + 3 * row + 1 * slice, h, 8);
        f->RecordVelocity(context_.get());
        if (run) DxCommandList_Execute(&context_->list, DxGetImmediateContext());
    }

    std::vector<uint8_t> memory_;
    std::unique_ptr<dmaVectorContext> frame_;
    std::unique_ptr<DxGfxContext> context_;
};

// Collects every volume of the field with its expected format, usage and views, then checks them
// in one loop. The read-back copies have no unordered access view but must have CPU memory.
TEST_F(RenWindVolumes, VolumesAreMadeWithTheGridsShape) {
    const dc::tWindVolumeGlobals g = Globals();
    const FieldPtr f(WindField::Create(&g));
    ASSERT_NE(f, nullptr);
    struct Case {
        const DxTexture* texture;
        uint8_t format;
        uint8_t usage;
        bool views;
    };
    std::vector<Case> cases;
    for (int32_t i = 0; i < kWindFieldSimulationVolumes; ++i)
        cases.push_back({f->SimulationVolume(i), kPixelR32f, kDxTexUsageGpu, true});
    cases.push_back({f->VelocityVolume(), kPixelR16G16B16A16f, kDxTexUsageGpu, true});
    for (int32_t i = 0; i < kWindFieldRing; ++i)
        cases.push_back({f->ReadbackCopy(i), kPixelR16G16B16A16f, kDxTexUsageReadBack, false});
    for (size_t i = 0; i < cases.size(); ++i) {
        const DxTexture* t = cases[i].texture;
        ASSERT_NE(t, nullptr) << i;
        // SlicesX wide, SlicesZ high, SlicesY deep.
        EXPECT_EQ(t->width, 8) << i;
        EXPECT_EQ(t->height, 8) << i;
        EXPECT_EQ(t->depth, 4) << i;
        EXPECT_EQ(t->format, cases[i].format) << i;
        EXPECT_EQ(t->usage, cases[i].usage) << i;
        EXPECT_NE(t->resource, nullptr) << i;
        EXPECT_EQ(t->uav != nullptr, cases[i].views) << i;
        if (!cases[i].views) EXPECT_NE(t->cpuCopy, nullptr) << i;
    }
    // An index one past the end or below zero yields null, not a neighbouring volume.
    EXPECT_EQ(f->SimulationVolume(kWindFieldSimulationVolumes), nullptr);
    EXPECT_EQ(f->ReadbackCopy(-1), nullptr);
}

TEST_F(RenWindVolumes, WrittenVelocitiesComeBackThroughTheVolumeAndTheRing) {
    // Without the list run on the device nothing reaches the read-back copy, so the sample
    // reads what the device holds, not the simulation's CPU bytes.
    for (const bool run : {true, false}) {
        // A new field for each pass of the loop, so the second starts with a ring that holds
        // nothing from the first.
        const dc::tWindVolumeGlobals g = Globals();
        const FieldPtr f(WindField::Create(&g));
        ASSERT_NE(f, nullptr);
        const Mat44 camera = CameraAt(0.0f, 0.0f, 8.0f);
        Frame(f.get(), camera, 5.0f, run);
        // One update per depth slice, the copy into this frame's read-back copy and its map.
        EXPECT_EQ(Count(kDxCmd_UpdateSubresource), 4);
        EXPECT_EQ(Count(kDxCmd_CopyResource), 1);
        EXPECT_EQ(Count(kDxCmd_ReadBack), 1);
        // Noted now because the later frames move on to other copies of the ring.
        const int32_t written = f->writtenCopy;
        const auto* bytes = static_cast<const uint8_t*>(f->ReadbackCopy(written)->cpuCopy);
        uint16_t h = 0;
        // Addresses the cell with the copy's own pitches, which the device side decides and which
        // need not be tight.
        std::memcpy(&h,
                    bytes + 2 * 8 + 3 * f->ReadbackCopy(written)->cpuRowPitch +
                        1 * f->ReadbackCopy(written)->cpuSlicePitch,
                    2);
        EXPECT_EQ(HalfToFloat(h), run ? 5.0f : 0.0f);
        // The value written first comes out four frames later. The frames in between write 0, so a
        // 5 can only come from the first one, and the camera stays still so that the cell indices
        // keep their meaning.
        for (int frame = 1; frame <= 4; ++frame) {
            Frame(f.get(), camera, 0.0f, run);
            const float expected = run && frame == 4 ? 5.0f : 0.0f;
            EXPECT_EQ(Vec4_GetX(f->ReadCell(2, 1, 3)), expected) << run << " " << frame;
        }
    }
}

// A copy injected with its own pitches must be read with them, and go back to the field's tight
// layout once the simulation writes it.
TEST_F(RenWindVolumes, AnInjectedCopyIsReadUntilTheSimulationWritesItAgain) {
    const dc::tWindVolumeGlobals g = Globals();
    const FieldPtr f(WindField::Create(&g));
    ASSERT_NE(f, nullptr);
    // Rows padded to 256 bytes; cell (1, 2, 3) holds 7.
    const int64_t row = 256, slice = row * 8;
    std::vector<uint8_t> bytes(static_cast<size_t>(slice * 4), 0);
    const uint16_t h[4] = {HalfFromFloat(7.0f), 0, 0, 0};
    // With a row of 256 and a slice of 2048 bytes the cell lies at 8 + 768 + 4096 = 4872. Reading
    // it with tight pitches would miss the 7.
    std::memcpy(bytes.data() + 1 * 8 + 3 * row + 2 * slice, h, 8);
    ASSERT_TRUE(f->InjectCopy(1, bytes.data(), static_cast<int64_t>(bytes.size()), row, slice));
    // Eight cells of 8 bytes need a row of 64. The refused call leaves the earlier injection in
    // place, as the 7 read below shows.
    EXPECT_FALSE(f->InjectCopy(1, bytes.data(), 16, 8, slice)); // rows shorter than their cells
    const Mat44 camera = CameraAt(0.0f, 0.0f, 0.0f);
    f->BeginFrame(&camera, false, false); // maps copy 1
    EXPECT_EQ(Vec4_GetX(f->ReadCell(1, 2, 3)), 7.0f);
    // The simulation writes copy 1 in this frame: tight again, recorded, and read a ring later.
    int64_t r = 0, s = 0;
    // The pitches returned here must be 64 and 512 again; the 256 of the injected bytes would put
    // the simulation's rows in the wrong places.
    f->WriteCopy(&r, &s);
    EXPECT_EQ(r, 64);
    EXPECT_EQ(s, 64 * 8);
    context_->BeginFrame(frame_.get());
    f->RecordVelocity(context_.get());
    EXPECT_EQ(Count(kDxCmd_CopyResource), 1);
}

TEST_F(RenWindVolumes, TheGridRecordTakesTheVolumesAndFollowsTheCamera) {
    const dc::tWindVolumeGlobals g = Globals();
    const FieldPtr f(WindField::Create(&g));
    ASSERT_NE(f, nullptr);
    Mat44 camera = CameraAt(0.0f, 0.0f, 8.0f);
    f->BeginFrame(&camera, false, false);
    // With the camera unmoved in the second call, the origin noted below is one the grid has
    // settled on.
    f->BeginFrame(&camera, false, false);
    renWindGrid grid;
    renWind_GridFromField(*f, &grid);
    for (int p = 0; p < 3; ++p) {
        // The volumes come in pairs, current then next: pair 1 is volumes 2 and 3.
        EXPECT_EQ(grid.current[p], f->SimulationVolume(2 * p)) << p;
        EXPECT_EQ(grid.next[p], f->SimulationVolume(2 * p + 1)) << p;
    }
    EXPECT_EQ(grid.windTexture, static_cast<const void*>(f->VelocityVolume()->srv));
    const float origin = grid.origin[0];
    // The pass left pair 0 swapped; a camera 3 m along x moves the grid by three cells.
    std::swap(grid.current[0], grid.next[0]);
    camera = CameraAt(3.0f, 0.0f, 8.0f);
    f->BeginFrame(&camera, false, false);
    // Must be the same record as before: the refresh keeps the order of the pair that was swapped
    // in it, so current[0] stays volume 1 while shift and origin are renewed.
    renWind_GridFromField(*f, &grid);
    EXPECT_EQ(grid.current[0], f->SimulationVolume(1));
    EXPECT_EQ(grid.next[0], f->SimulationVolume(0));
    EXPECT_EQ(grid.shift[0], 3);
    EXPECT_EQ(grid.shift[1], 0);
    EXPECT_FLOAT_EQ(grid.origin[0], origin + 3.0f);
}

// Drives the real pass object through BeginFrame and Execute with no wind contexts, and checks
// that the field's upload and read-back still get recorded.
TEST_F(RenWindVolumes, ThePassRecordsTheFramesVelocityIntoTheRing) {
    const dc::tWindVolumeGlobals g = Globals();
    ASSERT_NE(WindField_CreateFromGlobals(&g), nullptr);
    // The passes were created by StartPassFrame. The cast gives null if the slot holds another
    // kind of pass, which the assertion catches.
    auto* wind = dynamic_cast<PassWind*>(renGetPassSlot(82)->pass);
    ASSERT_NE(wind, nullptr);
    renWindSettingsRef().dt = 0.1f;
    // Without a grid record of the renderer the pass takes the grid of the global field.
    renWind_SetGrid(nullptr);
    wind->SetContexts(nullptr, 0);
    renFrameView view{};
    wind->BeginFrame(view);
    context_->BeginFrame(frame_.get());
    renPassContext pc{context_.get()};
    renPassSlot slot{};
    wind->Execute(pc, view, slot);
    EXPECT_EQ(Count(kDxCmd_UpdateSubresource), 4);
    EXPECT_EQ(Count(kDxCmd_ReadBack), 1);
    wind->SetContexts(nullptr, -1);
}

// An active region of a context the pass walks adds its turbulence to the frame's velocities
// over its box (the grid still at the origin: one cell a metre, cells at whole coordinates).
TEST_F(RenWindVolumes, AnActiveRegionsTurbulenceJoinsTheFramesVelocities) {
    // Memory and schema come first, since the parameter block below is built from the registered
    // type.
    svrtest::StartMemory();
    dc::InstallSchema();
    const dc::tWindVolumeGlobals g = Globals();
    WindField* field = WindField_CreateFromGlobals(&g);
    ASSERT_NE(field, nullptr);
    alignas(16) dc::tWindRegion record{};
    record.Width = 4;
    record.Height = 2;
    record.Depth = 4;
    dc::ClientBase::ClientParmBase parm;
    // The kind is packed into the upper bits of the id, above kSvrKindShift; the check on Kind
    // below reads the 2 back out.
    ASSERT_TRUE(dc::InitTypeParm(&parm, 16u | (2u << kSvrKindShift), "Wind", &record,
                                 dc::TypeNumberOf<dc::tWindRegion>::value));
    tb::WindRegionClient region(&parm, nullptr);
    ASSERT_EQ(region.Kind(), 2);
    ASSERT_TRUE(region.tables[0] && region.tables[1]);
    // Both tables hold the same vector, so a blend of the two gives 1 in x whatever its weights
    // are.
    for (int32_t i = 0; i < tb::WindRegionClient::kCells; ++i)
        region.tables[0][i] = region.tables[1][i] = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f);
    Mat44 m = Mat44_Identity();
    // A 4 x 2 x 4 box centred on (4, 2, 4) covers x and z from 2 up to 6 and y from 1 up to 3, the
    // upper ends excluded.
    m.r[3] = Vec4_Set(4.0f, 2.0f, 4.0f, 1.0f);
    region.UpdateGeometry(m);
    svrMultiClientParm contextParm{};
    tb::WindContext c(&contextParm);
    svrContainer_Store(c.active, &region);
    tb::WindContext* list[1] = {&c};
    auto* wind = dynamic_cast<PassWind*>(renGetPassSlot(82)->pass);
    ASSERT_NE(wind, nullptr);
    wind->SetContexts(list, 1);
    renWindSettingsRef().dt = 0.1f;
    renWind_SetGrid(nullptr); // the field's grid, not a record of the renderer's
    // No main view: the grid stays where it was made.
    renView* main = renGetFixedView(0);
    // The fixed view belongs to the renderer, so its flag is saved, cleared for this one
    // BeginFrame and put back at once.
    const uint8_t mainSetUp = main != nullptr ? main->setUp : 0;
    if (main != nullptr) main->setUp = 0;
    renFrameView view{};
    wind->BeginFrame(view);
    if (main != nullptr) main->setUp = mainSetUp;
    EXPECT_NE(wind->turbulence, nullptr);
    context_->BeginFrame(frame_.get());
    renPassContext pc{context_.get()};
    renPassSlot slot{};
    wind->Execute(pc, view, slot);
    int64_t row = 0, slice = 0;
    // No field frame was begun since Execute, so this is still the copy the pass wrote.
    const uint8_t* cells = field->WriteCopy(&row, &slice);
    const auto x = [&](int32_t cx, int32_t cy, int32_t cz) {
        uint16_t h = 0;
        std::memcpy(&h, cells + cx * 8 + cz * row + cy * slice, 2);
        return HalfToFloat(h);
    };
    // Two cells inside, the second in the far corner of the box, then the first cell past the end
    // in x and the layer just below the box in y.
    EXPECT_EQ(x(3, 1, 3), 1.0f);
    EXPECT_EQ(x(5, 2, 5), 1.0f);
    EXPECT_EQ(x(6, 1, 3), 0.0f);
    EXPECT_EQ(x(3, 0, 3), 0.0f);
    // The region, the context and the list are locals, so the region leaves the container and the
    // pass lets go of the list before they go out of scope.
    svrContainer_Take(c.active, &region);
    wind->SetContexts(nullptr, -1);
}

// Follows the leaves buffers through their life: refused without entries, created with sizes from
// the counts, bound by the current state, and released.
TEST_F(RenWindVolumes, ASetUpContextGetsItsLeavesBuffersAndTheBindingsFollowTheSwap) {
    svrMultiClientParm parm{};
    tb::WindContext c(&parm);
    EXPECT_FALSE(WindContext_CreateLeavesBuffers(&c)); // no entries: no buffers
    c.types.assign(2, tb::WindLeavesType{});           // one type and the all-zero record
    c.typeCount = 1;
    // The counts 3 and 2 add up to 5 records, which gives the sizes below: 5 * 32 = 160, 5 * 96 =
    // 480 and 5 * 160 = 800. The types hold 2 records of 64 bytes.
    WindContext_InitEntryBuffers(&c, 3, 2);
    ASSERT_TRUE(WindContext_CreateLeavesBuffers(&c));
    struct Case {
        int32_t which;
        int32_t stride;
        int32_t size;
    };
    const Case cases[] = {{kWindLeavesTypes, 64, 128},
                          {kWindLeavesEntries, 32, 160},
                          {kWindLeavesExtra, 96, 480},
                          {kWindLeavesState0, 160, 800},
                          {kWindLeavesState1, 160, 800}};
    for (const Case& k : cases) {
        const DxBuffer* b = WindContext_LeavesBuffer(&c, k.which);
        ASSERT_NE(b, nullptr) << k.which;
        EXPECT_EQ(b->stride, k.stride) << k.which;
        EXPECT_EQ(b->size, k.size) << k.which;
        // The device buffer is looked at only after WaitReady.
        EXPECT_NE(DxBuffer::WaitReady(b)->buffer, nullptr) << k.which;
    }
    // The state buffers start from the state records' initial floats.
    const DxBuffer* state = DxBuffer::WaitReady(WindContext_LeavesBuffer(&c, kWindLeavesState1));
    // Forty floats are 160 bytes, exactly the first state record.
    float first[40];
    std::memcpy(first, state->buffer->SubresourceBytes(0), sizeof first);
    EXPECT_EQ(first[3], 1.0f);
    EXPECT_EQ(first[19], 1.0f);
    EXPECT_EQ(first[23], 100.0f);
    EXPECT_EQ(first[0], 0.0f);
    EXPECT_EQ(c.leaves.dirty.load(), 1); // the first upload writes the whole array
    // Slots 1 and 2 hold the two state buffers, and which one comes first depends on currentState.
    EXPECT_EQ(c.leavesBuffers[0], WindContext_LeavesBuffer(&c, kWindLeavesTypes));
    EXPECT_EQ(c.leavesBuffers[1], WindContext_LeavesBuffer(&c, kWindLeavesState1));
    EXPECT_EQ(c.leavesBuffers[2], WindContext_LeavesBuffer(&c, kWindLeavesState0));
    EXPECT_EQ(c.leavesBuffers[3], WindContext_LeavesBuffer(&c, kWindLeavesEntries));
    c.currentState = 1;
    // Changing currentState does not touch the bindings by itself; this call puts the two state
    // buffers in their swapped order.
    WindContext_BindLeavesBuffers(&c);
    EXPECT_EQ(c.leavesBuffers[1], WindContext_LeavesBuffer(&c, kWindLeavesState0));
    EXPECT_EQ(c.leavesBuffers[2], WindContext_LeavesBuffer(&c, kWindLeavesState1));
    WindContext_ReleaseLeavesBuffers(&c);
    // Release clears the bindings as well as the buffers, so no slot is left pointing at a
    // released one.
    EXPECT_EQ(c.leavesBuffers[3], nullptr);
    EXPECT_EQ(WindContext_LeavesBuffer(&c, kWindLeavesTypes), nullptr);
}

} // namespace
