/*
 * Checks the building blocks of a render view against numbers worked out by hand: jitter,
 * exposure, fade colours, constant blocks, frustums, camera choice and viewports. The block tests
 * fill an input structure, let the function write into a byte vector and read single values back
 * by byte offset, so they pin the layout as well as the arithmetic. The jitter counter, the fade
 * colours, the view records and the count of guarded divisions outlive a single test. Tests
 * therefore set such state before use, put the counter and colours back to zero, and compare the
 * division count with one taken beforehand.
 */
#include "render/ren/views/ren_view.h"

#include "core/math/sample_sequences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The cases fix the order of the rules. The exact, case-sensitive name "MapMenuCam" gives 2 even
// with a custom count of 16. Next an enabled custom count is held to 1..64, so 0 becomes 1 and 200
// becomes 64. Otherwise the quality decides: 50 and 99 give 8, while 0, 49 and 100 give 4.
TEST(RenJitter, SampleCountByCameraAndSetting) {
    struct Case {
        const char* camera;
        renJitterSettings settings;
        uint32_t expected;
    };
    const Case cases[] = {
        {"MapMenuCam", {true, 16, 75}, 2}, {"MainCam", {true, 1, 0}, 1},  {nullptr, {true, 0, 0}, 1},
        {nullptr, {true, 200, 0}, 64},     {nullptr, {false, 0, 50}, 8},  {nullptr, {false, 0, 99}, 8},
        {nullptr, {false, 0, 49}, 4},      {nullptr, {false, 0, 100}, 4}, {"mapmenucam", {false, 0, 0}, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renJitterSampleCount(c.camera, c.settings), c.expected)
            << (c.camera ? c.camera : "-") << " " << c.settings.customCount << " " << c.settings.quality;
}

// Each row runs one step or more past its period, so its last entry must equal the first: with
// three samples, k = 3 gives (0, -0.625) again.
TEST(RenJitter, SequencesRepeatWithTheirSampleCount) {
    struct Case {
        uint32_t count;
        std::vector<std::pair<float, float>> offsets; // from k = 0
    };
    const Case cases[] = {
        {1, {{0, 0}, {0, 0}}},
        {2, {{-0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}}},
        {3, {{0, -0.625f}, {0.625f, 0.5f}, {-0.625f, 0.5f}, {0, -0.625f}}},
        {4, {{-0.25f, -0.75f}, {0.75f, -0.25f}, {-0.75f, 0.25f}, {0.25f, 0.75f}, {-0.25f, -0.75f}}},
    };
    for (const Case& c : cases)
        for (uint32_t k = 0; k < c.offsets.size(); ++k) {
            // Starting from 9, which no sequence contains, an output left unwritten fails even
            // where the expected offset is 0.
            float x = 9, y = 9;
            renJitterOffset(c.count, k, &x, &y);
            EXPECT_EQ(x, c.offsets[k].first) << c.count << " k " << k;
            EXPECT_EQ(y, c.offsets[k].second) << c.count << " k " << k;
        }
    // Eight samples: the point tables centred and doubled, repeating after eight.
    const HaltonTables& tables = Halton_Tables();
    // k = 11 wraps to entry 3. Centring turns a table value such as 0.75 into 2 x (0.75 - 0.5) =
    // 0.5; x reads the base 3 table and y the base 2 table.
    for (uint32_t k : {0u, 3u, 7u, 11u}) {
        float x = 0, y = 0;
        renJitterOffset(8, k, &x, &y);
        EXPECT_FLOAT_EQ(x, 2 * (tables.base3[k % 8] - 0.5f));
        EXPECT_FLOAT_EQ(y, 2 * (tables.base2[k % 8] - 0.5f));
    }
}

TEST(RenJitter, MatrixAdvancesTheCounterAndScalesByTheTarget) {
    renSetJitterCounter(0);
    Mat44 j{};
    float px = 0, py = 0;
    // The counter advances before it is used, so from 0 the build takes k = 1, the offset (0.75,
    // -0.25). In pixels that is half, (0.375, -0.125). In the matrix it is divided by the target
    // size and y changes sign, because clip space is two units wide and its y runs against pixel
    // rows.
    renJitter_Build(&j, 1920, 1080, true, &px, &py, 4); // k = 1
    EXPECT_EQ(renJitterCounter(), 1u);
    EXPECT_FLOAT_EQ(px, 0.375f);
    EXPECT_FLOAT_EQ(py, -0.125f);
    EXPECT_FLOAT_EQ(Mat44_Get(j, 3, 0), 0.75f / 1920);
    EXPECT_FLOAT_EQ(Mat44_Get(j, 3, 1), 0.25f / 1080);
    EXPECT_EQ(Mat44_Get(j, 3, 3), 1.0f);
    EXPECT_EQ(Mat44_Get(j, 0, 0), 1.0f);
    // Without the advance the counter stays put and the same offset comes back, so several builds
    // in one frame can agree.
    renJitter_Build(&j, 1920, 1080, false, &px, &py, 4); // still k = 1
    EXPECT_FLOAT_EQ(px, 0.375f);
    renJitter_Build(&j, 0, 1080, true, &px, &py, 4); // no target size: no offset, no division
    EXPECT_EQ(Mat44_Get(j, 3, 0), 0.0f);
    EXPECT_EQ(px, 0.0f);
    // The counter is shared, so it goes back to 0 for whatever runs next.
    renSetJitterCounter(0);
}

// The scale is 2 to the power of the exposure, so 3 gives 8 and -9 gives 1/512. At -10 and below
// it drops to exactly 0 instead of 1/1024, and from 20 upwards it stays at 2^20 = 1048576. NaN
// also has to give 0, which a plain "less than or equal to -10" test would miss, as comparisons
// with NaN are false.
TEST(RenAmbient, BackgroundExposureScale) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> cases[] = {{-10, 0}, {-11, 0}, {nan, 0},         {-9, 1.0f / 512},
                                             {0, 1},   {3, 8},   {20, 1048576.0f}, {25, 1048576.0f}};
    for (const auto& [exposure, scale] : cases)
        EXPECT_EQ(renBackgroundExposureScale(exposure), scale) << exposure;
}

} // namespace

