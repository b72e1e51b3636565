// A context's motors reaching the wind field: motor states to the pass's sources, through the
// simulation table, into the readback copy by the stages' CPU form; a region's turbulence added
// over the cells inside its box.
#include "core/reflection/half_float.h"
#include "framework/schema/schema.h"
#include "framework/schema/schema_types.h"
#include "framework/server/tests/svr_test_support.h"
#include "render/passes/ren_pass_wind.h"
#include "render/ren/scene/ren_wind.h"
#include "render/ren/scene/ren_wind_clients.h"
#include "render/ren/wind/wind_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

tb::WindMotorState Motor(uint8_t shape, uint8_t type, float x, Vec4 axis) {
    tb::WindMotorState m;
    m.shape = shape;
    m.type = type;
    m.radius = 2.0f;
    m.strength = 3.0f;
    m.height = 4.0f;
    m.radiusOther = 1.0f;
    m.world.r[1] = axis;
    m.world.r[3] = Vec4_Set(x, 0.5f, 0.5f, 1.0f);
    m.hasPrevious = true;
    return m;
}

TEST(WindFill, MotorsReachTheCopyAlongTheirAxisInsideTheirRadius) {
    const tb::WindMotorState motors[] = {Motor(0, 0, 0.5f, Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f)),
                                         Motor(0, 2, 6.5f, Vec4_UnitY()), Motor(1, 1, 0.0f, Vec4_UnitY())};
    renWindSource sources[3];
    for (int i = 0; i < 3; ++i) sources[i] = renWind_SourceFromMotor(motors[i]);
    EXPECT_FALSE(sources[0].region);
    EXPECT_TRUE(sources[2].region);
    EXPECT_FLOAT_EQ(sources[2].length, 4.0f);
    EXPECT_FLOAT_EQ(sources[2].falloff, 1.0f);

    dc::tWindVolumeGlobals g{16, 4, 16, {}, 16.0f, 4.0f, 16.0f};
    WindField* field = WindField::Create(&g);
    ASSERT_NE(field, nullptr);
    Mat44 camera = Mat44_Identity();
    camera.r[3] = Vec4_Set(0.0f, 0.0f, 8.0f, 1.0f);
    field->BeginFrame(&camera, false, false);
    renWindGrid grid;
    renWind_GridFromField(*field, &grid);
    EXPECT_EQ(grid.cells[0], 16);
    std::vector<uint8_t> table(kRenWindSimulationBytes);
    const float dt = 0.1f;
    renWind_BuildSimulationTable(table.data(), grid, dt, sources, 3);
    int64_t row = 0, slice = 0;
    uint8_t* cells = field->WriteCopy(&row, &slice);
    const float ambient[3] = {0.0f, 0.0f, 0.5f};
    renWind_FillVelocity(cells, row, slice, field->slices, field->worldFromGrid, table.data(), dt, ambient);
    // World points half a metre off the lattice land on whole grid coordinates here.
    const auto cell = [&](float wx, float wy, float wz) {
        const Vec4 c = Mat44_Transform(Vec4_Set(wx, wy, wz, 1.0f), field->gridFromWorld);
        uint16_t h[4];
        std::memcpy(h,
                    cells + static_cast<int64_t>(Vec4_GetX(c)) * 8 +
                        static_cast<int64_t>(Vec4_GetZ(c)) * row + static_cast<int64_t>(Vec4_GetY(c)) * slice,
                    8);
        return Vec4_Set(HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2]), 0.0f);
    };
    // At the directional motor's centre: its full strength along its axis, plus the ambient wind.
    const Vec4 centre = cell(0.5f, 0.5f, 0.5f);
    EXPECT_NEAR(Vec4_GetX(centre), 3.0f, 0.01f);
    EXPECT_NEAR(Vec4_GetZ(centre), 0.5f, 0.01f);
    // The omni motor at x = 6.5 blows away from its centre; beyond both radii only the ambient.
    EXPECT_GT(Vec4_GetX(cell(7.5f, 0.5f, 0.5f)), 0.0f);
    EXPECT_LT(Vec4_GetX(cell(5.5f, 0.5f, 0.5f)), 0.0f);
    const Vec4 far = cell(-5.5f, 0.5f, 4.5f);
    EXPECT_EQ(Vec4_GetX(far), 0.0f);
    EXPECT_NEAR(Vec4_GetZ(far), 0.5f, 0.01f);
    WindField::Destroy(field);
}

