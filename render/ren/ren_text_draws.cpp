/*
 * Folds the half-float opacities along a text style's parent chain into one float, with bounded
 * depth.
 */
#include "render/ren/ren_text_draws.h"

#include "render/ren/ren_draw_item.h"

float renChainOpacity(const renTextStyleRecord* style) {
    constexpr int kMaxDepth = 64;
    float opacity = 1.0f;
    for (int depth = 0; style != nullptr && depth < kMaxDepth; ++depth, style = style->parent)
        opacity *= renHalfToFloat(style->opacity);
    return opacity;
}
