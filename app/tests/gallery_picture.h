// The gallery's kept pictures (docs/gallery, the release game's captures at the desktop's
// 1920 x 1080) against a capture of the same view in a test run's smaller frame: the kept
// picture brought down by averaging scale x scale pixels into one. The two builds (gcc, and
// clang with the sanitizers) and the two sizes rasterise edges and glyphs a pixel apart, so a
// pixel differs only past a channel tolerance, and a share of the frame may differ.
#pragma once

#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace apptest {

struct GalleryComparison {
    bool read = false;      // the kept picture was there, a whole multiple of the capture's size
    uint64_t differing = 0; // pixels off by more than the tolerance in a channel
    // Pixels whose kept value lies, in a channel, more than the tolerance outside the capture's
    // values within one pixel of it: an edge a pixel apart does not count, a missing shape does.
    uint64_t differingNearby = 0;
    uint64_t pixels = 0; // of the capture
};

constexpr int kGalleryChannelTolerance = 48;

/// True when a kept channel value lies more than the tolerance outside the capture's range over the
/// pixel and its eight neighbours.
inline bool OutsideItsNeighbours(const std::vector<unsigned char>& shown, int width, int height, int x, int y,
                                 const int means[3]) {
    for (int c = 0; c < 3; ++c) {
        int least = 255, most = 0;
        for (int j = std::max(0, y - 1); j <= std::min(height - 1, y + 1); ++j)
            for (int i = std::max(0, x - 1); i <= std::min(width - 1, x + 1); ++i) {
                const int v = shown[(size_t(j) * size_t(width) + size_t(i)) * 4 + c];
                least = std::min(least, v);
                most = std::max(most, v);
            }
        if (means[c] < least - kGalleryChannelTolerance || means[c] > most + kGalleryChannelTolerance)
            return true;
    }
    return false;
}

/// A part of the frame left out of a comparison: x0, x1, y0, y1 as fractions of the frame, y down.
using GalleryRegion = std::array<float, 4>;

inline bool InAny(const std::vector<GalleryRegion>& regions, float x, float y) {
    for (const GalleryRegion& r : regions)
        if (x >= r[0] && x <= r[1] && y >= r[2] && y <= r[3]) return true;
    return false;
}

/// `picture` (RGBA8, keptWidth x keptHeight) against `shown` (RGBA8, width x height); `read` is
/// false unless the kept size is a whole multiple of the shown one. Pixels in `skipped` (the
/// walking bodies, whose pose the two runs catch at different moments of their walk) are left
/// out.
inline GalleryComparison ComparePictures(const unsigned char* picture, int keptWidth, int keptHeight,
                                         const std::vector<unsigned char>& shown, int width, int height,
                                         const std::vector<GalleryRegion>& skipped = {}) {
    GalleryComparison out;
    const int scale = width > 0 ? keptWidth / width : 0;
    if (picture == nullptr || scale <= 0 || keptWidth != width * scale || keptHeight != height * scale ||
        shown.size() != size_t(width) * size_t(height) * 4)
        return out;
    out.read = true;
    out.pixels = uint64_t(width) * uint64_t(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (InAny(skipped, (float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height))) continue;
            int spread = 0;
            int means[3];
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int j = 0; j < scale; ++j)
                    for (int i = 0; i < scale; ++i)
                        sum +=
                            picture[(size_t(y * scale + j) * size_t(keptWidth) + size_t(x * scale + i)) * 4 +
                                    c];
                means[c] = (sum + scale * scale / 2) / (scale * scale);
                spread = std::max(spread,
                                  std::abs(means[c] - int(shown[(size_t(y) * size_t(width) + x) * 4 + c])));
            }
            if (spread <= kGalleryChannelTolerance) continue;
            ++out.differing;
            if (OutsideItsNeighbours(shown, width, height, x, y, means)) ++out.differingNearby;
        }
    return out;
}

/// `shown` is RGBA8 of width x height; `kept` a path under docs/gallery.
inline GalleryComparison CompareWithGalleryPicture(const std::string& kept,
                                                   const std::vector<unsigned char>& shown, int width,
                                                   int height,
                                                   const std::vector<GalleryRegion>& skipped = {}) {
    int keptWidth = 0, keptHeight = 0, channels = 0;
    unsigned char* picture = stbi_load(kept.c_str(), &keptWidth, &keptHeight, &channels, 4);
    const GalleryComparison out =
        ComparePictures(picture, keptWidth, keptHeight, shown, width, height, skipped);
    stbi_image_free(picture);
    return out;
}

/// Pixels of two RGBA8 pictures of one size that differ by more than `tolerance`, summed over the
/// colour channels, within `region` (x0, x1, y0, y1 as fractions of the frame, y down).
inline uint64_t ChangedPixels(const unsigned char* a, const unsigned char* b, int width, int height,
                              const GalleryRegion& region, int tolerance = 48) {
    uint64_t changed = 0;
    if (a == nullptr || b == nullptr) return 0;
    const int x0 = std::max(0, int(region[0] * float(width))),
              x1 = std::min(width - 1, int(region[1] * float(width)));
    const int y0 = std::max(0, int(region[2] * float(height))),
              y1 = std::min(height - 1, int(region[3] * float(height)));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
            int difference = 0;
            for (int c = 0; c < 3; ++c) difference += std::abs(int(a[at + c]) - int(b[at + c]));
            changed += difference > tolerance;
        }
    return changed;
}

} // namespace apptest
