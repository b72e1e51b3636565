/*
 * Builds and tracks the GPU side of a mesh's primitives: checked records become buffer
 * descriptors, and draw records point at those descriptors. LayoutDrawRecords comes first, then
 * ReserveStreamViews per primitive, then buffer creation and UpdateDrawRecords. Streamed
 * primitives follow a longer loop. Draw code marks missing ones as wanted, a later drain requests
 * their levels of detail from the manager, InstallPrimitive starts their buffers once the data is
 * there, and CreateGpuBuffers waits for them and flags the primitive as created. Two file-wide
 * lists, the wanted queue and the pending resources, carry requests from marking to draining.
 */
#include "render/streaming/prim_resources.h"

#include "core/memory/global_operators.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "render/ren/views/ren_frame_jobs.h"
#include "render/streaming/ren_model.h"
#include "render/streaming/streamed_lod_manager.h"

#include <cstring>

// The constructor points rowValues.source here, so the source is non-null before real row values
// are set.
const uint8_t kRenEmptyData[16] = {};

namespace {

// Marks a stream that no attribute uses. Used-stream numbers stay below kPrimMaxStreams, so they
// never collide with it.
constexpr uint8_t kNoStream = 0xFF;
constexpr uint64_t kMaxBufferBytes = 0x7FFFFFFF; // DxBuffer sizes are 32-bit signed

// Returns false so a check can refuse and give its reason in one statement. The reasons passed in
// are string literals, so the caller may keep the pointer; a null why simply drops the reason.
bool RefusePrimitive(const char** why, const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
}

// Rounds up to a multiple by integer division, so the step need not be a power of two: 13 to a
// step of 8 gives 20 / 8 = 2, then 16. A value already on a multiple is unchanged.
uint64_t AlignUp(uint64_t value, uint64_t to) {
    return (value + to - 1) / to * to;
}

// The table offset is in bytes from the start of the primitive and is not checked for alignment,
// which is why readers copy entries out with memcpy instead of dereferencing them.
const renVertexAttribute* Attributes(const renPrimitive* primitive) {
    return reinterpret_cast<const renVertexAttribute*>(reinterpret_cast<const uint8_t*>(primitive) +
                                                       primitive->attributeTableOffset);
}

// The table has one offset per used stream, so it is indexed by the used-stream number from
// StreamStrides, not by the stream number an attribute names. Nothing is bounds-checked here;
// renPrimitive_CheckRecord must have accepted the record.
uint32_t StreamTableEntry(const renPrimitive* primitive, int32_t used) {
    uint32_t offset;
    std::memcpy(&offset,
                reinterpret_cast<const uint8_t*>(primitive) + primitive->streamTableOffset +
                    4ull * uint32_t(used),
                sizeof offset);
    return offset;
}

// Each semantic owns four bits holding an attribute index: in the map 0x321, semantic 0 reads 1
// and semantic 2 reads 3.
uint32_t SemanticField(uint64_t map, uint32_t semantic) {
    return static_cast<uint32_t>(map >> (4 * semantic)) & 0xF;
}

/// Strides by stream and the used-stream number of each; the count of used streams. The
/// attribute table must lie inside the record and name streams below 15.
int32_t StreamStrides(const renPrimitive* primitive, uint32_t* stride, uint8_t* streamOf) {
    for (int32_t s = 0; s < kPrimMaxStreams; ++s) {
        stride[s] = 0;
        streamOf[s] = kNoStream;
    }
    const renVertexAttribute* attributes = Attributes(primitive);
    for (uint32_t a = 0; a < primitive->attributeCount; ++a) {
        renVertexAttribute attribute;
        std::memcpy(&attribute, attributes + a, sizeof attribute);
        if (attribute.stream < kPrimMaxStreams)
            stride[attribute.stream] += uint32_t{attribute.count} * renVertexComponentBytes(attribute.format);
    }
    int32_t used = 0;
    for (int32_t s = 0; s < kPrimMaxStreams; ++s)
        if (stride[s] != 0) streamOf[s] = static_cast<uint8_t>(used++);
    return used;
}

// Gives atomic access to a word that is stored as a plain integer, so the arrays can still be
// filled with memset. Plain accesses must not overlap in time with the atomic ones.
std::atomic_ref<uint32_t> Atomic(uint32_t& word) {
    return std::atomic_ref<uint32_t>(word);
}

// Filled by MarkPrimitiveWanted and emptied by DrainWantedQueue. The counter counts attempts, so
// it can run past the capacity; readers clamp it. Entries hold raw pointers, so the resources must
// stay alive until the queue is drained or reset.
struct WantedQueue {
    std::atomic<uint32_t> counter{0};
    renWantedEntry entries[kWantedQueueCapacity];
};
WantedQueue g_wanted{};

// Resources whose wanted bits are to be scanned as a whole at the next drain. The logged flag
// limits the overflow message to one until that drain clears it.
struct PendingResources {
    std::atomic<int32_t> count{0};
    renPrimResources* list[kPendingLodResourcesCapacity];
    bool logged = false;
};
PendingResources g_pendingResources{};

} // namespace

