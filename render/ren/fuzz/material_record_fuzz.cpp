// Fuzz target: the material server's package records. The input is a run of records, each a
// u16 length and that many bytes, given to a material context's CreateClientParm as the
// package gives them (each in a block of exactly its length, so a read past it is caught);
// a record whose kind byte is 3 and whose fourth byte is odd is first wrapped as a client
// record of the schema's tCustomRT (its bytes the data, a fixup naming a text behind it).
// Every material definition is then linked to all the records made, its shared instance made,
// written through every parameter with floats from the input, refreshed and destroyed; a
// single-buffered instance is also placed at every 16-byte offset of a block; custom targets
// scroll, snap and swap; the frame's update runs and every parm is released.
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/memory/pooled_list.h"
#include "core/system/assert.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/text/hash_id_tree.h"
#include "core/threads/thread.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_globals.h"
#include "render/dx11/dx_shader.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/ren/views/ren_targets.h"
#include "resources/wad_chunk.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

void Quiet(const char*) {}
// An engine assert is a fault of ours: the input is kept.
bool StopOnAssert(const tb::AssertionReport& report) {
    std::fprintf(stderr, "ASSERT %s: %s\n", report.site->expression, report.message);
    std::abort();
}

// No device here: targets are descriptions only.
bool NoTarget(DxRenderTarget*) {
    return true;
}
void NoRelease(DxRenderTarget*) {}

struct Fixture {
    renMaterialServer* server = nullptr;
    renMaterialServerContext* context = nullptr;
    svrMultiClientParm contextParm;

    Fixture() {
        Thread_RegisterMain();
        tb::SetAssertHandler(&StopOnAssert);
        tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet);
        MemConfig* config = Mem_GetConfig();
        config->root = 64;
        config->surfaces = 1;
        config->streaming = 1;
        config->texture = 1;
        config->frame = 4;
        Mem_Startup();
        alignas(16) static unsigned char nodes[1 << 16];
        HashIdNodePool_Init(nodes, sizeof nodes);
        dc::InstallSchema();
        renSetTargetFactory(&NoTarget, &NoRelease);
        // An input holds 4 KiB at most: its frame copies stay far below this.
        (void)FrameRegion_Init(16u << 20);
        server = new renMaterialServer;
        server->Register();
        contextParm.typeWord = kSvrContextBit | kMaterialServerId;
        context = static_cast<renMaterialServerContext*>(
            static_cast<svrContextBase*>(server->Create(&contextParm, nullptr)));
        svrImmediateScope immediate;
        server->Activate(context);
    }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

// The record's bytes as the default data of a tCustomRT client record (88-byte head, one fixup
// at the file name naming the text right after the data).
std::vector<uint8_t> AsCustomTargetRecord(const uint8_t* bytes, uint32_t n) {
    constexpr uint32_t kDataBytes = sizeof(dc::tCustomRT);
    std::vector<uint8_t> defaults(kDataBytes + 40, 0);
    std::memcpy(defaults.data(), bytes, n < defaults.size() ? n : defaults.size());
    const bool named = (bytes[3] & 2) != 0;
    if (named) StoreLe64(defaults.data(), kDataBytes);
    std::vector<uint8_t> record(88, 0);
    StoreLe32(record.data(), kMaterialServerId | (uint32_t{kRenRecordCustomTarget} << 16));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(record.data() + 24, identity, sizeof identity);
    auto put32 = [&](uint32_t value) {
        const size_t at = record.size();
        record.resize(at + 4);
        StoreLe32(record.data() + at, value);
    };
    put32(uint32_t(dc::TypeNumberOf<dc::tCustomRT>::value));
    put32(uint32_t(defaults.size()));
    put32(kDataBytes);
    put32(16);
    put32(named ? 1u : 0u); // one fixup, no links
    if (named) put32(0);
    record.insert(record.end(), defaults.begin(), defaults.end());
    return record;
}

// Floats from the input, cycled.
struct FloatSource {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    float Next() {
        float value = 0.0f;
        if (size >= 4) {
            std::memcpy(&value, data + (at % (size - 3)), 4);
            at += 4;
        }
        return value;
    }
};