namespace {

TEST(RenRider, ProjectsOntoThePlaneAboveTheJoint) {
    // Joint at (10, 0, 0), unrotated; the view 2 above it: p = (0, 2, 0) in the joint's frame.
    const Mat44 joint = Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(10, 0, 0, 1));
    Vec4 local{};
    Mat44 m{};
    renRiderProjection(joint, Vec4_Set(10, 2, 0, 1), &local, &m);
    EXPECT_FLOAT_EQ(Vec4_GetLane(local, 0), 0.0f);
    EXPECT_FLOAT_EQ(Vec4_GetLane(local, 1), 2.0f);
    // World point (11, 1, 0) is q = (1, 1, 0) of the joint: x 1.7, z 0, y q.y / (p.y - q.y) = 1.
    const Vec4 r = Mat44_Transform(Vec4_Set(11, 1, 0, 1), m);
    // The matrix is projective, so its results mean something only after the division by w. Here y
    // is 1 / (2 - 1) = 1.
    const float w = Vec4_GetLane(r, 3);
    EXPECT_NEAR(Vec4_GetLane(r, 0) / w, 1.7f, 1e-5f);
    EXPECT_NEAR(Vec4_GetLane(r, 1) / w, 1.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetLane(r, 2) / w, 0.0f, 1e-5f);
}

// Set 0 combines both colours: red 0.2 comes from A, and alpha is 1 where A alone has 0.5. Sets 2
// and 3 take A unchanged. B has nothing but alpha and still counts as active, so the test for
// activity must look at all four components.
TEST(RenFade, ColoursPerLightSet) {
    const float a[4] = {0.2f, 0, 0, 0.5f};
    const float b[4] = {0, 0, 0, 1};
    const float none[4] = {};
    renSetFadeColourA(none);
    renSetFadeColourB(none);
    EXPECT_FALSE(renFadeColourAActive());
    EXPECT_FALSE(renFadeColourBActive());
    renSetFadeColourA(a);
    renSetFadeColourB(b);
    EXPECT_TRUE(renFadeColourAActive());
    EXPECT_TRUE(renFadeColourBActive());
    struct Case {
        int32_t set;
        float expected[4];
    };
    const Case cases[] = {
        {0, {0.2f, 0, 0, 1}}, {2, {0.2f, 0, 0, 0.5f}}, {3, {0.2f, 0, 0, 0.5f}}, {1, {}}, {7, {}}};
    for (const Case& c : cases) {
        // Sets 1 and 7 have to write zeros; the 9s would show if the output were merely left
        // alone.
        float out[4] = {9, 9, 9, 9};
        renFadeColour(c.set, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.expected[i]) << c.set << " " << i;
    }
    // The colours are shared state, and all zeros switches both fades off again.
    renSetFadeColourA(none);
    renSetFadeColourB(none);
}

} // namespace

