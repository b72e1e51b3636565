// Fuzz target: the material server's package records. The input is a run of records, each a
// u16 length and that many bytes, given to a material context's CreateClientParm as the
// package gives them (each in a block of exactly its length, so a read past it is caught);
// every material definition is then linked to all the records made, its shared instance made
// and destroyed, the frame's update run, and every parm released.
#include "core/memory/pooled_list.h"
#include "core/system/byte_order.h"
#include "framework/server/svr_globals.h"
#include "render/dx11/dx_shader.h"
#include "render/ren/ren_material.h"
#include "render/ren/ren_material_server.h"
#include "resources/wad_chunk.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Fixture {
    renMaterialServer* server = nullptr;
    renMaterialServerContext* context = nullptr;
    svrMultiClientParm contextParm;

    Fixture() {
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fixture& f = Get();
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    std::vector<svrClientParm*> parms;
    size_t at = 0;
    while (at + 2 <= size && parms.size() < 64) {
        const uint32_t length = LoadLe16(data + at);
        at += 2;
        const uint32_t n = static_cast<uint32_t>(size - at < length ? size - at : length);
        if (n < 4) break;
        blocks.emplace_back(new uint8_t[n]);
        uint8_t* record = blocks.back().get();
        std::memcpy(record, data + at, n);
        at += n;
        record[0] = kMaterialServerId; // the loader hands the material server only its own records
        WadChunkHeader header{};
        header.type = kWadChunkClientParm;
        header.length = n;
        std::memcpy(header.guid, record, n < 16 ? n : 16);
        svrClientParm* parm =
            f.context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(record));
        if (parm != nullptr) parms.push_back(parm);
    }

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
        if (parm->Kind() != kRenRecordMaterial) continue;
        auto* definition = static_cast<renMaterialClientParm*>(parm);
        definition->children = head;
        f.context->ReleaseClientParm(nullptr, definition);
        f.context->ReleaseClientParm(nullptr, definition); // a second link changes nothing
        if (definition->sharedInstance != nullptr) {
            svrImmediateScope immediate;
            f.server->MarkMaterialDirty(definition->sharedInstance);
        }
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
