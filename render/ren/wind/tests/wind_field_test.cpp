// The wind field's sizes and refusals, its recentring and reset countdown, the readback ring,
// trilinear sampling through padded pitches with the fade outside the box, and the wind server's
// turbulence step.
#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "render/ren/scene/ren_wind.h"
#include "render/ren/wind/wind_field.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct FieldDeleter {
    void operator()(WindField* f) const { WindField::Destroy(f); }
};
using FieldPtr = std::unique_ptr<WindField, FieldDeleter>;

FieldPtr Make(uint8_t x, uint8_t y, uint8_t z, float sx, float sy, float sz) {
    dc::tWindVolumeGlobals g{};
    g.SlicesX = x;
    g.SlicesY = y;
    g.SlicesZ = z;
    g.SizeX = sx;
    g.SizeY = sy;
    g.SizeZ = sz;
    return FieldPtr(WindField::Create(&g));
}

Mat44 WindFieldCameraAt(float x, float y, float z) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(x, y, z, 1.0f);
    return m;
}

// A copy whose cells hold x + 10y + 100z in the first channel (a linear field, so trilinear
// sampling is exact) with rows and slices padded past their cells.
std::vector<uint8_t> LinearCopy(const WindField& f, int64_t row, int64_t slice) {
    std::vector<uint8_t> bytes(static_cast<size_t>(slice * f.slices[1]), 0xEE);
    for (int y = 0; y < f.slices[1]; ++y)
        for (int z = 0; z < f.slices[2]; ++z)
            for (int x = 0; x < f.slices[0]; ++x) {
                const uint16_t h[4] = {HalfFromFloat(static_cast<float>(x + 10 * y + 100 * z)), 0, 0,
                                       HalfFromFloat(1.0f)};
                std::memcpy(bytes.data() + x * 8 + z * row + y * slice, h, 8);
            }
    return bytes;
}

TEST(WindField, SlicesRoundUpAndBadGlobalsGiveNoField) {
    const FieldPtr f = Make(60, 30, 64, 64.0f, 32.0f, 64.0f);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->slices[0], 64);
    EXPECT_EQ(f->slices[1], 32);
    EXPECT_EQ(f->slices[2], 64);
    const FieldPtr one = Make(1, 1, 1, 1.0f, 1.0f, 1.0f);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->slices[0], 8);
    EXPECT_EQ(one->slices[1], 4);
    EXPECT_EQ(one->slices[2], 8);
    struct Bad {
        uint8_t x, y, z;
        float s;
    };
    for (const Bad& b : {Bad{0, 4, 8, 8.0f}, Bad{8, 0, 8, 8.0f}, Bad{8, 4, 8, 0.0f}, Bad{8, 4, 8, -1.0f},
                         Bad{8, 4, 8, kNaN}, Bad{8, 4, 8, kInf}})
        EXPECT_EQ(Make(b.x, b.y, b.z, 8.0f, 8.0f, b.s), nullptr) << int(b.x) << " " << int(b.y) << " " << b.s;
    EXPECT_EQ(WindField::Create(nullptr), nullptr);
    EXPECT_EQ(WindField_CreateFromGlobals(nullptr), nullptr);
}

TEST(WindField, FloorClampsOutOfRangeValues) {
    struct Case {
        double v;
        int32_t floor;
    };
    for (const Case& c :
         {Case{-2.5, -3}, Case{2.0, 2}, Case{std::nan(""), INT32_MIN},
          Case{-static_cast<double>(kInf), INT32_MIN}, Case{static_cast<double>(kInf), INT32_MAX},
          Case{1e300, INT32_MAX}, Case{-1e300, INT32_MIN}})
        EXPECT_EQ(WindField_FloorClamped(c.v), c.floor) << c.v;
}

