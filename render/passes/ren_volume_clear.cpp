/*
 * Records compute dispatches that fill, copy or blend a box of a volume texture, in six forms that
 * share one constant block layout. Each public call describes its form, has Begin check the box
 * and prepare the block, writes its own values into it, and hands it to Dispatch, which binds the
 * shader and sends the groups. The shaders must be loaded first: until then, or when an input is
 * refused, a call returns false and dispatches nothing.
 */
#include "render/passes/ren_volume_clear.h"

#include "core/system/debug_output.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_shader.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace renvolumeclear {

const DxShader* g_shaders[kRenVolumeClearForms] = {};

// Offsets in the block: the constants, then the handles from 72.
constexpr uint32_t kFloat4 = 32;
constexpr uint32_t kUint4 = 48;
constexpr uint32_t kFactor = 64;
constexpr uint32_t kSources = 72;
// The two sources take bytes 72 to 87, so targets begin at 88, eight bytes each; slot 3 lands at
// 88 + 24 = 112.
constexpr uint32_t kTargets = kSources + 2 * 8;

// `form` picks the shader, while `targetSlot` picks which target handle in the block is filled.
// The two numbers are independent: forms 0 and 4 both use slot 1.
struct Form {
    int32_t form;
    int32_t targetSlot;
    const DxTexture* target;
    const DxTexture* sources[2];
};

void LogRefusedOnce(const char* what) {
    // One flag serves every reason, so after the first refusal later ones are silent even if the
    // cause differs. The exchange lets a single thread win the right to log.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) tb::DebugPrintf("volume clear: %s, nothing cleared\n", what);
}

const void* Srv(const DxTexture* t) {
    return t != nullptr ? static_cast<const void*>(t->srv) : nullptr;
}
const void* Uav(const DxTexture* t) {
    return t != nullptr ? static_cast<const void*>(t->uav) : nullptr;
}

// The zeroed block with the box and the views filled in, or null when the clear is refused;
// the caller adds the form's values and calls Dispatch.
uint8_t* Begin(DxGfxContext* gfx, const Form& f, const float start[3], const float end[3], uint32_t block,
               renVolumeBox* box) {
    const DxShader* shader = g_shaders[f.form];
    if (gfx == nullptr || shader == nullptr) return nullptr;
    if (block >= kDxComputeBlocks) {
        LogRefusedOnce("a compute block past 2");
        return nullptr;
    }
    if (!renVolumeBoxFromCorners(start, end, box)) {
        LogRefusedOnce("a box that ends before it starts");
        return nullptr;
    }
    auto* data = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenVolumeClearBlockBytes, 64));
    if (data == nullptr) return nullptr;
    // Zeroing leaves each handle and constant that the form does not set at null or 0.
    std::memset(data, 0, kRenVolumeClearBlockBytes);
    std::memcpy(data, box->start, sizeof box->start);
    std::memcpy(data + 16, box->end, sizeof box->end);
    for (int i = 0; i < 2; ++i) {
        const void* srv = Srv(f.sources[i]);
        // Copies the pointer value itself, not the view it points to.
        std::memcpy(data + kSources + 8 * i, &srv, sizeof srv);
    }
    const void* uav = Uav(f.target);
    std::memcpy(data + kTargets + 8 * static_cast<uint32_t>(f.targetSlot), &uav, sizeof uav);
    return data;
}

bool Dispatch(DxGfxContext* gfx, int32_t form, const uint8_t* data, const renVolumeBox& box, uint32_t block) {
    // Looked up before any state is set, so a missing descriptor leaves the bound compute shader
    // as it was.
    const renSrtDesc* desc = renFindSrt("Clear3DCS");
    if (desc == nullptr) return false;
    gfx->SetComputeShader(g_shaders[form], block);
    const void* args[1] = {data};
    renSrtBindCompute(gfx, *desc, args, block);
    const renDispatchShape groups = renVolumeClearGroups(box);
    gfx->Dispatch(groups.x, groups.y, groups.z, block);
    return true;
}

} // namespace renvolumeclear

using renvolumeclear::Begin;
using renvolumeclear::Dispatch;
using renvolumeclear::Form;

const DxShader** renVolumeClearShaders() {
    return renvolumeclear::g_shaders;
}

void renLoadVolumeClearShaders() {
    // A null entry makes that form's calls return false without a log line.
    for (int32_t i = 0; i < kRenVolumeClearForms; ++i)
        renvolumeclear::g_shaders[i] =
            static_cast<const DxShader*>(renFindShader("clear3D.hlsl", 0, kRenVolumeClearVariants[i]));
}