// Formats 0, 2 and 3 take 4 bytes, 8 to 11 take 1, and the rest up to 7 (1 and 4 to 7) take 2. The
// order of the tests matters: the last range also covers values already answered above it. An
// unknown format gives 0 and so adds nothing to a stride.
uint32_t renVertexComponentBytes(uint8_t format) {
    if (format == 0 || format == 2 || format == 3) return 4;
    if (format >= 8 && format <= 11) return 1;
    if (format <= 7) return 2;
    return 0;
}

// Gatekeeper for the helpers that read the record's tables without checks of their own. The
// attribute table's extent is tested before any attribute is read, and the stream table's extent
// last, because its length depends on how many streams the attributes use.
bool renPrimitive_CheckRecord(const renPrimitive* primitive, uint64_t recordBytes, const char** why) {
    if (primitive == nullptr || recordBytes < sizeof(renPrimitive))
        return RefusePrimitive(why, "shorter than a primitive");
    if (uint64_t{primitive->attributeTableOffset} + 8ull * primitive->attributeCount > recordBytes)
        return RefusePrimitive(why, "the attribute table lies past the record");
    if (primitive->indexSize != 0 && primitive->indexSize != 2 && primitive->indexSize != 4)
        return RefusePrimitive(why, "the index size is not 0, 2 or 4");
    const renVertexAttribute* attributes = Attributes(primitive);
    for (uint32_t a = 0; a < primitive->attributeCount; ++a) {
        renVertexAttribute attribute;
        std::memcpy(&attribute, attributes + a, sizeof attribute);
        if (attribute.stream >= kPrimMaxStreams)
            return RefusePrimitive(why, "an attribute names a stream past 14");
    }
    // An absent semantic is fine. A present one must index an existing attribute: with 3
    // attributes, a field of 3 is refused.
    for (uint32_t semantic = 0; semantic < kDrawRecordSlots; ++semantic) {
        const uint32_t field = SemanticField(primitive->semanticMap, semantic);
        if (field != kPrimSemanticAbsent && field >= primitive->attributeCount)
            return RefusePrimitive(why, "a semantic names an attribute past the table");
    }
    uint32_t stride[kPrimMaxStreams];
    uint8_t streamOf[kPrimMaxStreams];
    const int32_t used = StreamStrides(primitive, stride, streamOf);
    // The record's streamCount decides how many descriptors ReserveStreamViews lays out, while
    // CreateBuffers fills one per used stream. Accepting more used streams than that would write
    // past the reserved range.
    if (primitive->streamCount > kPrimMaxStreams || used > primitive->streamCount)
        return RefusePrimitive(why, "more streams are used than the record has");
    if (uint64_t{primitive->streamTableOffset} + 4ull * uint32_t(used) > recordBytes)
        return RefusePrimitive(why, "the stream offset table lies past the record");
    return true;
}

// Turns a checked record into byte ranges inside the data block. In the layout, stride and
// streamOf are indexed by stream number, but streamBytes and streamOffset by used-stream number.
// The layout is zeroed first and may be partly filled when the result is false.
bool renPrimitive_Describe(const renPrimitive* primitive, uint64_t dataBytes, renPrimitiveLayout* layout,
                           const char** why) {
    std::memset(layout, 0, sizeof *layout);
    const uint64_t indexBytes = uint64_t{primitive->indexSize} * primitive->indexCount;
    if (primitive->indexSize != 0) {
        if (indexBytes > kMaxBufferBytes || uint64_t{primitive->indexOffset} + indexBytes > dataBytes)
            return RefusePrimitive(why, "the index data lies past the data block");
        layout->indexBytes = static_cast<uint32_t>(indexBytes);
        layout->indexOffset = primitive->indexOffset;
    }
    layout->usedStreams = StreamStrides(primitive, layout->stride, layout->streamOf);
    for (int32_t s = 0; s < kPrimMaxStreams; ++s) {
        const uint8_t used = layout->streamOf[s];
        if (used == kNoStream) continue;
        // With a stride of 12 and 100 vertices the stream takes 1,200 bytes, so an offset of 4,096
        // needs a data block of at least 5,296.
        const uint64_t bytes = uint64_t{layout->stride[s]} * primitive->vertexCount;
        const uint32_t offset = StreamTableEntry(primitive, used);
        // The sum is made in 64 bits: offset 0xFFFFFFF0 plus 32 bytes would wrap to 16 in 32 bits
        // and pass as lying inside the block.
        if (bytes > kMaxBufferBytes || uint64_t{offset} + bytes > dataBytes)
            return RefusePrimitive(why, "a vertex stream lies past the data block");
        layout->streamBytes[used] = static_cast<uint32_t>(bytes);
        layout->streamOffset[used] = offset;
    }
    return true;
}

// Construction and layout.

