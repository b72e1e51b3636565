// How two captures of the same view differ, inside a region of the frame and outside it: the
// picture checks that capture a present, show or hide something, and capture another.
#pragma once

#include "app/tests/view_region.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace apptest {

struct CaptureChanges {
    int width, height;             // the first capture's (0: not loaded)
    int hiddenWidth, hiddenHeight; // the second's
    uint32_t regionPixels;
    uint32_t changedInRegion, changedOutside;
};

/// Loads both PNGs and, when their sizes match, counts the pixels whose colour differs by more
/// than a step of noise inside `region` (x0, x1, y0, y1: fractions of the frame, y down) and
/// outside it; a pixel outside it that lies in one of the `aside` boxes (things that move
/// between any two presents) is not counted.
inline CaptureChanges CountCaptureChanges(const char* firstPath, const char* secondPath,
                                          const float region[4], const float (*aside)[4], int asideCount) {
    CaptureChanges counts{};
    int channels = 0;
    unsigned char* a = stbi_load(firstPath, &counts.width, &counts.height, &channels, 4);
    unsigned char* b = stbi_load(secondPath, &counts.hiddenWidth, &counts.hiddenHeight, &channels, 4);
    if (a != nullptr && b != nullptr && counts.width == counts.hiddenWidth &&
        counts.height == counts.hiddenHeight) {
        const int x0 = int(region[0] * float(counts.width)), x1 = int(region[1] * float(counts.width));
        const int y0 = int(region[2] * float(counts.height)), y1 = int(region[3] * float(counts.height));
        for (int y = 0; y < counts.height; ++y)
            for (int x = 0; x < counts.width; ++x) {
                const size_t at = (size_t(y) * size_t(counts.width) + size_t(x)) * 4;
                int spread = 0;
                for (int c = 0; c < 3; ++c)
                    spread = std::max(spread, std::abs(int(a[at + c]) - int(b[at + c])));
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                if (!inside) {
                    const float fx = (float(x) + 0.5f) / float(counts.width),
                                fy = (float(y) + 0.5f) / float(counts.height);
                    bool moving = false;
                    for (int i = 0; i < asideCount && !moving; ++i) moving = InRegion(aside[i], fx, fy);
                    if (moving) continue;
                }
                counts.regionPixels += inside ? 1u : 0u;
                if (spread > 8) ++(inside ? counts.changedInRegion : counts.changedOutside);
            }
    }
    stbi_image_free(a);
    stbi_image_free(b);
    return counts;
}

} // namespace apptest