// The region's box covers x and z in [2, 6) and y in [1, 3) on a grid of one cell a metre: its
// 4 x 2 x 4 cells take the turbulence, the rest nothing; a region without tables or off the
// grid adds nothing, and the addition keeps the cell's fourth channel.
TEST(WindFill, ARegionsTurbulenceReachesTheCellsInsideItsBox) {
    svrtest::StartMemory();
    dc::InstallSchema();
    alignas(16) dc::tWindRegion record{};
    record.Width = 4;
    record.Height = 2;
    record.Depth = 4;
    dc::ClientBase::ClientParmBase parm;
    ASSERT_TRUE(dc::InitTypeParm(&parm, 16u | (1u << kSvrKindShift), "Wind", &record,
                                 dc::TypeNumberOf<dc::tWindRegion>::value));
    tb::WindRegionClient region(&parm, nullptr);
    ASSERT_TRUE(region.tables[0] && region.tables[1]);
    for (int32_t i = 0; i < tb::WindRegionClient::kCells; ++i) {
        region.tables[0][i] = Vec4_Set(1.0f, 0.0f, -2.0f, 0.0f);
        region.tables[1][i] = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    }
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(4.0f, 2.0f, 4.0f, 1.0f);
    region.UpdateGeometry(m);
    const int32_t slices[3] = {8, 4, 8};
    const Mat44 identity = Mat44_Identity();
    std::vector<float> out(8 * 4 * 8 * 3, 0.0f);
    renWind_AddRegionTurbulence(out.data(), slices, identity, identity, region);
    int32_t inside = 0;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t z = 0; z < 8; ++z)
            for (int32_t x = 0; x < 8; ++x) {
                const float* c = out.data() + 3 * (x + 8 * (z + 8 * y));
                const bool in = x >= 2 && x < 6 && z >= 2 && z < 6 && y >= 1 && y < 3;
                inside += in ? 1 : 0;
                EXPECT_EQ(c[0], in ? 1.0f : 0.0f) << x << " " << y << " " << z;
                EXPECT_EQ(c[2], in ? -2.0f : 0.0f) << x << " " << y << " " << z;
            }
    EXPECT_EQ(inside, 32);

    std::vector<float> before = out;
    m.r[3] = Vec4_Set(40.0f, 2.0f, 4.0f, 1.0f); // off the grid
    region.UpdateGeometry(m);
    renWind_AddRegionTurbulence(out.data(), slices, identity, identity, region);
    EXPECT_EQ(out, before);

    // Into a volume with padded rows: the cell at (3, 1, 2) held (0.5, 0, 0, 1).
    const int64_t row = 128, slice = row * 8;
    std::vector<uint8_t> cells(static_cast<size_t>(slice * 4), 0);
    const uint16_t h[4] = {HalfFromFloat(0.5f), 0, 0, HalfFromFloat(1.0f)};
    std::memcpy(cells.data() + 3 * 8 + 2 * row + 1 * slice, h, 8);
    renWind_AddVelocity(cells.data(), row, slice, slices, out.data());
    uint16_t got[4];
    std::memcpy(got, cells.data() + 3 * 8 + 2 * row + 1 * slice, 8);
    EXPECT_EQ(HalfToFloat(got[0]), 1.5f);
    EXPECT_EQ(HalfToFloat(got[2]), -2.0f);
    EXPECT_EQ(HalfToFloat(got[3]), 1.0f);
    std::memcpy(got, cells.data(), 8);
    EXPECT_EQ(HalfToFloat(got[0]), 0.0f);
}

} // namespace
