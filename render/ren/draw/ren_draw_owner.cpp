// What a draw item takes from its owner beyond the flag words: the object chain that decides
// whether the item keeps its 0x200000 bucket bit, and the animated material parameters and rig
// material drivers that the opaque passes hand to the material shaders per draw.
#include "core/memory/frame_allocator.h"
#include "render/ren/draw/ren_draw_item.h"

#include <cstring>

namespace {
// Chains are a handful of objects deep; the bound keeps a corrupt (cyclic) chain from hanging.
constexpr int kMaxChainDepth = 64;
} // namespace

uint32_t renInheritShadowFlags(const renOwnerObject* chain, uint32_t ownerDataFlags, uint32_t flags) {
    if ((flags & 0x300805u) == 0 || (ownerDataFlags & 0x8000u) != 0) return flags;
    const renOwnerObject* object = chain;
    for (int depth = 0; object != nullptr && depth < kMaxChainDepth; ++depth, object = object->parent) {
        if (object->kind == 1 || (object->flags & 0x80000u) == 0) continue;
        return (object->flags & 0x40u) != 0 ? flags : flags & ~0x200000u;
    }
    return flags;
}

void renApplyOwnerChain(renDrawItem* item) {
    const renDrawOwner* owner = item->owner;
    if (owner == nullptr) return;
    item->listFlags = renInheritShadowFlags(owner->object, owner->skeletonOwnerFlags, item->listFlags);
}

const renConstantUpload* renBuildAnimMaterialBlock(const renDrawItem& item) {
    const renAnimMaterialParams* params = item.owner != nullptr ? item.owner->animParams : nullptr;
    const renMaterialDrivers* drivers = item.owner != nullptr ? item.owner->materialDrivers : nullptr;
    if (params != nullptr && (params->entries == nullptr || params->entryCount == 0)) params = nullptr;
    if (drivers != nullptr && (drivers->rig == nullptr || drivers->apply == nullptr)) drivers = nullptr;
    if (params == nullptr && drivers == nullptr) return nullptr;
    auto* upload = static_cast<renConstantUpload*>(FrameBlockAllocator::Alloc(sizeof(renConstantUpload), 16));
    auto* block = static_cast<float*>(FrameBlockAllocator::Alloc(kRenAnimBlockBytes, 64));
    if (upload == nullptr || block == nullptr) return nullptr;
    std::memset(block, 0, kRenAnimBlockBytes);
    const uint64_t key = item.material != nullptr ? item.material->animKey : 0;
    for (uint32_t i = 0; params != nullptr && i < params->entryCount; ++i) {
        const renAnimMaterialEntry& entry = params->entries[i];
        // A group past the block's three or a table without frames has nothing to copy.
        if (entry.materialKey != key || entry.group >= 3 || params->frames == nullptr ||
            params->frameCount == 0)
            continue;
        const uint32_t frame = entry.frame < params->frameCount ? entry.frame : params->frameCount - 1;
        std::memcpy(block + entry.group * 32, params->frames[frame], sizeof params->frames[frame]);
    }
    // The rig's values are this frame's: they go over the animated frames of the same layer.
    if (drivers != nullptr)
        drivers->apply(drivers->rig, item.material != nullptr ? item.material->materialKey : 0, block,
                       kRenAnimBlockBytes / sizeof(float));
    upload->data = block;
    upload->size = kRenAnimBlockBytes;
    upload->release = nullptr;
    return upload;
}
