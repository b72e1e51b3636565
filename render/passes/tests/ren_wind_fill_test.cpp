// A context's motors reaching the wind field: motor states to the pass's sources, through the
// simulation table, into the readback copy by the stages' CPU form.
#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "render/passes/ren_pass_wind.h"
#include "render/ren/scene/ren_wind.h"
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

} // namespace
