/*
 * Counts calls per eMatSeam value and gives each placeholder function a fixed neutral result, such
 * as false, null or the size of the bare object. The functions report through MatSeam, and the
 * totals are read back by value with a matching name. Relaxed atomics keep the totals exact across
 * threads but order no other memory.
 */
#include "render/ren/ren_material_seams.h"

#include "render/ren/ren_material.h"

#include <atomic>

namespace {

// Indexed by eMatSeam, so the order must follow the enum. The assertion below catches a missing or
// surplus name, but not two swapped ones.
constexpr const char* kNames[] = {
    "renMaterial::ComputeSize / Init (the variable part)",
    "renMaterial::FlipConstants / RefreshTextureHandles",
    "renMaterial::RefreshCustomTargets",
    "CustomTargetRegistry_AddRef / _Release",
    "customRT::ClientParm",
    "renMaterial::CreateAnimClient / ReleaseAnimClient",
    "CustomTargetViews_Update",
};
static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(eMatSeam::kCount));
std::atomic<uint64_t> g_calls[static_cast<size_t>(eMatSeam::kCount)];

} // namespace

void MatSeam(eMatSeam seam) {
    // The index is not checked, so kCount itself must not be passed.
    g_calls[static_cast<size_t>(seam)].fetch_add(1, std::memory_order_relaxed);
}

uint64_t MatSeam_CallCount(eMatSeam seam) {
    return g_calls[static_cast<size_t>(seam)].load(std::memory_order_relaxed);
}

const char* MatSeam_Name(eMatSeam seam) {
    return kNames[static_cast<size_t>(seam)];
}

uint32_t renMaterial_ComputeSize(const renMaterialClientParm*, bool, uint32_t* alignment) {
    MatSeam(eMatSeam::kMaterial_ComputeSize);
    *alignment = alignof(renMaterial);
    return sizeof(renMaterial);
}

void renMaterial_Init(renMaterial*) {
    // Shares the counter of renMaterial_ComputeSize: sizing and then initialising one material
    // adds two.
    MatSeam(eMatSeam::kMaterial_ComputeSize);
}

void renMaterial_MakeFrameCurrent(renMaterial*, int32_t) {
    MatSeam(eMatSeam::kMaterial_FrameRefresh);
}

bool renMaterial_RefreshCustomTargets(renMaterial*) {
    MatSeam(eMatSeam::kMaterial_RefreshCustomTargets);
    return false;
}

void renCustomTargetRegistry_AddRef(const Guid&) {
    MatSeam(eMatSeam::kCustomTargetRegistry_Counting);
}

void renCustomTargetRegistry_Release(const Guid&) {
    MatSeam(eMatSeam::kCustomTargetRegistry_Counting);
}

void* renCustomTarget_CreateParm(const void*, uint32_t) {
    MatSeam(eMatSeam::kCustomTargetParm);
    return nullptr;
}

void renMaterial_BindAnimation(renMaterial*) {
    MatSeam(eMatSeam::kMaterial_Animation);
}

void renMaterial_ReleaseAnimation(renMaterial*) {
    MatSeam(eMatSeam::kMaterial_Animation);
}

void renCustomTargetView_Update(int32_t) {
    MatSeam(eMatSeam::kCustomTargetViews_Update);
}