renPrimResources::renPrimResources(int32_t count, uint32_t materialCapacityIn, uint32_t rows) {
    rowValues.source = kRenEmptyData;
    const uint32_t primitives = count > 0 ? static_cast<uint32_t>(count) : 0;
    primitiveCapacity = primitives;
    materialCapacity = materialCapacityIn;
    dependencyCapacity = materialCapacityIn;
    rowCellCapacity = rows * primitives;
    lodKeyCapacity = primitives;
    lodObjectCapacity = primitives;
    rows_ = rows;

    const uint64_t gpuAt = 0;
    const uint64_t materialsAt = AlignUp(gpuAt + uint64_t{primitives} * sizeof(renPrimGpuSet), 8);
    const uint64_t dependenciesAt = AlignUp(materialsAt + uint64_t{materialCapacity} * sizeof(void*), 8);
    const uint64_t cellsAt = AlignUp(dependenciesAt + uint64_t{materialCapacity} * sizeof(void*), 4);
    const uint64_t keysAt = AlignUp(cellsAt + uint64_t{rows} * primitives * sizeof(renRowCell), 8);
    const uint64_t bitsAt = AlignUp(keysAt + uint64_t{primitives} * sizeof(renLodKey), 4);
    // One wanted bit per primitive, rounded up to whole words: 33 primitives take 2 words, 8
    // bytes.
    const uint64_t objectsAt = AlignUp(bitsAt + uint64_t{(primitives + 31) / 32} * 4, 8);
    const uint64_t total = objectsAt + uint64_t{primitives} * sizeof(renStreamedLod*);
    if (total == 0) return;
    arrays_ = Mem_GlobalAlloc(total, primitives == 0 && materialCapacity == 0 ? 4 : 8);
    if (arrays_ == nullptr) {
        tb::DebugPrintf("renPrimResources: no memory for %u primitives (%llu bytes)\n", primitives,
                        static_cast<unsigned long long>(total));
        return;
    }
    auto* block = static_cast<uint8_t*>(arrays_);
    std::memset(block, 0, total);
    gpuSets = reinterpret_cast<renPrimGpuSet*>(block + gpuAt);
    materials = reinterpret_cast<void**>(block + materialsAt);
    dependencies = reinterpret_cast<void**>(block + dependenciesAt);
    rowCells = reinterpret_cast<renRowCell*>(block + cellsAt);
    // Setting every byte to 0xFF makes each cell's value read as -1, the mark for a row that gives
    // this primitive no value of its own.
    std::memset(rowCells, 0xFF, uint64_t{rows} * primitives * sizeof(renRowCell));
    lodKeys = reinterpret_cast<renLodKey*>(block + keysAt);
    wantedBits = reinterpret_cast<uint32_t*>(block + bitsAt);
    lodObjects = reinterpret_cast<renStreamedLod**>(block + objectsAt);
    primitiveCount = static_cast<int32_t>(primitives);
    rowCellCount = rowCellCapacity;
    lodKeyCount = primitives;
    lodObjectCount = primitives;
}

// Pending work is cancelled before the buffers it refers to are released. Both blocks are freed
// last, since the stream descriptors live in recordBlock_ and the index descriptors and lodObjects
// in arrays_.
renPrimResources::~renPrimResources() {
    for (int32_t p = 0; p < primitiveCount; ++p)
        if (lodObjects[p] != nullptr) lodObjects[p]->Owner()->CancelPendingResources(this);
    for (int32_t p = 0; p < primitiveCount; ++p)
        if (gpuSets[p].index.source != nullptr && gpuSets[p].index.size > 0)
            DxBuffer::Release(&gpuSets[p].index);
    for (uint32_t s = 0; s < streamViewCount; ++s)
        if (streamViews[s].source != nullptr && streamViews[s].size > 0) DxBuffer::Release(&streamViews[s]);
    Mem_GlobalFree(recordBlock_);
    Mem_GlobalFree(arrays_);
}

// Cells are stored row by row: with 3 primitives, row 1 and primitive 2 give cell 5. Anything
// outside the table gives null.
renRowCell* renPrimResources::Cell(uint32_t row, uint32_t primitive) {
    if (row >= rows_ || primitive >= static_cast<uint32_t>(primitiveCount)) return nullptr;
    return &rowCells[uint64_t{row} * static_cast<uint32_t>(primitiveCount) + primitive];
}

// Hands out the next streamCount descriptors from the range LayoutDrawRecords set aside, so that
// must have run with a large enough total. Nothing is given back singly: a second call for the
// same primitive takes fresh descriptors, and only ClearStreamViews restarts the range.
bool renPrimResources::ReserveStreamViews(renPrimitive* primitive) {
    if (!InRange(primitive)) return false;
    const uint32_t count = primitive->streamCount;
    if (uint64_t{streamViewCount} + count > streamViewCapacity) {
        tb::DebugPrintf(
            "renPrimResources '%s': %u stream descriptors are laid out; primitive %u needs %u more\n", name,
            streamViewCapacity, primitive->index, count);
        return false;
    }
    DxBuffer* first = streamViews + streamViewCount;
    std::memset(static_cast<void*>(first), 0, sizeof(DxBuffer) * count);
    gpuSets[primitive->index].streams = first;
    streamViewCount += count;
    return true;
}

