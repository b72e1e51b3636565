// The headless layer's program of the material meshes' vertex stage: each instance of a draw
// where its instance record puts it, as the real shader reads it (vertex constant buffer 0 is
// the object block of render/ren/draw/ren_draw_bindings.h, view 0 the instance records).
#pragma once

#include <cstdint>

namespace d3d11 {
class ID3D11ShaderResourceView;
}

/// Vertex stage: input 0 the position, input 1 the texture coordinates; varying 0 the texture
/// coordinates, varying 3 the object block's opacity (renObjectOpacity), where the G-buffer
/// programs hand it on (1 and 2 zero).
constexpr uint32_t kRenCpuInstancedMesh = 90;

/// "depthModelAlpha", the pixel stage the depth passes bind for a faded part: it keeps the
/// pixels the part's screen door covers (renScreenDoorKeeps of the opacity in varying 3), so the
/// depth a faded part leaves matches the G-buffer pixels it writes. A vertex stage with fewer
/// varyings hands on no opacity: every pixel is kept.
constexpr uint32_t kRenCpuDepthModelAlpha = 58;

/// Clip-space position of object-space `position` for instance `instanceId` of a draw: the
/// world rows of record (the object block's first record + instanceId) of `instances` (104-byte
/// records), then the block's view-projection. A record outside the view (or no view, or a
/// block shorter than 224 bytes) reads as zeros, as a shader's out-of-range load does, so the
/// vertex collapses to (0, 0, 0, 0) and draws nothing.
void renInstancedClipPosition(const uint8_t* objectBlock, uint64_t blockBytes,
                              const d3d11::ID3D11ShaderResourceView* instances, uint32_t instanceId,
                              const float position[3], float clip[4]);

/// The same, with the world-space position it passes through (zeros where the clip position is).
void renInstancedPlace(const uint8_t* objectBlock, uint64_t blockBytes,
                       const d3d11::ID3D11ShaderResourceView* instances, uint32_t instanceId,
                       const float position[3], float world[4], float clip[4]);

/// The same with the object-space `normal` taken to world space (by the inverse transpose of the
/// world rows, unit length; zeros where the clip position is, or for a singular placement).
void renInstancedPlaceLit(const uint8_t* objectBlock, uint64_t blockBytes,
                          const d3d11::ID3D11ShaderResourceView* instances, uint32_t instanceId,
                          const float position[3], const float normal[3], float world[4], float clip[4],
                          float worldNormal[3]);

/// A skinned vertex: the instance record's u32 at byte 96 is the dword offset, in the same view,
/// of the draw's joint palette (three rows of four floats a joint, as the record's world rows);
/// the world position is the sum over the four (index, weight) pairs of weight x palette[index]
/// applied to `position`, then the block's view-projection. No weight, a record or a palette
/// matrix outside the view collapses the vertex as above.
void renSkinnedPlace(const uint8_t* objectBlock, uint64_t blockBytes,
                     const d3d11::ID3D11ShaderResourceView* instances, uint32_t instanceId,
                     const float position[3], const float indices[4], const float weights[4], float world[4],
                     float clip[4]);

/// Registers the program with the headless layer (idempotent; any thread).
void renRegisterCpuMeshPrograms();

/// The draw's opacity in the object block (its per-draw constants' byte 44), held to 0..1; 1 for
/// a block too short to hold it or a value that is not a number.
float renObjectOpacity(const uint8_t* objectBlock, uint64_t blockBytes);

/// Screen-door fading: whether a part of `opacity` covers pixel (x, y). Over each 4 x 4 block
/// the covered share is the opacity in sixteenths (rounded up), spread evenly; opacity 1 or
/// more covers every pixel, 0 none. A pixel it leaves keeps no depth, so what lies behind it
/// shows there in every later pass.
bool renScreenDoorKeeps(float opacity, uint32_t x, uint32_t y);
