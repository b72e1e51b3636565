// The 3D text objects' draw values. The objects' own draws wait for the interface's text-object
// list; what their style chain gives is here.
#pragma once

#include <cstdint>

/// The style values a text object's draw reads: its parent style, a half-float opacity and
/// second value, the style flags and its layer value.
struct renTextStyleRecord {
    const renTextStyleRecord* parent;
    uint16_t opacity;
    uint16_t secondValue;
    uint32_t flags;
    int32_t layer;
};
/// The product of the opacities from the style up its parent chain; 1.0 for none. A chain that
/// loops ends after 64 styles.
float renChainOpacity(const renTextStyleRecord* style);