bool renVolumeBoxFromCorners(const float start[3], const float end[3], renVolumeBox* box) {
    // Past 2^31 the truncation is undefined; a NaN fails both comparisons.
    constexpr float kLimit = 2147483520.0f;
    for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(start[i]) <= kLimit) || !(std::fabs(end[i]) <= kLimit)) return false;
        // Corners truncate towards zero before they are compared: 1.5 to 6.9 gives 1 to 6, and 2.9
        // to 2.1 gives 2 to 2, which passes as an empty box.
        box->start[i] = static_cast<int32_t>(start[i]);
        box->end[i] = static_cast<int32_t>(end[i]);
        if (box->end[i] < box->start[i]) return false;
        // The span must fit the group arithmetic as well.
        if (static_cast<int64_t>(box->end[i]) - box->start[i] > INT32_MAX - 3) return false;
    }
    return true;
}

renDispatchShape renVolumeClearGroups(const renVolumeBox& box) {
    // Rounds up to groups of four cells with an exclusive end: a span of 5 gives (5 + 3) >> 2 = 2,
    // and an empty span gives 0. The span must not be negative, which renVolumeBoxFromCorners
    // ensures.
    const auto groups = [&](int i) { return static_cast<uint32_t>(((box.end[i] - box.start[i]) + 3) >> 2); };
    return {groups(0), groups(1), groups(2)};
}

bool renVolumeClear_Fill1000(DxGfxContext* gfx, const DxTexture* target, const float start[3],
                             const float end[3]) {
    renVolumeBox box;
    // This form is fixed to compute block 0; the others let the caller choose the block.
    uint8_t* data = Begin(gfx, Form{0, 1, target, {}}, start, end, 0, &box);
    if (data == nullptr) return false;
    const float value[4] = {1000.0f, 1000.0f, 1000.0f, 1000.0f};
    std::memcpy(data + renvolumeclear::kFloat4, value, sizeof value);
    return Dispatch(gfx, 0, data, box, 0);
}

bool renVolumeClear_FillUint(DxGfxContext* gfx, const DxTexture* target, const float start[3],
                             const float end[3], uint32_t value, uint32_t block) {
    renVolumeBox box;
    uint8_t* data = Begin(gfx, Form{1, 3, target, {}}, start, end, block, &box);
    if (data == nullptr) return false;
    // The single value is repeated across all four components of the block's uint4 field.
    const uint32_t values[4] = {value, value, value, value};
    std::memcpy(data + renvolumeclear::kUint4, values, sizeof values);
    return Dispatch(gfx, 1, data, box, block);
}

bool renVolumeClear_FillFloat4(DxGfxContext* gfx, const DxTexture* target, const float start[3],
                               const float end[3], const float value[4], uint32_t block) {
    renVolumeBox box;
    uint8_t* data = Begin(gfx, Form{2, 2, target, {}}, start, end, block, &box);
    if (data == nullptr) return false;
    // Reads 16 bytes, so `value` must point to four floats.
    std::memcpy(data + renvolumeclear::kFloat4, value, 16);
    return Dispatch(gfx, 2, data, box, block);
}

bool renVolumeClear_FillUint4(DxGfxContext* gfx, const DxTexture* target, const float start[3],
                              const float end[3], const uint32_t value[4], uint32_t block) {
    renVolumeBox box;
    uint8_t* data = Begin(gfx, Form{3, 4, target, {}}, start, end, block, &box);
    if (data == nullptr) return false;
    std::memcpy(data + renvolumeclear::kUint4, value, 16);
    return Dispatch(gfx, 3, data, box, block);
}

bool renVolumeClear_Copy(DxGfxContext* gfx, const DxTexture* target, const DxTexture* source,
                         const float start[3], const float end[3], uint32_t block) {
    renVolumeBox box;
    uint8_t* data = Begin(gfx, Form{4, 1, target, {source, nullptr}}, start, end, block, &box);
    if (data == nullptr) return false;
    // The copy uses the same factor field as the blend, fixed at 1, and leaves the second source
    // handle null.
    const float one = 1.0f;
    std::memcpy(data + renvolumeclear::kFactor, &one, sizeof one);
    return Dispatch(gfx, 4, data, box, block);
}

bool renVolumeClear_Blend(DxGfxContext* gfx, const DxTexture* target, const DxTexture* first,
                          const DxTexture* second, const float start[3], const float end[3], float factor,
                          uint32_t block) {
    renVolumeBox box;
    uint8_t* data = Begin(gfx, Form{5, 0, target, {first, second}}, start, end, block, &box);
    if (data == nullptr) return false;
    // The factor goes to the shader as given, with no clamping here.
    std::memcpy(data + renvolumeclear::kFactor, &factor, sizeof factor);
    return Dispatch(gfx, 5, data, box, block);
}