void Exercise(renMaterial* m, FloatSource* floats, int32_t frame) {
    float values[20];
    for (float& v : values) v = floats->Next();
    for (int32_t i = 0; i < m->ParameterCount(); ++i) {
        const uint32_t length = uint32_t(floats->at % 21) * 4;
        (void)m->SetParameter(i, values, length);
    }
    (void)m->SetParameter(-1, values, 4);
    Guid id;
    std::memcpy(&id, values, sizeof id);
    (void)m->SetParameterById(id, values, 16);
    (void)m->GetDrawConstants();
    (void)m->RefreshCustomTargets();
    (void)m->GetCustomTargetBuffer();
    m->FlipConstants(frame);
    m->RefreshTextureHandles(frame);
    m->SetTexture(0, nullptr);
    m->ResetToDefaults(frame + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = Get();
    FrameRegion_Swap(); // each input starts with the frame memory of a fresh frame
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    std::vector<svrClientParm*> parms;
    size_t at = 0;
    while (at + 2 <= size && parms.size() < 64) {
        const uint32_t length = LoadLe16(data + at);
        at += 2;
        const uint32_t n = static_cast<uint32_t>(size - at < length ? size - at : length);
        if (n < 4) break;
        std::vector<uint8_t> bytes(data + at, data + at + n);
        at += n;
        bytes[0] = kMaterialServerId; // the loader hands the material server only its own records
        if (bytes[2] == kRenRecordCustomTarget && (bytes[3] & 1) != 0)
            bytes = AsCustomTargetRecord(bytes.data(), n);
        blocks.emplace_back(new uint8_t[bytes.size()]);
        uint8_t* record = blocks.back().get();
        std::memcpy(record, bytes.data(), bytes.size());
        WadChunkHeader header{};
        header.type = kWadChunkClientParm;
        header.length = uint32_t(bytes.size());
        std::memcpy(header.guid, record, bytes.size() < 16 ? bytes.size() : 16);
        std::strncpy(header.name, (data[0] & 1) != 0 ? "MTL_WindAdjust" : "CRT_Fuzz", sizeof header.name - 1);
        svrClientParm* parm =
            f.context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(record));
        if (parm != nullptr) parms.push_back(parm);
    }
    FloatSource floats{data, size};

    // Every definition links to every record made (itself included), as a package may list them.
    std::vector<PooledListNode> nodes(parms.size() + 1);
    PooledListNode* head = &nodes[0];
    head->next = head->prev = head;
    head->value = nullptr;
    for (size_t i = 0; i < parms.size(); ++i) {
        PooledListNode* node = &nodes[i + 1];
        node->value = parms[i];
        node->prev = head->prev;
        node->next = head;
        head->prev->next = node;
        head->prev = node;
    }
    for (svrClientParm* parm : parms) {
        if (parm->Kind() == kRenRecordCustomTarget) {
            auto* target = static_cast<customRT::ClientParm*>(parm);
            const float position[4] = {floats.Next(), floats.Next(), floats.Next(), 1.0f};
            target->Update(position, floats.Next());
            target->Update(position, floats.Next());
            float snapped[4];
            target->SnapToTexels(snapped, position);
            target->SwapHistory();
            continue;
        }
        if (parm->Kind() != kRenRecordMaterial) continue;
        auto* definition = static_cast<renMaterialClientParm*>(parm);
        definition->children = head;
        f.context->ReleaseClientParm(nullptr, definition);
        f.context->ReleaseClientParm(nullptr, definition); // a second link changes nothing
        if (definition->sharedInstance != nullptr) {
            svrImmediateScope immediate;
            Exercise(definition->sharedInstance, &floats, f.server->FrameNumber() + 1);
            f.server->MarkMaterialDirty(definition->sharedInstance);
        }
        // A single-buffered instance at every 16-byte placement the package pool may give.
        uint32_t alignment = 0;
        const uint32_t bytes = renMaterial::AllocationSize(definition, true, 16, &alignment);
        void* block = std::aligned_alloc(64, ((bytes + 63) & ~63u) + 64);
        for (uint32_t offset = 0; block != nullptr && offset < 64; offset += 16) {
            auto* m =
                new (static_cast<uint8_t*>(block) + offset) renMaterial(definition, nullptr, true, false);
            Exercise(m, &floats, 1);
            m->~renMaterial();
        }
        std::free(block);
    }
    f.server->Update(nullptr);
    for (svrClientParm* parm : parms) {
        if (parm->Kind() != kRenRecordMaterial) continue;
        auto* definition = static_cast<renMaterialClientParm*>(parm);
        if (renMaterial* shared = definition->sharedInstance) {
            svrImmediateScope immediate;
            f.server->Deactivate(shared);
            f.server->Destroy(shared);
        }
        definition->children = nullptr;
    }
    for (svrClientParm* parm : parms) renMaterialRecord_Destroy(parm);
    DxGetShaderQueue().Reset();
    return 0;
}
