/*
 * Describes the memory layout of each shader-resource table as data and turns a table plus its
 * argument pointers into bindings on the graphics context. renSrtBind opens one cursor for the
 * stage, passes it through renSrtBindNested for each member in order, and commits it once at the
 * end. Compute work goes through renSrtBindCompute, which wraps the same path in a temporary block
 * selection. The counts in a row drive both the byte offsets read from the argument block and the
 * slots taken, so a wrong count shifts everything after it. Lookups return pointers into constant
 * static arrays, which callers must not free.
 */
#include "render/ren/ren_srt.h"

#include "render/dx11/dx_gfx_context.h"

#include <cstring>

namespace {

// Constants / textures / unordered-access views / samplers per member, in argument order.
const renSrtDesc kTables[] = {
    {"PostEffectsFullResSRT", 8, 1, {{556, 22, 2, 4, 0, nullptr}}},
    {"PostEffectsHalfResSRT", 8, 1, {{1728, 11, 5, 2, 0, nullptr}}},
    {"PostEffectsExtendCoCSRT", 8, 1, {{92, 5, 1, 2, 0, nullptr}}},
    {"DecompressCopySubregionSRT", 8, 1, {{40, 1, 1, 0, 0, nullptr}}},
    {"BloomSRT", 8, 1, {{1088, 4, 4, 2, 0, nullptr}}},
    {"AmdFsrSRT", 8, 1, {{80, 1, 1, 1, 0, nullptr}}},
    {"renPSDSRT", 8, 1, {{208, 9, 2, 0, 0, nullptr}}},
    {"CullBoxesSRT", 8, 1, {{11464, 6, 2, 1, 0, nullptr}}},
    {"DownsampleDepthSRT", 16, 2, {{108, 0, 0, 0, 0, nullptr}, {0, 4, 16, 2, 0, nullptr}}},
    {"LUTsrt", 24, 3, {{24, 0, 0, 0, 1, nullptr}, {28, 2, 1, 0, 0, nullptr}, {28, 1, 1, 1, 0, nullptr}}},
    {"EsmDownsampleCS", 8, 1, {{32, 1, 2, 1, 0, nullptr}}},
    {"VolumetricLightSRT",
     40,
     5,
     {{1520, 8, 3, 6, 0, nullptr},
      {9904, 4, 0, 0, 0, nullptr},
      {376, 6, 0, 3, 0, "fog common block"},
      {2180, 20, 0, 2, 0, "AmbientVolumesSRT"},
      {20, 0, 0, 0, 0, nullptr}}},
    {"VolumetricFogDensitySRT", 16, 2, {{1520, 8, 3, 6, 0, nullptr}, {376, 6, 0, 3, 0, "fog common block"}}},
    {"VolumetricFogIntegrateSRT", 8, 1, {{1240, 2, 1, 1, 0, nullptr}}},
    {"VolumetricFogTransmittanceSRT",
     16,
     2,
     {{10016, 0, 3, 0, 0, nullptr}, {376, 6, 0, 3, 0, "fog common block"}}},
    {"ToneMappingLUTsrt", 8, 1, {{68, 0, 1, 0, 0, nullptr}}},
    {"LUTblendSRT", 8, 1, {{104, 8, 1, 1, 0, nullptr}}},
    {"ClearColorPS", 8, 1, {{480, 2, 0, 2, 0, nullptr}}},
    {"FadePS", 16, 1, {{16, 0, 0, 0, 1, nullptr}}},
    {"SpriteLensFlareVS", 8, 1, {{1592, 34, 0, 1, 0, nullptr}}},
    {"SpriteLensFlarePS", 8, 1, {{1592, 34, 0, 1, 0, nullptr}}},
    {"LensFlareParametersSRT", 8, 1, {{32768, 1, 1, 0, 0, nullptr}}},
    {"LensFlareAtomicCountersSRT", 8, 1, {{4, 0, 1, 0, 0, nullptr}}},
    {"SSAOSRT", 16, 2, {{2648, 13, 5, 2, 0, nullptr}, {16, 0, 0, 0, 0, nullptr}}},
    {"SSAOBlurSRT", 8, 1, {{20, 5, 2, 0, 0, nullptr}}},
    {"SSReflectionsSRT",
     24,
     3,
     {{56, 7, 1, 1, 0, nullptr}, {16, 0, 0, 0, 0, nullptr}, {188, 11, 0, 2, 0, "GBufferSRT"}}},
    {"ForwardPlusDeferredSRT",
     24,
     3,
     {{10520, 16, 0, 6, 0, "ForwardPlusLightingConstants"},
      {188, 11, 0, 2, 0, "GBufferSRT"},
      {368, 1, 0, 0, 0, nullptr}}},
    {"ForwardPlusDeferredComputeSRT",
     24,
     3,
     {{8, 0, 7, 0, 0, nullptr},
      {10520, 16, 0, 6, 0, "ForwardPlusLightingConstants"},
      {188, 11, 0, 2, 0, "GBufferSRT"}}},
    {"ShadowMaskResolveSRT",
     24,
     3,
     {{10520, 16, 0, 6, 0, "ForwardPlusLightingConstants"},
      {188, 11, 0, 2, 0, "GBufferSRT"},
      {32, 1, 1, 0, 0, nullptr}}},
    {"CullPassSRT", 8, 1, {{7312, 2, 4, 0, 0, nullptr}}},
    {"CompactCullingSRT", 8, 1, {{12, 2, 3, 0, 0, nullptr}}},
    {"ForwardPlusVisualizeSRT", 8, 1, {{256, 6, 0, 2, 0, nullptr}}},
    {"DrawLightingSRT", 8, 1, {{1392, 17, 0, 0, 0, nullptr}}},
    {"WindSimulatorSRT", 16, 2, {{6784, 0, 0, 0, 0, nullptr}, {16, 4, 6, 0, 0, nullptr}}},
    {"WindLeavesSRT", 16, 2, {{160, 2, 0, 2, 0, nullptr}, {16, 2, 2, 0, 0, nullptr}}},
    {"GammaAdjustSRT", 8, 1, {{4, 1, 0, 0, 0, nullptr}}},
    {"ReflectionSRT",
     24,
     3,
     {{3968, 20, 2, 2, 0, nullptr},
      {188, 11, 0, 2, 0, "GBufferSRT"},
      {2180, 20, 0, 2, 0, "AmbientVolumesSRT"}}},
    {"CopyPS", 8, 1, {{0, 1, 0, 0, 1, nullptr}}},
    {"ParticleEmissionDataSRT",
     24,
     3,
     {{2848, 11, 23, 1, 0, nullptr}, {188, 11, 0, 2, 0, "GBufferSRT"}, {0, 1, 0, 0, 0, nullptr}}},
    {"ParticleSimulationDataSRT", 16, 2, {{2848, 11, 23, 1, 0, nullptr}, {0, 1, 0, 0, 0, nullptr}}},
    {"ParticleSortDataSRT", 16, 2, {{2848, 11, 23, 1, 0, nullptr}, {0, 1, 0, 0, 0, nullptr}}},
    {"DecayAtomicCountersSRT", 8, 1, {{4, 0, 1, 0, 0, nullptr}}},
    {"ParticleRepackSRT", 8, 1, {{2848, 11, 23, 1, 0, nullptr}}},
    {"ResolveMSAAPS", 8, 1, {{0, 1, 0, 0, 0, nullptr}}},
    {"HTileExpandedSRT", 8, 1, {{0, 1, 1, 0, 0, nullptr}}},
    {"PassDataCustomRT_ClearScrollCopySRT", 8, 1, {{48, 1, 1, 0, 0, nullptr}}},
    {"Clear3DCS", 8, 1, {{68, 2, 5, 0, 0, nullptr}}},
    {"HTileClearSRT", 8, 1, {{16, 0, 1, 0, 0, nullptr}}},
    {"ShadowPrimeSRT", 8, 1, {{16, 1, 1, 0, 0, nullptr}}},
    {"VoxelAdvanceCS", 8, 1, {{20, 1, 1, 0, 0, nullptr}}},
    {"DownsampleFlagsSRT", 16, 2, {{560, 1, 3, 1, 0, nullptr}, {188, 11, 0, 2, 0, "GBufferSRT"}}},
    {"BilateralVectorsSRT", 8, 1, {{96, 3, 3, 1, 0, nullptr}}},
    {"DepthFromTexSRT", 8, 1, {{0, 1, 0, 0, 0, nullptr}}},
    {"LuminancePartAsrt",
     24,
     3,
     {{20, 2, 4, 0, 0, nullptr}, {660, 0, 0, 0, 0, nullptr}, {2180, 20, 0, 2, 0, "AmbientVolumesSRT"}}},
    {"ResamplePS", 16, 1, {{0, 1, 0, 1, 1, nullptr}}},
    {"DebugCubeVSSRT", 8, 1, {{144, 0, 0, 0, 0, nullptr}}},
    {"DebugCubePSSRT", 8, 1, {{0, 1, 0, 1, 0, nullptr}}},
    {"ShowSplitsPS", 8, 1, {{296, 1, 0, 0, 0, nullptr}}},
    {"SSSSSRT",
     24,
     3,
     {{12, 2, 1, 0, 0, nullptr}, {752, 4, 1, 1, 0, nullptr}, {188, 11, 0, 2, 0, "GBufferSRT"}}},
};

// These rows repeat the members of the same shared name in kTables. Nothing links the two, so a
// layout change has to be made in both places. Each row needs a name, because
// renFindSharedSrtMember compares it without a null check.
const renSrtMember kShared[] = {
    {188, 11, 0, 2, 0, "GBufferSRT"},
    {2180, 20, 0, 2, 0, "AmbientVolumesSRT"},
    {376, 6, 0, 3, 0, "fog common block"},
    {10520, 16, 0, 6, 0, "ForwardPlusLightingConstants"},
};

// Views the bytes at the offset as an array of pointers. This relies on 8-byte pointers and on an
// 8-byte aligned block; the offsets passed in are multiples of 8 already.
template <typename T> T* const* Handles(const void* data, uint32_t offset) {
    return reinterpret_cast<T* const*>(static_cast<const uint8_t*>(data) + offset);
}

} // namespace

