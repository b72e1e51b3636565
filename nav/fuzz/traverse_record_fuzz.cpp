// libFuzzer target of the traverse records: the input builds the global record's two name maps
// (forged keys in any order, link and path types whose bytes come from the input and whose texts
// are picked from a small set), then a traverse-link or traverse-path client record (its bytes
// from the input, the id word naming the kind) through the waypoint context. Whatever it holds,
// the clients must stay inside their record: the link is placed, grounded and located, its
// transfer edges and connections made; the path's graph checked, its flags and transforms made
// (with a root motion that steps), its entry and moves asked for; then both are released.
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema.h"
#include "nav/wyp_server.h"
#include "nav/wyp_traverse_entry.h"
#include "nav/wyp_traverse_link.h"
#include "nav/wyp_traverse_path.h"
#include "resources/wad_chunk.h"
#include "testsupport/small_memory.h"

#include <cstdint>
#include <cstring>

namespace {

void Quiet(const char*) {}

const char* const kTexts[] = {"", "None", "Vault", "Mantle", "DeadEnd", "No Entry,axe on back", "Climb", "x"};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    void Bytes(void* out, size_t n) {
        auto* o = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i) o[i] = Byte();
    }
};

bool StepRootMotion(const char* move, Mat44* out) {
    *out = Mat44_Identity();
    out->r[3] = Vec4_Set(0, move != nullptr && move[0] != 0 ? 1.0f : 0.0f, 0.5f, 1);
    return true;
}

bool AllMoves(const wypTraverseCreature*, uint64_t) {
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HeapZone* zone = [] {
        HeapZone* made = testsupport::FuzzHeapZone("TraverseFuzz");
        dc::InstallSchema();
        tb::SetDebugSink(&Quiet);
        return made;
    }();
    if (size < 4 || size > (1u << 16)) return 0;
    ScopedHeap scoped(zone);
    Reader in{data, size};
    const uint8_t mode = in.Byte();

    // The global record: up to 8 entries in each map, keys as the input says.
    static dc::tGlobal global;
    static dc::tTraverseLinkType linkTypes[8];
    static dc::tTraversePathType pathTypes[8];
    static struct Slot {
        const void* value;
        uint64_t key;
    } linkSlots[8], pathSlots[8];
    std::memset(static_cast<void*>(&global), 0, sizeof global);
    const uint32_t links = in.Byte() % 9, paths = in.Byte() % 9;
    for (uint32_t i = 0; i < links; ++i) {
        in.Bytes(&linkTypes[i], sizeof linkTypes[i]);
        linkTypes[i].MoveType = kTexts[in.Byte() & 7];
        linkTypes[i].ForwardMoveName = kTexts[in.Byte() & 7];
        linkTypes[i].BackwardMoveName = kTexts[in.Byte() & 7];
        linkSlots[i].value = &linkTypes[i];
        in.Bytes(&linkSlots[i].key, 8);
    }
    for (uint32_t i = 0; i < paths; ++i) {
        in.Bytes(&pathTypes[i], sizeof pathTypes[i]);
        pathTypes[i].TraverseLogicalName = kTexts[in.Byte() & 7];
        pathTypes[i].MoveForwardName = kTexts[in.Byte() & 7];
        pathTypes[i].MoveBackwardName = kTexts[in.Byte() & 7];
        pathTypes[i].MoveIdleName = kTexts[in.Byte() & 7];
        pathTypes[i].MoveTurnedAround = kTexts[in.Byte() & 7];
        pathSlots[i].value = &pathTypes[i];
        in.Bytes(&pathSlots[i].key, 8);
    }
    global.TraverseLinkMap.Set(linkSlots, links);
    global.TraversePathLookupMap.Set(pathSlots, paths);
    wypTraverse_SetGlobal(&global);
    wypTraversePath_SetRootMotion((mode & 2) != 0 ? &StepRootMotion : nullptr);

    // The client record from the rest, in a heap block as the loader hands one over.
    const uint8_t kind = (mode & 1) != 0 ? kWypKindTraversePath : kWypKindTraverseLink;
    const uint32_t length = static_cast<uint32_t>(size - in.at);
    auto* record = static_cast<uint8_t*>(Mem_Alloc(length < 16 ? 16 : length, 256));
    if (record == nullptr) return 0;
    std::memcpy(record, data + in.at, length);
    StoreLe32(record, kWypServerId | uint32_t{kind} << 16);
    WadChunkHeader header{};
    header.type = kWadChunkClientParm;
    header.length = length;
    std::strcpy(header.name, "WYP_Fuzz_Traverse");
    svrMultiClientParm contextParm{};
    contextParm.typeWord = kWypServerId;
    auto* context = new wypServerContext(&contextParm);
    volatile uint32_t sum = 0;
    if (svrClientParm* parm =
            context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(record))) {
        if (svrClientList* client = context->AddClientToContext(parm, nullptr)) {
            if (kind == kWypKindTraverseLink) {
                auto* link = static_cast<wypTraverseLinkClient*>(client);
                link->PlaceNodes();
                link->AttachNodesToGround();
                link->UpdateEdgeSegments();
                link->UpdateNavLocations(true);
                link->AddTransferEdges();
                link->RegisterNavConnections();
                wypTraverseRequest request;
                wypTraverseCreature creature;
                creature.hasMove = &AllMoves;
                creature.request = &request;
                if (link->LinkType() != nullptr) {
                    sum = sum + (wypTraverse_TryEnter(link, &creature, (mode & 4) != 0) ? 1u : 0u);
                    sum = sum + (wypTraverse_InEntryBox(link, creature, true) ? 1u : 0u);
                }
                if (const char* text = link->CallbackText(true)) sum = sum + uint32_t(std::strlen(text));
                link->UnregisterNavConnections();
                wypTransferGraph::Get().Clear();
            } else {
                auto* path = static_cast<wypTraversePathClient*>(client);
                for (int32_t i = 0; i < path->NodeCount(); ++i) {
                    const dc::tTraverseNodeData* n = path->NodeData(i);
                    if (n->MoveID != nullptr) sum = sum + uint32_t(path->FindNodeByMoveID(n->MoveID) + 1);
                    sum = sum + (path->HasNodeFlag(i, "No Entry") ? 1u : 0u);
                    sum = sum + (path->IsNodeMove(i, 0) ? 1u : 0u) + (path->IsNodeEntryMove(i, 0) ? 1u : 0u);
                    path->ApplyTurnAround(i);
                }
                sum = sum + uint32_t(path->FindEntry(Vec4_Set(0, 0, 0, 1), (mode & 4) != 0).node + 1);
                wypTraversePathClient::ToggleTurnAround();
            }
            context->RemoveClient(client);
        }
        context->ReleaseClientParm(&header, parm);
    }
    delete context;
    if ((header.flags & kWypEntryReferenced) == 0) Mem_Free(record);
    wypTraverse_SetGlobal(nullptr);
    PathTurnedAround = 0;
    (void)sum;
    return 0;
}
