/*
 * Turns navigation records from a loaded package into client parms and frees them again. Each
 * Create reads the record's little-endian fields, takes over the loader's block or copies the
 * payload, and adds the parm to the live count of its kind; wypReleaseClientParm picks the cleanup
 * by kind and lowers that count. Graph parms also need their layers' grids on 16-byte boundaries,
 * so a list remembers the images already moved in place. The counts and the list are plain globals
 * without a lock. Sizes and offsets in a record are used as they stand, so it must have been
 * checked first.
 */
#include "nav/wyp_client_parm.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/system/byte_order.h"
#include "resources/dc/dc_client.h"
#include "resources/external_file_loader.h"
#include "resources/wad_chunk.h"

#include <cstring>
#include <new>

namespace {

int32_t g_live[kWypClientKinds] = {};

// A kind outside the table is ignored, so it cannot write past the array.
void CountMade(uint8_t kind) {
    if (kind < kWypClientKinds) ++g_live[kind];
}

// Graph parms whose package image had its layers moved in place (main thread). A copy of such
// an image is aligned already.
wypGraphClientParm* g_inPlace = nullptr;

// Looks the image up by its header's address. Moving the grids of one image twice would shift them
// away from their place and ruin them.
bool MovedInPlace(const uint8_t* header) {
    for (const wypGraphClientParm* p = g_inPlace; p != nullptr; p = p->nextInPlace)
        if (p->header == header) return true;
    return false;
}

void ForgetInPlace(wypGraphClientParm* parm) {
    // `link` points at the pointer that leads to each parm, so the head is unlinked just like any
    // other; a parm not in the list changes nothing.
    for (wypGraphClientParm** link = &g_inPlace; *link != nullptr; link = &(*link)->nextInPlace) {
        if (*link != parm) continue;
        *link = parm->nextInPlace;
        return;
    }
}

// The loader hands its block over: the entry says the data may stay, nobody took it yet, and
// it is not the loader's one reused buffer.
bool CanTakeOver(const WadChunkHeader* entry, const void* record) {
    // Whoever takes the block sets the referenced flag, so a second parm from the same entry makes
    // a copy. Otherwise both would free the one block.
    return (entry->flags & kWypEntryUsableInPlace) != 0 && (entry->flags & kWypEntryReferenced) == 0 &&
           !ExternalFileLoader_IsReusedBuffer(record);
}

// A copy of `bytes` bytes in the current heap, its size rounded up to 8 (the rest zero).
uint8_t* CopyOf(const uint8_t* from, uint32_t bytes) {
    // 13 bytes become 16 with three zeros behind them. Zero bytes still take a block of 8, so null
    // means only that memory ran out.
    const uint32_t rounded = (bytes + 7u) & ~7u;
    auto* copy = static_cast<uint8_t*>(Mem_Alloc(rounded == 0 ? 8 : rounded, 8));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, from, bytes);
    std::memset(copy + bytes, 0, rounded - bytes);
    return copy;
}

template <class T> T* NewParm() {
    void* memory = Mem_AllocCurrent(sizeof(T));
    return memory != nullptr ? new (memory) T : nullptr;
}

// Frees the parm alone. What it points at must be released before, since the pointers go with it.
template <class T> void DeleteParm(T* parm) {
    parm->~T();
    Mem_GlobalFree(parm);
}

// What a parm's deleting destructor releases, and its memory. False for a kind without parms.
bool Free(svrClientParm* parm);

} // namespace

// wypClientParm

bool wypClientParm::Init(const WadChunkHeader* entry, const void* record) {
    // The component bit is set here and need not be in the record.
    typeWord = LoadLe32(record) | kSvrDataComponentBit;
    animChannelFirst = 0xFFFF; // the framework index: -1
    name = dc::CopyClientName(entry->name);
    return name != nullptr;
}

void wypClientParm::Release() {
    // The name is this parm's own copy; clearing the pointer keeps a later release from freeing it
    // again.
    Mem_GlobalFree(name);
    name = nullptr;
}

// wypGraphClientParm