// Records 0 to primitives - 1 are the defaults, one per primitive; after them comes one per
// distinct row value of each primitive. Two primitives with row values 7, -1, 7 and 7, 9, -1 get
// records 2, 0, 2 and 3, 4, 1, five in all. Equal values share a record only within one primitive,
// because the record also holds that primitive's streams.
bool renPrimResources::LayoutDrawRecords(uint32_t streamDescriptors) {
    const auto primitives = static_cast<uint32_t>(primitiveCount);
    uint32_t next = primitives;
    for (uint32_t p = 0; p < primitives; ++p) {
        for (uint32_t r = 0; r < rows_; ++r) {
            renRowCell* cell = Cell(r, p);
            if (cell->value == -1) {
                cell->record = static_cast<int32_t>(p);
                continue;
            }
            cell->record = -1;
            for (uint32_t earlier = 0; earlier < r; ++earlier)
                if (Cell(earlier, p)->value == cell->value) {
                    cell->record = Cell(earlier, p)->record;
                    break;
                }
            if (cell->record == -1) cell->record = static_cast<int32_t>(next++);
        }
    }
    drawRecordsNeeded = next;
    const uint64_t recordBytes = uint64_t{next} * sizeof(renDrawRecord);
    const uint64_t total = recordBytes + uint64_t{streamDescriptors} * sizeof(DxBuffer);
    // The old block held both the draw records and the stream descriptors, so addresses handed out
    // from it end here. Lay out first, then reserve views and fill records.
    Mem_GlobalFree(recordBlock_);
    recordBlock_ = nullptr;
    drawRecords = nullptr;
    streamViews = nullptr;
    drawRecordsAllocated = 0;
    streamViewCount = 0;
    streamViewCapacity = 0;
    if (total == 0) return true;
    // The descriptors follow the records in the same 64-byte aligned block. On failure drawRecords
    // stays null and the capacities stay 0, so later updates, lookups and reservations do nothing
    // or refuse.
    recordBlock_ = total <= 0xFFFFFFFFull ? Mem_GlobalAlloc(total, 64) : nullptr;
    if (recordBlock_ == nullptr) {
        tb::DebugPrintf("renPrimResources '%s': no memory for %u draw records\n", name, next);
        return false;
    }
    std::memset(recordBlock_, 0, total);
    drawRecords = static_cast<renDrawRecord*>(recordBlock_);
    streamViews = reinterpret_cast<DxBuffer*>(static_cast<uint8_t*>(recordBlock_) + recordBytes);
    drawRecordsAllocated = next;
    streamViewCapacity = streamDescriptors;
    return true;
}

// Slots whose semantic the primitive lacks stay zeroed. The others point at the descriptors in the
// set rather than copying them, so the views must be reserved before this runs; without them the
// buffer is null.
void renPrimResources::FillDrawRecord(renDrawRecord* record, const renPrimitive* primitive, int32_t rowValue,
                                      const renPrimGpuSet* set, const DxBuffer* rowValueBuffer) const {
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    uint32_t stride[kPrimMaxStreams];
    uint8_t streamOf[kPrimMaxStreams];
    StreamStrides(primitive, stride, streamOf);
    const renVertexAttribute* attributes = Attributes(primitive);
    for (int32_t s = 0; s < kDrawRecordSlots; ++s) {
        const uint32_t semantic = kDrawSlotSemantic[s];
        const uint32_t field = SemanticField(primitive->semanticMap, semantic);
        if (field == kPrimSemanticAbsent || field >= primitive->attributeCount) continue;
        renDrawSlot& slot = record->slots[s];
        std::memcpy(&slot.attribute, attributes + field, sizeof slot.attribute);
        // With a row value, this semantic is read from the shared row value buffer at that offset.
        // With -1 it falls through and is read from the primitive's own stream like any other.
        if (semantic == kRowValueSemantic && rowValue != -1) {
            slot.buffer = rowValueBuffer;
            slot.stride = rowValueBuffer != nullptr ? static_cast<uint32_t>(rowValueBuffer->stride) : 0;
            slot.offset = static_cast<uint32_t>(rowValue);
            continue;
        }
        const uint8_t stream = slot.attribute.stream < kPrimMaxStreams ? slot.attribute.stream : 0;
        const uint8_t used = streamOf[stream];
        slot.buffer = used != kNoStream && set->streams != nullptr ? &set->streams[used] : nullptr;
        slot.stride = stride[stream];
        slot.offset = 0;
    }
}

// Rewrites the default record and then each record a row value owns. Rows that share a record
// write it more than once with the same content. Records keep the address of rowValues, so this
// object must stay where it is.
void renPrimResources::UpdateDrawRecords(const renPrimitive* primitive) {
    if (drawRecords == nullptr || !InRange(primitive)) return;
    const uint32_t p = primitive->index;
    const renPrimGpuSet* set = &gpuSets[p];
    FillDrawRecord(&drawRecords[p], primitive, -1, set, &rowValues);
    for (uint32_t r = 0; r < rows_; ++r) {
        const renRowCell* cell = Cell(r, p);
        if (cell->value == -1 || cell->record < 0 ||
            static_cast<uint32_t>(cell->record) >= drawRecordsAllocated)
            continue;
        FillDrawRecord(&drawRecords[cell->record], primitive, cell->value, set, &rowValues);
    }
}

// Row -1 asks for the default record. A row without its own value leads there too, because
// LayoutDrawRecords gave its cell the primitive's number. Null means there is no layout yet or an
// index is out of range.
renDrawRecord* renPrimResources::GetDrawRecord(int32_t row, uint32_t primitive) {
    if (drawRecords == nullptr || primitive >= static_cast<uint32_t>(primitiveCount)) return nullptr;
    if (row == -1) return &drawRecords[primitive];
    const renRowCell* cell = row >= 0 ? Cell(static_cast<uint32_t>(row), primitive) : nullptr;
    if (cell == nullptr || cell->record < 0 || static_cast<uint32_t>(cell->record) >= drawRecordsAllocated)
        return nullptr;
    return &drawRecords[cell->record];
}