// The block is read as constants, textures, unordered-access views, then samplers. For GBufferSRT,
// 188 constant bytes round up to 192, the 11 textures run from 192 to 280, there are no views, and
// the 2 samplers run from 280 to 296.
void renSrtBindNested(DxGfxContext* context, DxSrtCursor* cursor, const renSrtMember& member,
                      const void* data) {
    if (data == nullptr) {
        // Keep the slots counted so the members after it land where the shader expects them.
        if (member.constants != 0) context->BindConstants(cursor, nullptr, 0, false);
        context->BindTextures(cursor, nullptr, member.textures);
        context->BindUavs(cursor, nullptr, member.uavs);
        // Samplers are skipped by moving the cursor directly, with no bind call, unlike the
        // textures and views above.
        cursor->samplerSlot += member.samplers;
        return;
    }
    // A member without constants makes no call here and so uses up no constant buffer slot: in
    // DownsampleDepthSRT the second member brings only handles, and the first one's 108 bytes are
    // the table's single constant buffer.
    if (member.constants != 0) context->BindConstants(cursor, data, member.constants, member.inlineData != 0);
    // The rounding matters when the constants do not end on 8 bytes: 20 bytes put the first handle
    // at 24, not 20.
    uint32_t offset = renSrtHandleOffset(member.constants);
    if (member.textures != 0)
        context->BindTextures(cursor, Handles<d3d11::ID3D11ShaderResourceView>(data, offset),
                              member.textures);
    offset += 8u * member.textures;
    // The vertex stage has no unordered-access slots: the handles are stepped over.
    if (member.uavs != 0)
        context->BindUavs(cursor, Handles<d3d11::ID3D11UnorderedAccessView>(data, offset), member.uavs);
    // Advanced whatever the stage does with the views, since the samplers lie behind them in the
    // block in every case.
    offset += 8u * member.uavs;
    if (member.samplers != 0)
        context->BindSamplers(cursor, Handles<d3d11::ID3D11SamplerState>(data, offset), member.samplers);
}