wypGraphClientParm* wypGraphClientParm::Create(WadChunkHeader* entry, const uint8_t* record, uint32_t size) {
    (void)size; // the check read every size against it
    wypGraphClientParm* parm = NewParm<wypGraphClientParm>();
    if (parm == nullptr) return nullptr;
    if (!parm->Init(entry, record)) {
        DeleteParm(parm);
        return nullptr;
    }
    const uint8_t* source = record + kWypGraphHeaderOffset;
    parm->layerBytes = LoadLe32(source + kWypHeaderLayerBytes);
    parm->tileBytes = LoadLe32(source + kWypHeaderTileBytes);
    parm->columns = LoadLe32(source + kWypHeaderColumns);
    // Asked with the package's address, before a copy gives the parm another header address.
    const bool moved = MovedInPlace(source);
    if (CanTakeOver(entry, record)) {
        parm->record = const_cast<uint8_t*>(record);
        parm->header = source;
        parm->inPlace = 1;
    } else {
        // One copy from the header on. It keeps the image's place within 16 bytes, so a copy of
        // an image aligned in place is aligned too.
        const uint32_t bytes = kWypGraphHeaderBytes + parm->layerBytes + parm->tileBytes;
        // The payload's place depends on the address within 16 bytes, so the copy starts at the
        // same remainder. For a source ending in 0x4 the shift is 4. The 16 extra bytes cover the
        // largest shift: 1000 bytes get 1016, and 15 + 1000 still fits.
        const uint32_t shift = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(source) & 15u);
        auto* copy = static_cast<uint8_t*>(Mem_Alloc(((bytes + 7u) & ~7u) + 16u, 16));
        if (copy == nullptr) {
            parm->Release();
            DeleteParm(parm);
            return nullptr;
        }
        std::memcpy(copy + shift, source, bytes);
        // `record` is the block to free and `header` the place to read from; in a copy they differ
        // by the shift.
        parm->record = copy;
        parm->header = copy + shift;
    }
    parm->layers = parm->header + kWypGraphHeaderBytes;
    parm->tiles = parm->layers + parm->layerBytes;
    const Guid guid{entry->guid[0], entry->guid[1], entry->guid[2], entry->guid[3]};
    parm->sourceMeshKey = wypGraphCompanionKey(guid, 1);
    // The layers' grids move up to their 16-byte boundary once per loaded image.
    if (!moved) wypLayerBlob_AlignPayloads(const_cast<uint8_t*>(parm->layers), parm->columns);
    // The entry is marked only now, after the steps that can fail, so a failed Create leaves the
    // block with the loader.
    if (parm->inPlace != 0) {
        entry->flags |= kWypEntryReferenced;
        parm->nextInPlace = g_inPlace;
        g_inPlace = parm;
    }
    CountMade(kWypKindGraph);
    return parm;
}

bool wypGraphClientParm::Dynamic() const {
    // A parm without a header counts as not dynamic.
    return header != nullptr && LoadLe32(header + kWypHeaderDynamic) != 0;
}

// wypCurveClientParm

wypCurveClientParm* wypCurveClientParm::Create(const WadChunkHeader* entry, const uint8_t* record, uint32_t) {
    // A curve is always copied and its entry is never marked, so the record stays with the loader.
    wypCurveClientParm* parm = NewParm<wypCurveClientParm>();
    if (parm == nullptr) return nullptr;
    auto* curve = static_cast<wypCurveHeader*>(Mem_Alloc(sizeof(wypCurveHeader), 8));
    if (curve == nullptr || !parm->Init(entry, record)) {
        Mem_GlobalFree(curve);
        parm->Release();
        DeleteParm(parm);
        return nullptr;
    }
    std::memcpy(curve, record + kWypCurveHeaderOffset, sizeof *curve);
    // The copied header brings the record's bytes for these two pointers, which mean nothing in
    // memory. They must be null before any failure below, because Free releases both.
    curve->secondPoints = nullptr;
    curve->radiusPoints = nullptr;
    parm->curve = curve;
    // A point takes 8 bytes, and the radius points come first: with 3 of them and 2 second points,
    // the second ones start 24 bytes into the point data.
    const uint32_t first = uint32_t{curve->radiusCount} * 8, second = uint32_t{curve->secondCount} * 8;
    bool ok = true;
    if (first != 0) {
        curve->radiusPoints = reinterpret_cast<float*>(CopyOf(record + kWypCurvePointsOffset, first));
        ok = curve->radiusPoints != nullptr;
    }
    if (ok && second != 0) {
        curve->secondPoints =
            reinterpret_cast<float*>(CopyOf(record + kWypCurvePointsOffset + first, second));
        ok = curve->secondPoints != nullptr;
    }
    if (!ok) {
        // Free is called directly because the parm is not counted yet; wypReleaseClientParm would
        // lower the count for one never added.
        Free(parm);
        return nullptr;
    }
    CountMade(kWypKindCurve);
    return parm;
}