// Buffers.

bool renPrimitive::CreateBuffers(const uint8_t* data, uint64_t dataBytes, renPrimGpuSet* set,
                                 bool streamed) const {
    renPrimitiveLayout layout;
    const char* why = nullptr;
    if (!renPrimitive_Describe(this, dataBytes, &layout, &why)) {
        tb::DebugPrintf("renPrimitive %u: no buffers: %s\n", index, why);
        return false;
    }
    if (layout.usedStreams > 0 && set->streams == nullptr) {
        tb::DebugPrintf("renPrimitive %u: no buffers: its stream descriptors were not reserved\n", index);
        return false;
    }
    const uint8_t shared = streamed ? kDxBufShare : 0;
    DxBuffer& indices = set->index;
    std::memset(static_cast<void*>(&indices), 0, sizeof indices);
    indices.source = layout.indexBytes != 0 ? data + layout.indexOffset : nullptr;
    // The cast cannot overflow, since renPrimitive_Describe refuses anything above
    // kMaxBufferBytes.
    indices.size = static_cast<int32_t>(layout.indexBytes);
    indices.stride = indexSize;
    indices.kind = kDxBufKindIndex;
    indices.usage = kDxBufUsageGpu;
    indices.flags = static_cast<uint8_t>(0x4 | shared);
    // Without index data the descriptor stays empty: the device makes no buffer of 0 bytes.
    if (indices.size > 0 && !DxBuffer::CreateAsync(&indices, nullptr, 0)) return false;
    for (int32_t s = 0; s < kPrimMaxStreams; ++s) {
        const uint8_t used = layout.streamOf[s];
        if (used == kNoStream) continue;
        DxBuffer& stream = set->streams[used];
        std::memset(static_cast<void*>(&stream), 0, sizeof stream);
        stream.source = data + layout.streamOffset[used];
        stream.size = static_cast<int32_t>(layout.streamBytes[used]);
        stream.stride = static_cast<int32_t>(layout.stride[s]);
        stream.kind = kDxBufKindVertex;
        stream.usage = kDxBufUsageGpu;
        stream.flags = shared;
        if (stream.size > 0 && !DxBuffer::CreateAsync(&stream, nullptr, 0)) return false;
    }
    return true;
}

// Makes creation all or nothing: if one buffer fails, those already started for the primitive are
// released too. The record must have been checked beforehand, as this goes straight to its tables.
bool renPrimResources::CreateBuffersFor(renPrimitive* primitive, const uint8_t* data, uint64_t dataBytes) {
    if (!primitive->CreateBuffers(data, dataBytes, &gpuSets[primitive->index],
                                  (primitive->flags & kPrimStreamed) != 0)) {
        ReleaseGpuBuffers(primitive);
        return false;
    }
    return true;
}

bool renPrimResources::CreatePrimitiveBuffers(renPrimitive* primitive, const uint8_t* data,
                                              uint64_t dataBytes, uint64_t recordBytes) {
    const char* why = nullptr;
    if (!InRange(primitive)) return false;
    if (!renPrimitive_CheckRecord(primitive, recordBytes, &why)) {
        tb::DebugPrintf("renPrimResources '%s': primitive %u is refused: %s\n", name, primitive->index, why);
        return false;
    }
    return CreateBuffersFor(primitive, data, dataBytes);
}

// Zeroing each descriptor after its release makes a second call harmless, since an empty
// descriptor is skipped. The reserved stream range itself stays with the primitive for the next
// creation.
void renPrimResources::ReleaseGpuBuffers(renPrimitive* primitive) {
    if (!InRange(primitive)) return;
    renPrimGpuSet& set = gpuSets[primitive->index];
    // Only descriptors that were made go back; an empty one was never handed to the device.
    if (set.index.source != nullptr && set.index.size > 0) DxBuffer::Release(&set.index);
    std::memset(static_cast<void*>(&set.index), 0, sizeof set.index);
    if (set.streams == nullptr) return;
    // Two records of one index may reserve different counts: never past the views laid out.
    const DxBuffer* end = streamViews + streamViewCount;
    for (uint32_t s = 0; s < primitive->streamCount && set.streams + s < end; ++s) {
        DxBuffer& stream = set.streams[s];
        if (stream.source != nullptr && stream.size > 0) DxBuffer::Release(&stream);
        std::memset(static_cast<void*>(&stream), 0, sizeof stream);
    }
}

// Forgets the descriptors without releasing any buffer, so the buffers must have gone back before.
// Each primitive then has to reserve views again.
void renPrimResources::ClearStreamViews() {
    if (streamViews != nullptr)
        std::memset(static_cast<void*>(streamViews), 0, sizeof(DxBuffer) * streamViewCount);
    streamViewCount = 0;
    for (int32_t p = 0; p < primitiveCount; ++p) gpuSets[p].streams = nullptr;
}

