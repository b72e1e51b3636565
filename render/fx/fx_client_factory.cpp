/*
 * Makes and frees the effect server's parameter records and clients through one template whose two
 * instantiations differ only in their types. A caller gets a factory by kind from the table, has
 * it build a parameter record from a package chunk, then builds clients on that record. Records
 * and clients must go back to the factory of the same kind, because the downcasts here are
 * unchecked. The table is empty until fxClientFactories_Setup has run.
 */
#include "render/fx/fx_client_factory.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "render/fx/curves/fx_curves.h"
#include "resources/wad_chunk.h"

#include <new>

namespace {

// The load records are read by offset; these names only tag the factories.
template <class Parm> Parm* MakeParm(const WadChunkHeader*, const void*, size_t);
// The primary template has no body, so a further kind needs its own specialization here and a
// matching FreeParm overload.
template <> fxNurbsCurveParm* MakeParm(const WadChunkHeader* chunk, const void* record, size_t bytes) {
    return fxNurbsCurveParm_Create(chunk, record, bytes);
}
template <> fxPolyLineParm* MakeParm(const WadChunkHeader* chunk, const void* record, size_t bytes) {
    return fxPolyLineParm_Create(chunk, record, bytes);
}
void FreeParm(fxNurbsCurveParm* parm) {
    fxNurbsCurveParm_Release(parm);
}
void FreeParm(fxPolyLineParm* parm) {
    fxPolyLineParm_Release(parm);
}

} // namespace

template <int32_t Kind, class LoadParm, class Parm, class Client>
svrClientParm* fxClientFactory<Kind, LoadParm, Parm, Client>::CreateParm(const void* chunkHeader,
                                                                         const svrClientType* record) {
    const auto* chunk = static_cast<const WadChunkHeader*>(chunkHeader);
    if (chunk == nullptr || record == nullptr) return nullptr;
    return MakeParm<Parm>(chunk, record, chunk->length);
}

template <int32_t Kind, class LoadParm, class Parm, class Client>
void fxClientFactory<Kind, LoadParm, Parm, Client>::ReleaseParm(svrClientParm* parm) {
    FreeParm(static_cast<Parm*>(parm));
}

template <int32_t Kind, class LoadParm, class Parm, class Client>
svrClient* fxClientFactory<Kind, LoadParm, Parm, Client>::CreateClient(const svrClientParm* parm,
                                                                       void* gameObject) {
    if (parm == nullptr) return nullptr;
    // The block is aligned to at least 16 bytes: a Client aligned to 8 gets 16, one aligned to 32
    // keeps 32.
    void* memory = Mem_Alloc(sizeof(Client), alignof(Client) < 16 ? 16 : alignof(Client));
    if (memory == nullptr) return nullptr;
    return new (memory) Client(static_cast<const Parm*>(parm), static_cast<goGameObject*>(gameObject));
}

template <int32_t Kind, class LoadParm, class Parm, class Client>
void fxClientFactory<Kind, LoadParm, Parm, Client>::DestroyClient(svrClient* client) {
    if (client == nullptr) return;
    // Casting back to the concrete type undoes any base offset, so Mem_Free receives the address
    // that Mem_Alloc returned.
    auto* made = static_cast<Client*>(static_cast<svrClientList*>(client));
    made->~Client();
    Mem_Free(made);
}

template class fxClientFactory<0, fxNurbsCurveLoadParm, fxNurbsCurveParm, fxNurbsCurve>;
template class fxClientFactory<1, fxPolyLineLoadParm, fxPolyLineParm, fxPolyLine>;

namespace {
// Constant data: the objects exist from the program's load on; start-up only enters them.
constinit fxNurbsCurveFactory g_nurbsCurveFactory;
constinit fxPolyLineFactory g_polyLineFactory;
} // namespace

constinit fxClientFactoryBase* fxClientFactoryTable[kFxClientFactoryCount] = {};

// The unsigned comparison covers the whole range: kind 2 or 0xFFFFFFFF gives null, and so do 0 and
// 1 while the slots are empty.
fxClientFactoryBase* fxClientFactory_ForKind(uint32_t kind) {
    return kind < uint32_t(kFxClientFactoryCount) ? fxClientFactoryTable[kind] : nullptr;
}

void fxClientFactories_Setup() {
    fxClientFactoryTable[fxNurbsCurveFactory::kKind] = &g_nurbsCurveFactory;
    fxClientFactoryTable[fxPolyLineFactory::kKind] = &g_polyLineFactory;
}

void fxClientFactories_Destroy() {
    // Only the pointers go; the factory objects are static, so a later setup can enter them again.
    for (fxClientFactoryBase*& slot : fxClientFactoryTable) slot = nullptr;
}
