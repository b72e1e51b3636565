// Package records of the material server for the tests: a material data record with its
// binding and variant tables behind the header, and a shader record.
#pragma once

#include "core/system/byte_order.h"
#include "render/ren/ren_material.h"
#include "tools/material_record.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace rentest {

// A material data record (the package tools' writer): the header fields, then the tables.
struct MaterialBytes {
    uint32_t flags = 0;
    uint32_t feature = 0;
    uint8_t textureByte = 0;
    Guid target{};
    std::vector<tools::MaterialBindingDesc> bindings; // {kind, index, record, parameter}
    std::vector<uint16_t> variants;                   // variant slots
    std::vector<uint64_t> variantKeys;                // their keys (0 past the list)
    std::vector<tools::MaterialParameterDesc> parameters;
    std::vector<float> constants;
    Guid targets[8] = {};
    std::string name;

    std::vector<uint8_t> Build() const {
        tools::MaterialRecordDesc desc;
        desc.flags = flags;
        desc.feature = feature;
        desc.textureByte = textureByte;
        std::memcpy(desc.target.w, &target, sizeof target);
        for (int i = 0; i < 8; ++i) std::memcpy(desc.targets[i].w, &targets[i], sizeof targets[i]);
        desc.name = name;
        desc.parameters = parameters;
        desc.bindings = bindings;
        for (size_t i = 0; i < variants.size(); ++i)
            desc.variants.push_back({variants[i], i < variantKeys.size() ? variantKeys[i] : 0});
        desc.constants = constants;
        return tools::MaterialRecordBytes(desc);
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