// True means nothing is still pending, not that buffers exist: an out-of-range primitive gives
// true, and so does a streamed one that is not in the installed state.
bool renPrimResources::AreBuffersReady(const renPrimitive* primitive) const {
    if (!InRange(primitive)) return true;
    if ((primitive->flags & kPrimStreamed) != 0 && (primitive->flags & kPrimInstalled) == 0) return true;
    const renPrimGpuSet& set = gpuSets[primitive->index];
    if (!DxBuffer::IsReady(&set.index)) return false;
    if (set.streams == nullptr) return true;
    for (uint32_t s = 0; s < primitive->streamCount; ++s)
        if (!DxBuffer::IsReady(&set.streams[s])) return false;
    return true;
}

// Makes no buffers itself: it blocks until those started by InstallPrimitive are ready, then swaps
// the installed flag for the created flag. RequestResidency accepts a streamed primitive only once
// it is flagged created.
void renPrimResources::CreateGpuBuffers(renPrimitive* primitive) {
    if (!InRange(primitive) || (primitive->flags & kPrimStreamed) == 0 ||
        (primitive->flags & kPrimCreated) != 0)
        return;
    if ((primitive->flags & kPrimInstalled) == 0) return; // released meanwhile: nothing to finish
    const renPrimGpuSet& set = gpuSets[primitive->index];
    DxBuffer::WaitReady(&set.index);
    if (set.streams != nullptr)
        for (uint32_t s = 0; s < primitive->streamCount; ++s) DxBuffer::WaitReady(&set.streams[s]);
    primitive->flags = static_cast<uint16_t>((primitive->flags & ~kPrimInstalled) | kPrimCreated);
}

// Streamed primitives.

void renPrimResources::ClearWanted(uint32_t primitive) {
    Atomic(wantedBits[primitive / 32]).fetch_and(~(1u << (primitive % 32)), std::memory_order_relaxed);
    Atomic(flags).fetch_and(~(kPrimNoneWanted | kPrimSomeWanted), std::memory_order_relaxed);
}

// Lets go of the level-of-detail object without touching buffers or flags. With the pointer null
// and the bit clear, the primitive can be marked and requested afresh.
void renPrimResources::ForgetPrimitive(uint32_t primitive) {
    if (primitive >= static_cast<uint32_t>(primitiveCount)) return;
    ClearWanted(primitive);
    lodObjects[primitive] = nullptr;
}

bool renPrimResources::IsPrimitiveWanted(uint32_t primitive) const {
    if (primitive >= static_cast<uint32_t>(primitiveCount)) return false;
    return (std::atomic_ref<uint32_t>(wantedBits[primitive / 32]).load(std::memory_order_relaxed) &
            (1u << (primitive % 32))) != 0;
}

// All bits set stands for no request at all. As an unsigned number it is the largest, so test for
// it before comparing frames.
uint32_t renPrimResources::GetLodLastRequestFrame(uint32_t primitive) const {
    if (primitive >= static_cast<uint32_t>(primitiveCount) || lodObjects[primitive] == nullptr)
        return 0xFFFFFFFFu;
    return lodObjects[primitive]->GetRequestFrame();
}

// Binds a primitive to its entry in the manager and lists it in the package's binding table. An
// empty key means it is not streamed: the record was refused, no entry was found or the table is
// full.
renLodKey renPrimResources::RegisterStreamedPrimitive(renStreamedLodManager* manager,
                                                      LodBindingTable* streamingList, renPrimitive* primitive,
                                                      uint64_t recordBytes) {
    if (!InRange(primitive)) return {};
    const uint32_t p = primitive->index;
    lodKeys[p] = {};
    const char* why = nullptr;
    if (!renPrimitive_CheckRecord(primitive, recordBytes, &why)) {
        tb::DebugPrintf("renPrimResources '%s': primitive %u is not streamed: %s\n", name, p, why);
        return {};
    }
    if (manager == nullptr || streamingList == nullptr) return {};
    const renLodKey key = manager->FindEntry(primitive->streamingId, streamingList);
    if (key.table == nullptr) return {};
    if (streamingList->count >= streamingList->capacity) {
        tb::DebugPrintf(
            "renPrimResources '%s': the package '%s' has room for %u streamed primitives; primitive %u is "
            "not streamed\n",
            name, streamingList->name, streamingList->capacity, p);
        return {};
    }
    // The table is kept ordered by key table and block index, so the new binding goes in at its
    // lower bound. With 5 bindings and position 2, the last three move up by one.
    const uint32_t at = LodBindingTable_LowerBound(streamingList, key.table, key.blockIndex);
    LodBinding* bindings = streamingList->bindings;
    std::memmove(bindings + at + 1, bindings + at, sizeof(LodBinding) * (streamingList->count - at));
    bindings[at] = {key, this, primitive};
    ++streamingList->count;
    lodKeys[p] = key;
    renStreamedLod* slot = key.table->Slot(key.blockIndex);
    // A block that is already bound is installed at once. It gains a user only if the installation
    // succeeds; if that fails, the binding and the key still stand.
    if (slot != nullptr && (slot->flags & kLodBound) != 0) {
        const uint32_t blockSize = slot->GetBlockSize();
        const uint32_t offset = key.table->Mesh(key.entryIndex).offset;
        if (offset < blockSize &&
            InstallPrimitive(slot, primitive, slot->memory + offset, blockSize - offset))
            ++slot->users;
    }
    return key;
}

