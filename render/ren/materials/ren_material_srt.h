// The material shader-resource tables: the records through which a draw binds its material
// for the vertex stage (`MaterialVS`, 48 bytes) and the pixel stage (`MaterialPS`, 40 bytes).
// Each field points at one part: a binding callback, the nested resource table (vertex only),
// the material block (92 bytes of constants, six texture views from byte 96), a second
// callback, the view block (688 bytes of constants, three texture views and nine samplers) and
// an extra table. Recording jobs.
//
//   MaterialPS ps{&before, &materialBlock, &after, &viewBlock, &extra};
//   kMaterialPSDesc.bind(context, kDxStagePixel, &ps);
#pragma once

#include "render/ren/ren_srt.h"

#include <cstdint>

struct DxGfxContext;
struct DxSrtCursor;
namespace d3d11 {
class ID3D11ShaderResourceView;
class ID3D11SamplerState;
} // namespace d3d11

/// A callback the binding runs at its place in the table.
struct renSrtCallback {
    void (*function)(DxGfxContext* context, DxSrtCursor* cursor, void* user);
    void* user;
};

/// A table bound through the generic binder: its member description and block.
struct renSrtNested {
    const renSrtMember* member;
    const void* data;
};

constexpr uint32_t kMaterialBlockConstants = 92;
constexpr uint32_t kMaterialBlockTextures = 6;
struct renMaterialSrtBlock {
    uint8_t constants[96]; // 92 used
    d3d11::ID3D11ShaderResourceView* textures[kMaterialBlockTextures];
};
static_assert(sizeof(renMaterialSrtBlock) == 144);

constexpr uint32_t kMaterialViewConstants = 688;
constexpr uint32_t kMaterialViewTextures = 3;
constexpr uint32_t kMaterialViewSamplers = 9;
struct renMaterialSrtView {
    uint8_t constants[kMaterialViewConstants];
    d3d11::ID3D11ShaderResourceView* textures[kMaterialViewTextures];
    d3d11::ID3D11SamplerState* samplers[kMaterialViewSamplers];
};
static_assert(sizeof(renMaterialSrtView) == 784);

struct renSrtExtraTable {
    uint32_t constantSize;
    uint32_t textureCount;
    const void* constants;
    d3d11::ID3D11ShaderResourceView* const* textures;
};

struct MaterialVS {
    const renSrtCallback* callbackA;
    const renSrtNested* nested;
    const renMaterialSrtBlock* material;
    const renSrtCallback* callbackB;
    const renMaterialSrtView* view;
    const renSrtExtraTable* extra;
};
static_assert(sizeof(MaterialVS) == 48);

struct MaterialPS {
    const renSrtCallback* callbackA;
    const renMaterialSrtBlock* material;
    const renSrtCallback* callbackB;
    const renMaterialSrtView* view;
    const renSrtExtraTable* extra;
};
static_assert(sizeof(MaterialPS) == 40);

/// How the graphics context binds a table: the bind function, the record's size, its name.
struct renMaterialSrtDesc {
    void (*bind)(DxGfxContext* context, uint8_t stage, const void* record);
    uint32_t size;
    const char* name;
};
extern const renMaterialSrtDesc kMaterialVSDesc; // "MaterialVS"
extern const renMaterialSrtDesc kMaterialPSDesc; // "MaterialPS"

/// Binds the record to `stage` (0 compute, 1 pixel, 2 vertex): callback A, the nested table,
/// the material block, callback B, the view block, the extra table, each at the next slots;
/// then the stage is reset beyond what they used. A null part keeps its slots counted.
void renBindMaterialVS(DxGfxContext* context, uint8_t stage, const MaterialVS* record);
void renBindMaterialPS(DxGfxContext* context, uint8_t stage, const MaterialPS* record);
/// The same parts at the caller's cursor, without the reset (a table inside another).
void renBindMaterialVSAt(DxGfxContext* context, DxSrtCursor* cursor, const MaterialVS* record);
void renBindMaterialPSAt(DxGfxContext* context, DxSrtCursor* cursor, const MaterialPS* record);