namespace {

// Offsets are in bytes, so element i of a matrix at offset o is read at o + 4 * i. memcpy reads
// the bytes without breaking the alignment and aliasing rules that a cast pointer would have to
// meet.
float At(const std::vector<uint8_t>& block, uint32_t offset) {
    float v;
    std::memcpy(&v, block.data() + offset, 4);
    return v;
}
// Integer slots need this reader: the bits of the integer 2 taken as a float are a tiny denormal
// number, not 2.
int32_t IntAt(const std::vector<uint8_t>& block, uint32_t offset) {
    int32_t v;
    std::memcpy(&v, block.data() + offset, 4);
    return v;
}

TEST(RenViewConstants, BytesAgainstHandComputedMatrices) {
    renViewCamera cam;
    // Row 2 has 1 in its w column, so w equals the view depth and the matrix counts as
    // perspective. The 0.5 in the same row skews x with depth, which makes a swapped row and
    // column visible in the checks below.
    cam.projection = Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 3, 0, 0), Vec4_Set(0.5f, 0, 1.001f, 1),
                                    Vec4_Set(0, 0, -0.1001f, 0));
    cam.view = Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(-1, -2, -3, 1));
    cam.camera = Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(1, 2, 3, 1));
    cam.jitter = Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(0.25f, -0.5f, 0, 1));
    cam.jitterOn = true;
    cam.modeByte = true;
    cam.nearClip = 0.1f;
    cam.farClip = 100.0f;
    cam.scale = 4.0f;
    renViewFrameValues frame;
    frame.frameCounter = 7;
    frame.elapsed = 250.0f;
    frame.frameTime = 0.016f;
    frame.paused = true;
    std::vector<uint8_t> block(kRenViewConstantBlockBytes, 0);
    renView_BuildViewConstants(cam, frame, block.data());

    // V transposed: its translation becomes the fourth column.
    EXPECT_EQ(At(block, 0 + 4 * 3), -1.0f);
    EXPECT_EQ(At(block, 0 + 4 * 7), -2.0f);
    EXPECT_EQ(At(block, 0 + 4 * 11), -3.0f);
    // P x J: row 2 picks up row 2's w (1) times the jitter's x; transposed, (2, 0) sits at 2.
    EXPECT_FLOAT_EQ(At(block, 128 + 4 * 2), 0.5f + 0.25f);
    EXPECT_FLOAT_EQ(At(block, 128 + 4 * 6), -0.5f);
    EXPECT_FLOAT_EQ(At(block, 128 + 4 * 0), 2.0f);
    // V x P without jitter at 624: row 3 = -1 P0 - 2 P1 - 3 P2 + P3.
    EXPECT_FLOAT_EQ(At(block, 624 + 4 * 3), -2.0f - 1.5f);
    EXPECT_FLOAT_EQ(At(block, 624 + 4 * 7), -6.0f);
    EXPECT_FLOAT_EQ(At(block, 624 + 4 * 11), -3.003f - 0.1001f);
    // V x (P x J) at 256 carries the jitter: row 3, column 0 gains -3 x 0.25.
    EXPECT_FLOAT_EQ(At(block, 256 + 4 * 3), -2.0f - 1.5f - 0.75f);
    // Row 2 of the camera is (0, 0, 1), so a scale of 4 gives -4 in z, and the scale itself
    // follows in the fourth lane.
    EXPECT_EQ(At(block, 480 + 8), -4.0f); // -(C row 2) x s
    EXPECT_EQ(At(block, 480 + 12), 4.0f);
    EXPECT_EQ(At(block, 496 + 0), 1.0f); // camera position
    // The test sets no viewport, so this is the reciprocal of the default width.
    EXPECT_EQ(At(block, 512 + 8), 1.0f / 1920);
    EXPECT_EQ(At(block, 544), 128.0f);
    // The elapsed value 250 arrives divided by 100.
    EXPECT_FLOAT_EQ(At(block, 560), 2.5f);
    // Pausing replaces the frame time of 0.016 with 0.
    EXPECT_EQ(At(block, 564), 0.0f); // paused
    // This is (f - n) / (f x n): 99.9 over 100 x 0.1 = 10. The slot after it holds 1 / f = 0.01.
    EXPECT_FLOAT_EQ(At(block, 568), 99.9f / 10.0f);
    EXPECT_FLOAT_EQ(At(block, 572), 0.01f);
    EXPECT_EQ(IntAt(block, 576), 2); // perspective
    EXPECT_EQ(IntAt(block, 596), 1);
    EXPECT_EQ(IntAt(block, 600), 7);
    EXPECT_EQ(IntAt(block, 616), 1);
    EXPECT_FLOAT_EQ(At(block, 620), 1.25f);
}

