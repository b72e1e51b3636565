/*
 * Checks the mapping between points and hexagonal cells, the step distance, the packed 16-bit keys
 * and the rounding beneath them. The round trips run CellCentre and CellFromPoint against each
 * other, which alone would miss an error common to both; the fixed origin, the table of distances
 * and the literal keys tie the results to known numbers.
 */
#include "gameplay/pickups/pure/hex_grid.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

// The height of 123 is there to show up: a cell that depended on y would come out wrong in the
// tests that use this helper.
HexCell CellOf(float x, float z, float size) {
    HexCell cell;
    HexGrid_CellFromPoint(&cell, Vec4_Set(x, 123.0f, z, 0.0f), size);
    return cell;
}

TEST(HexGrid, TheOriginCellIsAtOneHalfAndCentresRoundTripOverAGrid) {
    for (float size : {0.25f, 1.0f, 3.0f, 17.5f}) {
        const HexCell origin = CellOf(0.5f, 0.5f, size);
        EXPECT_EQ(origin.c0, 0);
        EXPECT_EQ(origin.c1, 0);
        Vec4 centre;
        HexGrid_CellCentre(&centre, {0, 0}, size, 2.0f);
        EXPECT_FLOAT_EQ(Vec4_GetX(centre), 0.5f);
        EXPECT_FLOAT_EQ(Vec4_GetY(centre), 2.0f);
        EXPECT_FLOAT_EQ(Vec4_GetZ(centre), 0.5f);
        EXPECT_EQ(Vec4_GetW(centre), 0.0f);
        // Mismatches are counted instead of asserted one by one, so a broken mapping gives one
        // failure per size and not thousands over the 81 by 81 cells.
        int32_t wrong = 0;
        for (int32_t c0 = -40; c0 <= 40; ++c0)
            for (int32_t c1 = -40; c1 <= 40; ++c1) {
                HexGrid_CellCentre(&centre, {c0, c1}, size, 0.0f);
                HexCell back;
                HexGrid_CellFromPoint(&back, centre, size);
                wrong += back.c0 != c0 || back.c1 != c1;
                // A point a little off the centre, well inside the cell, stays in it.
                HexGrid_CellFromPoint(
                    &back, Vec4_Add(centre, Vec4_Set(0.3f * size, 0.0f, -0.3f * size, 0.0f)), size);
                // The shift is about 0.42 of the size, less than half the spacing of neighbours
                // (sqrt(3) / 2, about 0.87), so no edge is crossed.
                wrong += back.c0 != c0 || back.c1 != c1;
            }
        EXPECT_EQ(wrong, 0) << "size " << size;
    }
}

TEST(HexGrid, NeighboursLieOneStepAwayAndDistancesMatchTheTable) {
    struct Case {
        HexCell a, b;
        int32_t steps;
    };
    // When the two differences have equal signs the steps add up, so (1, 1) takes 2. With opposite
    // signs the larger one counts: (3, -7) to (-2, 4) differs by -5 and 11 and takes 11.
    const Case cases[] = {
        {{0, 0}, {2, -1}, 2}, {{0, 0}, {1, 1}, 2},    {{0, 0}, {1, -1}, 1},
        {{0, 0}, {0, 0}, 0},  {{3, -7}, {-2, 4}, 11},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexGrid_CellDistance(c.a, c.b), c.steps);
        EXPECT_EQ(HexGrid_CellDistance(c.b, c.a), c.steps);
        EXPECT_EQ(HexGrid_KeyDistance(HexGrid_CellKey(0, c.a), HexGrid_CellKey(0, c.b)), c.steps);
    }
    // The six cells around a centre, found from points sqrt(3) s away in six directions.
    const float size = 2.0f;
    Vec4 centre;
    HexGrid_CellCentre(&centre, {5, -3}, size, 0.0f);
    for (int32_t k = 0; k < 6; ++k) {
        const float angle = 1.0471976f * float(k);
        const float reach = 1.7320508f * size;
        HexCell n;
        HexGrid_CellFromPoint(
            &n, Vec4_Add(centre, Vec4_Set(std::cos(angle) * reach, 0, std::sin(angle) * reach, 0)), size);
        EXPECT_EQ(HexGrid_CellDistance(n, {5, -3}), 1) << "direction " << k;
    }
}

TEST(HexGrid, KeysWrapEvery256CellsAndCarryTheOffset) {
    EXPECT_EQ(HexGrid_CellKey(0, {0, 0}), 0);
    // c0 fills the high byte and c1 the low one, where -1 becomes 0xFF.
    EXPECT_EQ(HexGrid_CellKey(0, {2, -1}), 0x02FF);
    EXPECT_EQ(HexGrid_CellKey(0, {1, 256 + 1}), HexGrid_CellKey(0, {1, 1}));
    EXPECT_EQ(HexGrid_CellKey(0, {-255, 4}), HexGrid_CellKey(0, {1, 4}));
    // The offset is added to both parts before masking: 259 & 0xFF00 leaves 0x0100 and 1 + 3 gives
    // 4, so the key is 0x0104.
    EXPECT_EQ(HexGrid_CellKey(3, {1, 1}), ((1 * 256 + 3) & 0xFF00) | ((1 + 3) & 0xFF));
    EXPECT_EQ(HexGrid_KeyFromPoint(Vec4_Set(0.5f, 0, 0.5f, 0), 4.0f), 0);
    Vec4 centre;
    HexGrid_CellCentre(&centre, {-3, 9}, 1.5f, 0.0f);
    EXPECT_EQ(HexGrid_KeyFromPoint(centre, 1.5f), HexGrid_CellKey(0, {-3, 9}));
    // Key distance does not wrap around: rows 127 and -128 are 255 apart although their bytes are
    // consecutive.
    EXPECT_EQ(HexGrid_KeyDistance(0x7F00, 0x8000), 255) << "bytes are signed: rows 127 and -128";
    EXPECT_EQ(HexGrid_KeyDistance(0x00FF, 0x0001), 2) << "columns -1 and 1";
}

TEST(HexGrid, CoordinatesOutsideTheInt32RangeAnswerIntMin) {
    const HexCell far = CellOf(1e30f, 0.5f, 1.0f);
    // Only x is out of range here, and it shows in c1.
    EXPECT_EQ(far.c1, INT32_MIN);
    const HexCell nan = CellOf(NAN, NAN, 1.0f);
    EXPECT_EQ(nan.c0, INT32_MIN);
    EXPECT_EQ(nan.c1, INT32_MIN);
    // Halves go up towards positive infinity, not away from zero, so -2.5 becomes -2 while 2.5
    // becomes 3.
    EXPECT_EQ(RoundHalfUp(-2.5f), -2.0f);
    EXPECT_EQ(RoundHalfUp(2.5f), 3.0f);
    EXPECT_EQ(RoundHalfUp(-0.2f), 0.0f);
}

} // namespace
