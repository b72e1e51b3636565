// Package records of the material server for the tests (material data records through the
// package tools' writer, shader records, tCustomRT client records), a material server with one
// context, materials outside any context and a counting render-target factory.
#pragma once

#include "core/memory/frame_allocator.h"
#include "core/system/byte_order.h"
#include "framework/server/svr_globals.h"
#include "framework/server/tests/svr_test_support.h"
#include "render/dx11/dx_render_target.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_material_server.h"
#include "resources/dc/dc_client.h"
#include "resources/wad_chunk.h"
#include "testsupport/thread_frame_stack.h"
#include "tools/anim_set_builder.h"
#include "tools/material_record.h"
#include "tools/wad_writer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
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

// A material server with one active context, frame memory and the definitions made.
class MaterialRig {
public:
    MaterialRig() {
        svrtest::StartMemory();
        svrtest::InitNodePool();
        svrClearServerTable();
        CustomTargetRegistry_Clear();
        ok_ = FrameRegion_Init(8u << 20);
        server_ = std::make_unique<renMaterialServer>();
        ok_ = ok_ && server_->Ready();
        server_->Register();
        contextParm_.typeWord = kSvrContextBit | kMaterialServerId;
        svrImmediateScope immediate;
        context_ = static_cast<renMaterialServerContext*>(
            static_cast<svrContextBase*>(server_->Create(&contextParm_, nullptr)));
        ok_ = ok_ && context_ != nullptr;
        if (context_ != nullptr) server_->Activate(context_);
    }
    ~MaterialRig() {
        server_->DestroyAllContexts();
        for (renMaterialClientParm* d : definitions_) renMaterialRecord_Destroy(d);
        server_.reset();
        svrClearServerTable();
        FrameRegion_Release();
    }
    MaterialRig(const MaterialRig&) = delete;
    MaterialRig& operator=(const MaterialRig&) = delete;

    bool Ok() const { return ok_; }
    renMaterialClientParm* Definition(const MaterialBytes& bytes) {
        const std::vector<uint8_t> record = bytes.Build();
        renMaterialClientParm* d =
            renMaterialClientParm_Create(record.data(), uint32_t(record.size()), Guid{});
        if (d != nullptr) definitions_.push_back(d);
        return d;
    }
    // An active material of the definition in the rig's context.
    renMaterial* Material(const renMaterialClientParm* d) {
        svrImmediateScope immediate;
        server_->PushContext(context_);
        auto* material = static_cast<renMaterial*>(server_->Create(d, nullptr));
        server_->PopContext();
        if (material != nullptr) server_->Activate(material);
        return material;
    }
    renMaterialServer* Server() const { return server_.get(); }
    renMaterialServerContext* Context() const { return context_; }

private:
    testsupport::ThreadFrameStack frameStack_{1u << 20};
    std::unique_ptr<renMaterialServer> server_;
    svrMultiClientParm contextParm_;
    renMaterialServerContext* context_ = nullptr;
    std::vector<renMaterialClientParm*> definitions_;
    bool ok_ = false;
};

// A custom render target's client record (kind 3, the schema's tCustomRT): the file name's
// GUID text placed behind the data and pointed at by a fixup.
struct CustomTargetBytes {
    std::string file = "01234567-89AB-CDEF-0123-456789ABCDEF";
    uint8_t clearMethod = 0;
    uint8_t depth = 0;
    int8_t sortId = 0;
    int8_t count = 1;
    uint8_t formats[8] = {};
    int16_t width = 64;
    int16_t height = 64;
    float sizeX = 32.0f;
    float sizeZ = 32.0f;

    // Written by the package tools' writer, so every reader test here checks its layout too.
    std::vector<uint8_t> Build() const {
        static_assert(sizeof(dc::tCustomRT) == tools::kCustomTargetDataBytes);
        static_assert(dc::TypeNumberOf<dc::tCustomRT>::value == int32_t(tools::kCustomTargetTypeIndex));
        tools::CustomTargetRecordDesc desc;
        desc.file = file;
        desc.clearMethod = clearMethod;
        desc.depth = depth != 0;
        desc.sortId = sortId;
        desc.count = count;
        for (int i = 0; i < 8; ++i) desc.targets[i].format = formats[i];
        desc.width = width;
        desc.height = height;
        desc.size[0] = sizeX;
        desc.size[1] = 8.0f;
        desc.size[2] = sizeZ;
        return tools::CustomTargetRecordBytes(desc);
    }
};

