// Package records of the material server for the tests: a material data record with its
// binding and variant tables behind the header, and a shader record.
#pragma once

#include "core/system/byte_order.h"
#include "render/ren/ren_material.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace rentest {

// A material data record: the header fields, then the binding and variant tables behind it.
struct MaterialBytes {
    uint32_t flags = 0;
    uint32_t feature = 0;
    uint8_t textureByte = 0;
    Guid target{};
    std::vector<std::pair<uint32_t, uint32_t>> bindings; // {kind, index}
    std::vector<uint16_t> variants;                      // variant slots

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> b(kMatDataMinBytes + 8, 0);
        b[0] = kMaterialServerId;
        StoreLe32(&b[kMatDataFlags], flags);
        StoreLe32(&b[kMatDataFeatureWord], feature);
        b[kMatDataTextureFlag] = textureByte;
        std::memcpy(&b[kMatDataTargetGuid], &target, sizeof target);
        StoreLe32(&b[kMatDataBindingOffset], uint32_t(b.size()));
        StoreLe32(&b[kMatDataBindingCount], uint32_t(bindings.size()));
        for (auto [kind, index] : bindings) {
            const size_t at = b.size();
            b.resize(at + kMatBindingBytes, 0);
            StoreLe32(&b[at], kind);
            StoreLe32(&b[at + 4], index);
        }
        StoreLe32(&b[kMatDataVariantOffset], uint32_t(b.size()));
        StoreLe32(&b[kMatDataVariantCount], uint32_t(variants.size()));
        for (uint16_t slot : variants) {
            const size_t at = b.size();
            b.resize(at + kMatVariantBytes, 0);
            StoreLe16(&b[at + 8], slot);
        }
        return b;
    }
};

// A material outside any context: its own block, as ComputeSize sizes it.
class LooseMaterial {
public:
    explicit LooseMaterial(const renMaterialClientParm* definition, bool singleBuffered = false) {
        uint32_t alignment = 64;
        const uint32_t size = renMaterial::AllocationSize(definition, singleBuffered, 64, &alignment);
        block_ = std::aligned_alloc(64, (size + 63) & ~63u);
        material_ = new (block_) renMaterial(definition, nullptr, singleBuffered, false);
    }
    ~LooseMaterial() {
        material_->~renMaterial();
        std::free(block_);
    }
    LooseMaterial(const LooseMaterial&) = delete;
    LooseMaterial& operator=(const LooseMaterial&) = delete;
    renMaterial* get() const { return material_; }
    renMaterial* operator->() const { return material_; }

private:
    void* block_ = nullptr;
    renMaterial* material_ = nullptr;
};

inline std::vector<uint8_t> ShaderBytes(char stage, uint8_t pass, uint32_t features, uint32_t tag) {
    std::vector<uint8_t> b(kShaderDataCode + 4, 0);
    b[0] = kMaterialServerId;
    b[2] = kRenRecordShader;
    StoreLe32(&b[kShaderDataCodeSize], 4);
    StoreLe32(&b[kShaderDataFeatures], features);
    b[kShaderDataStage] = static_cast<uint8_t>(stage);
    b[kShaderDataPass] = pass;
    StoreLe32(&b[kShaderDataCode], tag);
    return b;
}

} // namespace rentest