TEST(WindField, SamplesTrilinearlyThroughPaddedPitchesAndFadesOutside) {
    const FieldPtr f = Make(8, 4, 8, 8.0f, 4.0f, 8.0f); // one cell a metre
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Vec4_GetX(f->ReadCell(3, 1, 3)), 0.0f); // copy 0 is mapped and empty before any frame
    // The camera 8 m ahead of the origin centres the grid on cell 0: world p gives grid p + 3.5
    // on x and z and p + 1.5 on y, from the frame after it is seen.
    const Mat44 camera = WindFieldCameraAt(0.0f, 0.0f, 8.0f);
    f->BeginFrame(&camera, false, false);
    const int64_t row = 8 * 8 + 24, slice = row * 8 + 40;
    const std::vector<uint8_t> bytes = LinearCopy(*f, row, slice);
    ASSERT_TRUE(f->InjectCopy(2, bytes.data(), static_cast<int64_t>(bytes.size()), row, slice));
    EXPECT_FALSE(f->InjectCopy(2, bytes.data(), 16, 8, slice)); // a row pitch shorter than a row
    f->BeginFrame(&camera, false, false);
    ASSERT_EQ(f->writtenCopy, 2);
    const auto at = [&](float gx, float gy, float gz) {
        return Vec4_GetX(f->Sample(Vec4_Set(gx - 3.5f, gy - 1.5f, gz - 3.5f, 1.0f)));
    };
    EXPECT_FLOAT_EQ(at(4.0f, 2.0f, 4.0f), 424.0f); // on a cell boundary: that cell alone
    EXPECT_FLOAT_EQ(at(4.25f, 2.5f, 3.75f), 4.25f + 25.0f + 375.0f);
    EXPECT_FLOAT_EQ(Vec4_GetW(f->Sample(Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f))), 1.0f);
    // 5 grid units beyond the box on x: the border cell at half; 10 and more: nothing.
    EXPECT_FLOAT_EQ(at(13.0f, 2.0f, 4.0f), 0.5f * 427.0f);
    EXPECT_FLOAT_EQ(at(18.0f, 2.0f, 4.0f), 0.0f);
    EXPECT_FLOAT_EQ(at(-1e30f, 2.0f, 4.0f), 0.0f);
    EXPECT_FLOAT_EQ(at(kNaN, 2.0f, 4.0f), 0.0f);
    // A copy shorter than its pitches reads zero past its end instead of beyond it.
    ASSERT_TRUE(f->InjectCopy(3, bytes.data(), slice, row, slice));
    f->BeginFrame(&camera, false, false);
    EXPECT_FLOAT_EQ(Vec4_GetX(f->ReadCell(1, 0, 1)), 101.0f);
    EXPECT_EQ(Vec4_GetX(f->ReadCell(1, 2, 1)), 0.0f);
    // The simulation then writes that copy whole (the address sanitizer sees an overrun).
    int64_t r = 0, sl = 0;
    uint8_t* w = f->WriteCopy(&r, &sl);
    w[sl * f->slices[1] - 1] = 0;
}

TEST(WindField, WhatTheSimulationWritesIsReadFourFramesLater) {
    const FieldPtr f = Make(8, 4, 8, 8.0f, 4.0f, 8.0f);
    ASSERT_NE(f, nullptr);
    const Mat44 camera = WindFieldCameraAt(0.0f, 0.0f, 8.0f);
    f->BeginFrame(&camera, false, false);
    int64_t row = 0, slice = 0;
    uint8_t* cells = f->WriteCopy(&row, &slice);
    const uint16_t h[4] = {HalfFromFloat(5.0f), 0, 0, 0};
    std::memcpy(cells + 2 * 8 + 3 * row + 1 * slice, h, 8);
    for (int frame = 1; frame <= 4; ++frame) {
        f->BeginFrame(&camera, false, false);
        EXPECT_EQ(Vec4_GetX(f->ReadCell(2, 1, 3)), frame == 4 ? 5.0f : 0.0f) << frame;
    }
}

