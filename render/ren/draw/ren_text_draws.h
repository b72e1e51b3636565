// The 3D text objects' draws: after the frame's draw jobs are submitted, each text object the
// interface lists becomes one draw item per part (a part is one draw of its text material, one
// font texture) and a packet for each draw view that shows it.
//
//   renSetTextObjectList(records, count, true);  // main thread, before the draw-view job
//   renSubmitTextObjectDraws();                  // in the draw-view job
//
// The list and what its records point at must stay until the frame's draw lists are recorded.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

struct renDrawMaterial;
struct renPartDrawSlot;
struct renPartRecord;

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

/// One part of a text object: the draw slot (the text material's shader variant, the shared
/// index buffer and this frame's index range), the material and its constants and textures.
struct renTextObjectPart {
    const renPartDrawSlot* slot;
    const renDrawMaterial* material;
    const void* materialData;
};

/// A text object as the renderer reads it.
struct renTextObjectRecord {
    Mat44 transforms[2]; // text to world: the current one and the previous one
    uint8_t visible[2];
    uint8_t current;   // which of the two is current
    uint32_t viewMask; // render layers; a draw view draws it when its mask shares a bit
    const renPartRecord* primitive;
    const void* drawRecord; // the vertex-stream table (the shared vertex buffer, stride, elements)
    const renTextObjectPart* parts;
    uint16_t partCount;
    float radius; // of the text block in world space
    const renTextStyleRecord* style;
    const uint8_t* styleShaderBits; // per style; the low three bits count
    uint32_t styleShaderBitCount;
    uint32_t styleIndex;
};

/// The interface's list for this frame and its switch (off: nothing is drawn).
void renSetTextObjectList(const renTextObjectRecord* const* objects, uint32_t count, bool enabled);
/// The objects listed now.
uint32_t renTextObjectListCount();
/// Items and packets of every listed object in order; the packets built. Items past the pool
/// leave the rest of the frame's text undrawn.
uint32_t renSubmitTextObjectDraws();
