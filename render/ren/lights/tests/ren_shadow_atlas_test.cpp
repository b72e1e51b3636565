// The shadow atlas: the guillotine cuts, tiles never overlapping over seeded random sequences,
// the snapshot, and the cached tiles' redraw schedule.
#include "render/ren/lights/ren_shadow_atlas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes the free list as text so that one comparison checks positions, sizes and count together.
// Sorting hides the order in which the atlas stores its rectangles; it goes by text, not by
// number, so "1024,0" would come before "128,0".
std::string FreeRects(const renShadowAtlas& atlas) {
    std::vector<std::string> rects;
    for (int32_t i = 0; i < atlas.FreeCount(); ++i) {
        const auto& n = atlas.FreeRect(i);
        rects.push_back(std::to_string(n.x) + "," + std::to_string(n.y) + " " + std::to_string(n.width) +
                        "x" + std::to_string(n.height));
    }
    std::sort(rects.begin(), rects.end());
    std::string out;
    for (const auto& r : rects) out += r + "; ";
    return out;
}

TEST(RenShadowAtlas, CutsFollowTheRectangleShape) {
    EXPECT_EQ(renShadowTileSize(100), 128);
    // 70 is nearer to 64 than to 128, so this holds the size to rounding up.
    EXPECT_EQ(renShadowTileSize(70), 128);
    EXPECT_EQ(renShadowTileSize(128), 128);

    renShadowAtlas atlas;
    int32_t x = -1, y = -1;
    atlas.Reset(256, 128); // widths equal: cut across the height
    ASSERT_TRUE(atlas.Allocate(256, 64, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(FreeRects(atlas), "0,64 256x64; ");

    atlas.Reset(512, 256); // wider than tall: a 128-wide piece first, then 128 high
    ASSERT_TRUE(atlas.Allocate(128, 128, &x, &y));
    // The first cut leaves 384x256 at x 128 and a 128x256 strip; the second cut shortens the strip
    // and leaves 128x128 at y 128.
    EXPECT_EQ(FreeRects(atlas), "0,128 128x128; 128,0 384x256; ");

    // The best fit is the free rectangle of the smallest shorter side.
    ASSERT_TRUE(atlas.Allocate(128, 128, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 128);
    // Only the 384x256 piece is left: there is area enough, but no single rectangle 512 wide.
    EXPECT_FALSE(atlas.Allocate(512, 64, &x, &y));
    EXPECT_EQ(atlas.failures, 1u);
}

TEST(RenShadowAtlas, RandomSequencesNeverOverlapAndSnapshotRestores) {
    // The fixed seed repeats the same sequence on each run, so the round and tile in a failure
    // message can be found again.
    std::mt19937 rng(133);
    for (int round = 0; round < 200; ++round) {
        renShadowAtlas atlas;
        atlas.Reset(2048, 2048);
        struct Tile {
            int32_t x, y, w, h;
        };
        std::vector<Tile> tiles;
        std::uniform_int_distribution<int32_t> side(1, 1024);
        const int count = 1 + static_cast<int>(rng() % 24);
        for (int i = 0; i < count; ++i) {
            // Taken before tile count / 2 is placed. With one tile that is index 0, an empty
            // atlas, so each round has a snapshot to restore.
            if (i == count / 2) atlas.SaveSnapshot();
            const int32_t w = renShadowTileSize(side(rng)), h = renShadowTileSize(side(rng));
            int32_t x, y;
            // A full atlas is an expected result here. The tile is skipped, which keeps it out of
            // the overlap and area checks.
            if (!atlas.Allocate(w, h, &x, &y)) continue;
            ASSERT_GE(x, 0);
            ASSERT_GE(y, 0);
            ASSERT_LE(x + w, 2048);
            ASSERT_LE(y + h, 2048);
            // Two tiles are apart when one ends at or before the other's start on either axis;
            // shared edges are allowed.
            for (const Tile& t : tiles)
                ASSERT_TRUE(x + w <= t.x || t.x + t.w <= x || y + h <= t.y || t.y + t.h <= y)
                    << "round " << round << " tile " << i;
            tiles.push_back({x, y, w, h});
        }
        // Free rectangles and tiles together cover the atlas exactly.
        int64_t area = 0;
        for (const Tile& t : tiles) area += int64_t{t.w} * t.h;
        for (int32_t i = 0; i < atlas.FreeCount(); ++i)
            area += atlas.FreeRect(i).width * atlas.FreeRect(i).height;
        ASSERT_EQ(area, int64_t{2048} * 2048) << round;

        // The comma operator restores first and then reads the list.
        const std::string saved = (atlas.RestoreSnapshot(), FreeRects(atlas));
        int32_t x, y;
        // Whether this tile fits does not matter. It disturbs the free list, and the second
        // restore shows that a snapshot can be used more than once.
        atlas.Allocate(64, 64, &x, &y);
        atlas.RestoreSnapshot();
        ASSERT_EQ(FreeRects(atlas), saved);
    }
}

TEST(RenShadowAtlas, CachedTilesRedrawOnTheirFramesOver12Frames) {
    struct Case {
        const char* name;
        renShadowCacheSchedule schedule;
        bool directional;
        float cacheDistance, cameraDistance;
        bool redrawAll;
        const char* frames; // 'x' drawn on frames 0..11
    };
    // With four cascades the cached ones take turns: 1 on even frames, 2 on 1, 5 and 9, 3 on 3, 7
    // and 11, so no two fall on one frame. Local lights spread by index modulo 3: light 4 starts
    // on frame 1.
    const Case cases[] = {
        {"cascade 1 of 4", renShadowCascadeSchedule(1, 4), true, 0, 10, false, "x.x.x.x.x.x."},
        {"cascade 2 of 4", renShadowCascadeSchedule(2, 4), true, 0, 10, false, ".x...x...x.."},
        {"cascade 3 of 4", renShadowCascadeSchedule(3, 4), true, 0, 10, false, "...x...x...x"},
        {"cascade 2 of 3", renShadowCascadeSchedule(2, 3), true, 0, 10, false, ".x.x.x.x.x.x"},
        {"local light 0", renShadowLocalSchedule(0), false, 5, 10, false, "x..x..x..x.."},
        {"local light 4", renShadowLocalSchedule(4), false, 5, 10, false, ".x..x..x..x."},
        {"local light 5", renShadowLocalSchedule(5), false, 5, 10, false, "..x..x..x..x"},
        {"cache distance past the camera", renShadowLocalSchedule(0), false, 20, 10, false, "xxxxxxxxxxxx"},
        {"a directional ignores the distance", renShadowCascadeSchedule(3, 4), true, 20, 10, false,
         "...x...x...x"},
        {"the static set changed", renShadowCascadeSchedule(3, 4), true, 0, 10, true, "xxxxxxxxxxxx"},
    };
    for (const Case& c : cases) {
        std::string drawn;
        // Twelve frames hold whole cycles of the periods 2, 3 and 4.
        for (uint32_t f = 0; f < 12; ++f)
            drawn += renShadowTileRedraws(c.schedule, f, c.redrawAll, c.directional, c.cacheDistance,
                                          c.cameraDistance)
                         ? 'x'
                         : '.';
        EXPECT_EQ(drawn, c.frames) << c.name;
    }
}

} // namespace