// Takes the record as already checked. For a streamed primitive it only starts the buffers and
// leaves the waiting to the owner's pending queue; if that has no room, or there is no lod, it
// waits here instead.
bool renPrimResources::InstallPrimitive(renStreamedLod* lod, renPrimitive* primitive, const uint8_t* data,
                                        uint64_t dataBytes) {
    if (!InRange(primitive)) return false;
    const uint32_t p = primitive->index;
    ClearWanted(p);
    lodObjects[p] = lod;
    if (!CreateBuffersFor(primitive, data, dataBytes)) {
        lodObjects[p] = nullptr;
        return false;
    }
    UpdateDrawRecords(primitive);
    // This flag must be set before CreateGpuBuffers below, which returns without doing anything
    // for a primitive that is not installed.
    primitive->flags |= kPrimInstalled;
    if ((primitive->flags & kPrimStreamed) == 0) return true;
    if (lod != nullptr && lod->Owner()->QueuePendingPrimitive(this, primitive)) return true;
    // No node free: the buffers are finished here and now.
    CreateGpuBuffers(primitive);
    renModelInstances_RefreshStreams(this);
    return true;
}

// Returns a primitive to its unloaded state, keeping its key so it can be requested again. The lod
// pointer is read first, because the entry is cleared before the owner is told to cancel.
void renPrimResources::ReleasePrimitive(renPrimitive* primitive) {
    if (!InRange(primitive)) return;
    const uint32_t p = primitive->index;
    renStreamedLod* lod = lodObjects[p];
    ClearWanted(p);
    lodObjects[p] = nullptr;
    ReleaseGpuBuffers(primitive);
    primitive->flags &= static_cast<uint16_t>(~(kPrimInstalled | kPrimCreated));
    if (lod != nullptr) lod->Owner()->CancelPendingPrimitive(this, primitive);
}

// Undoes the registration for good: the key goes, the block loses a user if the primitive was
// installed or created, and the binding is taken out. The slot is looked up before
// ReleasePrimitive clears lodObjects.
void renPrimResources::RemovePrimitive(LodBindingTable* streamingList, renPrimitive* primitive) {
    if (!InRange(primitive)) return;
    const uint32_t p = primitive->index;
    const renLodKey key = lodKeys[p];
    lodKeys[p] = {};
    if ((primitive->flags & (kPrimInstalled | kPrimCreated)) != 0) {
        renStreamedLod* slot = key.table != nullptr ? key.table->Slot(key.blockIndex) : lodObjects[p];
        if (slot != nullptr && slot->users > 0) --slot->users;
        ReleasePrimitive(primitive);
    }
    lodObjects[p] = nullptr;
    if (streamingList == nullptr) return;
    for (uint32_t i = 0; i < streamingList->count; ++i) {
        LodBinding* bindings = streamingList->bindings;
        if (bindings[i].resources != this || bindings[i].primitive != primitive) continue;
        // Closing the gap by shifting, rather than moving the last binding into it, keeps the
        // order that the lower-bound search in RegisterStreamedPrimitive relies on.
        std::memmove(bindings + i, bindings + i + 1, sizeof(LodBinding) * (streamingList->count - i - 1));
        bindings[--streamingList->count] = {};
        return;
    }
}

void renPrimResources::ReleaseIfResolved(LodBindingTable* streamingList) {
    if ((flags & kPrimResolved) == 0) return;
    Release(streamingList);
    flags &= ~kPrimResolved;
}

// Wanted geometry.

void renPrimResources::MarkPrimitiveWanted(const renPrimitive* primitive) {
    if (!InRange(primitive)) return;
    const uint32_t p = primitive->index;
    const uint32_t slot = g_wanted.counter.fetch_add(1, std::memory_order_relaxed);
    if (slot < kWantedQueueCapacity) g_wanted.entries[slot] = {this, p};
    const uint32_t bit = 1u << (p % 32);
    std::atomic_ref<uint32_t> word(wantedBits[p / 32]);
    // The plain load comes first so that a primitive already marked costs no atomic write to a
    // word shared with 31 others. The fetch_or result then lets just one of several racing threads
    // go on to the flags.
    if ((word.load(std::memory_order_relaxed) & bit) != 0) return;
    if ((word.fetch_or(bit, std::memory_order_relaxed) & bit) != 0) return;
    // None is cleared before Some is set. In between, neither is set and a reader scans the bits;
    // in the other order both could be seen set, which HasWantedPrimitives would report as false.
    Atomic(flags).fetch_and(~kPrimNoneWanted, std::memory_order_relaxed);
    Atomic(flags).fetch_or(kPrimSomeWanted, std::memory_order_relaxed);
}

// The two flags cache the answer: neither set means unknown, and the bits are then scanned up to
// the first non-zero word and the result stored.
bool renPrimResources::HasWantedPrimitives() {
    const uint32_t cached =
        Atomic(flags).load(std::memory_order_relaxed) & (kPrimNoneWanted | kPrimSomeWanted);
    if (cached != 0) return cached == kPrimSomeWanted;
    bool any = false;
    for (uint32_t w = 0; w < (static_cast<uint32_t>(primitiveCount) + 31) / 32 && !any; ++w)
        any = std::atomic_ref<uint32_t>(wantedBits[w]).load(std::memory_order_relaxed) != 0;
    Atomic(flags).fetch_or(any ? kPrimSomeWanted : kPrimNoneWanted, std::memory_order_relaxed);
    return any;
}

