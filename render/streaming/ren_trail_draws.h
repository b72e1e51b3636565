// Weapon trail ribbons drawn with a style's material: a trail's quads (positions and texture
// coordinates, built on the game thread) are written into this frame's copy of the trail's vertex
// buffer in the style part's vertex layout, and the draw-view job makes one draw item per written
// trail and offers it to every draw bucket whose view takes the part's layers. Quads share one
// index buffer (quad k: 4k, 4k+2, 4k+3, 4k, 4k+1, 4k+2). Identity transforms: the quads are in
// world space.
//
//   renTrailDraws_Init(indices, count);              // once, with a device
//   renLinkPart style;  renTrailStyle_FromModel(model, &style);
//   renTrailDraws_Write(gfx, trail, quads, style);    // main thread, in the graphics frame
//   renTrailDraws_Submit();                           // draw-view job
#pragma once

#include "render/streaming/ren_chain_links.h"

#include <cstdint>

struct DxGfxContext;

constexpr uint32_t kRenTrailSlots = 8;
constexpr uint32_t kRenTrailMaxVertices = 5120;

/// One trail's quads for the frame: four corners each, world positions (x, y, z, w) and (u, v),
/// and, for a style that takes them, each corner's two edge directions (null: none).
struct renTrailQuads {
    const float (*positions)[4];
    const float (*uvs)[2];
    uint32_t vertexCount; // a multiple of 4, at most kRenTrailMaxVertices
    const float (*edges[2])[4];
};
/// The vertex inputs of the edge directions: the second and third texture coordinates.
constexpr uint8_t kRenTrailEdgeInputs[2] = {4, 5};
struct renDrawRecord;

/// The shared index buffer from `count` 16-bit indices (copied at creation). False (logged)
/// without a device or with too few indices for kRenTrailMaxVertices.
bool renTrailDraws_Init(const uint16_t* indices, uint32_t count);
void renTrailDraws_Shutdown();
bool renTrailDraws_Ready();

/// The first drawable part of a render model (a style's material model); false while the model
/// has none (its buffers may still be on their way).
bool renTrailStyle_FromModel(const void* model, renLinkPart* out);
/// Whether the part's layout takes both edge-direction inputs.
bool renTrailStyle_UsesEdgeDirections(const renLinkPart& style);
/// The quads' vertices in the layout of `layout` (each `stride` bytes): positions, texture
/// coordinates and edge directions where it has those inputs (zero without the data), every
/// other input zero. What Write puts into the mapped copy.
void renTrailDraws_FillVertices(uint8_t* out, const renDrawRecord& layout, uint32_t stride,
                                const renTrailQuads& quads);

/// The trail's quads into this frame's copy of its vertex buffer (the copies alternate) in the
/// layout of the style part's vertex streams, and the trail listed for Submit. False (nothing
/// listed) for a slot out of range, no quads, a layout the writer cannot fill or a refused map.
bool renTrailDraws_Write(DxGfxContext* gfx, uint32_t trail, const renTrailQuads& quads,
                         const renLinkPart& style);
/// Draw items of the listed trails, offered to the frame's buckets; the packets built. The list
/// is emptied.
uint32_t renTrailDraws_Submit();
/// Drops the listed trails (nothing drawn this frame).
void renTrailDraws_ClearFrame();
uint32_t renTrailDraws_Listed();
