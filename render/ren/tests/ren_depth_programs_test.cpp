#include "render/ren/ren_depth_programs.h"
#include "render/ren/ren_pass_depth.h"

#include <gtest/gtest.h>

namespace {

// Every texel of the depth target belongs to exactly one group of the dispatch the pass makes for
// it, whatever the size: odd sizes, a single texel, the edge groups cut short.
TEST(RenDepthPrograms, TheDownsampleDispatchCoversEveryTexelOnce) {
    const uint32_t sizes[][2] = {{1, 1}, {15, 17}, {16, 16}, {1921, 1081}, {1920, 1080}};
    for (const auto& size : sizes) {
        const uint32_t w = size[0], h = size[1];
        const renDispatchShape groups = renDownsampleDepthGroups(w, h);
        uint64_t covered = 0;
        bool overlapsOrLeaves = false;
        for (uint32_t gy = 0; gy < groups.y; ++gy)
            for (uint32_t gx = 0; gx < groups.x; ++gx) {
                const renTexelRect r = renDownsampleGroupTexels(gx, gy, w, h);
                ASSERT_LE(r.x0, r.x1);
                ASSERT_LE(r.y0, r.y1);
                overlapsOrLeaves |= r.x1 > w || r.y1 > h || r.x0 != gx * 16 || r.y0 != gy * 16;
                covered += uint64_t{r.x1 - r.x0} * (r.y1 - r.y0);
            }
        EXPECT_FALSE(overlapsOrLeaves) << w << " x " << h;
        EXPECT_EQ(covered, uint64_t{w} * h) << w << " x " << h;
    }
    // A group past the target (a dispatch sized for a larger one) covers nothing.
    const renTexelRect past = renDownsampleGroupTexels(2, 0, 20, 20);
    EXPECT_EQ(past.x0, past.x1);
    const renTexelRect huge = renDownsampleGroupTexels(0xFFFFFFFFu, 0xFFFFFFFFu, 20, 20);
    EXPECT_EQ(huge.x0, 20u);
    EXPECT_EQ(huge.y1, 20u);
}

} // namespace