// When given, the argument array must have an entry for each member, as no length is passed. A
// null array treats every member as null, so the table's slots are still counted.
void renSrtBind(DxGfxContext* context, uint8_t stage, const renSrtDesc& desc, const void* const* arguments) {
    if (context == nullptr) return;
    // One cursor serves the whole table. Starting a new one per member would put each member's
    // resources back at the first slots, over those of the member before.
    DxSrtCursor cursor = DxSrtCursor::Begin(stage);
    // The second bound keeps the index inside the fixed member array.
    for (int32_t i = 0; i < desc.memberCount && i < kRenSrtMaxMembers; ++i)
        renSrtBindNested(context, &cursor, desc.members[i], arguments != nullptr ? arguments[i] : nullptr);
    // Must come after the last member, because the cursor's final position decides where the
    // stage's leftover slots begin. Two tables bound one after the other to a stage therefore do
    // not add up; resources needed together belong in one table.
    context->CommitBindings(&cursor);
}

void renSrtBindCompute(DxGfxContext* context, uint32_t block, const renSrtDesc& desc,
                       const void* const* arguments) {
    // Checked here as well as in renSrtBind, since the block selection is read from the context
    // first.
    if (context == nullptr) return;
    const uint32_t selected = context->computeBlock;
    // Has to be set before the bind, so that the bindings land in the block the dispatch will
    // flush.
    context->computeBlock = block;
    renSrtBind(context, kDxStageCompute, desc, arguments);
    // Puts back the caller's selection, so calls may be nested or made while another block is
    // selected.
    context->computeBlock = selected;
}

// The count is written unconditionally, so the pointer must not be null.
const renSrtDesc* renSrtTable(int32_t* count) {
    *count = static_cast<int32_t>(sizeof(kTables) / sizeof(kTables[0]));
    return kTables;
}

// A linear search with an exact, case-sensitive match: "LUTsrt" is found but "LUTSRT" is not. A
// caller that binds the same table often can keep the pointer, which stays valid for the whole
// run.
const renSrtDesc* renFindSrt(const char* name) {
    if (name == nullptr) return nullptr;
    for (const renSrtDesc& desc : kTables)
        if (std::strcmp(desc.name, name) == 0) return &desc;
    return nullptr;
}

// Searches the shared block names rather than the table names, so "GBufferSRT" is found here but
// not by renFindSrt. The result can be handed to renSrtBindNested as it is.
const renSrtMember* renFindSharedSrtMember(const char* name) {
    if (name == nullptr) return nullptr;
    for (const renSrtMember& member : kShared)
        if (std::strcmp(member.shared, name) == 0) return &member;
    return nullptr;
}
