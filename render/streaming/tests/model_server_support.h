// What the model server's tests share: chunk headers for the parms they make, an active
// context, and the tools' ring as the parms a package would give.
#pragma once

#include "framework/server/svr_globals.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/streaming/ren_model.h"
#include "render/streaming/ren_model_server.h"
#include "resources/wad_chunk.h"
#include "tools/model_record.h"

#include <cstdio>

namespace modeltest {

inline WadChunkHeader Header(const char* name, uint32_t length) {
    WadChunkHeader h{};
    h.type = kWadChunkClientParm;
    h.length = length;
    h.guid[0] = 0x11;
    std::snprintf(h.name, sizeof h.name, "%s", name);
    return h;
}

/// A context of the server made and activated; `parm` must outlive it.
inline renModelServerContext* ActiveContext(renModelServer* server, svrMultiClientParm* parm) {
    parm->typeWord = kRenModelServerId | kSvrContextBit;
    svrImmediateScope immediate;
    auto* context =
        static_cast<renModelServerContext*>(static_cast<svrContextBase*>(server->Create(parm, nullptr)));
    if (context != nullptr) server->Activate(context);
    return context;
}

/// The draw lists and the slot table emptied, then server 12 made and registered with one active
/// context (into `server`); null when either cannot be had.
inline renModelServerContext* StartServer(renModelServer** server, svrMultiClientParm* parm) {
    renDrawSubmit_Reset();
    renGpuSlotTable::Reset();
    *server = renModelServer_Create();
    if (*server == nullptr) return nullptr;
    (*server)->Register();
    return ActiveContext(*server, parm);
}

inline svrClientParm* Parm(renModelServerContext* context, const std::vector<uint8_t>& record,
                           const char* name) {
    const WadChunkHeader header = Header(name, uint32_t(record.size()));
    return context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(record.data()));
}

/// The ring's model data (naming the records' geometry block) and its component, not yet linked.
struct RingParms {
    svrClientParm* data = nullptr;
    renModelClientParm* parm = nullptr;
};
inline RingParms MakeRing(renModelServerContext* context, const tools::model::ModelRecords& records) {
    renModelServer_SetResourceBlock(records.geometry.data(), records.geometry.size());
    RingParms out;
    out.data = Parm(context, records.data, "MDD_Ring");
    out.parm = static_cast<renModelClientParm*>(Parm(context, records.component, "MDL_Ring"));
    renModelServer_SetResourceBlock(nullptr, 0);
    return out;
}

} // namespace modeltest