// Render targets counted, not made: the target factory's stand-in for a device.
struct TargetCounts {
    int made = 0;
    int released = 0;
};
inline TargetCounts& Targets() {
    static TargetCounts counts;
    return counts;
}
inline bool CountTargetCreate(DxRenderTarget*) {
    ++Targets().made;
    return true;
}
inline void CountTargetRelease(DxRenderTarget*) {
    ++Targets().released;
}

inline WadChunkHeader ChunkHeaderFor(const char* name, size_t length) {
    WadChunkHeader header{};
    header.type = kWadChunkClientParm;
    header.length = uint32_t(length);
    std::strncpy(header.name, name, sizeof header.name - 1);
    return header;
}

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

// In the writer's open context: the shader records "SHD_<stem>_vs" and "SHD_<stem>_ps" (GUIDs
// 0x2000:1:0:1 and 2) and the material `name` (GUID 0x2000:1:0:3) naming them as its children;
// `more` adds the material's other children before the shader references.
inline void WriteMaterialWithShaders(tools::WadWriter& w, const std::string& stem, const std::string& name,
                                     const std::vector<uint8_t>& record,
                                     const std::function<void(tools::WadWriter&)>& more = {}) {
    const tools::WadGuid vsGuid = tools::MakeGuid(0x2000, 1, 0, 1);
    const tools::WadGuid psGuid = tools::MakeGuid(0x2000, 1, 0, 2);
    w.ClientParm("SHD_" + stem + "_vs", vsGuid, ShaderBytes('v', 0, 0x200, 1));
    w.ClientParm("SHD_" + stem + "_ps", psGuid, ShaderBytes('p', 0, 0x200, 2));
    w.BeginChildren().ClientParm(name, tools::MakeGuid(0x2000, 1, 0, 3), record);
    if (more) more(w);
    w.ClientRef("SHD_" + stem + "_vs", vsGuid).ClientRef("SHD_" + stem + "_ps", psGuid).EndChildren();
}

// An animation-set record (the 16-byte head, then the set) of one user-constant animator and
// two animations in one group: "glow" (looping), then "pulse".
inline std::vector<uint8_t> GlowSetRecord() {
    std::vector<uint8_t> table(8 + 20, 0);
    const uint32_t head[2] = {8, 1};
    std::memcpy(table.data(), head, 8);
    const uint32_t key[4] = {0xA, 0xB, 0xC, 0xD};
    std::memcpy(table.data() + 8, key, 16);
    const uint16_t channels[2] = {0, 2};
    std::memcpy(table.data() + 24, channels, 4);
    tools::anim::SetDesc desc;
    desc.animators = {{.kind = 9, .valueBytes = 32, .channelCount = 1, .data = std::move(table)}};
    tools::anim::SetSection section;
    section.stride = 2;
    section.tracks = {{.keyCount = 2, .keys = tools::anim::KeyBytes<float>({0.0f, 1.0f, 2.0f, 3.0f})}};
    tools::anim::SetEntry glow{.name = "glow", .flags = 0x1u /* loops */, .duration = 1.0f};
    glow.descriptors = {{.sections = {section}}};
    tools::anim::SetEntry pulse{.name = "pulse", .duration = 2.0f};
    pulse.descriptors = {{.sections = {section}}};
    desc.groups = {{.name = "Lights", .entries = {glow, pulse}}};
    tools::anim::BuiltSet built = tools::anim::BuildSet(desc);
    std::vector<uint8_t> record(16, 0);
    const uint32_t word[2] = {2u, built.size}; // the animation server, sub-kind 0
    std::memcpy(record.data(), word, sizeof word);
    record.insert(record.end(), built.Bytes(), built.Bytes() + built.size);
    return record;
}

} // namespace rentest