// Zero clips make both (f - n) / (f x n) and 1 / f divide by zero, the zero width does the same to
// its reciprocal, and the all-zero projection has no inverse. Each of the four takes a neutral
// value and adds to the count.
TEST(RenViewConstants, ZeroClipsAndViewportAreGuarded) {
    renViewCamera cam;
    cam.nearClip = 0.0f;
    cam.farClip = 0.0f;
    cam.viewport[0] = 0.0f;
    cam.projection = Mat44{}; // singular
    // The count runs on across tests, so only its growth means anything.
    const uint32_t before = renViewGuardedDivisions();
    std::vector<uint8_t> block(kRenViewConstantBlockBytes, 0);
    renView_BuildViewConstants(cam, renViewFrameValues{}, block.data());
    EXPECT_EQ(At(block, 568), 1.0f); // the neutral value
    EXPECT_EQ(At(block, 572), 1.0f);
    EXPECT_EQ(At(block, 512 + 8), 1.0f);
    EXPECT_EQ(At(block, 320), 1.0f); // identity in place of the singular inverse
    EXPECT_EQ(IntAt(block, 576), 0); // the mode byte is clear
    EXPECT_GE(renViewGuardedDivisions(), before + 4);
    // One infinity or NaN would spread through later matrix products, hence the walk over the
    // whole block. Integer slots can be read as floats here, because small integers are finite bit
    // patterns.
    for (uint32_t offset = 0; offset < kRenViewConstantBytes; offset += 4)
        EXPECT_TRUE(std::isfinite(At(block, offset))) << offset;
}

} // namespace

namespace {

// The pointers fetched before the second set-up are read after it, so the records have to be reset
// in place and not allocated again.
TEST(RenViewRecords, SetupRestoresTheDefaults) {
    renRenderViewRecords_Setup();
    renView* main = renGetFixedView(0);
    ASSERT_NE(main, nullptr);
    main->skip = 1;
    main->cameraKind = 4;
    int32_t count = 0;
    renView* sixteen = renGetViewArray(16, &count);
    ASSERT_EQ(count, 16);
    sixteen[15].lightingIndex = 9;
    renRenderViewRecords_Setup();
    EXPECT_EQ(main->skip, 0);
    EXPECT_EQ(main->cameraKind, -1);
    EXPECT_EQ(main->field, -1);
    EXPECT_EQ(main->viewport[2], 1920.0f);
    EXPECT_EQ(main->viewport[3], 1080.0f);
    EXPECT_EQ(main->params.integers[3], 128);
    EXPECT_EQ(main->nearClip, 0.0001f);
    EXPECT_EQ(main->params.cameraSettings[0], 100.0f);
    EXPECT_EQ(sixteen[15].lightingIndex, 0);
    // An index or array size that does not exist gives null, and the count is set to 0 so that a
    // loop over the result does nothing.
    EXPECT_EQ(renGetFixedView(4), nullptr);
    EXPECT_EQ(renGetViewArray(7, &count), nullptr);
    EXPECT_EQ(count, 0);
}

} // namespace

