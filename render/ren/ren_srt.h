// Shader-resource tables: a block of constants followed by texture, unordered-access and sampler
// handles (8 bytes each, from the constant size rounded up to 8), bound to one stage. One
// generic binder walks a table's members in argument order with one cursor, so a composite
// table's constant buffers, textures, views and samplers take consecutive slots; the stage is
// then reset beyond the cursor so nothing of an earlier table survives.
//
//   const renSrtDesc* desc = renFindSrt("GammaAdjustSRT");
//   const void* args[] = {block};
//   renSrtBind(context, kDxStagePixel, *desc, args);
#pragma once

#include <cstdint>

struct DxGfxContext;
struct DxSrtCursor;

/// One member block of a table.
struct renSrtMember {
    uint32_t constants; // bytes
    uint16_t textures;
    uint16_t uavs;
    uint16_t samplers;
    uint8_t inlineData; // 1: the member's bytes sit in the argument block itself
    const char* shared; // the shared block's name (GBufferSRT, ...), or null
};

constexpr int32_t kRenSrtMaxMembers = 6;

struct renSrtDesc {
    const char* name;
    uint32_t argumentBytes;
    int32_t memberCount;
    renSrtMember members[kRenSrtMaxMembers];
};

/// Where a member's handles start in its block.
constexpr uint32_t renSrtHandleOffset(uint32_t constants) {
    return (constants + 7u) & ~7u;
}
/// The member's block size: constants rounded to 8, then 8 bytes per handle.
constexpr uint32_t renSrtBlockBytes(const renSrtMember& m) {
    return renSrtHandleOffset(m.constants) + 8u * (m.textures + m.uavs + m.samplers);
}

/// Appends one member's constants and handles at the cursor (the nested form).
void renSrtBindNested(DxGfxContext* context, DxSrtCursor* cursor, const renSrtMember& member,
                      const void* data);
/// Binds a whole table to `stage` (0 compute, 1 pixel, 2 vertex): argument i is member i's block
/// (pointer members) or, for inline members, the address of its bytes in the argument block.
/// A null member pointer binds nothing for that member but keeps its slots counted.
void renSrtBind(DxGfxContext* context, uint8_t stage, const renSrtDesc& desc, const void* const* arguments);
/// Binds a compute table into compute block `block`, the one its dispatch flushes (a table bound
/// while no block is selected lands in another stage's block); the context's selection is put back.
void renSrtBindCompute(DxGfxContext* context, uint32_t block, const renSrtDesc& desc,
                       const void* const* arguments);

/// Every table of the render jobs and passes, as data; null for an unknown name.
const renSrtDesc* renFindSrt(const char* name);
const renSrtDesc* renSrtTable(int32_t* count);
/// The shared member blocks (GBufferSRT, AmbientVolumesSRT, the fog common block,
/// ForwardPlusLightingConstants).
const renSrtMember* renFindSharedSrtMember(const char* name);