// Asks only for a primitive that is wanted, has a key and has no lod yet. If the manager returns
// null, lodObjects stays null and the next drain tries again.
void renPrimResources::RequestPrimitiveLod(renStreamedLodManager* manager, uint32_t primitive) {
    if (manager == nullptr || primitive >= static_cast<uint32_t>(primitiveCount)) return;
    if (!IsPrimitiveWanted(primitive) || lodKeys[primitive].table == nullptr ||
        lodObjects[primitive] != nullptr)
        return;
    lodObjects[primitive] = manager->RequestLod(lodKeys[primitive]);
}

void renPrimResources::RequestWantedLods(renStreamedLodManager* manager) {
    if (!HasWantedPrimitives()) return;
    for (int32_t p = 0; p < primitiveCount; ++p) RequestPrimitiveLod(manager, static_cast<uint32_t>(p));
}

void renPrimResources::ReportLodDistance(const renPrimitive* primitive, float distance) {
    if (!InRange(primitive)) return;
    if (renStreamedLod* lod = lodObjects[primitive->index]) lod->RaisePriority(distance);
}

// Taking the count and resetting it is one exchange. Attempts beyond the capacity stored no entry,
// hence the clamp. An entry whose bit has been cleared since it was queued is dropped by
// RequestPrimitiveLod.
void renPrimResources::DrainWantedQueue(renStreamedLodManager* manager) {
    // Draw jobs write their entry after taking the slot: a drain while they run reads halves.
    TB_ASSERT(!renFrameDrawJobsLaunched(), "the wanted queue is drained while the frame's draw jobs run");
    const uint32_t taken = g_wanted.counter.exchange(0, std::memory_order_acquire);
    const uint32_t count = taken < kWantedQueueCapacity ? taken : kWantedQueueCapacity;
    for (uint32_t i = 0; i < count; ++i) {
        const renWantedEntry& entry = g_wanted.entries[i];
        if (entry.resources != nullptr) entry.resources->RequestPrimitiveLod(manager, entry.primitive);
    }
}

void renPrimResources::ResetWantedQueue() {
    g_wanted.counter.exchange(0, std::memory_order_relaxed);
}

uint32_t renPrimResources::WantedQueueCount() {
    return g_wanted.counter.load(std::memory_order_relaxed);
}

// Levels of detail.

bool renLodRecord::RequestResidency(const renLodRecord& record, renPrimitive* const* primitives,
                                    renPrimResources* resources, float distance) {
    bool usable = true;
    for (uint32_t i = 0; i < record.primitiveCount; ++i) {
        const renPrimitive* primitive = primitives[record.firstPrimitive + i];
        if ((primitive->flags & kPrimStreamed) == 0) continue;
        resources->ReportLodDistance(primitive, distance);
        if ((primitive->flags & kPrimCreated) != 0) continue;
        usable = false;
        if ((primitive->flags & kPrimInstalled) == 0) resources->MarkPrimitiveWanted(primitive);
    }
    return usable;
}

// The same test as RequestResidency without side effects: it neither marks nor reports, so it can
// stop at the first missing primitive.
bool renLodRecord::IsResident(const renLodRecord& record, renPrimitive* const* primitives) {
    for (uint32_t i = 0; i < record.primitiveCount; ++i) {
        const uint16_t bits = primitives[record.firstPrimitive + i]->flags;
        if ((bits & kPrimStreamed) != 0 && (bits & kPrimCreated) == 0) return false;
    }
    return true;
}

// The pending resources of the frame.

bool renPendingLodResources_Add(renPrimResources* resources) {
    const int32_t at = g_pendingResources.count.fetch_add(1, std::memory_order_relaxed);
    if (at < kPendingLodResourcesCapacity) {
        g_pendingResources.list[at] = resources;
        return true;
    }
    g_pendingResources.count.fetch_sub(1, std::memory_order_relaxed);
    if (!g_pendingResources.logged)
        tb::DebugPrintf(
            "renPendingLodResources_Add: %d resources are listed this frame; '%s' waits for the next\n",
            kPendingLodResourcesCapacity, resources != nullptr ? resources->name : "");
    g_pendingResources.logged = true;
    return false;
}

int32_t renPendingLodResources_Count() {
    return g_pendingResources.count.load(std::memory_order_relaxed);
}

// Scans the wanted bits of each listed resource, which also reaches primitives that found the
// wanted queue full. It must not overlap with renPendingLodResources_Add: an entry added between
// reading the count and resetting it would be lost.
void renDrainPendingLodResources(renStreamedLodManager* manager) {
    const int32_t count = g_pendingResources.count.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count && i < kPendingLodResourcesCapacity; ++i)
        if (renPrimResources* resources = g_pendingResources.list[i]) resources->RequestWantedLods(manager);
    g_pendingResources.count.store(0, std::memory_order_relaxed);
    g_pendingResources.logged = false;
}