namespace {

// A camera at (10, 0, 0) looking along world -x (its z axis), 90 degrees across (m00 = m11 = 1),
// clips 1 and 100 given far first; and the same camera orthographic, 4 x 2 wide, depth 1..11.
TEST(RenFrustum, PerspectiveAndOrthographicPointTests) {
    const Mat44 camera =
        Mat44_FromRows(Vec4_Set(0, 0, 1, 0), Vec4_UnitY(), Vec4_Set(-1, 0, 0, 0), Vec4_Set(10, 0, 0, 1));
    const Mat44 perspective = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0),
                                             Vec4_Set(0, 0, 1.01f, 1), Vec4_Set(0, 0, -1.01f, 0));
    renFrustum frustum{};
    // The far distance comes first on purpose: the function has to order the two itself, or the
    // point at depth 5 would fall outside both planes.
    renView_BuildFrustum(camera, perspective, 100.0f, 1.0f, &frustum);
    struct Case {
        float x, y, z;
        bool inside;
    };
    // Depth is 10 - x. So 9.5 lies at 0.5, before the near plane, -95 at 105, past the far one,
    // and -80 at 90, inside. At x = 5 the depth is 5 and the half width is 5 too, which puts the
    // edge between 4.9 and 5.1.
    const Case perspectiveCases[] = {{5, 0, 0, true},     {9.5f, 0, 0, false}, {-95, 0, 0, false},
                                     {-80, 0, 0, true},   {5, 4.9f, 0, true},  {5, 5.1f, 0, false},
                                     {5, 0, 5.1f, false}, {5, 0, -4.9f, true}};
    for (const Case& c : perspectiveCases)
        EXPECT_EQ(renFrustum_Contains(frustum, Vec4_Set(c.x, c.y, c.z, 1)), c.inside)
            << c.x << " " << c.y << " " << c.z;
    // The game camera's convention: it looks down its -z (w = -z, m23 = -1); the same view must
    // keep the same points, not the ones behind it.
    const Mat44 lookingDownMinusZ =
        Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_UnitY(), Vec4_Set(1, 0, 0, 0), Vec4_Set(10, 0, 0, 1));
    const Mat44 wIsMinusZ = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0),
                                           Vec4_Set(0, 0, -1.01f, -1), Vec4_Set(0, 0, -1.01f, 0));
    renView_BuildFrustum(lookingDownMinusZ, wIsMinusZ, 100.0f, 1.0f, &frustum);
    for (const Case& c : perspectiveCases)
        EXPECT_EQ(renFrustum_Contains(frustum, Vec4_Set(c.x, c.y, c.z, 1)), c.inside)
            << "w = -z: " << c.x << " " << c.y << " " << c.z;
    // At depth -5 this point mirrors the accepted (5, 0, 0), so it would pass if the sign of w
    // were ignored.
    EXPECT_FALSE(renFrustum_Contains(frustum, Vec4_Set(15, 0, 0, 1))) << "behind the camera";

    // Without a perspective divide the half sizes are 1 / 0.5 = 2 across and 1 / 1 = 1 up, at any
    // depth. The camera's x axis is world z, so the width limits z: 1.9 is inside and -2.1
    // outside. Depths 1 and 11 map to 0 and 1.
    const Mat44 ortho = Mat44_FromRows(Vec4_Set(0.5f, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 0.1f, 0),
                                       Vec4_Set(0, 0, -0.1f, 1));
    renView_BuildFrustum(camera, ortho, 1.0f, 11.0f, &frustum);
    const Case orthoCases[] = {{5, 0, 0, true},       {9.5f, 0, 0, false}, {-1.5f, 0, 0, false},
                               {5, 0.9f, 1.9f, true}, {5, 1.1f, 0, false}, {5, 0, -2.1f, false}};
    for (const Case& c : orthoCases)
        EXPECT_EQ(renFrustum_Contains(frustum, Vec4_Set(c.x, c.y, c.z, 1)), c.inside)
            << c.x << " " << c.y << " " << c.z;
}