// wypSourceMeshClientParm

wypSourceMeshClientParm* wypSourceMeshClientParm::Create(WadChunkHeader* entry, const uint8_t* record,
                                                         uint32_t) {
    wypSourceMeshClientParm* parm = NewParm<wypSourceMeshClientParm>();
    if (parm == nullptr) return nullptr;
    if (!parm->Init(entry, record)) {
        DeleteParm(parm);
        return nullptr;
    }
    parm->present = static_cast<int32_t>(LoadLe32(record + 88));
    parm->size = static_cast<int32_t>(LoadLe32(record + 92));
    // With `present` at 0 nothing is taken or copied, and the entry stays unmarked.
    if (parm->present != 0) {
        const uint8_t* data = record + kWypSourceMeshDataOffset;
        if (CanTakeOver(entry, record)) {
            // Taken over, `block` is the start of the whole record while `data` points inside it;
            // in a copy both are the same address.
            parm->block = const_cast<uint8_t*>(record);
            parm->data = data;
            entry->flags |= kWypEntryReferenced;
        } else {
            parm->block = CopyOf(data, static_cast<uint32_t>(parm->size));
            if (parm->block == nullptr) {
                parm->Release();
                DeleteParm(parm);
                return nullptr;
            }
            parm->data = parm->block;
        }
    }
    CountMade(kWypKindSourceMesh);
    return parm;
}

// Lets the mesh data go while the parm, its name and its size stay. `block` is cleared so that the
// later release does not free it again.
void wypSourceMeshClientParm::DropData() {
    Mem_GlobalFree(block);
    block = nullptr;
    data = nullptr;
    present = 0;
}

// wypRawBlobParm

wypRawBlobParm* wypRawBlobParm::Create(WadChunkHeader* entry, const uint8_t* record, uint32_t) {
    // The current heap when there is one, else the system's aligned allocator.
    void* memory = Mem_GlobalAlloc(sizeof(wypRawBlobParm), 16);
    if (memory == nullptr) return nullptr;
    // A raw blob does not go through Init: it gets no name copy and its type word is kept as
    // stored, so DeleteParm is enough when the copy fails.
    auto* parm = new (memory) wypRawBlobParm;
    parm->typeWord = LoadLe32(record);
    parm->reserved32 = LoadLe32(record + 4);
    // The low word comes first: 1 and then 2 give 0x200000001.
    parm->reserved64 = uint64_t{LoadLe32(record + 8)} | uint64_t{LoadLe32(record + 12)} << 32;
    const uint32_t bytes = static_cast<uint32_t>(parm->Size());
    if (bytes != 0) {
        if (CanTakeOver(entry, record)) {
            parm->block = const_cast<uint8_t*>(record);
            parm->data = record + kWypRawBlobDataOffset;
            entry->flags |= kWypEntryReferenced;
        } else {
            parm->block = CopyOf(record + kWypRawBlobDataOffset, bytes);
            if (parm->block == nullptr) {
                DeleteParm(parm);
                return nullptr;
            }
            parm->data = parm->block;
        }
    }
    CountMade(kWypKindRawBlob);
    return parm;
}

// Shared operations

Guid wypGraphCompanionKey(const Guid& graph, uint32_t steps) {
    Guid key = graph;
    // Only this word changes, with no carry into the others, and 0 steps give the graph's own key.
    key.w3 += steps * kWypSourceMeshGuidStep; // wraps within the word
    return key;
}

