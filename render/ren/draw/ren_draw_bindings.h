// The two stage bindings of a material draw: what the command builder binds when a packet's
// vertex-stage set (six pointers) or pixel-stage set (five) differs from the last one recorded.
// Each set becomes a material shader-resource table (MaterialVS / MaterialPS) and is bound
// through it:
//
//   vertex set {A per-draw block, draw record, B, C, D, material data}
//     callback A: constant buffer 0 = the item's world x the view's view-projection (rows as the
//                 vertex program reads them), the view-projection alone and the packet's
//                 per-draw constants; view 0 = the packet's instance records; then the draw
//                 record's vertex streams;
//     material:   the material's constants and its first six texture views;
//     decal:      a decal pair's 148 constant bytes (constant buffer 2);
//   pixel set {A, B, selected pixel resource, D, material data}
//     material:   the same block, so texture 0 is the material's first texture;
//     decal:      a decal pair's constants (constant buffer 1);
//     view:       the shared sampler in slot 0.
//
// Packet resource B is a decal pair's record (ren_decal_server.h); C and D name nothing yet
// (the views leave their target-state words 0) and bind nothing. Recording jobs, one context
// each.
#pragma once

#include <cstdint>

struct renDrawPacket;
struct renPassContext;

/// `set` is the builder's six-pointer vertex set; stage kind 2.
void renBindMaterialVS(renPassContext& context, int32_t stageKind, const renDrawPacket& packet,
                       const void* const* set);
/// `set` is the builder's five-pointer pixel set; stage kind 1.
void renBindMaterialPS(renPassContext& context, int32_t stageKind, const renDrawPacket& packet,
                       const void* const* set);

/// The vertex program's constant block of a draw: world x view-projection, transposed so row r
/// dotted with the object-space position gives clip component r. The view's matrix when it
/// has one, else identity. It opens the bound block, `renObjectConstants`.
void renDrawObjectMatrix(const renPassContext& context, const renDrawPacket& packet, float out[16]);

/// Vertex constant buffer 0 of a material draw. An instanced packet's items differ only in their
/// instance records, so a program that draws each instance where it is reads its record (the
/// per-draw block's first record, at byte 20 of `perDraw`, plus the instance id) and the
/// view-projection; `clip` is the packet's own item's.
struct renObjectConstants {
    float clip[16];           // renDrawObjectMatrix
    float viewProjection[16]; // the same rows without the world
    uint8_t perDraw[96];      // the packet's render-state block's constants (without one: zeros, opacity 1)
};
static_assert(sizeof(renObjectConstants) == 224);
void renDrawObjectConstants(const renPassContext& context, const renDrawPacket& packet,
                            renObjectConstants* out);