TEST(RenFrustum, ZeroScalesAreGuarded) {
    const uint32_t before = renViewGuardedDivisions();
    renFrustum frustum{};
    Mat44 p = Mat44{};
    // The 1 in the w column makes this a perspective matrix, so the zero m00 and m11 are both
    // divided by, which accounts for the two guarded divisions expected.
    p.r[2] = Vec4_Set(0, 0, 1, 1); // perspective with m00 = m11 = 0
    renView_BuildFrustum(Mat44_Identity(), p, 0.1f, 10.0f, &frustum);
    EXPECT_GE(renViewGuardedDivisions(), before + 2);
    for (const Vec4& plane : frustum.planes)
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(Vec4_GetLane(plane, i)));
}

} // namespace

namespace {

// Each entry lists active, flags and kind. The main view takes the first active kind 0 with flag 1
// or 4, and failing that the first kind 0 of any state, marked by flag word 515. The overlay needs
// an active kind 3 with flag 8, the screen an active kind 2 with flag 2. These two have no
// fallback and stay at -1.
TEST(RenFrameCameras, WhichCamerasDriveTheViews) {
    struct Case {
        std::vector<renCameraEntry> cameras;
        int32_t main;
        uint32_t flagWord;
        int32_t overlay, screen;
    };
    const Case cases[] = {
        {{{1, 1, 0}, {1, 4, 0}}, 0, 0, -1, -1},              // two active kind-0 cameras: the first
        {{{1, 2, 0}, {1, 4, 0}}, 1, 0, -1, -1},              // bit 1 alone does not qualify
        {{{0, 1, 0}, {1, 2, 0}, {0, 0, 0}}, 0, 515, -1, -1}, // none qualifies: the first kind 0, 515
        {{{1, 8, 3}, {1, 2, 2}, {1, 1, 0}}, 2, 0, 0, 1},
        {{{1, 4, 3}, {1, 1, 2}, {0, 8, 3}}, -1, 0, -1, -1}, // wrong bits, an inactive kind 3
        {{}, -1, 0, -1, -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // For the empty case data() may be null, so a count of 0 must keep the function from
        // reading the array.
        const renFrameCameras chosen =
            renChooseFrameCameras(c.cameras.data(), static_cast<int32_t>(c.cameras.size()));
        EXPECT_EQ(chosen.main, c.main) << i;
        EXPECT_EQ(chosen.mainFlagWord, c.flagWord) << i;
        EXPECT_EQ(chosen.overlay, c.overlay) << i;
        EXPECT_EQ(chosen.screen, c.screen) << i;
    }
}

// The content keeps its shape and the bars are split evenly. For 16:9 on a 4:3 target of 1024 x
// 768 the height is 1024 x 9 / 16 = 576, and the top edge is (768 - 576) / 2 = 96. A content
// aspect of 0 would mean a division by zero and gives the full target instead.
TEST(RenFrameCameras, AspectViewports) {
    struct Case {
        float content, output, w, h;
        float expected[4];
    };
    const Case cases[] = {
        {16.0f / 9, 4.0f / 3, 1024, 768, {0, 96, 1024, 576}},    // full width, three quarters high
        {4.0f / 3, 16.0f / 9, 1920, 1080, {240, 0, 1440, 1080}}, // full height, centred across
        {16.0f / 9, 16.0f / 9, 1920, 1080, {0, 0, 1920, 1080}},
        {0, 16.0f / 9, 1920, 1080, {0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        float out[4];
        renFitAspectViewport(c.content, c.output, c.w, c.h, out);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-3f) << c.content << " " << i;
    }
}

} // namespace

namespace {

TEST(RenAmbient, ConstantsFromAnEnvironment) {
    renLightingEnvironment env;
    env.background[0] = 1.0f;
    env.background[1] = 2.0f;
    env.background[2] = 3.0f;
    env.exposure = 1.0f;   // e = 2: scale (2, 6, 4)
    env.rotation = -90.0f; // a = 90 degrees: (z, w) -> (w, -z)
    env.blend[0] = 2.0f;   // clamped to 1
    env.blend[1] = 0.5f;
    // Every element gets its own number, so a value from the wrong set, row or lane cannot pass by
    // chance; set 5, row 7, lane 0 holds 571.
    for (int set = 0; set < 6; ++set)
        for (int row = 0; row < 9; ++row)
            for (int i = 0; i < 4; ++i)
                env.sh[set][row][i] = static_cast<float>(set * 100 + row * 10 + i + 1);
    std::vector<uint8_t> block(kRenAmbientConstantBytes, 0xCD);
    renAmbientSH_FromEnvironment(block.data(), env);
    // This equals the mean of the clamped 1 and 0.5; with the first blend left at 2 the mean would
    // be 1.25.
    EXPECT_EQ(At(block, 0), 0.75f);
    EXPECT_EQ(IntAt(block, 8), 1);
    EXPECT_FLOAT_EQ(At(block, 16), std::sqrt(3.14159265f) * 0.5f);
    EXPECT_FLOAT_EQ(At(block, 20), std::sqrt(3.0f * 3.14159265f) / 2.0f * 0.5f);
    // Set 0, row 0 at ambient row 2: (1, 2, 3, 4) -> (1, 2, 4, -3) x 2.
    EXPECT_FLOAT_EQ(At(block, 32 + 0), 2.0f);
    // The rotated lanes get a tolerance, since the cosine of 90 degrees is not exactly 0 in
    // floating point and leaves a trace of the other lane.
    EXPECT_NEAR(At(block, 32 + 8), 8.0f, 1e-4f);
    EXPECT_NEAR(At(block, 32 + 12), -6.0f, 1e-4f);
    // Set 5, row 7 (scaled by the second component, 6) is ambient row 2 + 45 + 7 = 54.
    EXPECT_FLOAT_EQ(At(block, 54 * 16), (500 + 70 + 1) * 6.0f);
    // Exposure -10 darkens every set.
    env.exposure = -10.0f;
    renAmbientSH_FromEnvironment(block.data(), env);
    for (uint32_t offset = 32; offset < kRenAmbientConstantBytes; offset += 4)
        ASSERT_EQ(At(block, offset), 0.0f);
}

} // namespace

namespace {

// The camera's matrices stay at their identity defaults, which leaves only the depth terms to work
// out: with clips 1 and 5, f / (f - n) = 5 / 4 = 1.25.
TEST(RenGBuffer, ConstantsFromTheMainView) {
    renViewCamera cam;
    cam.nearClip = 1.0f;
    cam.farClip = 5.0f;
    std::vector<uint8_t> block(kRenGBufferBlockBytes, 0xEE);
    const float offset[2] = {0.25f, 0.5f};
    renFillGBufferConstants(block.data(), cam, 1920, 1080, offset, 0x1122334455667788ull);
    // Pd's z column with an identity P and V: -f/(f-n) at (2, 2), n f/(f-n) at (3, 2);
    // transposed, (row, column) sits at float column * 4 + row.
    EXPECT_FLOAT_EQ(At(block, 64 + 4 * (2 * 4 + 2)), -1.25f);
    EXPECT_FLOAT_EQ(At(block, 64 + 4 * (2 * 4 + 3)), 1.25f);
    // These four values turn a pixel position into clip space. Column 1920 gives 1920 x 2 / 1920 -
    // 1 = 1 before the offset, and y runs the other way from 1 down to -1. The offset is
    // subtracted from both constants: -1 - 0.25 = -1.25 and 1 - 0.5 = 0.5.
    EXPECT_FLOAT_EQ(At(block, 128), 2.0f / 1920);
    EXPECT_FLOAT_EQ(At(block, 132), -2.0f / 1080);
    EXPECT_EQ(At(block, 136), -1.25f);
    EXPECT_EQ(At(block, 140), 0.5f);
    EXPECT_EQ(At(block, 152), 1920.0f);
    // The size is stored both as floats and as integers, so this slot must be read as an integer.
    EXPECT_EQ(IntAt(block, 164), 1080);
    uint64_t value = 0;
    std::memcpy(&value, block.data() + 176, 8);
    EXPECT_EQ(value, 0x1122334455667788ull);
    EXPECT_EQ(block[188], 0xEE); // the handles are left to the caller
    // A null offset stands for no shift, which leaves the plain -1 and 1.
    renFillGBufferConstants(block.data(), cam, 1920, 1080, nullptr, 0);
    EXPECT_EQ(At(block, 136), -1.0f);
    EXPECT_EQ(At(block, 140), 1.0f);
}

} // namespace