// Rounds the address up, not the offset: 0x1004 becomes 0x1010, and 0x1010 stays. The same record
// at another address can therefore have its payload elsewhere.
const uint8_t* wypLayer_Payload(const uint8_t* layer) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(layer) + kWypLayerPayloadOffset;
    return reinterpret_cast<const uint8_t*>((at + 15u) & ~uintptr_t{15});
}

// The blob starts with one offset per column; a column holds its layer count and then one offset
// per record. Both kinds of offset count from the blob's start, not from the column.
void wypLayerBlob_AlignPayloads(uint8_t* layers, uint32_t columns) {
    for (uint32_t c = 0; c < columns; ++c) {
        uint8_t* column = layers + LoadLe32(layers + uint64_t{c} * 4);
        const uint32_t count = LoadLe32(column);
        for (uint32_t l = 0; l < count; ++l) {
            uint8_t* record = layers + LoadLe32(column + 4 + uint64_t{l} * 4);
            const uint32_t stored = LoadLe32(record);
            uint8_t* to = const_cast<uint8_t*>(wypLayer_Payload(record));
            // The ranges may overlap, hence memmove. `stored` must be at least kWypLayerMinSize,
            // or the unsigned subtraction wraps to a huge length. The grids can end up to 15 bytes
            // further on, so the record needs that much room behind them.
            std::memmove(to, record + kWypLayerPayloadOffset, stored - kWypLayerMinSize);
        }
    }
}

namespace {

// Each case casts to the concrete type first, because DeleteParm runs the destructor of the type
// it is given.
bool Free(svrClientParm* parm) {
    switch (parm->Kind()) {
    case kWypKindGraph: {
        auto* graph = static_cast<wypGraphClientParm*>(parm);
        // The parm must leave the list before its memory goes. Otherwise the list would hold a
        // dead pointer, and a new image at the same address would pass for one already moved.
        if (graph->inPlace != 0) ForgetInPlace(graph);
        Mem_GlobalFree(graph->record); // a taken-over package block is ours now
        graph->Release();
        DeleteParm(graph);
        break;
    }
    case kWypKindCurve: {
        auto* curve = static_cast<wypCurveClientParm*>(parm);
        // The point arrays go before the header that holds their pointers.
        if (curve->curve != nullptr) {
            Mem_GlobalFree(curve->curve->radiusPoints);
            Mem_GlobalFree(curve->curve->secondPoints);
            Mem_GlobalFree(curve->curve);
        }
        curve->Release();
        DeleteParm(curve);
        break;
    }
    // These three kinds have no Create here; they share one base, whose own release frees what
    // they hold.
    case kWypKindObstacle:
    case kWypKindTraversePath:
    case kWypKindTraverseLink: {
        auto* data = static_cast<dc::ClientBase::ClientParmBase*>(parm);
        dc::ReleaseClientParm(data);
        DeleteParm(data);
        break;
    }
    case kWypKindSourceMesh: {
        auto* mesh = static_cast<wypSourceMeshClientParm*>(parm);
        Mem_GlobalFree(mesh->block);
        mesh->Release();
        DeleteParm(mesh);
        break;
    }
    case kWypKindRawBlob: {
        auto* blob = static_cast<wypRawBlobParm*>(parm);
        Mem_GlobalFree(blob->block);
        DeleteParm(blob);
        break;
    }
    default:
        return false;
    }
    return true;
}

} // namespace

void wypReleaseClientParm(svrClientParm* parm) {
    if (parm == nullptr) return;
    // The kind is read first because the parm is gone after Free. Free returns false for a kind it
    // does not know, which leaves the counts alone, and the test against 0 keeps a parm that was
    // never counted from driving its count negative.
    const uint8_t kind = parm->Kind();
    if (Free(parm) && g_live[kind] > 0) --g_live[kind];
}

int32_t wypClientParm_LiveCount(uint8_t kind) {
    // A kind outside the table has a count of 0.
    return kind < kWypClientKinds ? g_live[kind] : 0;
}

// The data-component parms count where the context makes them.
void wypClientParm_CountDataComponent(uint8_t kind) {
    CountMade(kind);
}