TEST(WindField, RecentresOnTheCameraAndHoldsTheScrollThroughAReset) {
    const FieldPtr f = Make(16, 8, 16, 8.0f, 4.0f, 8.0f); // two cells a metre
    ASSERT_NE(f, nullptr);
    Mat44 camera = WindFieldCameraAt(1.0f, 0.0f, 8.0f);
    f->BeginFrame(&camera, false, false);
    EXPECT_EQ(f->centre[0], 2);
    EXPECT_EQ(f->centre[2], 0);
    EXPECT_EQ(f->scrollDelta[0], 2);
    // The reset frame and the one after it: no scroll, though the centre follows.
    struct Step {
        float x;
        bool reset;
        int32_t centre, delta;
    };
    for (const Step& s : {Step{2.0f, true, 4, 0}, Step{3.0f, false, 6, 0}, Step{4.0f, false, 8, 2}}) {
        camera = WindFieldCameraAt(s.x, 0.0f, 8.0f);
        f->BeginFrame(&camera, s.reset, false);
        EXPECT_EQ(f->centre[0], s.centre) << s.x;
        EXPECT_EQ(f->scrollDelta[0], s.delta) << s.x;
    }
    // The grid-from-world matrix keeps the camera's centre point in the middle cell.
    const Vec4 g = Mat44_Transform(Vec4_Set(4.0f, 0.0f, 0.0f, 1.0f), f->gridFromWorld);
    EXPECT_FLOAT_EQ(Vec4_GetX(g), 7.5f);
    // A jump far away scrolls by at most the grid; a camera with no position scrolls nothing
    // sensible but stays in range.
    camera = WindFieldCameraAt(1e12f, 0.0f, 8.0f);
    f->BeginFrame(&camera, false, false);
    EXPECT_EQ(f->scrollDelta[0], 16);
    camera = WindFieldCameraAt(kNaN, 0.0f, 8.0f);
    f->BeginFrame(&camera, false, false);
    EXPECT_EQ(f->centre[0], INT32_MIN);
    EXPECT_EQ(f->scrollDelta[0], -16);
    // Without a main view only the ring moves.
    const int32_t ring = f->ringIndex;
    f->BeginFrame(nullptr, false, false);
    EXPECT_EQ(f->ringIndex, (ring + 1) % 4);
    EXPECT_EQ(f->centre[0], INT32_MIN);
}

TEST(WindServer, TurbulenceRenewsEveryFrameAndTheNoiseScrollsWithTheWind) {
    tb::WindServer server;
    ASSERT_NE(server.noise.perm, nullptr);
    server.SetFrameStep(0.0f);
    server.Update(nullptr);
    const float first[3] = {server.randomVector[0], server.randomVector[1], server.randomVector[2]};
    server.Update(nullptr);
    EXPECT_NE(server.randomVector[0], first[0]);
    EXPECT_EQ(server.randomVector[3], 0.0f);
    EXPECT_EQ(server.noiseOffset[0], 0.0f); // dt 0 leaves the offset
    EXPECT_EQ(server.windTime, 0.0f);

    WindAmbient wind;
    wind.direction[0] = HalfFromFloat(1.0f);
    wind.direction[2] = HalfFromFloat(-0.5f);
    wind.strength = 2.0f;
    wind.gustFactor = 1.0f;
    const Vec4 dims = Vec4_Set(1.0f / 32.0f, 1.0f / 32.0f, 1.0f / 32.0f, 1.0f);
    float offset[4] = {};
    WindServer_ScrollNoise(offset, wind, 0.5f, dims);
    EXPECT_FLOAT_EQ(offset[0], -2.0f);
    EXPECT_FLOAT_EQ(offset[2], 1.0f);
    // Wrapped by the period 32 / 0.15 (213.3), keeping the sign: -402 wraps, 201 stays.
    WindServer_ScrollNoise(offset, wind, 100.0f, dims);
    EXPECT_NEAR(offset[0], std::fmod(-402.0f, 32.0f / 0.15f), 1e-3f);
    EXPECT_NEAR(offset[2], std::fmod(201.0f, 32.0f / 0.15f), 1e-3f);
    wind.strength = kInf;
    WindServer_ScrollNoise(offset, wind, 1.0f, dims);
    EXPECT_TRUE(std::isfinite(offset[0]));
}

} // namespace
